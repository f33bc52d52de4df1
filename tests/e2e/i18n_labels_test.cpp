// Pages of the Chinese build that tell the visitor which button to press on
// another page name that button by the label the other page shows.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace {

// Sends one CGI request to the Chinese build for project "demo": a form POST when `body` is not
// empty, a GET otherwise. The address and agent are the same on each call, because a login holds
// only for the pair it was made from.
cwtest::reply chs_request(const std::string& dir, const std::string& page, const std::string& cookie,
                          const std::string& body = "") {
  cwtest::run_options opt;
  opt.program = CVSWICK_CHS_BIN;
  opt.env = {{"REQUEST_METHOD", body.empty() ? "GET" : "POST"}, {"PATH_INFO", "/" + page},
             {"REQUEST_URI", "/cgi-bin/w/demo/" + page}, {"HTTP_HOST", "localhost"},
             {"REMOTE_ADDR", "10.0.0.1"}, {"HTTP_USER_AGENT", "TestBrowser/1.0"}};
  if (!cookie.empty()) opt.env["HTTP_COOKIE"] = cookie;
  if (!body.empty()) {
    opt.env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    opt.env["CONTENT_LENGTH"] = std::to_string(body.size());
    opt.input = body;
  }
  cwtest::run_result rr = cwtest::run({"cgi", dir, "demo"}, opt);
  cwtest::reply r = cwtest::parse_reply(rr.out);
  // Exit code and stderr are added to the parsed reply so that a failing check can print them.
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

TEST(CatalogueLabels, UserListNamesTheImportButtonOfUserSetup) {
  cwtest::temp_dir dir;
  ASSERT_EQ(cwtest::init_project(dir.path(), "demo").exit_code, 0);
  cwtest::reply in = chs_request(dir.path(), "login", "",
                                 "u=setup&p=setup-secret&in=" + cwtest::form_encode("登录"));
  ASSERT_EQ(in.status, 302) << in.raw << in.err;
  std::string cookie = in.header("Set-Cookie");
  // Keeps just the name=value pair, as a browser would send it back, and drops the attributes
  // after the first semicolon.
  cookie = cookie.substr(0, cookie.find(';'));

  cwtest::reply setup = chs_request(dir.path(), "setup_user", cookie);
  ASSERT_EQ(setup.status, 200) << setup.raw << setup.err;
  const std::string marker = "name=\"import_users\" value=\"";
  std::size_t at = setup.body.find(marker);
  ASSERT_NE(at, std::string::npos) << setup.body;
  at += marker.size();
  // Cuts the label out between the end of the marker and the next quote, so value="X" gives X.
  std::string label = setup.body.substr(at, setup.body.find('"', at) - at);
  ASSERT_FALSE(label.empty());
  // An untranslated label would make the later comparison prove nothing about the catalogue.
  EXPECT_NE(label, "Import CVS Users");

  cwtest::reply list = chs_request(dir.path(), "userlist", cookie);
  ASSERT_EQ(list.status, 200) << list.raw << list.err;
  EXPECT_NE(list.body.find("“" + label + "”"), std::string::npos) << list.body;
  EXPECT_EQ(list.body.find("Import CVS Users"), std::string::npos) << list.body;
}

}  // namespace
