// Old-format (SQLite 2) project databases and their conversion to SQLite 3.
//
// Debian has no SQLite 2 library: the console loads one at run time by name
// (libsqlite.so.0, or the file named by [Setup] SQLite2Library of the
// settings) and looks up the functions of its C interface.  Without the
// library or any of its functions the old format cannot be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The loaded SQLite 2 library (once per process, on first use).
class TSQLite2Library {
 public:
  // Loads the library on first use; null, with the reason in Error(), when
  // it or one of its functions is missing.
  static TSQLite2Library* Get();
  // The library name looked for (the setting, else libsqlite.so.0).
  static std::string LibraryName();
  // "Library \"<name>\" not found." when it could not be loaded.
  static const std::string& Error();
  // Forgets the loaded library (tests change the setting).
  static void Reset();

  struct sqlite;
  using callback = int (*)(void*, int, char**, char**);
  sqlite* (*open)(const char*, int, char**) = nullptr;
  void (*close)(sqlite*) = nullptr;
  int (*exec)(sqlite*, const char*, callback, void*, char**) = nullptr;
  const char* (*libversion)() = nullptr;
  const char* (*libencoding)() = nullptr;
  const char* (*error_string)(int) = nullptr;
  int (*get_table)(sqlite*, const char*, char***, int*, int*, char**) = nullptr;
  void (*free_table)(char**) = nullptr;
  void (*freemem)(void*) = nullptr;
  int (*complete)(const char*) = nullptr;
  int (*last_insert_rowid)(sqlite*) = nullptr;
  void (*interrupt)(sqlite*) = nullptr;
  void (*busy_timeout)(sqlite*, int) = nullptr;
  void (*busy_handler)(sqlite*, int (*)(void*, const char*, int), void*) = nullptr;
  int (*changes)(sqlite*) = nullptr;

 private:
  void* handle_ = nullptr;
};

// One old-format database.  Throws std::runtime_error with the library's
// message.
class TSQLite {
 public:
  using TRow = std::vector<std::optional<std::string>>;  // NULL kept apart from ""
  explicit TSQLite(const std::string& FileName);
  ~TSQLite();
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  // All rows of a query; the column names into *columns when given.
  std::vector<TRow> Query(const std::string& sql, std::vector<std::string>* columns = nullptr);

 private:
  TSQLite2Library* lib_;
  TSQLite2Library::sqlite* db_ = nullptr;
};

// Copies the old database's schema and rows into NewFileName (created) in
// one transaction; false with ErrorText on any failure, and then none of the
// rows remain.  Values are bound: a NULL stays NULL, an empty text stays an
// empty text, a 32-bit integer becomes an integer, everything else a text.
bool ConvertSQLite2To3(const std::string& OldFileName, const std::string& NewFileName, std::string& ErrorText);

// Converts the old-format database FileName (P.db) in place: the converted
// database is written beside it and moved in only when the conversion
// succeeded; the original is kept as P.db2 (or P.db2.1, P.db2.2, ... when
// an earlier copy holds that name, which is never overwritten).  The new
// file gets the original's owner and mode.  False with ErrorText otherwise,
// and then P.db is the untouched original.
bool UpgradeDatabase(const std::string& FileName, std::string& ErrorText);
// The name the original is kept under.
std::string PreConversionName(const std::string& FileName);
