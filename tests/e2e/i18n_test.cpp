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
