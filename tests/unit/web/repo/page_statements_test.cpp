// The statements a listing page runs follow the kinds of rows it shows, not
// their number: the timeline, the report viewer and the directory browser
// are asked for over the same project at two sizes, and the statements of
// the real request (the whole dispatch, in a child process) are counted
// through SQLite's statement trace.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/dispatch.h"
#include "support/harness.h"

namespace {

int g_statements = 0;
std::string g_count_file;

int count_statement(unsigned kind, void*, void*, void* text) {
  // Statements started by triggers are reported as "-- " comments.
  const char* sql = static_cast<const char*>(text);
  if (kind == SQLITE_TRACE_STMT && !(sql && std::strncmp(sql, "--", 2) == 0)) ++g_statements;
  return 0;
}

int trace_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statement, nullptr);
  return SQLITE_OK;
}

void write_count() {
  if (FILE* f = std::fopen(g_count_file.c_str(), "w")) {
    std::fprintf(f, "%d\n", g_statements);
    std::fclose(f);
  }
}

// A project whose activity is `n` times one day's: check-ins by a few
// users (one with a home page) naming tickets and check-ins, tickets with
// changes, wiki edits, files in one directory.  Times are fixed.
void make_project(const cwtest::temp_dir& dir, int n) {
  ASSERT_EQ(cwtest::init_project(dir.path(), "proj").exit_code, 0);
  const std::string N = std::to_string(n);
  cwtest::sqlite(dir.file("proj.db"),
                 "BEGIN;"
                 "INSERT OR REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');"
                 // Ticket and check-in links carry their titles.
                 "REPLACE INTO config(name,value) VALUES('anon_ticket_linkinfo','1');"
                 "REPLACE INTO config(name,value) VALUES('anon_checkin_linkinfo','1');"
                 "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('user1',-1700000000,0,'user1','','Home');"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO chng(cn,date,branch,milestone,user,directory,message)"
                 " SELECT i, 1700000000+i*60, '', 0, 'user'||(i%4), 'src',"
                 "  'Change '||i||' fixes #'||i||' after ['||max(1,i-1)||']' FROM k;"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel)"
                 "  SELECT i, 'src/file'||i||'.c', '1.'||(i+1), '1.'||i, 0, 3, 1 FROM k;"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO file(isdir,base,dir,lastcn) SELECT 0, 'file'||i||'.c', 'src', i FROM k;"
                 "INSERT INTO file(isdir,base,dir,lastcn) VALUES(1,'src','',1);"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO ticket(tn,type,status,origtime,changetime,owner,assignedto,title,description)"
                 "  SELECT i, 'code', CASE WHEN i%2 THEN 'new' ELSE 'closed' END, 1700000000+i*60+10,"
                 "  1700000000+i*60+20, 'user'||(i%4), '', 'Ticket '||i, 'See ['||i||'] and #'||max(1,i-1) FROM k;"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval)"
                 "  SELECT i, 'user'||(i%4), 1700000000+i*60+20, 'status', 'new', 'active' FROM k;"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" + N + "*10)"
                 " INSERT INTO wiki(name,invtime,locked,who,ipaddr,text)"
                 "  SELECT 'Page'||i, -(1700000000+i*60+30), 0, 'user'||(i%4), '', 'text' FROM k;"
                 "COMMIT;");
}

// The statements of one GET request of the page, run by the program's own
// dispatch under the unprivileged account.
int statements(const cwtest::temp_dir& dir, const std::string& page, const std::string& query) {
  const std::string count_file = dir.file("count.txt");
  std::remove(count_file.c_str());
  cwtest::run_result r = cwtest::in_child([&] {
    if (getuid() == 0 && (setgid(cwtest::unprivileged_gid()) != 0 || setuid(cwtest::unprivileged_uid()) != 0))
      _exit(3);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("GATEWAY_INTERFACE", "CGI/1.1", 1);
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("REMOTE_ADDR", "10.0.0.1", 1);
    setenv("HTTP_HOST", "localhost", 1);
    setenv("HTTP_USER_AGENT", "TestBrowser/1.0", 1);
    setenv("SCRIPT_NAME", "/cgi-bin/cvswick", 1);
    setenv("PATH_INFO", ("/proj/" + page).c_str(), 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    g_count_file = count_file;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
    std::atexit(write_count);
    std::string prog = "cvswick", cmd = "cgi", d = dir.path();
    char* argv[] = {prog.data(), cmd.data(), d.data(), nullptr};
    std::exit(cvswick_main(3, argv));
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("200 OK"), std::string::npos) << r.out.substr(0, 300);
  FILE* f = std::fopen(count_file.c_str(), "r");
  int n = -1;
  if (f) {
    if (std::fscanf(f, "%d", &n) != 1) n = -1;
    std::fclose(f);
  }
  return n;
}

struct page_case {
  const char* page;
  const char* query;
};

TEST(PageStatements, ListingPagesRunAsManyStatementsForTenTimesTheRows) {
  cwtest::temp_dir small, big;
  make_project(small, 2);
  make_project(big, 20);
  const page_case cases[] = {
      // Every kind of event over the whole fixture.
      {"timeline", "e=2023-12-31&d=400&c=2&m=1&s=3&a=1&w=1&t=1"},
      {"rptview", "rn=1"},
      {"dir", "d=src"},
      {"wikitoc", ""},
      {"search", "s=Change&t=1&c=1&w=1"},
      {"reportlist", ""},
  };
  for (const page_case& c : cases) {
    int a = statements(small, c.page, c.query);
    int b = statements(big, c.page, c.query);
    ASSERT_GT(a, 0) << c.page;
    // A constant few more for the larger project are allowed (a longer
    // list of values is still one statement).
    EXPECT_LE(b, a + 3) << c.page << ": " << a << " statements for 20 rows, " << b << " for 200";
  }
}

}  // namespace
