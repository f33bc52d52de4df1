// The Simplified-Chinese build shows the catalogue's texts; the English
// build shows the texts as written.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

cwtest::reply login_page(const std::string& program, const std::string& dir) {
  cwtest::run_options opt;
  opt.program = program;
  opt.env = {{"REQUEST_METHOD", "GET"}, {"PATH_INFO", "/login"},
             {"REQUEST_URI", "/cgi-bin/w/demo/login"}, {"HTTP_HOST", "localhost"}};
  cwtest::run_result rr = cwtest::run({"cgi", dir, "demo"}, opt);
  cwtest::reply r = cwtest::parse_reply(rr.out);
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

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

}  // namespace
