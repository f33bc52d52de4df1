// A small access class over SQLite 3's C API for the desktop tools: open a
// project database with open flags and a busy time-out, run statements
// with bound parameters, and read a whole result into a table.
//
//   TSQLiteDatabase db(path, SQLITE_OPEN_READONLY, 10000);
//   TSQLiteTable t = db.GetTable("SELECT title FROM ticket WHERE tn=?", {TSQLiteValue(23)});
//   for (; !t.Eof(); t.Next()) use(t.FieldAsString("title"));
//
// Values are bound, never formatted into the SQL text.  Every failure
// (opening, preparing, stepping) raises ESQLiteException with SQLite's
// message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class ESQLiteException : public std::runtime_error {
 public:
  ESQLiteException(const std::string& msg, int code) : std::runtime_error(msg), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// One bound parameter: NULL, an integer, a real or a text.
using TSQLiteValue = std::variant<std::nullptr_t, long long, double, std::string>;

// A fetched result: column names and every row's values as text (NULL is
// kept apart from the empty text), with a cursor.
class TSQLiteTable {
 public:
  TSQLiteTable() = default;

  int ColCount() const { return static_cast<int>(columns_.size()); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<std::string>& Columns() const { return columns_; }
  // The column's index, -1 when there is none of that name (names are
  // compared as SQLite does, ASCII case-insensitively).
  int FieldIndex(std::string_view name) const;

  // Cursor: starts on the first row; Eof() once past the last (EOF itself
  // is a macro of the C library).
  bool Eof() const { return row_ >= rows_.size(); }
  void Next() { if (row_ < rows_.size()) row_++; }
  void First() { row_ = 0; }

  // The current row's field as text ("" for NULL) or as an integer (its
  // text parsed as a decimal integer, `def` when it is none).  An unknown
  // column or a read past the last row raises ESQLiteException.
  std::string FieldAsString(int index) const;
  std::string FieldAsString(std::string_view name) const;
  long long FieldAsInteger(int index, long long def = 0) const;
  long long FieldAsInteger(std::string_view name, long long def = 0) const;
  bool FieldIsNull(int index) const;

 private:
  friend class TSQLiteDatabase;
  const std::optional<std::string>& cell(int index) const;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
  std::size_t row_ = 0;
};

class TSQLiteDatabase {
 public:
  // Opens `path` with sqlite3_open_v2 flags (SQLITE_OPEN_READONLY, or
  // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, ...) and waits up to
  // busyTimeoutMs for another connection's lock.
  TSQLiteDatabase(const std::string& path, int flags, int busyTimeoutMs);
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Runs one statement (its rows are dropped); returns the changed rows.
  int ExecSQL(std::string_view sql, const std::vector<TSQLiteValue>& params = {});
  // Runs one statement and returns all its rows.
  TSQLiteTable GetTable(std::string_view sql, const std::vector<TSQLiteValue>& params = {});

  sqlite3* Handle() const { return db_; }
  const std::string& FileName() const { return path_; }

 private:
  sqlite3_stmt* prepare(std::string_view sql, const std::vector<TSQLiteValue>& params);
  [[noreturn]] void fail(const std::string& what, int rc) const;
  std::string path_;
  sqlite3* db_ = nullptr;
};
