// The Simplified-Chinese build shows the catalogue's texts; the English
// build shows the texts as written.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace {

// One request for a page of project "demo" in `dir`, run by `program`: a
// GET with the query, or a POST of the form `body` when it is not empty.
cwtest::reply request(const std::string& program, const std::string& dir, const std::string& page,
                      const std::string& query = "", const std::string& body = "") {
  cwtest::run_options opt;
  opt.program = program;
  opt.env = {{"REQUEST_METHOD", body.empty() ? "GET" : "POST"}, {"PATH_INFO", "/" + page},
             {"REQUEST_URI", "/cgi-bin/w/demo/" + page + (query.empty() ? "" : "?" + query)},
             {"HTTP_HOST", "localhost"}, {"REMOTE_ADDR", "10.0.0.1"}, {"HTTP_USER_AGENT", "TestBrowser/1.0"}};
  if (!query.empty()) opt.env["QUERY_STRING"] = query;
  if (!body.empty()) {
    opt.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    opt.env["CONTENT_LENGTH"] = std::to_string(body.size());
    opt.input = body;
  }
  cwtest::run_result rr = cwtest::run({"cgi", dir, "demo"}, opt);
  cwtest::reply r = cwtest::parse_reply(rr.out);
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

cwtest::reply login_page(const std::string& program, const std::string& dir) {
  return request(program, dir, "login");
}

bool has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

TEST(Catalogue, ChineseBuildReplacesPageTexts) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);

  cwtest::reply en = login_page(CVSWICK_BIN, dir.path());
  ASSERT_EQ(en.status, 200) << en.raw << en.err;
  EXPECT_NE(en.body.find("Login/Logout"), std::string::npos);
  EXPECT_EQ(en.body.find("登录"), std::string::npos);

  cwtest::reply chs = login_page(CVSWICK_CHS_BIN, dir.path());
  ASSERT_EQ(chs.status, 200) << chs.raw << chs.err;
  EXPECT_NE(chs.body.find("登录/注销"), std::string::npos) << chs.body;
  EXPECT_EQ(chs.body.find("Login/Logout"), std::string::npos);
  EXPECT_NE(chs.header("Content-Type").find("charset=UTF-8"), std::string::npos);
}

// The whole login form is translated, button included, and still works: the
// translated form posts the same fields and logs the visitor in.
TEST(Catalogue, ChineseLoginFormIsTranslatedAndLogsIn) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);

  cwtest::reply en = login_page(CVSWICK_BIN, dir.path());
  ASSERT_EQ(en.status, 200) << en.raw << en.err;
  for (const char* text : {"User ID:", "Password:", "value=\"Login\"", "Not logged in", "<p>To login\n"})
    EXPECT_TRUE(has(en.body, text)) << text;

  cwtest::reply chs = login_page(CVSWICK_CHS_BIN, dir.path());
  ASSERT_EQ(chs.status, 200) << chs.raw << chs.err;
  for (const char* text : {"用户 ID：", "密码：", "value=\"登录\"", "title=\"登录\">未登录</a>", "<p>要登录，\n",
                           "请在左侧输入用户 ID 和密码", "name=\"u\"", "name=\"p\"", "<form action=\"login\""})
    EXPECT_TRUE(has(chs.body, text)) << text << "\n" << chs.body;
  for (const char* text : {"User ID:", "Password:", "Not logged in", "To login"})
    EXPECT_FALSE(has(chs.body, text)) << text;

  // "in" carries the translated label, as a browser sends it.
  cwtest::reply in = request(CVSWICK_CHS_BIN, dir.path(), "login", "",
                             "u=setup&p=setup-secret&in=" + cwtest::form_encode("登录"));
  EXPECT_EQ(in.status, 302) << in.raw << in.err;
  EXPECT_EQ(in.header("Set-Cookie").rfind("demo_login=", 0), 0u) << in.raw;
}

