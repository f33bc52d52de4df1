// The checked wrappers, the configuration cache, the authorizer stack and
// the Database Error page, on a real database file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "frame/auth.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Runs the query wrappers, the configuration lookups, the authorizers and the error page against a
// real SQLite file, which SetUp fills with fixed rows before each test of the fixture. Later
// checks count on those rows, such as two in t and two in config. Calls expected to end the
// process run through cwtest::in_child, and the parent then reads the exit code and the captured
// output. Tests share the globals g_user and g_command; TearDown resets g_user only, so a test
// that changes g_command has to restore it itself.
class Db : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "w");
    // Row 1 of t has a NULL b so that NULL handling can be tested. Adding rows to t or config
    // breaks the counts expected further down.
    db_execute(
        "CREATE TABLE config(name text primary key, value text);"
        "CREATE TABLE t(a, b);"
        "INSERT INTO t VALUES(1, NULL), (2, 'two');"
        "CREATE TABLE user(id text primary key, name text, email text, passwd text, capabilities text);"
        "INSERT INTO user VALUES('bob','Bob','bob@x','hash','r');"
        "CREATE TABLE ticket(tn integer primary key, title text, contact text);"
        "INSERT INTO ticket VALUES(1,'Title','me@x');"
        "CREATE TABLE chng(cn integer primary key, message text);"
        "INSERT INTO chng VALUES(1,'msg');"
        "CREATE TABLE cookie(cookie text, user text);"
        "INSERT INTO cookie VALUES('tok','bob');"
        "CREATE TABLE access_load(ipaddr text, load real);"
        "INSERT INTO access_load VALUES('1.2.3.4', 1.5);"
        "CREATE TABLE wiki(name text, text text);"
        "INSERT INTO wiki VALUES('P','x');"
        "INSERT INTO config VALUES('x','1'),('secretish','s');");
    // Cached values do not follow changes to the table, so the cache is emptied once the new rows
    // are in place.
    config_drop_cache();
  }
  // Capabilities granted in one test would otherwise carry over into the next one.
  void TearDown() override {
    db_close();
    g_user = visitor_t{};
  }
  cwtest::temp_dir dir_;
};

TEST_F(Db, QueryShapes) {
  db_result r = db_query("SELECT a, b FROM t ORDER BY a");
  ASSERT_EQ(r.ncols, 2);
  ASSERT_EQ(r.rows(), 2u);
  EXPECT_EQ(r.at(0, 1), "");  // NULL reads as the empty text
  EXPECT_EQ(r.at(1, 1), "two");
  EXPECT_TRUE(db_query("SELECT a FROM t WHERE a>5").empty());

  // The starting text shows whether the call wrote to v: a row holding NULL must replace "unset"
  // with the empty text and still count as found.
  std::string v = "unset";
  EXPECT_TRUE(db_short_query(&v, "SELECT b FROM t WHERE a=1"));
  EXPECT_EQ(v, "");
  // False means that no row matched, which a NULL value in a matching row does not.
  EXPECT_FALSE(db_short_query(&v, "SELECT b FROM t WHERE a=9"));
  EXPECT_EQ(db_short_value("none", "SELECT b FROM t WHERE a=%d", 9), "none");
  EXPECT_TRUE(db_exists("SELECT 1 FROM t WHERE b=%Q", "two"));
  EXPECT_FALSE(db_exists("SELECT 1 FROM t WHERE b=%Q", "it's"));

  int rows = 0;
  // A lambda without captures converts to the plain function pointer, so the counter has to travel
  // through the void* argument. Returning 0 asks for the next row.
  db_callback_query([](void* arg, int, char**, char**) { ++*static_cast<int*>(arg); return 0; }, &rows,
                    "SELECT * FROM t");
  EXPECT_EQ(rows, 2);
  std::string err;
  EXPECT_TRUE(db_test_query(&err, "SELECT * FROM t"));
  EXPECT_FALSE(db_test_query(&err, "SELECT nosuch FROM t"));
  EXPECT_NE(err.find("nosuch"), std::string::npos);
}

