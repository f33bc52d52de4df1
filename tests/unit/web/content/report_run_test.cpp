// The guarded report runner in-process, over a real SQLite file: a report
// that would run forever is stopped, hidden columns read as NULL, and the
// run leaves the connection as it found it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "content/report.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "support/empty_db.h"

namespace {

struct rows {
  std::vector<std::string> cells;
};
bool collect(void* arg, int ncols, const char* const* values, const char* const*) {
  auto* r = static_cast<rows*>(arg);
  for (int i = 0; i < ncols; ++i) r->cells.push_back(values && values[i] ? values[i] : "<null>");
  return true;
}

class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir, "p");
    db_execute("CREATE TABLE user(id text, passwd text, email text); INSERT INTO user VALUES('u','hash','u@x');"
               "CREATE TABLE config(name text, value text); INSERT INTO config VALUES('k','v');"
               "CREATE TABLE n(i); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<1000)"
               " INSERT INTO n SELECT x FROM c;");
  }
  void TearDown() override { db_close(); }
  cwtest::temp_dir dir;
};

TEST_F(ReportRun, RunawayQueryIsStoppedAndTheConnectionRestored) {
  report_time_budget_set(1);
  std::string err;
  auto start = std::chrono::steady_clock::now();
  // A billion rows: far longer than the budget.
  bool ok = report_run("SELECT count(*) FROM n a, n b, n c", nullptr, nullptr, false, &err);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report_time_budget_set(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "The report ran for more than 1 seconds and was stopped");
  EXPECT_LT(took, 5.0);
  // Outside a report the connection has its own limits again.
  EXPECT_GT(sqlite3_limit(db_open(), SQLITE_LIMIT_LENGTH, -1), 16 * 1024 * 1024);
  rows r;
  ok = report_run("SELECT length(zeroblob(20000000))", collect, &r, false, &err);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "string or blob too big");
  EXPECT_EQ(db_short_value("", "SELECT length(zeroblob(20000000))"), "20000000");
}

// Sorting space far beyond the heap limit: the run ends with the memory
// message instead of spilling the sort to temporary files, and outside
// report runs the connection keeps its own setting.
TEST_F(ReportRun, SortSpaceStaysWithinTheHeapLimit) {
  report_heap_limit_set(8 * 1024 * 1024);
  std::string err;
  // 40 000 rows of 2 000 bytes to sort: ten times the limit.
  bool ok = report_run("SELECT a.i, randomblob(2000) AS pad FROM n a, n b WHERE b.i <= 40 ORDER BY pad", nullptr,
                       nullptr, false, &err);
  report_heap_limit_set(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "The report needed more memory than a report may use and was stopped");
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_open(), "PRAGMA temp_store", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 0);  // the build's default: files
  sqlite3_finalize(st);
  rows r;
  ASSERT_TRUE(report_run("SELECT i FROM n ORDER BY i DESC", collect, &r, false, &err)) << err;
  ASSERT_EQ(r.cells.size(), 1000u);
  EXPECT_EQ(r.cells.front(), "1000");
}

// A visitor who may not write reports gets a few seconds; one with 'q'
// the minute needed to try a report of their own.
TEST_F(ReportRun, TheTimeBudgetFollowsTheRightToWriteReports) {
  const std::pair<const char*, int> cases[] = {{"", 5}, {"r", 5}, {"jrw", 5}, {"q", 60}, {"qr", 60}};
  for (const auto& [caps, seconds] : cases) {
    g_user = visitor_t{};
    for (const char* c = caps; *c; ++c) g_user.caps[*c - 'a'] = true;
    EXPECT_EQ(report_time_budget(), seconds) << caps;
  }
  g_user = visitor_t{};
}

// Writes each row's first value into the page, as the raw output does.
bool to_page(void*, int, const char* const* values, const char* const*) {
  if (values && values[0]) reply_append(values[0], std::char_traits<char>::length(values[0]));
  return true;
}

TEST_F(ReportRun, PageLimitHoldsForLargeRows) {
  // Rows of 100 KB against a 1 MB limit: the statement does far less work
  // per row than the progress handler waits for, so each row must count.
  reply_reset();
  report_reply_limit_set(1024 * 1024);
  std::string err;
  bool ok = report_run("SELECT printf('%.*c', 100000, 'x') FROM n", to_page, nullptr, false, &err);
  std::size_t size = reply_body().size();
  report_reply_limit_set(0);
  reply_reset();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "The report's output grew too large and was stopped");
  EXPECT_LE(size, 1024u * 1024u + 100000u);
  // Within the limit a report runs to its end.
  rows r;
  EXPECT_TRUE(report_run("SELECT printf('%.*c', 100000, 'x') FROM n WHERE i <= 5", collect, &r, false, &err)) << err;
  EXPECT_EQ(r.cells.size(), 5u);
}

