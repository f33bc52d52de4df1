// INI file reading and atomic, locked writing.
#include "platform/ini_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads and edits INI files held as a list of lines, so comments and unknown lines survive a
// change. The constructor loads the lines, and the read methods search them through ForEachKey and
// SectionLine. Each edit is applied to the lines in memory at once and also queued as a Change.
// UpdateFile reads the file afresh under an exclusive lock, replays the queue on it and replaces
// the file by a rename. Edits that are not followed by UpdateFile never reach the disk.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n\f\v";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Section and key names match without regard to ASCII case; other bytes must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" gives true and the name.
bool SectionLine(std::string_view line, std::string_view* name) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return false;
  // Text after the bracket is ignored, so "[Setup] x" names Setup. A line without the closing
  // bracket is no header, and KeyLine rejects it as well.
  std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// "key = value" gives true, the key and the value; comments give false.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c". The value may be empty,
  // the key may not.
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return !key->empty();
}

// Walks the lines; calls fn(index, key, value) for every key line inside a
// section of that name, in file order, until fn returns false.
template <class Fn>
void ForEachKey(const std::vector<std::string>& lines, std::string_view section, Fn fn) {
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name, key, value;
    if (SectionLine(lines[i], &name)) {
      // Decided anew at each header, so a section that appears twice in the file is walked in both
      // places. The views passed to fn point into lines, which fn must not change.
      inside = SameName(name, section);
    } else if (inside && KeyLine(lines[i], &key, &value)) {
      if (!fn(i, key, value)) return;
    }
  }
}

// Index of the last key line (or the header line) of the first section of
// that name, after which a new key goes; npos when there is no such section.
std::size_t InsertPoint(const std::vector<std::string>& lines, std::string_view section) {
  std::size_t at = std::string::npos;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionLine(lines[i], &name)) {
      // Ends at the header after the first match; later sections of the same name do not count.
      if (inside) break;
      if (SameName(name, section)) {
        inside = true;
        at = i;
      }
    } else if (inside && !Trim(lines[i]).empty()) {
      // Any line that is not blank moves the point, comments included, while blank lines before
      // the next header stay behind the new key. For "[A]", "x=1", "", "[B]" the result is 1, and
      // the key goes in at index 2.
      at = i;
    }
  }
  return at;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  // A byte-order mark (editors on other systems write one) is no text.
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(start, end - start);
    // Drops the carriage return of a CRLF line end; UpdateFile writes every line back with "\n"
    // alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot read settings file: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// A line end inside a value would be read back as a further line, perhaps as another key or a