TEST_F(Db, FormattingQuotesValues) {
  // %q only doubles the quotes inside the value, while %Q also puts quotes around it and turns a
  // null pointer into the bare word NULL. The cast gives the null argument a string type.
  EXPECT_EQ(db_printf("%q|%Q|%Q|%d", "it's", "a'b", static_cast<const char*>(nullptr), 5), "it''s|'a''b'|NULL|5");
  // The quote after x would end the SQL literal if it were pasted in as it stands. With %Q it is
  // doubled, and the whole text comes back as the value of b.
  std::string s = "x'); DROP TABLE t; --";
  db_execute("INSERT INTO t VALUES(3, %Q)", s);
  EXPECT_EQ(db_short_value("", "SELECT b FROM t WHERE a=3"), s);
}

TEST_F(Db, ReadOnlyWrappersRefuseWritesAndSecondStatements) {
  // Reading wrappers run one statement, and nothing but reading.
  std::string err;
  EXPECT_FALSE(db_test_query(&err, "DELETE FROM t"));
  EXPECT_FALSE(db_test_query(&err, "SELECT 1; DELETE FROM t"));
  EXPECT_FALSE(db_test_query(&err, "PRAGMA empty_result_callbacks=1"));
  // The count proves that neither DELETE ran, including the one placed behind a valid SELECT.
  EXPECT_EQ(db_short_value("", "SELECT count(*) FROM t"), "2");
  // A trailing semicolon is not a second statement.
  EXPECT_TRUE(db_test_query(&err, "SELECT 1;  "));
}

TEST_F(Db, EmptyResultCallbacksAreNoRow) {
  db_execute("PRAGMA empty_result_callbacks=1;");
  EXPECT_FALSE(db_exists("SELECT a FROM t WHERE a>5"));
  std::string v;
  EXPECT_FALSE(db_short_query(&v, "SELECT a FROM t WHERE a>5"));
  EXPECT_TRUE(db_query("SELECT a FROM t WHERE a>5").empty());
  int calls = 0;
  db_callback_execute([](void* arg, int, char** values, char**) {
    if (!values) ADD_FAILURE() << "callback saw the empty result";
    ++*static_cast<int*>(arg);
    return 0;
  }, &calls, "SELECT a FROM t WHERE a>5");
  EXPECT_EQ(calls, 0);
}

TEST_F(Db, ConfigCacheAndDrop) {
  EXPECT_EQ(config_get("x", "d"), "1");
  EXPECT_EQ(config_get("missing", "d"), "d");
  // This write goes straight to the table and leaves the cache alone, so the next lookup still
  // gives the old 1.
  db_execute("REPLACE INTO config VALUES('x','2')");
  EXPECT_EQ(config_get("x", "d"), "1");  // cached
  // A null name returns the default and also empties the cache, which is why the lookup after it
  // reads 2 from the table.
  EXPECT_EQ(config_get(nullptr, "dflt"), "dflt");
  EXPECT_EQ(config_get("x", "d"), "2");
  EXPECT_EQ(config_get_int("x", 7), 2);
  EXPECT_EQ(config_get_int("missing", 7), 7);
}

// Uses no fixture, so this test opens no database itself before asking for configuration.
TEST(DbUnavailable, ConfigAnswersDefaultsWithoutCreatingAFile) {
  cwtest::temp_dir d;
  g_command = "cgi";
  g_project_name = d.file("none");
  EXPECT_FALSE(db_available());
  EXPECT_EQ(config_get("x", "dflt"), "dflt");
  // SQLite normally creates a missing file when it opens one, so stat must still fail after both
  // calls.
  struct stat st;
  EXPECT_NE(stat((g_project_name + ".db").c_str(), &st), 0);
}

