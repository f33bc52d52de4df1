// The allowed-HTML filter: tag and attribute lists, tag ends, script URLs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"

namespace {

// filter_html appends to the reply buffer, so the buffer is cleared first and what is taken
// afterwards is the result of this one call.
std::string filter(const std::string& s) {
  reply_reset();
  filter_html(s.data(), static_cast<int>(s.size()));
  return reply_take_body();
}

// An empty out stands for the input itself, so a case whose result really is empty cannot be
// written in this form.
struct Case {
  const char* what;
  std::string in;
  std::string out;  // empty: passes unchanged
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(filter(c.in), c.out.empty() ? c.in : c.out) << c.what << "\ninput: " << c.in;
}

// A tag passes whole or has its less-than sign turned into "&lt;"; the rest of its text stays as
// it was. One refused attribute is enough to refuse the tag. Opening and closing tags are judged
// separately, so "</b>" may pass where its opening tag did not. Without quotes a value passes as a
// number, as in width=100, but not as a word, as in align=left.
TEST(FilterHtml, TagsAndAttributes) {
  g_user = visitor_t{};
  check({
      {"allowed tags in any case", "<B>x</b><BlockQuote>q</blockquote><h6>h</h6><wbr>", ""},
      {"not allowed", "<script>x</script><style>", "&lt;script>x&lt;/script>&lt;style>"},
      {"iframe", "<iframe src=\"x\">", "&lt;iframe src=\"x\">"},
      {"numbers and quoted values pass", "<table width=100 border=\"1\" align=\"center\">", ""},
      {"unquoted word value", "<p align=left>", "&lt;p align=left>"},
      {"event attribute", "<img src=\"a.png\" onerror=\"x\">", "&lt;img src=\"a.png\" onerror=\"x\">"},
      {"style is not allowed", "<b style=\"color:red\">", "&lt;b style=\"color:red\">"},
      {"attribute right after a quoted value", "<a href=\"x\"onclick=\"y\">", "&lt;a href=\"x\"onclick=\"y\">"},
      {"other characters are not escaped", "a & b > c \"d\"", ""},
      {"lone less-than", "a < b", "a &lt; b"},
      {"less-than at the very end", "x<", "x&lt;"},
      {"comment", "<!-- x -->", "&lt;!-- x -->"},
      {"long name", "<" + std::string(40, 'b') + ">", "&lt;" + std::string(40, 'b') + ">"},
      {"closing tags", "</b></font >", ""},
      {"self-closing", "<br/><hr />", ""},
  });
}

// The filter must end a tag where a browser does. If it stopped at the greater-than sign inside
// title=">", it would accept the tag and let the onclick behind it through. In the form feed case
// the quote does open the value, so the onclick text is mere content and the tag passes.
TEST(FilterHtml, TagEndsAtFirstGreaterThanOutsideQuotes) {
  g_user = visitor_t{};
  check({
      {"quoted greater-than", "<a title=\"a>b\" href=\"x\">t</a>", ""},
      {"hidden handler after quoted greater-than", "<a title=\">\" onclick=\"alert(1)\">",
       "&lt;a title=\">\" onclick=\"alert(1)\">"},
      {"single quotes", "<a title='>' onclick=alert(1)>", "&lt;a title='>' onclick=alert(1)>"},
      {"single-quoted word", "<td align='left'>", "&lt;td align='left'>"},
      {"quote inside an unquoted value", "<b title=1\"x onclick=alert(1) y\">",
       "&lt;b title=1\"x onclick=alert(1) y\">"},
      {"unterminated tag", "<b title=\"x\"", "&lt;b title=\"x\""},
      {"unterminated quote", "<b title=\"x>", "&lt;b title=\"x>"},
      {"tag cut off", "<b", "&lt;b"},
      // A browser skips only space, tab, line feed, form feed and carriage
      // return before a value: after a vertical tab the quote is part of an
      // unquoted value and the words behind it are attributes.
      {"vertical tab before a quote", "<b title=\v\"x onclick=alert(1) y\">",
       "&lt;b title=\v\"x onclick=alert(1) y\">"},
      {"vertical tab before a value", "<b title\v=\"x\">", "&lt;b title\v=\"x\">"},
      {"vertical tab inside a double-quoted value", "<b title=\"x\vy\">", ""},
      {"form feed before a quote", "<b title=\f\"x onclick=alert(1) y\">", ""},
      {"carriage return before a quote", "<b title=\r\"x y\">", ""},
  });
}

TEST(FilterHtml, ScriptUrlsAreRefused) {
  g_user = visitor_t{};
  check({
      {"javascript", "<a href=\"javascript:alert(1)\">", "&lt;a href=\"javascript:alert(1)\">"},
      {"any case", "<a href=\"JaVaScRiPt:x\">", "&lt;a href=\"JaVaScRiPt:x\">"},
      {"leading blanks", "<a href=\"  \tjavascript:x\">", "&lt;a href=\"  \tjavascript:x\">"},
      {"control characters", std::string("<a href=\"\x01\x1fjavascript:x\">"),
       std::string("&lt;a href=\"\x01\x1fjavascript:x\">")},
      {"tab inside", "<a href=\"java\tscript:x\">", "&lt;a href=\"java\tscript:x\">"},
      {"vbscript", "<img src=\"vbscript:x\">", "&lt;img src=\"vbscript:x\">"},
      {"data", "<a href=\"data:text/html,x\">", "&lt;a href=\"data:text/html,x\">"},
      {"data image passes", "<img src=\"data:image/png;base64,AAAA\">", ""},
      {"data image in capitals passes", "<img src=\" DATA:Image/png,x\">", ""},
      {"control character inside the image type", "<img src=\"data:i\x7fmage/x\">",
       "&lt;img src=\"data:i\x7fmage/x\">"},
      {"entity inside the image type", "<img src=\"data:image&#47;x\">", "&lt;img src=\"data:image&#47;x\">"},
      {"decimal entities", "<a href=\"&#106;avascript:x\">", "&lt;a href=\"&#106;avascript:x\">"},
      {"hex entities without semicolon", "<a href=\"&#x6A&#x61vascript:x\">",
       "&lt;a href=\"&#x6A&#x61vascript:x\">"},
      {"padded entity", "<a href=\"javascript&#0000058x\">", "&lt;a href=\"javascript&#0000058x\">"},
      {"named colon", "<a href=\"javascript&colon;x\">", "&lt;a href=\"javascript&colon;x\">"},
      {"entity tab", "<a href=\"jav&Tab;ascript:x\">", "&lt;a href=\"jav&Tab;ascript:x\">"},
      {"single-quoted", "<a href='javascript:x'>", "&lt;a href='javascript:x'>"},
      {"ordinary links pass", "<a href=\"http://x/javascript:y\"><a href=\"wiki?p=A\">", ""},
  });
}

// The attribute goes in right after the tag name with a blank on both sides, and the blank that
// was there follows. That gives the two blanks before href. The name keeps its case, and "<a>"
// with nothing behind the name is left alone.
TEST(FilterHtml, Nofollow) {
  g_user = visitor_t{};
  g_user.nofollow_link = true;
  check({
      {"anchor", "<a href=\"x\">y</a>", "<a rel=\"nofollow\"  href=\"x\">y</a>"},
      {"image in upper case", "<IMG src=\"x\">", "<IMG rel=\"nofollow\"  src=\"x\">"},
      {"cite", "<cite title=\"t\">", "<cite rel=\"nofollow\"  title=\"t\">"},
      {"nothing after the name", "<a>", ""},
      {"other tags", "<b title=\"x\">", ""},
  });
  // The flag lives in a global and would change the output of later filter tests.
  g_user = visitor_t{};
}

TEST(FilterHtml, ManyOverlappingTagsStayFast) {
  // Every '<b' starts a tag whose attributes run to the end of the text,
  // where an event attribute rejects them all.
  std::string s;
  // One round is 15 characters, so the text is about 750,000 long with a tag start twice per
  // round. Scanning to the end again for each of the 100,000 starts would take tens of billions of
  // steps. No clock is checked, so such a change shows up only as a very slow test.
  for (int i = 0; i < 50000; i++) s += "<b title=\"<b \" ";
  s += "onclick=x>";
  std::string out = filter(s);
  EXPECT_EQ(out.find("<b"), std::string::npos);
  // Two less-than signs per round make 100,000, and each grows by three characters from "<" to
  // "&lt;".
  EXPECT_EQ(out.size(), s.size() + 3 * 100000);
}

}  // namespace
