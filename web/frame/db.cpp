// Database access: the connection, the checked wrappers, the configuration
// cache, the authorizer stack and the "Database Error" page.
#include "frame/db.h"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/failure.h"
#include "frame/format.h"
#include "frame/i18n.h"

namespace {

// The library's memory comes from the system allocator through these
// functions.  While a report run bounds it, they count what the library
// allocates beyond what it held when the bound was set, and refuse to go
// past the bound.  (The library's own hard heap limit works only with its
// memory statistics, which cost every request about a fifth of its
// start-up.)  The library is used from one thread only (its worker
// threads are off).
std::size_t g_heap_limit = 0;  // 0: no bound
long long g_heap_grown = 0;    // bytes allocated less bytes freed since then

std::size_t block_size(void* p) { return p ? malloc_usable_size(p) : 0; }
bool over_limit(long long more) {
  return g_heap_grown + more > static_cast<long long>(g_heap_limit);
}
void* heap_malloc(int n) {
  if (!g_heap_limit) return std::malloc(static_cast<std::size_t>(n));
  if (over_limit(n)) return nullptr;
  void* p = std::malloc(static_cast<std::size_t>(n));
  g_heap_grown += static_cast<long long>(block_size(p));
  return p;
}
void heap_free(void* p) {
  if (g_heap_limit) g_heap_grown -= static_cast<long long>(block_size(p));
  std::free(p);
}
void* heap_realloc(void* p, int n) {
  if (!g_heap_limit) return std::realloc(p, static_cast<std::size_t>(n));
  long long old = static_cast<long long>(block_size(p));
  if (n > old && over_limit(n - old)) return nullptr;
  void* q = std::realloc(p, static_cast<std::size_t>(n));
  if (q) g_heap_grown += static_cast<long long>(block_size(q)) - old;
  return q;
}
int heap_size(void* p) { return static_cast<int>(block_size(p)); }
int heap_roundup(int n) { return (n + 7) & ~7; }
int heap_init(void*) { return SQLITE_OK; }
void heap_shutdown(void*) {}
const sqlite3_mem_methods k_heap = {heap_malloc,  heap_free, heap_realloc, heap_size,
                                    heap_roundup, heap_init, heap_shutdown, nullptr};

// The library is set up before its first use (the formatter initialises
// it too): a request process has one connection, used by one thread, so
// the connection needs no locking, and nobody reads memory statistics.
const bool g_library_configured = [] {
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_MALLOC, &k_heap);
  return true;
}();

}  // namespace

// The database layer learns about the visitor through these.
db_visitor_hooks g_db_visitor = {[](char c) { return g_user.has(c); }, [] { return g_user.anonymous; },
                                 [] { return g_user.id.c_str(); }};
bool db_visitor_has(char capability) { return g_db_visitor.has && g_db_visitor.has(capability); }
bool db_visitor_anonymous() { return !g_db_visitor.anonymous || g_db_visitor.anonymous(); }
const char* db_visitor_id() { return g_db_visitor.id ? g_db_visitor.id() : ""; }