int deny_all(void*, int, const char*, const char*, const char*, const char*) { return SQLITE_DENY; }
// Ignores column reads only. The other actions get OK, so the statement itself and functions such
// as max still run.
int ignore_all(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_READ ? SQLITE_IGNORE : SQLITE_OK;
}
int allow_all(void*, int, const char*, const char*, const char*, const char*) { return SQLITE_OK; }

TEST_F(Db, AuthorizerStackCombination) {
  std::string err;
  db_push_authorizer(allow_all);
  db_push_authorizer(ignore_all);
  db_push_authorizer(allow_all);
  // IGNORE from one entry, OK from the others: the column reads as NULL.
  EXPECT_EQ(db_short_value("?", "SELECT coalesce(max(b),'null') FROM t"), "null");
  // One DENY outweighs the OK and IGNORE entries below it, and the statement fails as a whole
  // instead of reading NULL.
  db_push_authorizer(deny_all);
  EXPECT_FALSE(db_test_query(&err, "SELECT * FROM t"));
  // Entries come off in the reverse order of the pushes, and each pop names the callback it
  // expects on top.
  db_pop_authorizer(deny_all);
  db_pop_authorizer(allow_all);
  db_pop_authorizer(ignore_all);
  db_pop_authorizer(allow_all);
  // With the four test entries gone, the column that read as NULL above shows its value again.
  EXPECT_EQ(db_short_value("?", "SELECT b FROM t WHERE rowid=2"), "two");
}

TEST_F(Db, AuthorizerStackLimitAndOrderAreProgrammingErrors) {
  // The ninth push, at i = 8, finds eight entries on the stack and trips the assertion. That ends
  // the process, hence the child.
  auto nine = cwtest::in_child([] {
    for (int i = 0; i < 9; ++i) db_push_authorizer(allow_all);
  });
  EXPECT_NE(nine.exit_code, 0);
  EXPECT_NE(nine.err.find("nAuthStack < MAX_AUTH_STACK"), std::string::npos) << nine.err;
  auto wrong = cwtest::in_child([] {
    db_push_authorizer(allow_all);
    db_pop_authorizer(deny_all);
  });
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_NE(wrong.err.find("pAuthStack[nAuthStack]==xAuth"), std::string::npos) << wrong.err;
  auto empty = cwtest::in_child([] { db_pop_authorizer(allow_all); });
  EXPECT_NE(empty.exit_code, 0);
  // Eight pushes are the most that fit, so this child ends normally and fixes the limit from the
  // other side.
  auto eight = cwtest::in_child([] {
    for (int i = 0; i < 8; ++i) db_push_authorizer(allow_all);
  });
  EXPECT_EQ(eight.exit_code, 0);
}

// Runs sql under the report authorizer and joins all cells, across columns and rows, with a bar,
// as in "A|3". It calls query_unchecked so that a refused statement comes back as "ERROR" and does
// not end the test process with an error page.
std::string report_row(const char* sql) {
  db_report_authorizer(true);
  std::string err;
  db_result r;
  bool ok = db_detail::query_unchecked(sql, &r, &err);
  // Switched off before ok is looked at, so the failing path does not leave the authorizer on the
  // stack for later queries.
  db_report_authorizer(false);
  if (!ok) return "ERROR";
  std::string out;
  for (std::size_t i = 0; i < r.cells.size(); ++i) out += (i ? "|" : "") + r.cells[i];
  return out;
}

