// Database access.  One SQLite connection per process, opened lazily on the
// first call.  Every statement is formatted with SQLite's own formatter
// (%q doubles quotes, %Q also adds them or writes NULL), run through a
// checked wrapper, and any failure replaces the page with the "Database
// Error" page and ends the process.
//
// Arguments may be C texts, std::string (passed as its c_str()), integers
// or doubles; remember that %d takes an int and %lld a 64-bit value.
#pragma once

#include <sqlite3.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// A query result: all columns of all rows in row order; NULL is "".
struct db_result {
  std::vector<std::string> cells;
  int ncols = 0;
  std::size_t rows() const { return ncols ? cells.size() / ncols : 0; }
  const std::string& at(std::size_t r, int c) const { return cells[r * ncols + c]; }
  bool empty() const { return cells.empty(); }
};

using db_row_callback = int (*)(void* arg, int ncols, char** values, char** names);
using db_authorizer = int (*)(void*, int, const char*, const char*, const char*, const char*);

// The visitor as the database layer needs to know it (the report
// authorizer, the error page, the user() SQL function), passed in by the
// login layer above it.  Without it the visitor is anonymous, holds no
// capability and has no id.
struct db_visitor_hooks {
  bool (*has)(char capability) = nullptr;
  bool (*anonymous)() = nullptr;
  const char* (*id)() = nullptr;
};
extern db_visitor_hooks g_db_visitor;
bool db_visitor_has(char capability);
bool db_visitor_anonymous();
const char* db_visitor_id();

sqlite3* db_open();
void db_close();
// Puts the database into write-ahead-log mode, in which a long read (a slow
// report) no longer holds off writers.  The mode is stored in the file and
// needs the right to create the "-wal" and "-shm" files in the database's
// folder; without it, or while another process holds the database, the
// rollback journal stays.  True when the database is in the mode.  Not
// inside a transaction.
bool db_use_wal();
// True when configuration lookups may read the project database: once it
// is open, or when the project's file exists (never for testcgi).  While
// false (no project database, or after the Database Error page) lookups
// answer their defaults without creating a file.
bool db_available();

namespace db_detail {
// The database file used instead of "<project>.db" (init builds the new
// database in a temporary file); empty for the default.
void set_path(const std::string& path);
// Forgets the report parameters collected so far (tests: one request each).
void clear_report_params();
// Runs one read-only statement into *out; false with the error text in
// *error instead of the error page.  With max_bytes, a result whose texts
// grow past that many bytes is stopped (*too_big set, when given).
bool query_unchecked(const std::string& sql, db_result* out, std::string* error, std::size_t max_bytes = SIZE_MAX,
                     bool* too_big = nullptr);
inline const char* pass(const std::string& s) { return s.c_str(); }
inline const char* pass(std::string& s) { return s.c_str(); }
template <class T>
inline T pass(T v) {
  static_assert(!std::is_class_v<T>, "only texts, numbers and pointers are formatted");
  return v;
}
// sqlite3_vmprintf; the result is owned by the caller.
std::string vformat(const char* format, ...);
}  // namespace db_detail

// Formats SQL with %q/%Q.
template <class... A>
inline std::string db_printf(const char* format, A&&... args) {
  return db_detail::vformat(format, db_detail::pass(args)...);
}

// The reading wrappers (query, short query, exists, callback query, test
// query) run one statement only, under the read-only authorizer, which
// denies every action but reading, selecting and calling functions.  The
// execute wrappers run every statement of the text with no authorizer of
// their own.  A callback is never called for an empty result; it returns
// 0 to continue, and any other answer aborts the statement, which (as
// every failure) ends in the error page.
db_result db_query_sql(const std::string& sql);
// True and *out = first column of the first row ("" for NULL) when a row
// came back; false when there was none.
bool db_short_query_sql(const std::string& sql, std::string* out);
void db_execute_sql(const std::string& sql);
bool db_exists_sql(const std::string& sql);
void db_callback_query_sql(db_row_callback cb, void* arg, const std::string& sql);
void db_callback_execute_sql(db_row_callback cb, void* arg, const std::string& sql);
// True on success; false with the database's error text in *error.
bool db_test_query_sql(const std::string& sql, std::string* error);

template <class... A>
inline db_result db_query(const char* f, A&&... a) { return db_query_sql(db_printf(f, a...)); }
// Returns true and sets *out when a row came back.
template <class... A>
inline bool db_short_query(std::string* out, const char* f, A&&... a) { return db_short_query_sql(db_printf(f, a...), out); }
// The first column of the first row, or dflt when no row came back.
template <class... A>
inline std::string db_short_value(const char* dflt, const char* f, A&&... a) {
  std::string v;
  return db_short_query_sql(db_printf(f, a...), &v) ? v : std::string(dflt ? dflt : "");
}
template <class... A>
inline void db_execute(const char* f, A&&... a) { db_execute_sql(db_printf(f, a...)); }
template <class... A>
inline bool db_exists(const char* f, A&&... a) { return db_exists_sql(db_printf(f, a...)); }
template <class... A>
inline void db_callback_query(db_row_callback cb, void* arg, const char* f, A&&... a) {
  db_callback_query_sql(cb, arg, db_printf(f, a...));
}
template <class... A>
inline void db_callback_execute(db_row_callback cb, void* arg, const char* f, A&&... a) {
  db_callback_execute_sql(cb, arg, db_printf(f, a...));
}
template <class... A>
inline bool db_test_query(std::string* error, const char* f, A&&... a) {
  return db_test_query_sql(db_printf(f, a...), error);
}

