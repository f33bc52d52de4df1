// SQLite 2 databases and their conversion (see sqlite2.h).
#include "console/sqlite2.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <climits>
#include <memory>
#include <stdexcept>

#include "common/settings.h"
#include "common/sqlite_db.h"
#include "console/db_options.h"
#include "platform/ini_file.h"

namespace {

// Converts project databases from the SQLite 2 format to SQLite 3 through a library loaded at run
// time. UpgradeDatabase drives the work: it makes a temporary file, lets ConvertSQLite2To3 fill it
// from a TSQLite reader, then swaps it in under the original name. TSQLite reaches SQLite 2 only
// through the function pointers of TSQLite2Library. That library, its error text and the flag that
// a load was tried are process-wide state kept here without a lock.
std::unique_ptr<TSQLite2Library> g_lib;
std::string g_error;
bool g_tried = false;

template <class F>
bool Bind(void* handle, F& fn, const char* name) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  return fn != nullptr;
}

// Takes ownership of msg: the text is copied first, then the buffer goes back to the library's own
// freemem, which matches its allocator.
std::string TakeMessage(TSQLite2Library* lib, char* msg, int rc) {
  std::string text = msg ? msg : (lib->error_string ? lib->error_string(rc) : "");
  if (msg) lib->freemem(msg);
  if (text.empty()) text = "SQLite 2 error " + std::to_string(rc);
  return text;
}

// The whole text must be a number within 32 bits: "2147483647" passes, while "2147483648", "12a"
// and "" do not and stay texts in the conversion.
bool IsInt32(const std::string& s) {
  if (s.empty()) return false;
  long long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e && v >= INT_MIN && v <= INT_MAX;
}

