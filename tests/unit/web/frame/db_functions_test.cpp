// The application's SQL functions, called through real SQL on a real
// database file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "frame/report_sql_check.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/date_text.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Gives each test a database of its own. The visitor, the request parameters and the report
// parameters are globals outside the database, so tests that use them must clear them themselves.
class SqlFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "fn");
    db_open();
  }
  // Runs before the fixture's members are destroyed, so the connection is closed while dir_ still
  // exists.
  void TearDown() override { db_close(); }
  // The first column of the first row, "NULL" for a SQL NULL.
  std::string eval(const std::string& expr) {
    // The expression goes in through %s as raw SQL, so callers quote their own literals. coalesce
    // makes a SQL NULL visible as the text NULL and so distinct from an empty string; "?" is the
    // fallback value.
    return db_short_value("?", "SELECT coalesce(%s, 'NULL')", expr);
  }
  cwtest::temp_dir dir_;
};

// Formats in the machine's own time zone, so the expected texts for sdate() and ldate() hold
// wherever the test runs.
std::string local(const char* fmt, time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

TEST_F(SqlFunctions, PathHelpersAndCapabilitySets) {
  // path() adds a slash at the end when its first argument is 1, and gives NULL if any argument is
  // NULL. dirname() ignores a trailing slash, so 'a/b/' gives "a/". The capability functions
  // return sorted lowercase letters without repeats: 'ab' with 'bcz!' gives "abcz", and 'zZa' with
  // 'AZz' share only "z". NULL counts there as an empty set.
  struct { const char* expr; const char* want; } cases[] = {
      {"path(1,'','src')", "src/"},
      {"path(1,'a','src')", "a/src/"},
      {"path(0,'a','b.c')", "a/b.c"},
      {"path(0,'','b.c')", "b.c"},
      {"path(NULL,'a','b')", "NULL"},
      {"path(0,'a',NULL)", "NULL"},
      {"dirname('a/b/c')", "a/b/"},
      {"dirname('a/b/')", "a/"},
      {"dirname('x')", ""},
      {"dirname('abc')", ""},
      {"dirname('/abc')", ""},
      {"dirname('')", "NULL"},
      {"dirname(NULL)", "NULL"},
      {"basename('a/b/c')", "c"},
      {"basename('a/b/')", "b"},
      {"basename('abc')", "abc"},
      {"basename('x')", ""},
      {"basename('')", "NULL"},
      {"cap_or('ab','bcz!')", "abcz"},
      {"cap_or(NULL,'ba')", "ab"},
      {"cap_or('','')", ""},
      {"cap_and('aijk','kja')", "ajk"},
      {"cap_and('abc',NULL)", ""},
      {"cap_and('zZa','AZz')", "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST_F(SqlFunctions, SearchScores) {
  // In these cases a whole word in the same case scores 10, a whole word in another case 8, and a
  // match inside a longer word 6. Each search word counts with its best match and the words are
  // added up: 'foo bar' against 'xfoo' and 'Bar' gives 6 + 8 = 14. Punctuation bounds a word, so
  // '(foo)' still scores 10. With no text argument at all the result is NULL, not 0.
  struct { const char* expr; const char* want; } cases[] = {
      {"search('Foo','foo bar')", "8"},
      {"search('foo','foo')", "10"},
      {"search('foo','foobar')", "6"},
      {"search('foo bar','bar')", "10"},
      {"search('foo bar','xfoo', 'Bar')", "14"},
      {"search('foo','foobar Foo foo')", "10"},
      {"search('','foo')", "0"},
      {"search(NULL,'foo')", "0"},
      {"search('foo',NULL,'')", "0"},
      {"search('foo')", "NULL"},
      {"search('  foo   ','(foo)')", "10"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  // Starts at a value no match can have, so the checks below prove that the position was written.
  std::size_t pos = 99;
  // The best match decides the position, not the first one: "ab" occurs inside "xab" at 1, as "Ab"
  // at 4 and exactly at 7. Without the last word, "Ab" at 4 wins with 8.
  EXPECT_EQ(db_search_word_match("ab", 2, "xab Ab ab", 9, &pos), 10);
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(db_search_word_match("ab", 2, "xab Ab", 6, &pos), 8);
  EXPECT_EQ(pos, 4u);
}

TEST_F(SqlFunctions, Dates) {
  time_t now = std::time(nullptr);
  // The three ages pick the three forms of sdate(): clock time, month and day, year and month.
  // They lie well inside their ranges, so a slow run cannot push one over a limit.
  time_t t7h = now - 7 * 3600, t9h = now - 9 * 3600, t200d = now - 200 * 86400;
  EXPECT_EQ(eval(db_printf("sdate(%lld)", (long long)t7h)), local("%H:%M", t7h));
  EXPECT_EQ(eval(db_printf("sdate(%lld)", (long long)t9h)), local("%b %d", t9h));
  EXPECT_EQ(eval(db_printf("sdate(%lld)", (long long)t200d)), local("%Y %b", t200d));
  EXPECT_EQ(eval("sdate(0)"), "NULL");
  EXPECT_EQ(eval("sdate(NULL)"), "NULL");
  EXPECT_EQ(eval(db_printf("ldate(%lld)", (long long)t200d)), local("%Y-%b-%d %H:%M", t200d));
  EXPECT_EQ(eval("ldate(0)"), "NULL");
  // Times as far from now as a 64-bit number goes are far away, not "now"
  // (the distance must not overflow).
  for (const char* t : {"-9223372036854775808", "9223372036854775807", "-9223372036854775807"})
    EXPECT_EQ(eval(std::string("instr(sdate(") + t + "), ':')"), "0") << t;
  // now() reads the clock later than the start of this test, hence the tolerance of two seconds.
  long long n = std::stoll(eval("now()"));
  EXPECT_LE(std::llabs(n - (long long)now), 2);
}

TEST_F(SqlFunctions, ParseDate) {
  struct tm tm {};
  // tm_mon counts from 0, so 2 is March. The -1 in tm_isdst lets mktime find out whether
  // daylight-saving time applies.
  tm.tm_year = 2007 - 1900; tm.tm_mon = 2; tm.tm_mday = 5; tm.tm_hour = 13; tm.tm_min = 4; tm.tm_isdst = -1;
  long long at = (long long)mktime(&tm);
  struct tm d0 = tm;
  // mktime has filled in tm_isdst for 13:04 by now, so the copy needs -1 again for midnight to be
  // worked out on its own.
  d0.tm_hour = 0; d0.tm_min = 0; d0.tm_isdst = -1;
  long long day = (long long)mktime(&d0);
  struct { const char* text; long long want; } cases[] = {
      {"2007-03-05 13:04", at},
      {"2007-mar-05 13:04:00", at},
      {"2007-March-05 13:04", at},
      {"2007-MA-05 13:04", at},      // "ma" is first a leading part of "march"
      {"2007-3-5", day},
      {"2007-03-05 13", 0},           // an hour without minutes is refused
      {"2007-03", 0},
      {"yesterday", 0},
      {"-2147483648-01-01", 0},      // a year no calendar time can hold
  };
  for (const auto& c : cases) {
    EXPECT_EQ((long long)date_text_parse(c.text), c.want) << c.text;
    // Runs the same text through SQL, where %Q makes it a quoted literal, so parsedate() and the
    // C++ parser cannot drift apart.
    EXPECT_EQ(eval(db_printf("parsedate(%Q)", c.text)), std::to_string(c.want)) << c.text;
  }
  EXPECT_EQ(eval("parsedate(NULL)"), "0");
  // An unknown month text means January.
  struct tm j = d0;
  // d0 carries the daylight-saving flag of March; without the reset, another month could come out
  // an hour off.
  j.tm_mon = 0; j.tm_isdst = -1;
  EXPECT_EQ((long long)date_text_parse("2007-xyz-05"), (long long)mktime(&j));
  struct tm jl = d0;
  jl.tm_mon = 6; jl.tm_isdst = -1;
  EXPECT_EQ((long long)date_text_parse("2007-jly-05"), (long long)mktime(&jl));
}

TEST_F(SqlFunctions, UserAndRequestParameters) {
  g_user = visitor_t{};
  g_user.id = "bob";
  EXPECT_EQ(eval("user()"), "bob");
  // A visitor with an empty id reads as NULL in SQL, not as an empty string.
  g_user.id.clear();
  EXPECT_EQ(eval("user()"), "NULL");
  g_user = visitor_t{};

  cgi_clear_params();
  cgi_parse_query("x=1&Due_date=2009&Owner=carol");
  cgi_parse_cookies("secret=s3cr3t; x2=from-cookie");
  EXPECT_EQ(eval("cgi('x')"), "1");
  EXPECT_EQ(eval("cgi('nope')"), "NULL");
  EXPECT_EQ(eval("cgi('nope','d')"), "d");
  // Cookies are never request parameters for SQL.
  EXPECT_EQ(eval("cgi('secret')"), "NULL");
  // The default wins although a cookie named x2 exists; "from-cookie" here would mean that cookies
  // leak into the parameters.
  EXPECT_EQ(eval("cgi('x2','dflt')"), "dflt");
  cgi_clear_params();
}

TEST_F(SqlFunctions, ReportParametersAux) {
  cgi_clear_params();
  db_detail::clear_report_params();
  cgi_parse_query("Due_date=2009&Owner=carol");
  cgi_parse_cookies("Secret=x");
  // The request value beats the default given in the call, and this first use enters the name in
  // the report parameter list.
  EXPECT_EQ(eval("aux('Owner','bob')"), "carol");
  EXPECT_EQ(eval("aux('owner')"), "carol");  // names match ignoring case
  // The blank in the name becomes an underscore for the lookup, so 'Due date' finds Due_date in
  // the query.
  EXPECT_EQ(eval("aux('Due date')"), "2009");
  EXPECT_EQ(eval("aux('Missing','bob')"), "bob");
  EXPECT_EQ(eval("aux('Empty')"), "");
  EXPECT_EQ(eval("aux('Secret','none')"), "none");
  const auto& params = db_report_params();
  // Six calls leave five entries, since 'owner' reuses the one made by 'Owner'. Entries keep the
  // order of first use, so index 1 is 'Due date'.
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[1].name, "Due date");
  EXPECT_EQ(params[1].param, "Due_date");
  // Five new names bring the list to its limit of ten. After that an unknown name gives NULL even
  // with a default.
  for (int i = 0; i < 5; ++i) eval(db_printf("aux('n%d','v')", i));
  EXPECT_EQ(db_report_params().size(), 10u);
  EXPECT_EQ(eval("aux('eleventh','v')"), "NULL");
  EXPECT_EQ(eval("aux('Owner')"), "carol");  // known names still answer
  cgi_clear_params();
}

TEST_F(SqlFunctions, OptionRunsItsQueryAndRejectsOthers) {
  cgi_clear_params();
  db_detail::clear_report_params();  // a request of its own: no parameters from earlier tests
  db_execute("CREATE TABLE choice(v text, d text); INSERT INTO choice VALUES('a','A'),('b','B');");
  // With no choice in the request the answer is the first column of the first row, here 'a'.
  EXPECT_EQ(eval("option('Pick', 'SELECT v, d FROM choice ORDER BY v')"), "a");
  // The query is needed only on first use; later calls with the same name answer from the stored
  // entry. A name that is unknown and comes without a query gives NULL and adds no entry, so
  // back() below is still 'Pick'.
  EXPECT_EQ(eval("option('Pick')"), "a");
  EXPECT_EQ(eval("option('Other')"), "NULL");
  const db_report_param& p = db_report_params().back();
  EXPECT_TRUE(p.is_option);
  EXPECT_EQ(p.choices.ncols, 2);
  EXPECT_EQ(p.choices.rows(), 2u);

  // The first three are refused by the check of the query itself. The last one passes it and fails
  // only when the database looks up the column, hence the other message.
  struct { const char* expr; const char* message; const char* reason; } bad[] = {
      {"option('A', NULL)", "Illegal option() query", "Query cannot be NULL"},
      {"option('B', 'DELETE FROM choice')", "Illegal option() query", "The SQL must be a SELECT statement"},
      {"option('C', 'SELECT 1; SELECT 2')", "Illegal option() query",
       "Semi-colon detected! Only a single SQL statement is allowed"},
      {"option('D', 'SELECT nosuch FROM choice')", "option() query failed", "no such column: nosuch"},
  };
  g_command = "cgi";
  for (const auto& b : bad) {
    // A refused query ends the process after its error page, so each case runs in a child and is
    // judged by exit code and output.
    auto r = cwtest::in_child([&] { eval(b.expr); });
    EXPECT_EQ(r.exit_code, 0) << b.expr;
    EXPECT_NE(r.out.find(b.message), std::string::npos) << b.expr << r.out;
    EXPECT_NE(r.out.find(b.reason), std::string::npos) << b.expr << r.out;
  }
  g_command = "update";
  // The child works on the same database file, so two remaining rows show that the DELETE was
  // refused before it ran.
  EXPECT_EQ(db_short_value("", "SELECT count(*) FROM choice"), "2");
}

TEST_F(SqlFunctions, NestedOptionQueriesDoNotExhaustTheAuthorizerStack) {
  // Report SQL may nest option() queries (each level adds a report
  // parameter, at most 10); every level used to push one more read-only
  // authorizer until the ninth push aborted the process.
  cgi_clear_params();
  db_detail::clear_report_params();
  std::string sql = "SELECT 'deep'";
  // Each round wraps the previous statement as a quoted literal, so L1 ends up innermost and L9
  // outermost. Nine names stay below the limit of ten entries, and "deep" has to travel up through
  // all of them.
  for (int level = 1; level <= 9; ++level) sql = db_printf("SELECT option('L%d', %Q)", level, sql);
  // The statement is passed through "%s" and not as the format itself. An abort would end only the
  // child and show in its exit code.
  auto r = cwtest::in_child([&] { std::fputs(db_short_value("?", "%s", sql).c_str(), stdout); });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "deep");

  // A query whose text comes from a table and names itself again: the
  // nesting ends at the entry limit instead of running out of stack.
  db_detail::clear_report_params();
  // The doubled quotes store the text SELECT option('a', s) FROM q, so running the stored query
  // calls option() with that same query again.
  db_execute("CREATE TABLE q(s text); INSERT INTO q VALUES('SELECT option(''a'', s) FROM q');");
  auto self = cwtest::in_child([&] {
    std::string v = db_short_value("?", "SELECT coalesce(option('a', (SELECT s FROM q)), 'NULL')");
    std::printf("[%s] %zu", v.c_str(), db_report_params().size());
  });
  EXPECT_EQ(self.exit_code, 0) << self.err;
  // The empty brackets mean that option() returned an empty string; a NULL would print as [NULL].
  // The count is 1 because every level uses the name 'a'.
  EXPECT_EQ(self.out, "[] 1");
}

// Needs no fixture, because the check reads only the text of the statement and opens no database.
TEST(ReportSqlCheck, SingleSelectRule) {
  // A null want means the statement is accepted. Even a single semicolon at the very end is
  // refused. A line comment ends at its newline, so a semicolon on the next line counts, and a
  // bracketed name ends at its first closing bracket, which leaves the semicolon in "[a]]; x"
  // outside.
  struct { const char* sql; const char* want; } cases[] = {
      {"  select * from ticket", nullptr},
      {"SELECT ';' FROM ticket", nullptr},
      {"SELECT 1;", "Semi-colon detected! Only a single SQL statement is allowed"},
      {"SELECT 1; DELETE FROM ticket", "Semi-colon detected! Only a single SQL statement is allowed"},
      {"DELETE FROM ticket", "The SQL must be a SELECT statement"},
      {"", "The SQL must be a SELECT statement"},
      // Semicolons inside literals, quoted names and comments do not count.
      {"SELECT 'a;b' AS \"x;y\", [c;d], `e;f` FROM ticket -- done;\n", nullptr},
      {"SELECT 1 /* ; */ FROM ticket", nullptr},
      {"SELECT 'it''s;' FROM ticket", nullptr},
      {"SELECT 'open; FROM ticket", nullptr},
      {"SELECT 1 -- note;\n; DELETE FROM ticket", "Semi-colon detected! Only a single SQL statement is allowed"},
      {"SELECT 'x' /* c */; SELECT 2", "Semi-colon detected! Only a single SQL statement is allowed"},
      {"select [a]]; x", "Semi-colon detected! Only a single SQL statement is allowed"},
  };
  for (const auto& c : cases) {
    auto m = report_sql_select_check(c.sql);
    if (c.want) {
      // Stops the test when no message came back, since the next line reads the value.
      ASSERT_TRUE(m.has_value()) << c.sql;
      EXPECT_EQ(*m, c.want);
    } else {
      EXPECT_FALSE(m.has_value()) << c.sql;
    }
  }
}

}  // namespace
