// SQLite access class for the desktop tools (see sqlite_db.h).
#include "common/sqlite_db.h"

#include <charconv>
#include <strings.h>

// Ignores case; of two columns with the same name the first wins. Sizes are compared first because
// strncasecmp over name.size() characters would also accept a longer column name that merely
// starts with name.
int TSQLiteTable::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); i++) {
    if (columns_[i].size() == name.size() &&
        strncasecmp(columns_[i].data(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

const std::optional<std::string>& TSQLiteTable::cell(int index) const {
  // The row and column are indexed unchecked below, so both tests must come first; the negative
  // test also has to precede the cast to an unsigned type.
  if (Eof()) throw ESQLiteException("no current row", SQLITE_RANGE);
  if (index < 0 || index >= ColCount())
    throw ESQLiteException("no column " + std::to_string(index), SQLITE_RANGE);
  return rows_[row_][static_cast<std::size_t>(index)];
}

std::string TSQLiteTable::FieldAsString(int index) const {
  const auto& c = cell(index);
  // NULL and empty text look alike here; FieldIsNull tells them apart.
  return c ? *c : std::string();
}

std::string TSQLiteTable::FieldAsString(std::string_view name) const {
  int i = FieldIndex(name);
  if (i < 0) throw ESQLiteException("no column named " + std::string(name), SQLITE_RANGE);
  return FieldAsString(i);
}

long long TSQLiteTable::FieldAsInteger(int index, long long def) const {
  const auto& c = cell(index);
  if (!c) return def;
  long long v = 0;
  const char* b = c->data();
  const char* e = b + c->size();
  // from_chars accepts no leading "+", so it is skipped by hand: "+7" gives 7.
  if (b != e && *b == '+') b++;
  auto [p, ec] = std::from_chars(b, e, v);
  // The whole text must be a number that fits: "12abc", "3.0", an empty text and an overflowing
  // value all give def.
  return ec == std::errc() && p == e && b != e ? v : def;
}

long long TSQLiteTable::FieldAsInteger(std::string_view name, long long def) const {
  int i = FieldIndex(name);
  if (i < 0) throw ESQLiteException("no column named " + std::string(name), SQLITE_RANGE);
  return FieldAsInteger(i, def);
}

bool TSQLiteTable::FieldIsNull(int index) const { return !cell(index).has_value(); }

TSQLiteDatabase::TSQLiteDatabase(const std::string& path, int flags, int busyTimeoutMs) : path_(path) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The handle must be
    // closed here, because the destructor does not run when a constructor throws.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw ESQLiteException("cannot open " + path + ": " + msg, rc);
  }
  // From here on error codes carry detail in their upper bits, such as 2067 for a unique
  // constraint instead of plain 19; code that compares them must allow for that.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

TSQLiteDatabase::~TSQLiteDatabase() { sqlite3_close_v2(db_); }

// Does not return, so a caller has to finalize its statement beforehand. The text describes the
// connection's latest error.
void TSQLiteDatabase::fail(const std::string& what, int rc) const {
  throw ESQLiteException(what + ": " + sqlite3_errmsg(db_), rc);
}

sqlite3_stmt* TSQLiteDatabase::prepare(std::string_view sql, const std::vector<TSQLiteValue>& params) {
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not be zero-terminated. On success the caller
  // owns the returned statement and must finalize it.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) fail("cannot prepare the statement", rc);
  if (!st) throw ESQLiteException("empty statement", SQLITE_MISUSE);
  // One statement per call: a second one would silently not run.
  for (; tail && tail < sql.data() + sql.size(); tail++) {
    // Blanks and semicolons may follow the statement; a comment after the semicolon is refused
    // like a second statement.
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';') {
      sqlite3_finalize(st);
      throw ESQLiteException("more than one statement", SQLITE_MISUSE);
    }
  }
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st)) {
    sqlite3_finalize(st);
    throw ESQLiteException("the statement takes " + std::to_string(sqlite3_bind_parameter_count(st)) +
                               " parameters, " + std::to_string(params.size()) + " given",
                           SQLITE_RANGE);
  }
  for (std::size_t i = 0; i < params.size(); i++) {
    // SQLite numbers parameters from 1, so params[0] goes to parameter 1.
    int n = static_cast<int>(i) + 1;
    const TSQLiteValue& v = params[i];
    if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(st, n);
    else if (auto p = std::get_if<long long>(&v)) rc = sqlite3_bind_int64(st, n, *p);
    else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, n, *d);
    else {
      const std::string& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, so params need not outlive this call.
      rc = sqlite3_bind_text(st, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      fail("cannot bind parameter " + std::to_string(n), rc);
    }
  }
  return st;
}

int TSQLiteDatabase::ExecSQL(std::string_view sql, const std::vector<TSQLiteValue>& params) {
  sqlite3_stmt* st = prepare(sql, params);
  int rc;
  // Rows are discarded, but stepping goes on to the end so that the statement completes.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) fail("cannot run the statement", rc);
  // The count comes from the latest INSERT, UPDATE or DELETE on the connection; after a statement
  // such as CREATE TABLE it is still the earlier one's.
  return sqlite3_changes(db_);
}

// Reads the whole result into memory and finalizes the statement, so the table does not depend on
// the connection afterwards. Column names are taken before the first step and are there even
// without rows.
TSQLiteTable TSQLiteDatabase::GetTable(std::string_view sql, const std::vector<TSQLiteValue>& params) {
  sqlite3_stmt* st = prepare(sql, params);
  TSQLiteTable t;
  int n = sqlite3_column_count(st);
  for (int i = 0; i < n; i++) {
    const char* name = sqlite3_column_name(st, i);
    t.columns_.emplace_back(name ? name : "");
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
      if (sqlite3_column_type(st, i) == SQLITE_NULL) {
        row.emplace_back(std::nullopt);
      } else {
        const unsigned char* text = sqlite3_column_text(st, i);
        // Must follow sqlite3_column_text, which may convert the value: the integer 42 becomes
        // "42", and the length asked for is that text's 2 bytes.
        int len = sqlite3_column_bytes(st, i);
        row.emplace_back(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len)));
      }
    }
    t.rows_.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  // An error in mid-result throws the rows read so far away rather than returning a partial table.
  if (rc != SQLITE_DONE) fail("cannot run the statement", rc);
  return t;
}