// header.
void CheckText(std::string_view s, const char* what) {
  if (s.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument(std::string("INI ") + what + " holds a line end");
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Closes the descriptor on every way out, exceptions included; closing also gives up a flock held
// through it.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  Fd f(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return;  // missing or unreadable: the defaults
  // Waits while a writer holds the file; only a wait broken by a signal is repeated.
  while (flock(f.fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  try {
    lines_ = SplitLines(ReadAll(f.fd));
  } catch (const std::runtime_error&) {
    // A file that fails halfway counts as empty, so no caller sees part of the settings.
    lines_.clear();
  }
}

const std::string& TIniFile::FileName() const { return path_; }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::string result(def);
  ForEachKey(lines_, section, [&](std::size_t, std::string_view k, std::string_view v) {
    if (!SameName(k, key)) return true;
    // The first match in file order wins. A key that is present with an empty value gives "", not
    // the default.
    result.assign(v);
    return false;
  });
  return result;
}

long long TIniFile::ReadInteger(std::string_view section, std::string_view key, long long def) const {
  std::string text = ReadString(section, key, "");
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be a number that fits: "+5" gives 5, while "12x", an empty value or an
  // overflow gives the default.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return def;
  return v;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any number but 0 is true. Words such as "yes" are no integer and therefore give the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // All checks come before the first change, so a rejected call leaves both the lines and the
  // queue as they were.
  CheckText(section, "section");
  CheckText(key, "key");
  CheckText(value, "value");
  // A "]" would end the name early when the header is read back.
  if (Trim(section).empty() || section.find(']') != std::string_view::npos)
    throw std::invalid_argument("bad INI section name");
  // Such a key would be split at the wrong place or be taken for a header or a comment on the next
  // read.
  if (Trim(key).empty() || key.find('=') != std::string_view::npos || Trim(key).front() == '[' ||
      Trim(key).front() == ';' || Trim(key).front() == '#')
    throw std::invalid_argument("bad INI key name");
  // Stored trimmed, as reading trims too; blanks around a value are therefore not kept.
  Change c{Change::Write, std::string(Trim(section)), std::string(Trim(key)), std::string(Trim(value))};
  Apply(lines_, c);
  changes_.push_back(std::move(c));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  ForEachKey(lines_, section, [&](std::size_t, std::string_view k, std::string_view) {
    // A repeated key is listed once, in the spelling of its first occurrence.
    for (const auto& have : keys)
      if (SameName(have, k)) return true;
    keys.emplace_back(k);
    return true;
  });
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& line : lines_) {
    std::string_view name;
    if (!SectionLine(line, &name)) continue;
    bool seen = false;
    for (const auto& have : names) seen = seen || SameName(have, name);
    if (!seen) names.emplace_back(name);
  }
  return names;
}

// True also for a section without keys, which ReadSection cannot tell from a missing one.
bool TIniFile::SectionExists(std::string_view section) const {
  for (const auto& line : lines_) {
    std::string_view name;
    if (SectionLine(line, &name) && SameName(name, section)) return true;
  }
  return false;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  bool found = false;
  ForEachKey(lines_, section, [&](std::size_t, std::string_view k, std::string_view) {
    // Set anew for each key; the walk stops at the first match, so a later key cannot reset it.
    found = SameName(k, key);
    return !found;
  });
  return found;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Change c{Change::Delete, std::string(section), std::string(key), {}};
  Apply(lines_, c);
  changes_.push_back(std::move(c));
}

void TIniFile::EraseSection(std::string_view section) {
  Change c{Change::Erase, std::string(section), {}, {}};
  Apply(lines_, c);
  changes_.push_back(std::move(c));
}

// Serves both the lines in memory and those UpdateFile has just read, so it looks up each position
// afresh and relies on no stored index.
void TIniFile::Apply(std::vector<std::string>& lines, const Change& c) {
  switch (c.kind) {
    case Change::Write: {
      std::size_t at = std::string::npos;
      ForEachKey(lines, c.section, [&](std::size_t i, std::string_view k, std::string_view) {
        if (!SameName(k, c.key)) return true;
        // The first match is the line ReadString returns, so the new value is the one read back.
        // Later duplicates stay.
        at = i;
        return false;
      });
      std::string line = c.key + "=" + c.value;
      if (at != std::string::npos) {
        lines[at] = line;
      } else if ((at = InsertPoint(lines, c.section)) != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, line);
      } else {
        // Separates a new section from the text before it: adding K=1 in B to "[A]", "x=1" appends
        // "", "[B]" and "K=1".
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + c.section + "]");
        lines.push_back(line);
      }
      break;
    }
    case Change::Delete: {
      std::vector<std::size_t> gone;
      ForEachKey(lines, c.section, [&](std::size_t i, std::string_view k, std::string_view) {
        // Collects every duplicate, since one left behind would become the value that ReadString
        // finds.
        if (SameName(k, c.key)) gone.push_back(i);
        return true;
      });
      // Erases from the back so that the remaining indexes stay right: with 2 and 5, removing 2
      // first would shift the other line to 4.
      for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
      break;
    }
    case Change::Erase: {
      std::vector<std::string> kept;
      bool inside = false;
      for (auto& line : lines) {
        std::string_view name;
        // Every section of this name goes, with its comments and blank lines, up to the next
        // header of another name.
        if (SectionLine(line, &name)) inside = SameName(name, c.section);
        if (!inside) kept.push_back(std::move(line));
      }
      lines = std::move(kept);
      break;
    }
  }
}

void TIniFile::UpdateFile() {
  // Nothing to write: a settings dialog closed with Cancel makes no file
  // (one made now would not get the mode a later write asks for).
  if (changes_.empty()) return;
  // Lock the file itself; a writer that renamed a new file over it in the
  // meantime leaves us holding the old one, so check and try again.
  int fd = -1;
  for (;;) {
    // Creates a missing file, because the lock needs one to be held on.
    fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(ErrnoText("cannot open", path_));
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      close(fd);
      throw std::runtime_error(ErrnoText("cannot lock", path_));
    }
    struct stat held{}, now{};
    if (fstat(fd, &held) == 0 && stat(path_.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev)
      break;
    close(fd);
  }
  // Holds the lock until the function ends, thus past the rename below.
  Fd locked(fd);

  // Starts from the file as it is now, not from lines_, so keys that another program wrote since
  // the constructor ran are kept. Where both changed the same key, this object's value wins.
  std::vector<std::string> lines = SplitLines(ReadAll(fd));
  for (const auto& c : changes_) Apply(lines, c);
  std::string text;
  for (const auto& line : lines) text += line + "\n";

  std::string tmp = path_ + ".XXXXXX";
  // mkostemp writes the final name into its argument, so it needs a changeable, terminated buffer.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  Fd out(mkostemp(name.data(), O_CLOEXEC));
  if (out.fd < 0) throw std::runtime_error(ErrnoText("cannot create a file beside", path_));
  struct stat st{};
  // The temporary file starts out readable by its owner only; without this step, other accounts
  // could lose access to the settings.
  if (fstat(fd, &st) == 0) {
    if (fchmod(out.fd, st.st_mode & 07777) != 0) {
      // keep the temporary file's own mode
    }
    if (geteuid() == 0 && fchown(out.fd, st.st_uid, st.st_gid) != 0) {
      // keep root as the owner
    }
  }
  std::size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from the bytes already done.
    ssize_t n = write(out.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the name on an incomplete
  // file.
  ok = ok && fsync(out.fd) == 0;
  if (!ok || rename(name.data(), path_.c_str()) != 0) {
    // Built before unlink, which may change errno.
    std::string msg = ErrnoText("cannot write", path_);
    unlink(name.data());
    throw std::runtime_error(msg);
  }
  lines_ = std::move(lines);
  // Reached only on success; after an exception the queue is still there, and UpdateFile can be
  // called again.
  changes_.clear();
}