TEST_F(ReportRun, HiddenColumnsAndStatementsOnlyOne) {
  rows r;
  std::string err;
  ASSERT_TRUE(report_run("SELECT id, passwd, email, (SELECT value FROM config) FROM user", collect, &r, false, &err))
      << err;
  EXPECT_EQ(r.cells, (std::vector<std::string>{"u", "<null>", "<null>", "<null>"}));
  EXPECT_FALSE(report_run("SELECT 1; SELECT 2", collect, &r, false, &err));
  EXPECT_EQ(err, "Semi-colon detected! Only a single SQL statement is allowed");
  EXPECT_TRUE(report_run("SELECT 1; -- done", collect, &r, false, &err)) << err;
  EXPECT_FALSE(report_run("SELECT * FROM user WHERE 0 UNION SELECT fts3_tokenizer('simple'), 1, 2", collect, &r,
                          false, &err));
  EXPECT_EQ(err.rfind("not authorized", 0), 0u) << err;
  // The query of option() runs under the same rule.
  rows o;
  ASSERT_TRUE(report_run("SELECT option('Pw', 'SELECT passwd, id FROM user')", collect, &o, false, &err)) << err;
  ASSERT_EQ(db_report_params().size(), 1u);
  EXPECT_EQ(db_report_params()[0].choices.cells, (std::vector<std::string>{"", "u"}));
  // An empty result calls the writer once when asked to.
  rows e;
  ASSERT_TRUE(report_run("SELECT id FROM user WHERE 0", collect, &e, true, &err));
  EXPECT_EQ(e.cells, (std::vector<std::string>{"<null>"}));
}

// The visitor the report runs for: capabilities and whether logged in.
std::string g_caps;
bool g_anonymous = true;
bool visitor_has(char c) { return g_caps.find(c) != std::string::npos; }
bool visitor_anonymous() { return g_anonymous; }

TEST_F(ReportRun, ContactChangesReadOnlyByThoseWhoSeeContacts) {
  db_execute("CREATE TABLE tktchng(tn int, user text, chngtime int, fieldid text, oldval text, newval text);"
             "INSERT INTO tktchng VALUES(1,'u',5,'contact','old@x','new@x'),(1,'u',6,'status','new','fixed');");
  db_visitor_hooks saved = g_db_visitor;
  g_db_visitor.has = visitor_has;
  g_db_visitor.anonymous = visitor_anonymous;
  // Through the name tktchng contact changes lose their values; a reader
  // naming the table itself (main.tktchng, also inside a common table
  // expression called tktchng) gets neither column of any row.
  const std::vector<std::string> hidden{"contact", "<null>", "<null>", "status", "new", "fixed"};
  const std::vector<std::string> blank{"contact", "<null>", "<null>", "status", "<null>", "<null>"};
  const std::vector<std::string> shown{"contact", "old@x", "new@x", "status", "new", "fixed"};
  struct query {
    const char* sql;
    const std::vector<std::string>& to_hidden;
  } queries[] = {
      {"SELECT fieldid, oldval, newval FROM tktchng ORDER BY chngtime", hidden},
      {"SELECT a.fieldid, a.oldval, b.newval FROM tktchng a JOIN tktchng b USING(chngtime) WHERE a.tn=1"
       " ORDER BY a.chngtime",
       hidden},
      {"SELECT fieldid, oldval, newval FROM main.tktchng ORDER BY chngtime", blank},
      {"SELECT x.fieldid, x.oldval, x.newval FROM main.tktchng AS x WHERE x.tn=1 ORDER BY x.chngtime", blank},
      {"SELECT * FROM (WITH tktchng AS (SELECT fieldid, oldval, newval, chngtime FROM main.tktchng)"
       " SELECT fieldid, oldval, newval FROM tktchng ORDER BY chngtime)",
       blank},
  };
  struct visitor {
    const char* caps;
    bool anonymous;
    bool sees_contacts;
  } visitors[] = {{"r", false, false}, {"rw", true, false}, {"rw", false, true}};
  for (const visitor& v : visitors) {
    g_caps = v.caps;
    g_anonymous = v.anonymous;
    for (const query& q : queries) {
      rows r;
      std::string err;
      ASSERT_TRUE(report_run(q.sql, collect, &r, false, &err)) << q.sql << ": " << err;
      EXPECT_EQ(r.cells, v.sees_contacts ? shown : q.to_hidden)
          << v.caps << (v.anonymous ? " anonymous: " : ": ") << q.sql;
    }
    // The view's hidden name cannot be read from the temporary schema.
    rows t;
    std::string err;
    ASSERT_TRUE(report_run("SELECT group_concat(name) FROM sqlite_temp_master", collect, &t, false, &err)) << err;
    EXPECT_EQ(t.cells, std::vector<std::string>{"<null>"});
    // After the run the table is the table again: nothing shadows it.
    EXPECT_EQ(db_short_value("", "SELECT count(*) FROM sqlite_temp_master"), "0");
    db_execute("INSERT INTO tktchng VALUES(2,'u',7,'title','a','b'); DELETE FROM tktchng WHERE tn=2");
  }
  g_db_visitor = saved;
}

}  // namespace