TEST_F(Db, ReportAuthorizerHidesByCapability) {
  g_user = visitor_t{};
  g_user.id = "bob";
  g_user.anonymous = false;
  // Capabilities are indexed by letter, counted from 'a', so 'r' is entry 17.
  g_user.caps['r' - 'a'] = true;
  // A NULL cell reads as the empty text, so coalesce turns it into N to tell a hidden column from
  // an empty one. Hidden columns do not remove rows: count(*) on config still gives 2 while
  // max(value) is NULL.
  struct { const char* sql; const char* want; } cases[] = {
      {"SELECT coalesce(passwd,'N'), coalesce(email,'N'), id FROM user", "N|N|bob"},
      {"SELECT count(*), coalesce(max(value),'N') FROM config", "2|N"},
      {"SELECT coalesce(cookie,'N') FROM cookie", "N"},
      {"SELECT title, coalesce(contact,'N') FROM ticket", "Title|N"},
      {"SELECT coalesce(message,'N') FROM chng", "N"},
      {"SELECT coalesce(text,'N') FROM wiki", "N"},
      {"SELECT coalesce(ipaddr,'N') FROM access_load", "N"},
      {"SELECT a FROM t WHERE a=2", "2"},
      {"DELETE FROM t", "ERROR"},
      {"PRAGMA table_info(t)", "ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_row(c.sql), c.want) << c.sql;

  // The four letters are granted together, so the checks below show what they open as a set and
  // not which letter opens which column.
  g_user.caps['w' - 'a'] = g_user.caps['o' - 'a'] = g_user.caps['j' - 'a'] = g_user.caps['s' - 'a'] = true;
  EXPECT_EQ(report_row("SELECT contact FROM ticket"), "me@x");
  EXPECT_EQ(report_row("SELECT message FROM chng"), "msg");
  EXPECT_EQ(report_row("SELECT text FROM wiki"), "x");
  EXPECT_EQ(report_row("SELECT ipaddr FROM access_load"), "1.2.3.4");
  // The password column stays hidden even from a user with the setup capability.
  EXPECT_EQ(report_row("SELECT coalesce(passwd,'N') FROM user"), "N");

  // An anonymous visitor never sees contact, whatever its capabilities.
  g_user.anonymous = true;
  EXPECT_EQ(report_row("SELECT coalesce(contact,'N') FROM ticket"), "N");
  // Without r, tickets read as NULL.
  g_user = visitor_t{};
  EXPECT_EQ(report_row("SELECT coalesce(title,'N') FROM ticket"), "N");
}

TEST_F(Db, NoQueryReachesTheTokenizerRegistry) {
  // fts3_tokenizer('simple') returns a pointer into the library, and with a
  // second argument installs any value as the tokenizer's address.
  for (bool report : {true, false}) {
    if (report) db_report_authorizer(true);
    // The last statement uses mixed case because SQL function names ignore case, and the check has
    // to do the same.
    for (const char* sql : {"SELECT hex(fts3_tokenizer('simple'))",
                            "SELECT fts3_tokenizer('simple', x'4141414141414141')",
                            "SELECT FTS3_Tokenizer('porter')"}) {
      db_result r;
      std::string err;
      EXPECT_FALSE(db_detail::query_unchecked(sql, &r, &err)) << sql;
      EXPECT_NE(err.find("not authorized"), std::string::npos) << err;
    }
    if (report) db_report_authorizer(false);
  }
  // Other functions still run.
  EXPECT_EQ(report_row("SELECT upper('a'), length('abc')"), "A|3");
}

TEST_F(Db, ErrorPageForAVisitor) {
  g_command = "cgi";
  // Reporting the error ends the process, so the page is taken from the child's standard output.
  // In cgi mode the exit code is 0, unlike for a command.
  auto r = cwtest::in_child([] {
    db_execute("INSERT INTO nosuch VALUES(%Q)", "token-abc");
  });
  EXPECT_EQ(r.exit_code, 0);
  auto rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(rep.status, 500);
  EXPECT_NE(rep.body.find("<h1>Database Error</h1>"), std::string::npos) << rep.body;
  EXPECT_NE(rep.body.find("db_execute: Database execute failed"), std::string::npos);
  EXPECT_NE(rep.body.find("Reason: no such table: nosuch"), std::string::npos);
  EXPECT_EQ(rep.body.find("token-abc"), std::string::npos);  // SQL only for setup users
  EXPECT_EQ(rep.header("Pragma"), "no-cache");
  EXPECT_EQ(rep.header("Cache-Control").find("public"), std::string::npos);

  // Set in the parent before in_child, so that the child starts with the capability and its page
  // includes the SQL.
  g_user.caps['s' - 'a'] = true;
  // The value passes through two steps: %Q makes it 'a<b', then the page escapes the angle bracket
  // to a&lt;b.
  auto admin = cwtest::in_child([] { db_query("SELECT * FROM nosuch WHERE x=%Q", "a<b"); });
  auto arep = cwtest::parse_reply(admin.out);
  EXPECT_NE(arep.body.find("<blockquote>SELECT * FROM nosuch WHERE x='a&lt;b'</blockquote>"), std::string::npos)
      << arep.body;
  EXPECT_NE(arep.body.find("db_query: Database query failed"), std::string::npos);
  g_command = "update";
}

TEST_F(Db, ErrorPageDoesNotRecurse) {
  // After the error page starts, configuration answers defaults and does
  // not touch the database again.
  g_command = "cgi";
  auto r = cwtest::in_child([] {
    // The handler is registered before the failing query and runs as the child exits, after the
    // page has started. The table holds 1 for x, so printing "default" shows that it was not read.
    std::atexit([] { std::fprintf(stderr, "after=%s\n", config_get("x", "default").c_str()); });
    db_short_query(nullptr, "SELECT nosuch()");
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("after=default"), std::string::npos) << r.err;
  EXPECT_EQ(cwtest::parse_reply(r.out).status, 500);
  g_command = "update";
}

TEST_F(Db, ErrorForACommandGoesToStandardError) {
  g_command = "update";
  auto r = cwtest::in_child([] { db_execute("DROP TABLE nosuch"); });
  // A command reports failure by exit code 1 and keeps standard output empty.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("db_execute: Database execute failed"), std::string::npos);
}

TEST_F(Db, ACallbackThatAbortsIsAFailure) {
  // Only the short query and the exists test stop early by themselves.
  auto stop = [](void*, int, char**, char**) { return 1; };
  auto q = cwtest::in_child([&] { db_callback_query(stop, nullptr, "SELECT * FROM t"); });
  EXPECT_EQ(q.exit_code, 1);
  EXPECT_NE(q.err.find("db_callback_query: Database query failed"), std::string::npos) << q.err;
  EXPECT_NE(q.err.find("Reason: query aborted"), std::string::npos) << q.err;
  auto e = cwtest::in_child([&] { db_callback_execute(stop, nullptr, "SELECT * FROM t"); });
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_NE(e.err.find("db_callback_execute: Database query failed"), std::string::npos) << e.err;
}

TEST_F(Db, ImmediateTransactionHelper) {
  db_execute_immediate("INSERT INTO t VALUES(10,'ten');");
  EXPECT_EQ(db_short_value("", "SELECT b FROM t WHERE a=10"), "ten");
  // SQLite does not nest BEGIN, so this call also needs the helper above to have closed its own
  // transaction.
  db_begin_immediate();
  db_execute("INSERT INTO t VALUES(11,'x')");
  db_rollback();
  EXPECT_FALSE(db_exists("SELECT 1 FROM t WHERE a=11"));
}

TEST_F(Db, ProjectSecretIsCreatedOnceAndKeysHashes) {
  std::string s = project_secret();
  EXPECT_EQ(s.size(), 64u);
  EXPECT_EQ(project_secret(), s);
  // With the cache empty, the same secret must still come back. A new one would change every keyed
  // hash.
  config_drop_cache();
  EXPECT_EQ(project_secret(), s);
  EXPECT_EQ(keyed_hash("data"), keyed_hash("data"));
  EXPECT_NE(keyed_hash("data"), keyed_hash("date"));
  EXPECT_EQ(keyed_hash("data").size(), 64u);
}

}  // namespace