namespace {

sqlite3* g_db = nullptr;
// Set by the error page before anything else: from then on no statement
// runs and configuration lookups answer their defaults.
bool g_db_unusable = false;

// The configuration cache: name/value pairs of the config table.
bool g_config_loaded = false;
std::vector<std::pair<std::string, std::string>> g_config;

constexpr int MAX_AUTH_STACK = 8;
db_authorizer g_auth_stack[MAX_AUTH_STACK + 1];
int g_auth_depth = 0;

// A programming error: reported as a failed assertion of this module, in
// every build.
[[noreturn]] void assertion_failed(const char* text) {
  std::fprintf(stderr, "db: Assertion `%s' failed.\n", text);
  std::abort();
}
#define DB_ASSERT(cond, text) \
  do {                        \
    if (!(cond)) assertion_failed(text); \
  } while (0)

[[noreturn]] void out_of_memory() {
  std::fputs("out of memory\n", stderr);
  std::exit(1);
}

bool is_request_command() {
  return g_command.empty() || g_command == "cgi" || g_command == "http" || g_command == "server" ||
         g_command == "testcgi";
}

std::string g_path_override;

// A process that changed the database closes the connection when it ends:
// the last connection to close folds the write-ahead log back into the
// database and removes the log, so the database is left one self-contained
// file, and the next process need not read the log through to rebuild its
// index.  Commands (update, wikiinit) always close; a request that only
// read leaves the log in place for the next request (closing costs about
// as much as a request's whole start).  A forked child that ends without
// exec leaves its parent's connection alone.
pid_t g_db_pid = 0;
void close_at_exit() {
  if (g_db && getpid() == g_db_pid && (!is_request_command() || sqlite3_total_changes(g_db) > 0)) {
    sqlite3_close_v2(g_db);
    g_db = nullptr;
  }
}

std::string db_path() { return g_path_override.empty() ? g_project_name + ".db" : g_path_override; }

// The combined authorizer: the top-most DENY wins; otherwise the non-zero
// answer of the lowest entry that gave one; otherwise OK.
int combined_authorizer(void*, int action, const char* a, const char* b, const char* c, const char* d) {
  int result = SQLITE_OK;
  for (int i = g_auth_depth - 1; i >= 0; --i) {
    int rc = g_auth_stack[i](nullptr, action, a, b, c, d);
    if (rc == SQLITE_DENY) return SQLITE_DENY;
    if (rc != SQLITE_OK) result = rc;
  }
  return result;
}

void install_authorizer() {
  if (!g_db) return;
  if (g_auth_depth > 0)
    sqlite3_set_authorizer(g_db, combined_authorizer, nullptr);
  else
    sqlite3_set_authorizer(g_db, nullptr, nullptr);
}

// Runs SQL text, calling cb for every result row.  With single set only
// the first statement may contain anything: a second statement is an
// error.  Returns the SQLite result code; *err receives the message.
int run_sql(const std::string& sql, db_row_callback cb, void* arg, bool single, std::string* err) {
  const char* tail = sql.c_str();
  bool first = true;
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(g_db, tail, -1, &st, &next);
    if (rc != SQLITE_OK) {
      *err = sqlite3_errmsg(g_db);
      return rc;
    }
    if (!st) {  // whitespace or a comment
      tail = next;
      continue;
    }
    if (single && !first) {
      sqlite3_finalize(st);
      *err = "only one statement is allowed here";
      return SQLITE_ERROR;
    }
    first = false;
    int ncols = sqlite3_column_count(st);
    std::vector<char*> values(ncols + 1, nullptr);
    std::vector<char*> names(ncols + 1, nullptr);
    for (int i = 0; i < ncols; ++i) names[i] = const_cast<char*>(sqlite3_column_name(st, i));
    for (;;) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        if (!cb) continue;
        for (int i = 0; i < ncols; ++i) {
          values[i] = reinterpret_cast<char*>(const_cast<unsigned char*>(sqlite3_column_text(st, i)));
          if (!values[i] && sqlite3_column_type(st, i) != SQLITE_NULL) out_of_memory();
        }
        if (cb(arg, ncols, values.data(), names.data()) != 0) {
          sqlite3_finalize(st);
          *err = "query aborted";
          return SQLITE_ABORT;
        }
        continue;
      }
      if (rc == SQLITE_DONE) break;
      *err = sqlite3_errmsg(g_db);
      sqlite3_finalize(st);
      return rc;
    }
    sqlite3_finalize(st);
    tail = next;
  }
  return SQLITE_OK;
}

int readonly_authorizer(void*, int action, const char*, const char*, const char*, const char*);

