// The page frame through the real program: the About page, the header and
// footer templates from configuration and files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/harness.h"

namespace {

// Gives each test a new project in its own temporary directory, so templates set by one test
// cannot reach another.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs against a
    // project that was not created.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db = dir.file("proj.db");
  }
  // Sends no cookie, query or body, so the page is always the one an anonymous visitor gets.
  cwtest::reply get(const std::string& page) {
    return cwtest::cgi(dir.path(), {{"PATH_INFO", "/proj/" + page},
                                    {"REQUEST_URI", "/cgi-bin/cvswick/proj/" + page},
                                    {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                    {"HTTP_HOST", "localhost"},
                                    {"REMOTE_ADDR", "10.0.0.1"},
                                    {"HTTP_USER_AGENT", "TestBrowser/1.0"}});
  }
  // REPLACE lets a test set the same name twice, as the header is below. Both arguments go into
  // the SQL text as they are and must not contain a single quote.
  void set_config(const std::string& name, const std::string& value) {
    cwtest::sqlite(db, "REPLACE INTO config(name,value) VALUES('" + name + "','" + value + "')");
  }
  cwtest::temp_dir dir;
  std::string db;
};

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST_F(Frame, AboutPage) {
  auto r = get("about");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.header("Referrer-Policy"), "same-origin");
  EXPECT_TRUE(contains(r.body, "<title>proj: About This Server</title>"));
  EXPECT_TRUE(contains(r.body, "<p>This website is implemented using CVSWick version 2.0.1.</p>"));
  EXPECT_TRUE(contains(r.body, "bug database for CVS,"));
  // The only menu item is Home.
  EXPECT_TRUE(contains(r.body, "<nobr>\n[<a href=\"index\">Home</a>]&nbsp;\n</nobr>\n")) << r.body;
  EXPECT_TRUE(contains(r.body, "title=\"Log in\">Not logged in</a>"));
  EXPECT_TRUE(contains(r.body, "login?nxp=/cgi-bin/cvswick/proj/about"));
  EXPECT_TRUE(contains(r.body, "<a href=\"about\">CVSWick version 2.0.1</a>\n</small></small></div>\n</body></html>\n"));
}

TEST_F(Frame, TemplatesFromConfigurationAndFiles) {
  // A value that names no existing file is used as the header text itself, so the page starts with
  // the path.
  set_config("header", "/nonexistent");
  auto r = get("about");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.rfind("/nonexistent<table width=\"100%\"", 0), 0u) << r.body;

  // %N becomes the project name, %T the page title and %V the version. The percent sign after 100
  // begins none of these and has to come out unchanged.
  dir.write("header.html", "<html><title>%N | %T | 100%</title>");
  dir.write("footer.html", "<p>v%V</p></html>\n");
  set_config("header", dir.file("header.html"));
  set_config("footer", dir.file("footer.html"));
  r = get("about");
  EXPECT_EQ(r.body.rfind("<html><title>proj | About This Server | 100%</title><table", 0), 0u) << r.body;
  const std::string tail = "</div>\n<p>v2.0.1</p></html>\n";
  // Without this check a body shorter than the tail would make the unsigned subtraction below wrap
  // round, and substr would throw.
  ASSERT_GE(r.body.size(), tail.size());
  EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail) << r.body;
}

}  // namespace