// The user list that setup sees: menu, headings, capability labels and
// notes come from the catalogue; the user IDs and links stay as they are.
TEST(Catalogue, ChineseUserListForSetup) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);
  const std::string creds = "U=setup&P=setup-secret";

  cwtest::reply en = request(CVSWICK_BIN, dir.path(), "userlist", creds);
  ASSERT_EQ(en.status, 200) << en.raw << en.err;
  for (const char* text : {"User List", "In Real Life", "Admin: Create or delete users and ticket report formats",
                           "Logged in</a> as", "Add User</a></li>"})
    EXPECT_TRUE(has(en.body, text)) << text << "\n" << en.body;

  cwtest::reply chs = request(CVSWICK_CHS_BIN, dir.path(), "userlist", creds);
  ASSERT_EQ(chs.status, 200) << chs.raw << chs.err;
  for (const char* text : {"用户列表", "真实姓名", "管理：创建或删除用户以及问题单报表格式", "签入：向 ",
                           "已登录</a>，身份为\nsetup\n", "添加用户</a></li>", "<b>anonymous</b>", "useredit?id=setup"})
    EXPECT_TRUE(has(chs.body, text)) << text << "\n" << chs.body;
  for (const char* text : {"User List", "In Real Life", "Admin: Create", "Logged in", "Notes:", "Add User"})
    EXPECT_FALSE(has(chs.body, text)) << text;
}

// A note that tells the visitor which button to press on another page names
// the button by the label that page shows.
TEST(Catalogue, ChineseUserListNamesTheImportButtonByItsLabel) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);
  const std::string creds = "U=setup&P=setup-secret";

  cwtest::reply setup = request(CVSWICK_CHS_BIN, dir.path(), "setup_user", creds);
  ASSERT_EQ(setup.status, 200) << setup.raw << setup.err;
  const std::string marker = "name=\"import_users\" value=\"";
  std::size_t at = setup.body.find(marker);
  ASSERT_NE(at, std::string::npos) << setup.body;
  at += marker.size();
  std::string label = setup.body.substr(at, setup.body.find('"', at) - at);
  ASSERT_FALSE(label.empty());
  EXPECT_NE(label, "Import CVS Users");

  cwtest::reply list = request(CVSWICK_CHS_BIN, dir.path(), "userlist", creds);
  ASSERT_EQ(list.status, 200) << list.raw << list.err;
  EXPECT_TRUE(has(list.body, "“" + label + "”")) << label << "\n" << list.body;
  EXPECT_FALSE(has(list.body, "Import CVS Users")) << list.body;
}

}  // namespace

