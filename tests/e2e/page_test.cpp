// The page frame through the real program: the About page, the header and
// footer templates from configuration and files, the stylesheet and its
// caching, the document language and the menu order of both builds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db = dir.file("proj.db");
  }
  cwtest::reply get(const std::string& page, const std::map<std::string, std::string>& extra = {},
                    const std::string& program = CVSWICK_BIN) {
    std::map<std::string, std::string> env = {{"PATH_INFO", "/proj/" + page},
                                              {"REQUEST_URI", "/cgi-bin/cvswick/proj/" + page},
                                              {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                              {"HTTP_HOST", "localhost"},
                                              {"REMOTE_ADDR", "10.0.0.1"},
                                              {"HTTP_USER_AGENT", "TestBrowser/1.0"}};
    std::size_t q = page.find('?');
    if (q != std::string::npos) {
      env["PATH_INFO"] = "/proj/" + page.substr(0, q);
      env["QUERY_STRING"] = page.substr(q + 1);
    }
    for (const auto& [k, v] : extra) env[k] = v;
    return cwtest::cgi(dir.path(), env, "", "", program);
  }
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
  EXPECT_TRUE(contains(r.body, "<nav class=\"menu\" aria-label=\"Main menu\">\n<ul>\n"
                               "<li><a href=\"index\">Home</a></li>\n</ul>\n</nav>\n"))
      << r.body;
  EXPECT_TRUE(contains(r.body, "title=\"Log in\">Not logged in</a>"));
  EXPECT_TRUE(contains(r.body, "login?nxp=/cgi-bin/cvswick/proj/about"));
  EXPECT_TRUE(contains(r.body, "<a href=\"about\">CVSWick version 2.0.1</a>\n</footer>\n</body></html>\n"));
}

TEST_F(Frame, TemplatesFromConfigurationAndFiles) {
  set_config("header", "/nonexistent");
  auto r = get("about");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.rfind("/nonexistent\n<link rel=\"stylesheet\" href=\"http://localhost/cgi-bin/cvswick/proj/"
                         "style.css?v=2.0.1\">\n<a class=\"skip\"",
                         0),
            0u)
      << r.body;

  dir.write("header.html", "<html><title>%N | %T | 100%</title>");
  dir.write("footer.html", "<p>v%V</p></html>\n");
  set_config("header", dir.file("header.html"));
  set_config("footer", dir.file("footer.html"));
  r = get("about");
  EXPECT_EQ(r.body.rfind("<html><title>proj | About This Server | 100%</title>\n<link rel=\"stylesheet\"", 0), 0u)
      << r.body;
  const std::string tail = "</div>\n</main>\n<p>v2.0.1</p></html>\n";
  ASSERT_GE(r.body.size(), tail.size());
  EXPECT_EQ(r.body.substr(r.body.size() - tail.size()), tail) << r.body;
}

// The stylesheet is one constant page: the same bytes for everyone, kept
// by caches, and answered 304 when the browser already has it.  It needs
// no login and is never a page of its own with the frame around it.
TEST_F(Frame, StylesheetIsConstantAndCached) {
  auto first = get("style.css?v=2.0.1");
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.header("Content-Type").rfind("text/css", 0), 0u) << first.raw;
  EXPECT_FALSE(first.header("Expires").empty()) << first.raw;
  EXPECT_EQ(first.header("Cache-control"), "public");
  EXPECT_EQ(first.header("Set-Cookie"), "");
  const std::string tag = first.header("ETag");
  ASSERT_FALSE(tag.empty()) << first.raw;
  EXPECT_FALSE(contains(first.body, "<"));
  EXPECT_TRUE(contains(first.body, "@media (prefers-color-scheme: dark)"));
  EXPECT_TRUE(contains(first.body, "@media (max-width: 40rem)"));

  // A logged-in visitor gets the same bytes.
  auto logged_in = get("style.css?v=2.0.1", {{"QUERY_STRING", "v=2.0.1&U=setup&P=setup-secret"}});
  EXPECT_EQ(logged_in.body, first.body);
  EXPECT_EQ(logged_in.header("ETag"), tag);

  auto again = get("style.css?v=2.0.1", {{"HTTP_IF_NONE_MATCH", "\"" + tag + "\""}});
  EXPECT_EQ(again.status, 304) << again.raw;
  EXPECT_EQ(again.body, "");
}

// Every page of both builds is a standards-mode document in the build's
// language that links the stylesheet.
TEST_F(Frame, DocumentLanguageOfEachBuild) {
  struct { std::string program; const char* lang; } cases[] = {
      {CVSWICK_BIN, "en"},
      {CVSWICK_CHS_BIN, "zh-CN"},
  };
  for (const auto& c : cases) {
    for (const char* page : {"about", "login", "timeline?U=setup&P=setup-secret"}) {
      auto r = get(page, {}, c.program);
      ASSERT_EQ(r.status, 200) << page << r.raw;
      EXPECT_EQ(r.body.rfind(std::string("<!DOCTYPE html>\n<html lang=\"") + c.lang + "\">\n<head>\n<meta charset=\"utf-8\">", 0),
                0u)
          << c.program << " " << page << "\n" << r.body;
      EXPECT_TRUE(contains(r.body, "/proj/style.css?v=2.0.1\">")) << page;
      EXPECT_TRUE(contains(r.body, "<main>\n<div id=\"body\">")) << page;
    }
  }
}

// The menu is sorted by the English labels in both builds, so each item
// stands in the same place whatever the language; the current page is
// marked, not left out.
TEST_F(Frame, MenuOrderIsTheSameInBothBuilds) {
  const std::map<std::string, std::string> creds = {{"QUERY_STRING", "U=setup&P=setup-secret"}};
  // Browse, Help, Home, Logout, Milestone, Reports, Search, Setup, Ticket,
  // Timeline, Users, Wiki (setup also reads and writes the wiki).
  const std::vector<std::string> order = {"dir",      "wiki?p=CvswickTimeline", "index",  "login",    "msnew",
                                          "reportlist", "search?t=1&amp;c=1",   "setup",  "tktnew",   "timeline",
                                          "userlist", "wiki"};
  for (const std::string& program : {std::string(CVSWICK_BIN), std::string(CVSWICK_CHS_BIN)}) {
    auto r = get("timeline", creds, program);
    ASSERT_EQ(r.status, 200) << r.raw << r.err;
    std::size_t nav = r.body.find("<nav class=\"menu\"");
    ASSERT_NE(nav, std::string::npos) << r.body;
    std::string menu = r.body.substr(nav, r.body.find("</nav>", nav) - nav);
    std::vector<std::string> urls;
    for (std::size_t at = menu.find("<li><a href=\""); at != std::string::npos;
         at = menu.find("<li><a href=\"", at + 1)) {
      std::size_t b = at + 13;
      urls.push_back(menu.substr(b, menu.find('"', b) - b));
    }
    EXPECT_EQ(urls, order) << program << "\n" << menu;
    EXPECT_TRUE(contains(menu, "<a href=\"timeline\" aria-current=\"page\">")) << program << "\n" << menu;
  }
}

}  // namespace
