// The shared repository helpers: command templates, copying command
// output, ticket references, UTC times, the file table and the repository
// error page.  Database tests run against a project made by `init`.
#include "repo/scm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/pages.h"
#include "frame/proc.h"
#include "support/harness.h"
#include "support/repo_db.h"

namespace {

// Checks the helpers at three levels. Template expansion and time conversion are compared as plain
// values, command output is produced by small shell commands and read back from the reply buffer,
// and the ScmDb tests look at the rows left in a project database. User rights, the selected back
// end, the cached configuration and the reply body are state shared within the process, so tests
// set them before a call and in places restore them. Pages that may end the process run in a
// child.
TEST(ExpandCommand, PairsAreTriedInListOrder) {
  struct row {
    const char* tmpl;
    command_pairs pairs;
    const char* out;
  } rows[] = {
      // The first pair whose whole name follows the '%' wins.
      {"rcsdiff '-r%V1' '-r%V2'", {{"V1", "1.1"}, {"V2", "1.2"}, {"V", "9"}}, "rcsdiff '-r1.1' '-r1.2'"},
      {"x '%V1'", {{"V", "9"}, {"V1", "1.1"}}, "x '91'"},
      {"%%F '%F'", {{"F", "a,v"}}, "%F 'a,v'"},
      {"%X and %", {{"F", "a"}}, "%X and %"},
      {"co '%RP/%R'", {{"R", "r"}, {"RP", "/root"}}, "co 'rP/r'"},
      {"co '%RP/%R'", {{"RP", "/root"}, {"R", "r"}}, "co '/root/r'"},
      {"rlog '-d%TR' '%F'", {{"F", "f,v"}, {"TR", "a<=b"}}, "rlog '-da<=b' 'f,v'"},
  };
  // "%%" gives one '%' and the F after it is plain text; a '%' without a matching name is kept.
  // With R listed before RP, "%RP" becomes "rP", so longer names have to come first in the list.
  for (const row& r : rows) EXPECT_EQ(expand_command(r.tmpl, r.pairs), r.out) << r.tmpl;
}

// Runs the expanded command instead of comparing its text. %F stands inside quotes in the template
// and %V bare, and both must arrive as single arguments.
TEST(ExpandCommand, ValuesCannotLeaveTheirQuotes) {
  // A value with quotes, backslashes or command text stays one word.
  std::string cmd = expand_command("printf '%%s\\n' '%F' %V", {{"F", "a'; echo PWNED; '"}, {"V", "$(echo PWNED)"}});
  std::string c = cmd;
  FILE* f = cmd_popen(c, "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  stream_read_all(f, &out);
  cmd_pclose(f);
  // printf repeats its format for each argument, hence two lines. A value that broke out would put
  // PWNED on a line of its own.
  EXPECT_EQ(out, "a'; echo PWNED; '\n$(echo PWNED)\n") << cmd;
}

class ScmDb : public cwtest::repo_db_test {
 protected:
  void SetUp() override {
    repo_db_test::SetUp();
  }
};

// A number counts when only punctuation stands between it and the next white space or the end:
// "#6)." gives 6, while "#5x" and "#4.x" give nothing. Zero and numbers too large for a ticket are
// dropped.
TEST_F(ScmDb, TicketReferenceRules) {
  struct row {
    const char* msg;
    std::vector<int> refs;
  } rows[] = {
      {"fixes #12, see #7.", {12, 7}},
      {"#12abc and #0", {}},
      {"a#0", {}},
      {"(#5) and #6).", {5, 6}},
      {"see #5x, #6:", {6}},
      {"#3?!\"' done", {3}},
      {"#4.x", {}},
      {"#99999999999999", {}},
      {"##8\t#9\n", {8, 9}},
      {"", {}},
  };
  for (const row& r : rows) {
    std::vector<int> got;
    // xref rows are what counts: they are written into a scratch table.
    db_execute("DELETE FROM xref");
    xref_add_from_message(1, r.msg);
    // rowid order is the order of insertion, so {12, 7} also checks that references are taken from
    // left to right.
    db_result res = db_query("SELECT tn FROM xref WHERE cn=1 ORDER BY rowid");
    for (std::size_t i = 0; i < res.rows(); ++i) got.push_back(std::stoi(res.at(i, 0)));
    EXPECT_EQ(got, r.refs) << r.msg;
  }
}

TEST_F(ScmDb, XrefAddsOnceAndRemoves) {
  xref_add_from_message(4, "fix #2 and #3; again #2");
  xref_add_from_message(4, "fix #2");
  // Ticket 2 is named three times over two calls for the same check-in and still has one row.
  EXPECT_EQ(q("SELECT tn, cn FROM xref ORDER BY tn"), "2|4\n3|4\n");
  xref_remove_from_message(4, "undo #3.");
  EXPECT_EQ(q("SELECT tn, cn FROM xref ORDER BY tn"), "2|4\n");
}

TEST_F(ScmDb, FileTableTouchStopsAtNewerLevels) {
  file_table_touch("m/src/a.c", 3);
  file_table_touch("m/src/b.c", 2);  // m/src and m already have 3
  file_table_touch("m/doc/", 5);     // a directory of its own
  file_table_touch("", 9);
  // The 5 from m/doc/ raises m from 3 to 5 but leaves its sibling m/src at 3. The closing slash
  // makes doc a directory, and the empty name adds no row.
  EXPECT_EQ(q("SELECT dir, base, isdir, lastcn FROM file ORDER BY dir, base"),
            "|m|1|5\nm|doc|1|5\nm|src|1|3\nm/src|a.c|0|3\nm/src|b.c|0|2\n");
}

TEST_F(ScmDb, RebuildAndTheUpdatePage) {
  db_execute(
      "INSERT INTO filechng(cn,filename,vers) VALUES(1,'m/a.c','1.1'),(4,'m/a.c','1.2'),"
      "(2,'m/s/b.c','1.1'),(3,'top','1.1');");
  // An open SQLite connection must not be carried over a fork, so it is closed before the child
  // starts.
  db_close();
  auto page = [&](bool setup) {
    return cwtest::in_child([&] {
      if (chdir(dir.path().c_str()) != 0) _exit(3);
      g_command = "cgi";
      g_project_name = "p";
      setenv("REMOTE_ADDR", "10.0.0.1", 1);
      setenv("HTTP_USER_AGENT", "unit", 1);
      if (setup) {
        param_set("U", "setup");
        param_set("P", "setup-secret");
      }
      page_update_file_table();
    });
  };
  // Without Setup rights the page only redirects.
  auto r = page(false);
  EXPECT_NE(r.out.find("index"), std::string::npos) << r.out;
  // Both visits answer with a redirect to the index; the rows in the table tell whether the
  // rebuild ran.
  EXPECT_EQ(q("SELECT count(*) FROM file"), "0\n");
  r = page(true);
  EXPECT_NE(r.out.find("index"), std::string::npos) << r.out;
  // Each directory gets the highest check-in below it: m has 4 from a.c, although m/s ends at 2.
  EXPECT_EQ(q("SELECT dir, base, isdir, lastcn FROM file ORDER BY dir, base"),
            "|m|1|4\n|top|0|3\nm|a.c|0|4\nm|s|1|2\nm/s|b.c|0|2\n");
}

TEST_F(ScmDb, FileIsLiveFromTheNewestRow) {
  scm_select("svn");
  db_execute(
      "INSERT INTO filechng(cn,filename,vers,chngtype) VALUES(1,'a','1',1),(2,'a','2',2),"
      "(1,'b','1',1),(3,'b','3',0);"
      "INSERT INTO filechng(cn,filename,vers,chngtype) VALUES(1,'c','1',NULL);");
  // The newest row of "a" has change type 2, so it is not live; "b" ends with type 0 and is. A
  // NULL type or no row at all also means not live.
  EXPECT_FALSE(repo_file_is_live("a"));
  EXPECT_TRUE(repo_file_is_live("b"));
  EXPECT_FALSE(repo_file_is_live("c"));
  EXPECT_FALSE(repo_file_is_live("nothing"));
  // The selection holds for the whole process, so it is put back for later tests.
  scm_select("cvs");
}

TEST(UtcToEpoch, AgreesWithTimegm) {
  struct row {
    // Years count from 1900 and months from 0, as in struct tm. The rows include a 29 February in
    // 2100, which becomes 1 March, months 12, 24 and -1, which move the year, the second before
    // 1970 (-1), and 2147483648, the first value beyond 32 signed bits.
    int y, mon, d, h, mi, s;
  } rows[] = {
      {70, 0, 1, 0, 0, 0},    {100, 1, 29, 12, 0, 0}, {0, 1, 28, 0, 0, 0},  {200, 1, 29, 23, 59, 59},
      {126, 11, 24, 20, 13, 29}, {96, 12, 1, 0, 0, 0}, {96, 24, 1, 0, 0, 0}, {96, -1, 31, 0, 0, 0},
      {69, 11, 31, 23, 59, 59}, {138, 0, 19, 3, 14, 8},
  };
  for (const row& r : rows) {
    std::tm tm{};
    tm.tm_year = r.y;
    tm.tm_mon = r.mon;
    tm.tm_mday = r.d;
    tm.tm_hour = r.h;
    tm.tm_min = r.mi;
    tm.tm_sec = r.s;
    EXPECT_EQ(utc_to_epoch(r.y, r.mon, r.d, r.h, r.mi, r.s), static_cast<long long>(timegm(&tm)))
        << r.y << "-" << r.mon << "-" << r.d;
  }
}

// Returns the reply body that the output of a shell command leads to; the reset keeps earlier
// output out of it.
std::string emit(const std::string& shell, bool force_escape, std::size_t* n = nullptr) {
  reply_reset();
  std::string cmd = shell;
  FILE* f = cmd_popen(cmd, "r");
  std::size_t got = emit_command_output(f, force_escape);
  cmd_pclose(f);
  if (n) *n = got;
  return reply_take_body();
}

TEST(EmitCommandOutput, HtmlOrEscapedText) {
  std::size_t n = 0;
  EXPECT_EQ(emit("printf '\\n  \\n <b>x</b>\\n<i>&</i>\\n'", false, &n), " <b>x</b>\n<i>&</i>\n");
  // Counts what was read, not what was written: 4 bytes of dropped blank lines and 19 that are
  // kept.
  EXPECT_EQ(n, 23u);
  EXPECT_EQ(emit("printf '\\n  \\n <b>x</b>\\n'", true), "<pre>\n &lt;b&gt;x&lt;/b&gt;\n</pre>\n");
  EXPECT_EQ(emit("printf 'a < b\\n\"q\"'", false), "<pre>\na &lt; b\n&quot;q&quot;</pre>\n");
  EXPECT_EQ(emit("true", false), "");
  // A long first line is still one line for the '<' test.
  std::string big = emit("printf '%03000d<\\n' 0", false);
  // The line starts with 3000 digits, so it is text; a '<' far along the line must not turn it
  // into HTML.
  EXPECT_EQ(big.rfind("<pre>\n", 0), 0u);
}

TEST_F(ScmDb, EmitFileVersionNeedsCheckOut) {
  g_user = visitor_t{};
  EXPECT_EQ(emit_file_version("printf x", "1.1", "f", true), -1);
  g_user.caps['o' - 'a'] = true;
  reply_reset();
  EXPECT_EQ(emit_file_version("printf 'a<\\0b'", "1.1", "f", true), 0);
  // The explicit length is needed because the content holds a NUL byte, which raw output must pass
  // through.
  EXPECT_EQ(reply_take_body(), std::string("a<\0b", 4));
  EXPECT_EQ(emit_file_version("printf 'a<b'", "1.1", "f", false), 0);
  EXPECT_EQ(reply_take_body(), "<pre>\na&lt;b</pre>\n");
  // A filter gets the file and version and decides the form of the output.
  db_execute("REPLACE INTO config(name,value) VALUES('filefilter',%Q)", "sed \"s/$/ [%V %F]/\"");
  config_drop_cache();
  EXPECT_EQ(emit_file_version("printf '<p>x\\n'", "1.2", "it's", false), 0);
  EXPECT_EQ(reply_take_body(), "<p>x [1.2 it's]\n");
  g_user = visitor_t{};
}

// The error page: every error is one list item; the details (paths,
// commands) are for visitors with Setup rights and the command line.
TEST_F(ScmDb, ErrorPageHidesDetailsFromVisitors) {
  // Runs in a child because repo_error_end finishes the page and leaves the process.
  auto page = [](const char* command, bool setup) {
    return cwtest::in_child([=] {
      g_command = command;
      g_user = visitor_t{};
      g_user.caps['s' - 'a'] = setup;
      scm_select("cvs");
      out_printf("the page that started the import");
      int n = 0;
      repo_error_begin(&n);
      out_printf("<li><p>Unable to open /secret/path</p></li>\n");
      repo_error_begin(&n);
      out_printf("<li><p>second</p></li>\n");
      EXPECT_EQ(n, 2);
      repo_error_end(n);
      _exit(9);  // not reached
    });
  };
  auto visitor = page("cgi", false);
  // Exit code 0 instead of 9 shows that the process ended inside repo_error_end.
  EXPECT_EQ(visitor.exit_code, 0);
  EXPECT_NE(visitor.out.find("Error Reading Repository"), std::string::npos);
  EXPECT_NE(visitor.out.find("CVSROOT/history file from the CVS repository"), std::string::npos);
  EXPECT_EQ(visitor.out.find("/secret/path"), std::string::npos);
  EXPECT_EQ(visitor.out.find("the page that started"), std::string::npos);
  EXPECT_NE(visitor.out.find("<ul>\n<li><p>The details of the errors are shown to users with Setup rights only."
                             "</p></li>\n</ul>"),
            std::string::npos)
      << visitor.out;
  // The "update" run has no Setup right and still gets the details, since it comes from the
  // command line.
  for (auto r : {page("cgi", true), page("update", false)}) {
    EXPECT_NE(r.out.find("/secret/path"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<li><p>second</p></li>\n</ul>"), std::string::npos);
  }
  // Nothing reported: the end is a no-op.
  repo_error_end(0);
}

}  // namespace