// Puts the read-only authorizer on the stack for one wrapper call, unless
// it is there already: a wrapper called while another runs (the query of
// option() inside report SQL, nested as deep as the SQL text goes) would
// otherwise add one entry per level until the stack overflows.  A second
// read-only entry would not change any answer.
struct readonly_scope {
  bool pushed = false;
  explicit readonly_scope(bool on) {
    if (!on) return;
    for (int i = 0; i < g_auth_depth; ++i)
      if (g_auth_stack[i] == readonly_authorizer) return;
    db_readonly_authorizer(true);
    pushed = true;
  }
  ~readonly_scope() {
    if (pushed) db_readonly_authorizer(false);
  }
  readonly_scope(const readonly_scope&) = delete;
  readonly_scope& operator=(const readonly_scope&) = delete;
};

int g_last_rc = SQLITE_OK;
int g_busy_scopes = 0;  // open db_busy_scope objects

// Runs sql; on failure shows the error page with the wrapper's message.
// abort_ok: a callback that stopped the query is not an error.
void checked(const std::string& sql, db_row_callback cb, void* arg, bool readonly, const char* message,
             bool abort_ok = false) {
  db_open();
  std::string err;
  int rc;
  {
    readonly_scope ro(readonly);
    rc = run_sql(sql, cb, arg, readonly, &err);
  }
  g_last_rc = rc;
  if (rc == SQLITE_OK || (abort_ok && rc == SQLITE_ABORT)) return;
  if (err.empty()) err = sqlite3_errmsg(g_db);
  db_error_page_sql(err.c_str(), sql.c_str(), message);
}

struct query_state {
  db_result* res;
  bool mismatch = false;
  std::size_t budget = SIZE_MAX;  // bytes of text the result may hold
  std::size_t used = 0;
  bool too_big = false;
};

int query_callback(void* arg, int ncols, char** values, char**) {
  auto* qs = static_cast<query_state*>(arg);
  if (!values) return 0;  // an empty result's column-name callback
  db_result& r = *qs->res;
  if (r.cells.empty() && r.ncols == 0) r.ncols = ncols;
  if (ncols != r.ncols) {
    qs->mismatch = true;
    return 1;
  }
  for (int i = 0; i < ncols; ++i) {
    r.cells.emplace_back(values[i] ? values[i] : "");
    qs->used += r.cells.back().size() + 1;
  }
  if (qs->used > qs->budget) {
    qs->too_big = true;
    return 1;
  }
  return 0;
}

struct short_state {
  std::string* out;
  bool found = false;
};

int short_callback(void* arg, int ncols, char** values, char**) {
  auto* ss = static_cast<short_state*>(arg);
  if (!values) return 0;
  ss->found = true;
  if (ss->out) *ss->out = (ncols > 0 && values[0]) ? values[0] : "";
  return 1;
}

int exists_callback(void* arg, int, char** values, char**) {
  if (!values) return 0;
  *static_cast<bool*>(arg) = true;
  return 1;
}