// Runs `body` (SQL text) as one read-then-write transaction:
// "BEGIN IMMEDIATE; <body>; COMMIT;", so concurrent writers wait on the
// busy time-out instead of failing.
void db_execute_immediate(const std::string& body);
// BEGIN IMMEDIATE / COMMIT / ROLLBACK for code that reads between writes.
void db_begin_immediate();
void db_commit();
void db_rollback();
// BEGIN (deferred) for a page that only reads: its statements then share
// one snapshot and one lock instead of taking and releasing it each; end
// it with db_commit.
void db_begin_read();

// Configuration value (an owned copy), or dflt when the row is missing.
// A null name drops the cache and returns dflt.
std::string config_get(const char* name, const char* dflt);
int config_get_int(const char* name, int dflt);
void config_drop_cache();

void db_push_authorizer(db_authorizer auth);
void db_pop_authorizer(db_authorizer auth);
void db_readonly_authorizer(bool on);
void db_report_authorizer(bool on);
// Around the outermost report run (nested calls count): for a visitor who
// may not see contact addresses, the change history the report reads shows
// none either (contact changes keep their rows, with old and new values
// NULL).
void db_report_change_views(bool on);
// Bounds the memory the database library may take beyond what it held when
// the bound was first set (0: no bound); an allocation past it fails as out
// of memory.  Returns the previous bound, which a nested caller restores.
std::size_t db_heap_limit(std::size_t bytes);
// Around the outermost report run: sorting and grouping space in memory,
// where the heap limit of the run covers it, instead of temporary files
// that no limit covers (on), and back to the connection's default (off).
// Changing it drops the connection's temporary tables and views, and it
// cannot change inside a transaction: false when it did not change.
bool db_report_storage(bool on);
// Registers the SQL functions (done by db_open): sdate, ldate, parsedate,
// now, user, cgi, aux, option, path, dirname, basename, cap_or, cap_and,
// search, and, under a multi-byte locale other than UTF-8, length and
// substr counting that locale's characters, and those of the added sets
// (parsedate: frame/date_text.h).  cgi, aux and option read request
// parameters, never cookies.
void db_register_functions();
// Adds the SQL functions of a module above this layer to those that
// db_register_functions registers (each module registers its own; the
// program adds them all at start-up).  Adding a set twice adds it once.
struct sqlite3;
void db_add_function_set(void (*add)(sqlite3* db));

// The "Database Error" page: ends the process.  The database is marked
// unusable first (configuration lookups then answer their defaults), any
// open transaction is rolled back and the connection closed.  A request
// gets status 500 (503 when the database was busy or locked), never
// cached; the SQL text is shown only to visitors with capability 's'.
// A command (init, wikiinit, update) gets the message on standard error
// and exit status 1.
[[noreturn]] void db_error_page_sql(const char* reason, const char* sql, const std::string& message);

// A write that still finds the database locked by another writer when the
// busy time-out ends.  While a db_busy_scope is open, such a failure rolls
// the open transaction back and throws db_busy instead of ending in the
// error page, so that a page can show its form again with what the visitor
// typed.  Open a scope only around plain wrapper calls of the page itself,
// never around code that SQLite calls back (SQL functions, row callbacks):
// the exception must not cross the library.
struct db_busy {};
class db_busy_scope {
 public:
  db_busy_scope();
  ~db_busy_scope();
  db_busy_scope(const db_busy_scope&) = delete;
  db_busy_scope& operator=(const db_busy_scope&) = delete;
};
// What the form says when its save met a busy database.
std::string db_busy_message();

// Row id of the last INSERT on the connection.
long long db_last_insert_rowid();

// ---------------------------------------------------------------- reports
// The report parameters made by the SQL functions aux() and option(),
// read by the report viewer.  At most 10 per request, never cleared.
struct db_report_param {
  std::string name;     // as written in the SQL
  std::string param;    // request-parameter name: non-alphanumerics -> '_'
  std::string value;    // the current value
  bool is_option = false;
  db_result choices;    // option(): the rows of its query
};
const std::vector<db_report_param>& db_report_params();

// ---------------------------------------------------------------- search
// Match quality of one word in a text: 10 whole word, same case; 8 whole
// word, other case; 6 inside a longer word; 0 absent.  *pos (if given)
// receives the byte offset of the winning occurrence.
int db_search_word_match(const char* word, std::size_t wlen, const char* text, std::size_t tlen,
                         std::size_t* pos = nullptr);
// The score of the search() SQL function: for every blank-separated word
// of the pattern, its best quality over the texts (null and empty texts
// skipped), added up.
int db_search_score(const char* pattern, const std::vector<std::string>& texts);

// The per-project secret (created at init, kept in config, never shown);
// created on first use for databases made before it existed.
std::string project_secret();
// HMAC of data under the project secret (hexadecimal).
std::string keyed_hash(const std::string& data);