namespace {

// The Simplified-Chinese build's init seeds Chinese display names, report
// texts and help pages (whole), and keeps the stored values the reports,
// the timeline and the new-ticket defaults compare.
TEST(ChineseSeeds, InitSeedsChineseTextsAndKeepsStoredValues) {
  cwtest::temp_dir dir;
  cwtest::run_options opt;
  opt.program = CVSWICK_CHS_BIN;
  opt.env["CVSWICK_SETUP_PASSWORD"] = "setup-secret";
  ASSERT_EQ(cwtest::run({"init", dir.path(), "demo"}, opt).exit_code, 0);
  std::string db = dir.file("demo.db");
  EXPECT_EQ(cwtest::sqlite(db, "SELECT type, name, value FROM enums ORDER BY type, idx;"),
            "status|new|新建\nstatus|review|审核\nstatus|defer|推迟\nstatus|active|活动\nstatus|fixed|已修复\n"
            "status|tested|已测试\nstatus|closed|已完成\nsubsys|Unknown|未知\ntype|code|代码缺陷\ntype|doc|文档\n"
            "type|todo|待办事项\ntype|new|改进\ntype|event|事件\n");
  EXPECT_EQ(cwtest::sqlite(db, "SELECT value FROM config WHERE name='initial_state';"), "new\n");
  EXPECT_EQ(cwtest::sqlite(db, "SELECT rn, title FROM reportfmt ORDER BY rn;"),
            "1|最近修改的和未关闭的问题单\n2|最近修改的和未关闭的问题单（含描述和备注）\n3|与某个用户相关的问题单\n"
            "4|全部问题单\n5|问题单统计\n");
  EXPECT_EQ(cwtest::sqlite(db, "SELECT cols IS NULL FROM reportfmt WHERE rn=5;"), "1\n");
  // Every help page opens with a Chinese title and paragraph.
  EXPECT_EQ(cwtest::sqlite(db, "SELECT group_concat(name) FROM wiki WHERE substr(text, 1, instr(text, char(10)))"
                               " NOT GLOB '*[^ -~]*' OR substr(text, instr(text, char(10)||char(10))+2, 200)"
                               " NOT GLOB '*[^ -~]*';"),
            "\n");
  EXPECT_EQ(cwtest::sqlite(db, "SELECT count(DISTINCT name) = count(*) FROM wiki;"), "1\n");

  // A ticket through the Chinese pages: the report shows Chinese headings
  // and colour key over the stored values, the timeline the icon of its
  // state.
  cwtest::sqlite(db,
                 "INSERT INTO user(id,name,capabilities) VALUES('anonymous','A','nrwj');"
                 "INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title) "
                 "VALUES(1,'code','new',strftime('%s','now'),strftime('%s','now'),'eve','Crash');"
                 "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) "
                 "VALUES(1,'eve',strftime('%s','now'),'status','new','fixed');");
  cwtest::reply r = request(CVSWICK_CHS_BIN, dir.path(), "rptview", "rn=1");
  ASSERT_EQ(r.status, 200) << r.raw << r.err;
  for (const char* text : {"最近修改的和未关闭的问题单", "类型", "状态", "标题", "图例：", "已修复", ">code<", ">new<"})
    EXPECT_TRUE(has(r.body, text)) << text << "\n" << r.body;
  cwtest::reply t = request(CVSWICK_CHS_BIN, dir.path(), "timeline", "");
  ASSERT_EQ(t.status, 200) << t.raw;
  EXPECT_TRUE(has(t.body, "<span class=\"icon i-ck\" role=\"img\"")) << t.body;  // a fixed ticket
  cwtest::reply w = request(CVSWICK_CHS_BIN, dir.path(), "wiki", "p=CvswickAdmin");
  EXPECT_TRUE(has(w.body, "<b>管理 CVSWick</b>")) << w.body;
  EXPECT_TRUE(has(w.body, "具有 <b>设置</b> 权限的用户")) << w.body;
  // The help pages are Chinese throughout.
  EXPECT_EQ(cwtest::sqlite(db, "SELECT group_concat(name) FROM wiki WHERE"
                               " text GLOB '*The *' OR text GLOB '* the *' OR text GLOB '* and *' OR text GLOB '* of *';"),
            "\n");
}

}  // namespace

namespace {

// The Chinese build writes every date of a page with its own formatter
// (the English one with the C library's): the ticket page, its history
// and the reports alike.  The ticket's times lie mid-May 2020, so the
// month is May in every time zone.
TEST(ChineseDates, EveryDateOfAPageUsesTheBuildsFormatter) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);
  std::string db = dir.file("demo.db");
  cwtest::sqlite(db,
                 "INSERT INTO user(id,name,capabilities) VALUES('anonymous','A','nrwj');"
                 "INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description) "
                 "VALUES(1,'code','new',1589544000,1589630400,'eve','Crash','d');"
                 "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) "
                 "VALUES(1,'eve',1589630400,'status','new','active');");
  struct {
    const char* page;
    const char* query;
  } pages[] = {{"tktview", "tn=1"}, {"tkthistory", "tn=1"}, {"rptview", "rn=4"}};
  for (const auto& p : pages) {
    cwtest::reply en = request(CVSWICK_BIN, dir.path(), p.page, p.query);
    ASSERT_EQ(en.status, 200) << p.page << en.raw;
    EXPECT_TRUE(has(en.body, "May")) << p.page << "\n" << en.body;
    cwtest::reply chs = request(CVSWICK_CHS_BIN, dir.path(), p.page, p.query);
    ASSERT_EQ(chs.status, 200) << p.page << chs.raw;
    EXPECT_FALSE(has(chs.body, "May")) << p.page << "\n" << chs.body;
    EXPECT_TRUE(has(chs.body, "2020-05月-1") || has(chs.body, "2020 05月")) << p.page << "\n" << chs.body;
  }
}

}  // namespace
