// INI files of the desktop tools (CVSWickSvc.ini, the plug-ins' and the
// projects' settings files).
//
// Section and key names compare ASCII case-insensitively and the first match
// wins; blanks around keys and values are dropped, and a trailing CR is
// ignored.  Every other line (comments, unknown keys) is kept when the file
// is written: a key is updated in place or appended to its section, a
// missing section is appended.  Booleans are written as 1 and 0 and read as
// integers (any non-zero value is true).  Numbers are read and written in
// the C form, whatever the locale.
//
// Readers take a shared lock on the file, writers an exclusive one; a write
// replaces the file atomically (a temporary file in the same folder, then a
// rename), so a crash never leaves half a file and readers never see one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TIniFile {
 public:
  // Reads the file under a shared lock; a missing file reads as empty.
  explicit TIniFile(std::string path);

  const std::string& FileName() const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // The decimal value, or def when the key is missing or not a whole number.
  long long ReadInteger(std::string_view section, std::string_view key, long long def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Changes take effect in this object at once and reach the file with
  // UpdateFile.  Names and values must not hold line ends, a key no "=" and a
  // section no "]" (std::invalid_argument).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, long long value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Key names of the section in file order (each name once).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Section names in file order (each name once).
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  // Writes the changes atomically under an exclusive lock: the file is read
  // again under the lock and this object's changes are applied to it, so two
  // writers never lose each other's keys.  Afterwards this object holds the
  // file as written.  Without changes the file is left alone (a missing
  // one is not made).  Throws std::runtime_error.
  void UpdateFile();

 private:
  struct Change {
    enum Kind { Write, Delete, Erase } kind;
    std::string section, key, value;
  };
  static void Apply(std::vector<std::string>& lines, const Change& c);

  std::string path_;
  std::vector<std::string> lines_;    // the file's lines, without line ends
  std::vector<Change> changes_;       // not yet written
};
