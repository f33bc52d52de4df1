// The renderer seen through the real program: a locked HomePage written in
// wiki markup, fetched as a CGI request by an anonymous wiki reader.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace {

// Each test stores one wiki page in a freshly made project and compares the HTML that the CGI
// program returns for it. home() replaces the page, requests the index and cuts out the part
// between the frame's header and footer. The markup passes through sql_text first, which doubles
// single quotes so that it can stand inside an SQL string literal.
std::string sql_text(const std::string& s) {
  std::string q;
  for (char c : s) {
    if (c == '\'') q += "''";
    else q += c;
  }
  return q;
}

class MarkupPage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db = dir.file("proj.db");
    cwtest::sqlite(db,
                   "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','jr');"
                   "INSERT INTO ticket(tn,title,status) VALUES(3,'Crash','new');");
  }
  // The page body between the frame's header and footer.
  std::string home(const std::string& markup) {
    cwtest::sqlite(db, "DELETE FROM wiki; INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) "
                       "VALUES('HomePage',-1,1,'setup','','" + sql_text(markup) + "');");
    auto r = cwtest::cgi(dir.path(), {{"PATH_INFO", "/proj/index"},
                                      {"REQUEST_URI", "/cgi-bin/cvswick/proj/index"},
                                      {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                      {"HTTP_HOST", "localhost"},
                                      {"REMOTE_ADDR", "10.0.0.1"},
                                      {"HTTP_USER_AGENT", "TestBrowser/1.0"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    std::size_t b = r.body.find("<div id=\"body\">\n");
    std::size_t e = r.body.find("</div>\n</main>\n<footer id=\"footer\">");
    // Without both frame marks the whole body is returned, so that the failed comparison shows the
    // page.
    if (b == std::string::npos || e == std::string::npos || e < b) return r.body;
    // 16 is the length of the opening mark, its line end included.
    b += 16;
    return r.body.substr(b, e - b);
  }
  cwtest::temp_dir dir;
  std::string db;
};

// Ticket 3 is the only one SetUp stores, so #3 becomes a link and #4 stays text.
TEST_F(MarkupPage, HomePageIsRenderedForTheViewer) {
  EXPECT_EQ(home("HomePage *bold* #3 #4 [1] NoSuchPage\n\n|a|b|"),
            "<a href=\"wiki?p=HomePage\">HomePage</a> <b>bold</b> <a href=\"tktview?tn=3\">#3</a> #4 [1] "
            "<em><a href=\"wiki?p=NoSuchPage\">NoSuchPage</a></em>\n\n"
            "<p><table border=\"1\" cellspacing=\"0\">\n<tr>\n<td>\na</td>\n<td>\nb</td>\n</tr>\n</table>");
}

// HTML does not count a vertical tab as white space, so a browser would read the value as unquoted
// and onclick as an attribute of its own; the tag must be escaped.
TEST_F(MarkupPage, HtmlBlocksKeepOnlyHarmlessTags) {
  EXPECT_EQ(home("<html><b title=\v\"x onclick=alert(1) y\">z</b><i>ok</i><script>s</script></html>"),
            "<div>&lt;b title=\v\"x onclick=alert(1) y\">z</b><i>ok</i>&lt;script>s&lt;/script></div>");
}

TEST_F(MarkupPage, NofollowSettingReachesTheRenderer) {
  cwtest::sqlite(db, "REPLACE INTO config(name,value) VALUES('nofollow_link','1');");
  EXPECT_EQ(home("http://x.org/ <html><a href=\"y\">y</a></html>"),
            "<font color=\"#a0a0a0\">&curren;</font><a href=\"http://x.org/\" rel=\"nofollow\">http://x.org/</a> "
            "<div><a rel=\"nofollow\"  href=\"y\">y</a></div>");
}

}  // namespace