// Doubles embedded quotes, so the name a"b becomes "a""b" and cannot end the identifier early.
std::string QuoteIdentifier(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

std::string TSQLite2Library::LibraryName() {
  std::string name = TIniFile(SettingsFileName()).ReadString("Setup", "SQLite2Library", "");
  return name.empty() ? "libsqlite.so.0" : name;
}

const std::string& TSQLite2Library::Error() { return g_error; }

// Call this only while no TSQLite exists, because each one keeps a raw pointer to the library
// object destroyed here.
void TSQLite2Library::Reset() {
  if (g_lib && g_lib->handle_) dlclose(g_lib->handle_);
  g_lib.reset();
  g_error.clear();
  g_tried = false;
}

TSQLite2Library* TSQLite2Library::Get() {
  if (g_tried) return g_lib.get();
  // Set before the attempt, so a failure is remembered too: later calls return null with the same
  // Error() until Reset.
  g_tried = true;
  const std::string name = LibraryName();
  auto lib = std::make_unique<TSQLite2Library>();
  lib->handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  bool ok = lib->handle_ != nullptr;
  if (ok) {
    void* h = lib->handle_;
    // The chain stops at the first missing function; a partly bound library is closed again and
    // never reaches g_lib.
    ok = Bind(h, lib->open, "sqlite_open") && Bind(h, lib->close, "sqlite_close") && Bind(h, lib->exec, "sqlite_exec") &&
         Bind(h, lib->libversion, "sqlite_libversion") && Bind(h, lib->libencoding, "sqlite_libencoding") &&
         Bind(h, lib->error_string, "sqlite_error_string") && Bind(h, lib->get_table, "sqlite_get_table") &&
         Bind(h, lib->free_table, "sqlite_free_table") && Bind(h, lib->freemem, "sqlite_freemem") &&
         Bind(h, lib->complete, "sqlite_complete") && Bind(h, lib->last_insert_rowid, "sqlite_last_insert_rowid") &&
         Bind(h, lib->interrupt, "sqlite_interrupt") && Bind(h, lib->busy_timeout, "sqlite_busy_timeout") &&
         Bind(h, lib->busy_handler, "sqlite_busy_handler") && Bind(h, lib->changes, "sqlite_changes");
    if (!ok) dlclose(h);
  }
  if (!ok) {
    g_error = "Library \"" + name + "\" not found.";
    return nullptr;
  }
  g_lib = std::move(lib);
  return g_lib.get();
}

TSQLite::TSQLite(const std::string& FileName) : lib_(TSQLite2Library::Get()) {
  if (!lib_) throw std::runtime_error(TSQLite2Library::Error());
  char* msg = nullptr;
  db_ = lib_->open(FileName.c_str(), 0, &msg);
  // The destructor does not run when a constructor throws, but there is no open database to close
  // at this point.
  if (!db_) throw std::runtime_error(TakeMessage(lib_, msg, 0));
  if (msg) lib_->freemem(msg);
  lib_->busy_timeout(db_, kBusyTimeoutMs);
}

TSQLite::~TSQLite() {
  if (db_) lib_->close(db_);
}

std::vector<TSQLite::TRow> TSQLite::Query(const std::string& sql, std::vector<std::string>* columns) {
  char** result = nullptr;
  int nrow = 0, ncol = 0;
  char* msg = nullptr;
  int rc = lib_->get_table(db_, sql.c_str(), &result, &nrow, &ncol, &msg);
  if (rc != 0) throw std::runtime_error(TakeMessage(lib_, msg, rc));
  if (msg) lib_->freemem(msg);
  std::vector<TRow> rows;
  if (result) {
    if (columns) {
      columns->clear();
      for (int c = 0; c < ncol; ++c) columns->push_back(result[c] ? result[c] : "");
    }
    for (int r = 1; r <= nrow; ++r) {
      TRow row;
      for (int c = 0; c < ncol; ++c) {
        // The table is one flat array whose first ncol entries are the column names, so data rows
        // count from 1. With ncol 3, row 2, column 1 is entry 7.
        const char* v = result[r * ncol + c];
        row.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    lib_->free_table(result);
  }
  return rows;
}

bool ConvertSQLite2To3(const std::string& OldFileName, const std::string& NewFileName, std::string& ErrorText) {
  try {
    TSQLite old(OldFileName);
    TSQLiteDatabase db(NewFileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kBusyTimeoutMs);
    // The second letter of the type gives the order: table (a), view (i), index (n), trigger (r).
    // Tables are thus filled before any trigger exists that could fire on the inserts. Entries
    // without SQL, such as automatic indexes, are left out.
    std::vector<TSQLite::TRow> schema = old.Query(
        "SELECT name, type, sql FROM sqlite_master WHERE type!='meta' AND sql NOT NULL "
        "ORDER BY substr(type,2,1), rowid");
    db.ExecSQL("BEGIN IMMEDIATE");
    try {
      for (const TSQLite::TRow& s : schema) {
        if (s.size() != 3 || !s[0] || !s[1] || !s[2]) continue;
        db.ExecSQL(*s[2]);
        if (*s[1] != "table") continue;
        std::vector<TSQLite::TRow> rows = old.Query("SELECT * FROM " + QuoteIdentifier(*s[0]));
        for (const TSQLite::TRow& row : rows) {
          std::string sql = "INSERT INTO " + QuoteIdentifier(*s[0]) + " VALUES(";
          std::vector<TSQLiteValue> values;
          for (std::size_t k = 0; k < row.size(); ++k) {
            sql += k ? ",?" : "?";
            if (!row[k])
              values.emplace_back(nullptr);
            else if (IsInt32(*row[k]))
              values.emplace_back(std::stoll(*row[k]));
            else
              values.emplace_back(*row[k]);
          }
          db.ExecSQL(sql + ")", values);
        }
      }
      db.ExecSQL("COMMIT");
    } catch (...) {
      // Calls the C function directly and ignores its result, so a failed rollback cannot replace
      // the exception that is rethrown next.
      sqlite3_exec(db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return true;
  } catch (const std::exception& e) {
    ErrorText = e.what();
    return false;
  }
}

std::string PreConversionName(const std::string& FileName) {
  std::string base = FileName;
  if (base.size() >= 3 && base.compare(base.size() - 3, 3, ".db") == 0) base.resize(base.size() - 3);
  std::string name = base + ".db2";
  // With P.db2 and P.db2.1 present the result is P.db2.2. The name is only free at the moment of
  // the check; link() in UpgradeDatabase fails if it has been taken since.
  for (int i = 1; access(name.c_str(), F_OK) == 0; ++i) name = base + ".db2." + std::to_string(i);
  return name;
}

bool UpgradeDatabase(const std::string& FileName, std::string& ErrorText) {
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0) {
    ErrorText = FileName + ": no such file";
    return false;
  }
  // The temporary file lies beside the database because rename() works only within one file
  // system.
  std::string temp = FileName + ".upgrade-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ErrorText = temp + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  auto fail = [&](const std::string& text) {
    unlink(temp.c_str());
    unlink((temp + "-journal").c_str());
    ErrorText = text;
    return false;
  };
  if (!ConvertSQLite2To3(FileName, temp, ErrorText)) return fail(ErrorText);
  // mkstemp creates the file for its owner alone, so the original's mode has to be copied before
  // the swap.
  if (chmod(temp.c_str(), st.st_mode & 07777) != 0) return fail(temp + ": " + std::strerror(errno));
  if (geteuid() == 0 && chown(temp.c_str(), st.st_uid, st.st_gid) != 0) return fail(temp + ": " + std::strerror(errno));
  const std::string keep = PreConversionName(FileName);
  // A second hard link keeps the original without copying it, and FileName goes on naming a
  // complete database until rename() replaces it in one step.
  if (link(FileName.c_str(), keep.c_str()) != 0) return fail(keep + ": " + std::strerror(errno));
  if (rename(temp.c_str(), FileName.c_str()) != 0) {
    // The error text is built before unlink, which may change errno. Removing the extra link
    // leaves the original under its own name.
    std::string text = FileName + ": " + std::strerror(errno);
    unlink(keep.c_str());
    return fail(text);
  }
  return true;
}