// fts3_tokenizer() hands out the address of a tokenizer and, given a
// second argument, installs any address as one: no query text may call it.
int function_verdict(const char* name) {
  return name && sqlite3_stricmp(name, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
}

int readonly_authorizer(void*, int action, const char*, const char* function, const char*, const char*) {
  switch (action) {
    case SQLITE_FUNCTION:
      return function_verdict(function);
    case SQLITE_READ:
    case SQLITE_SELECT:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

bool ieq(const char* a, const char* b) { return a && b && sqlite3_stricmp(a, b) == 0; }

// Contact addresses are hidden from visitors without `w` and from anonymous
// ones, in the change history too.  While such a visitor's report runs, a
// temporary view named tktchng (found before the table by an unqualified
// name) shows the history with the old and new values of contact changes
// blanked.  It reads the table through a second view whose name is drawn at
// random, and the authorizer blanks those two columns of the table for any
// other reader, so neither "main.tktchng" nor a common table expression
// called tktchng gets around the view; the temporary schema that holds the
// name reads as empty.
bool contact_hidden() { return !db_visitor_has('w') || db_visitor_anonymous(); }
std::string g_change_view;   // the inner view's name while the views exist
int g_change_view_users = 0;

int report_authorizer(void*, int action, const char* table, const char* column, const char* database,
                      const char* source) {
  if (action == SQLITE_SELECT) return SQLITE_OK;
  if (action == SQLITE_FUNCTION) return function_verdict(column);
  if (action != SQLITE_READ) return SQLITE_DENY;
  if (ieq(database, "temp") && table && sqlite3_strnicmp(table, "sqlite_", 7) == 0) return SQLITE_IGNORE;
  if (ieq(table, "tktchng") && ieq(database, "main") && (ieq(column, "oldval") || ieq(column, "newval")) &&
      contact_hidden() && (g_change_view.empty() || !ieq(source, g_change_view.c_str())))
    return SQLITE_IGNORE;
  if (ieq(table, "user")) {
    if (ieq(column, "passwd") || ieq(column, "email")) return SQLITE_IGNORE;
    return SQLITE_OK;
  }
  if (ieq(table, "cookie") || ieq(table, "config")) return SQLITE_IGNORE;
  if (ieq(table, "access_load")) return db_visitor_has('s') ? SQLITE_OK : SQLITE_IGNORE;
  if (ieq(table, "ticket") && ieq(column, "contact") && (!db_visitor_has('w') || db_visitor_anonymous()))
    return SQLITE_IGNORE;
  if (ieq(table, "chng") || ieq(table, "filechng") || ieq(table, "file") || ieq(table, "inspect"))
    return db_visitor_has('o') ? SQLITE_OK : SQLITE_IGNORE;
  if (ieq(table, "ticket") || ieq(table, "tktchng") || ieq(table, "tktrev"))
    return db_visitor_has('r') ? SQLITE_OK : SQLITE_IGNORE;
  if (ieq(table, "attachment") || ieq(table, "wiki")) return db_visitor_has('j') ? SQLITE_OK : SQLITE_IGNORE;
  return SQLITE_OK;
}

}  // namespace

// ---------------------------------------------------------------- connection

sqlite3* db_open() {
  if (g_db) return g_db;
  if (g_db_unusable) {
    // The error page is on its way out; nothing may open the file again.
    std::exit(0);
  }
  std::string path = db_path();
  bool creating = g_command == "init";
  // Judged by the effective ids: a set-user-id copy reads the database
  // with the rights of the account it runs as, not the visitor's.
  if (!creating && faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    g_db_unusable = true;
    if (is_request_command()) {
      reply_reset();
      reply_set_status(500, "Internal Server Error");
      reply_set_content_type("text/html");
      reply_set_anonymous(false);
      out_printf(_("<h1>Database Error</h1>\n%h\n"),
                 text_printf(_("The database named \"%s\" cannot be read and written."), path));
      reply_add_header("Pragma: no-cache\r\n");
      reply_send();
      std::exit(0);
    }
    std::fprintf(stderr, "%s: the database \"%s\" cannot be read and written\n",
                 g_argv.empty() ? "cvswick" : g_argv[0].c_str(), path.c_str());
    std::exit(1);
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (creating ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close(db);
    db_error_page_sql(reason.c_str(), nullptr,
                      text_printf(_("db_open: Unable to open the database named \"%s\""), path));
  }
  g_db = db;
  g_db_pid = getpid();
  static const bool closes_at_exit = std::atexit(close_at_exit) == 0;
  (void)closes_at_exit;
  sqlite3_busy_timeout(g_db, 10000);
  install_authorizer();
  db_register_functions();
  return g_db;
}

bool db_use_wal() {
  sqlite3* db = db_open();
  if (!sqlite3_get_autocommit(db)) return false;
  auto mode = [db](const char* sql) {
    std::string m;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      m = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return m;
  };
  if (mode("PRAGMA journal_mode") == "wal") return true;
  // The log and its index are files beside the database: without the right
  // to create them there the database keeps its rollback journal.
  std::string path = db_path();
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  bool on = mode("PRAGMA journal_mode=WAL") == "wal";
  g_last_rc = SQLITE_OK;
  return on;
}

void db_close() {
  if (!g_db) return;
  sqlite3_close_v2(g_db);
  g_db = nullptr;
}

bool db_available() {
  if (g_db_unusable) return false;
  if (g_db) return true;
  // testcgi answers without any database, even when its reply looks up
  // settings.
  if (g_command == "testcgi") return false;
  if (g_project_name.empty() && g_path_override.empty()) return false;
  return faccessat(AT_FDCWD, db_path().c_str(), F_OK, AT_EACCESS) == 0;
}

void db_detail::set_path(const std::string& path) { g_path_override = path; }

long long db_last_insert_rowid() { return g_db ? sqlite3_last_insert_rowid(g_db) : 0; }

// ---------------------------------------------------------------- formatting

std::string db_detail::vformat(const char* format, ...) {
  DB_ASSERT(format, "zFormat!=0");
  va_list ap;
  va_start(ap, format);
  char* z = sqlite3_vmprintf(format, ap);
  va_end(ap);
  if (!z) out_of_memory();
  std::string s(z);
  sqlite3_free(z);
  return s;
}

// ---------------------------------------------------------------- wrappers

namespace {
// Runs one read-only statement into *r. Answers SQLite's code; *mismatch
// tells that rows came back with differing column counts.
int run_readonly_query(const std::string& sql, db_result* r, bool* mismatch, std::string* err,
                       std::size_t budget = SIZE_MAX, bool* too_big = nullptr) {
  query_state qs{r};
  qs.budget = budget;
  db_open();
  int rc;
  {
    readonly_scope ro(true);
    rc = run_sql(sql, query_callback, &qs, true, err);
  }
  *mismatch = qs.mismatch;
  if (too_big) *too_big = qs.too_big;
  return rc;
}
}  // namespace

db_result db_query_sql(const std::string& sql) {
  db_result r;
  bool mismatch = false;
  std::string err;
  int rc = run_readonly_query(sql, &r, &mismatch, &err);
  if (mismatch)
    db_error_page_sql(_("Mismatched number of columns in query results"), sql.c_str(),
                      _("db_query_callback: Database query failed"));
  if (rc != SQLITE_OK) db_error_page_sql(err.c_str(), sql.c_str(), _("db_query: Database query failed"));
  return r;
}

bool db_short_query_sql(const std::string& sql, std::string* out) {
  short_state ss{out};
  checked(sql, short_callback, &ss, true, _("db_short_query: Database query failed"), true);
  return ss.found;
}

void db_execute_sql(const std::string& sql) {
  checked(sql, nullptr, nullptr, false, _("db_execute: Database execute failed"));
}

bool db_exists_sql(const std::string& sql) {
  bool found = false;
  checked(sql, exists_callback, &found, true, _("db_exists: Database exists query failed"), true);
  return found;
}

namespace {
struct user_cb {
  db_row_callback cb;
  void* arg;
};
// Guards a caller's callback against the NULL values of an empty result.
int user_callback(void* arg, int n, char** values, char** names) {
  auto* u = static_cast<user_cb*>(arg);
  if (!values) return 0;
  return u->cb(u->arg, n, values, names);
}
}  // namespace

void db_callback_query_sql(db_row_callback cb, void* arg, const std::string& sql) {
  user_cb u{cb, arg};
  checked(sql, user_callback, &u, true, _("db_callback_query: Database query failed"));
}

void db_callback_execute_sql(db_row_callback cb, void* arg, const std::string& sql) {
  user_cb u{cb, arg};
  checked(sql, user_callback, &u, false, _("db_callback_execute: Database query failed"));
}

bool db_test_query_sql(const std::string& sql, std::string* error) {
  db_open();
  std::string err;
  int rc;
  {
    readonly_scope ro(true);
    rc = run_sql(sql, nullptr, nullptr, true, &err);
  }
  if (rc == SQLITE_OK) {
    if (error) error->clear();
    return true;
  }
  if (error) *error = err;
  return false;
}

bool db_detail::query_unchecked(const std::string& sql, db_result* out, std::string* error, std::size_t max_bytes,
                                bool* too_big) {
  db_result r;
  bool mismatch = false;
  std::string err;
  int rc = run_readonly_query(sql, &r, &mismatch, &err, max_bytes, too_big);
  if (mismatch) {
    if (error) *error = _("Mismatched number of columns in query results");
    return false;
  }
  if (rc != SQLITE_OK) {
    if (error) *error = err;
    return false;
  }
  if (out) *out = std::move(r);
  return true;
}

void db_execute_immediate(const std::string& body) {
  db_execute_sql("BEGIN IMMEDIATE;\n" + body + "\n;COMMIT;");
}

void db_begin_immediate() { db_execute_sql("BEGIN IMMEDIATE;"); }
void db_commit() { db_execute_sql("COMMIT;"); }
void db_begin_read() { db_execute_sql("BEGIN;"); }
void db_rollback() {
  if (g_db && !sqlite3_get_autocommit(g_db)) db_execute_sql("ROLLBACK;");
}

// ---------------------------------------------------------------- config

void config_drop_cache() {
  g_config_loaded = false;
  g_config.clear();
}

std::string config_get(const char* name, const char* dflt) {
  std::string d = dflt ? dflt : "";
  if (!name) {
    config_drop_cache();
    return d;
  }
  if (!db_available()) return d;
  if (!g_config_loaded) {
    db_result r = db_query("SELECT name, value FROM config");
    g_config.clear();
    for (std::size_t i = 0; i < r.rows(); ++i) g_config.emplace_back(r.at(i, 0), r.at(i, 1));
    g_config_loaded = true;
  }
  for (auto& kv : g_config)
    if (kv.first == name) return kv.second;
  return d;
}

int config_get_int(const char* name, int dflt) {
  std::string v = config_get(name, nullptr);
  if (v.empty()) return dflt;
  return std::atoi(v.c_str());
}

// ---------------------------------------------------------------- authorizers

void db_push_authorizer(db_authorizer auth) {
  DB_ASSERT(g_auth_depth < MAX_AUTH_STACK, "nAuthStack < MAX_AUTH_STACK");
  g_auth_stack[g_auth_depth++] = auth;
  install_authorizer();
}

void db_pop_authorizer(db_authorizer auth) {
  DB_ASSERT(g_auth_depth > 0, "nAuthStack > 0");
  DB_ASSERT(g_auth_stack[g_auth_depth - 1] == auth, "pAuthStack[nAuthStack]==xAuth");
  --g_auth_depth;
  install_authorizer();
}

void db_readonly_authorizer(bool on) {
  if (on)
    db_push_authorizer(readonly_authorizer);
  else
    db_pop_authorizer(readonly_authorizer);
}

void db_report_authorizer(bool on) {
  if (on)
    db_push_authorizer(report_authorizer);
  else
    db_pop_authorizer(report_authorizer);
}

void db_report_change_views(bool on) {
  if (!g_db) return;
  if (on) {
    if (g_change_view_users++ > 0 || !contact_hidden()) return;
    std::string name = "cw_changes_" + hex_encode(random_bytes(16));
    std::string sql = text_printf(
        "CREATE TEMP VIEW %s AS SELECT tn, user, chngtime, fieldid,"
        " CASE WHEN fieldid='contact' THEN NULL ELSE oldval END AS oldval,"
        " CASE WHEN fieldid='contact' THEN NULL ELSE newval END AS newval FROM main.tktchng;"
        "CREATE TEMP VIEW tktchng AS SELECT * FROM %s;",
        name.c_str(), name.c_str());
    // The views are this layer's own statements: no page authorizer applies.
    sqlite3_set_authorizer(g_db, nullptr, nullptr);
    if (sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
      g_change_view = name;
    } else {
      // Without the views the authorizer blanks both columns for every reader.
      sqlite3_exec(g_db, text_printf("DROP VIEW IF EXISTS temp.%s", name.c_str()).c_str(), nullptr, nullptr,
                   nullptr);
    }
    install_authorizer();
  } else {
    if (g_change_view_users == 0 || --g_change_view_users > 0 || g_change_view.empty()) return;
    std::string sql = text_printf("DROP VIEW IF EXISTS temp.tktchng; DROP VIEW IF EXISTS temp.%s;",
                                  g_change_view.c_str());
    sqlite3_set_authorizer(g_db, nullptr, nullptr);
    sqlite3_exec(g_db, sql.c_str(), nullptr, nullptr, nullptr);
    install_authorizer();
    g_change_view.clear();
  }
}

std::size_t db_heap_limit(std::size_t bytes) {
  std::size_t old = g_heap_limit;
  if (!old) g_heap_grown = 0;  // counted from here
  g_heap_limit = bytes;
  return old;
}

bool db_report_storage(bool on) {
  if (!g_db) return false;
  // The library's own statement: no page authorizer applies.
  sqlite3_set_authorizer(g_db, nullptr, nullptr);
  bool ok = sqlite3_exec(g_db, on ? "PRAGMA temp_store=MEMORY" : "PRAGMA temp_store=DEFAULT", nullptr, nullptr,
                         nullptr) == SQLITE_OK;
  install_authorizer();
  return ok;
}

// ---------------------------------------------------------------- busy

db_busy_scope::db_busy_scope() { ++g_busy_scopes; }
db_busy_scope::~db_busy_scope() { --g_busy_scopes; }

std::string db_busy_message() {
  return _("The database was busy with other changes for too long, so nothing was saved. "
           "Your entries are kept below: please submit them again.");
}

// ---------------------------------------------------------------- error page

void db_error_page_sql(const char* reason, const char* sql, const std::string& message) {
  bool busy = g_db && (sqlite3_errcode(g_db) == SQLITE_BUSY || sqlite3_errcode(g_db) == SQLITE_LOCKED);
  busy = busy || g_last_rc == SQLITE_BUSY || g_last_rc == SQLITE_LOCKED;
  if (busy && g_busy_scopes > 0 && !g_db_unusable) {
    // The page shows its form again; nothing of this transaction stays.
    if (g_db && !sqlite3_get_autocommit(g_db)) sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
    g_last_rc = SQLITE_OK;
    throw db_busy();
  }
  // First make the database unusable, so nothing below can recurse.
  g_db_unusable = true;
  config_drop_cache();
  if (g_db && !sqlite3_get_autocommit(g_db)) sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  db_close();
  if (!is_request_command()) {
    std::fprintf(stderr, "Database Error: %s\n", message.c_str());
    if (sql) std::fprintf(stderr, "SQL: %s\n", sql);
    if (reason) std::fprintf(stderr, "Reason: %s\n", reason);
    std::exit(1);
  }
  if (failure_not_html())
    failure_reply(busy ? 503 : 500, busy ? "Service Unavailable" : "Internal Server Error", message);
  reply_reset();
  if (busy)
    reply_set_status(503, "Service Unavailable");
  else
    reply_set_status(500, "Internal Server Error");
  reply_set_content_type("text/html");
  reply_set_anonymous(false);
  out_printf(_("<h1>Database Error</h1>\n%h\n"), message);
  if (sql && db_visitor_has('s')) out_printf("<blockquote>%h</blockquote>\n", sql);
  if (reason) out_printf(_("Reason: %h\n"), reason);
  reply_add_header("Pragma: no-cache\r\n");
  reply_send();
  std::exit(0);
}

// ---------------------------------------------------------------- secrets

std::string project_secret() {
  std::string s = config_get("project_secret", nullptr);
  if (!s.empty()) return s;
  std::string fresh = hex_encode(random_bytes(32));
  db_execute("INSERT OR IGNORE INTO config(name,value) VALUES('project_secret',%Q)", fresh);
  config_drop_cache();
  s = config_get("project_secret", nullptr);
  return s.empty() ? fresh : s;
}

std::string keyed_hash(const std::string& data) { return hmac_hex(project_secret(), data); }
