// The renderer, case by case: input text -> exact HTML, against a small
// project database.
#include <string>
#include <vector>

#include "content/report_hook.h"
#include "markup_test_fixture.h"

using markup_test::MarkupDb;
using markup_test::render;
using markup_test::set_caps;

namespace {

// The mark stands before links that leave the site. Images, relative links and links to pages,
// tickets and check-ins go without it.
const std::string kMark = "<font color=\"#a0a0a0\">&curren;</font>";
const std::string kTable = "<table border=\"1\" cellspacing=\"0\">\n";

// Here out is compared as it stands: text that passes unchanged has to be written out again.
struct Case {
  const char* what;
  std::string in;
  std::string out;
};

class Render : public MarkupDb {
 protected:
  // Rendering uses the current g_user, so a test sets its capabilities and flags before it calls
  // this. A failed case does not stop the ones after it.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(render(c.in), c.out) << c.what << "\ninput: " << c.in;
  }
};

// A marker opens at the start of a word, with no blank behind it, and only if a closing one
// follows in the same paragraph. The closing one must end a word: in "*a*b c*" the second asterisk
// is followed by b, so the third one closes. Runs of one to three asterisks count, four are text.
// In "*HomePage*" the asterisk behind the name is no word end for a WikiWord, so it is bold but
// not linked.
TEST_F(Render, Fonts) {
  check({
      {"bold", "*bold*", "<b>bold</b>"},
      {"big bold", "**big bold**", "<big><b>big bold</b></big>"},
      {"bigger bold", "***bigger bold***", "<big><big><b>bigger bold</b></big></big>"},
      {"four asterisks stay text", "****x****", "****x****"},
      {"italic spans an inner marker", "_a_b_", "<i>a_b</i>"},
      {"blank after the opening marker", "_ a_", "_ a_"},
      {"no closing marker", "_a and more", "_a and more"},
      {"closing marker in the next paragraph", "_a\n\nb_", "_a\n\n<p>b_"},
      {"no italic inside bold", "*bold _not italic_*", "<b>bold _not italic_</b>"},
      {"fixed", "say =x= now", "say <tt>x</tt> now"},
      {"closing needs a word end", "*a*b c*", "<b>a*b c</b>"},
      {"closing before punctuation", "(*yes*), no", "(<b>yes</b>), no"},
      {"unclosed at the end is closed", "*a*b", "*a*b"},
      {"marker inside a word does not open", "a*b* c", "a*b* c"},
      {"a WikiWord needs a word end", "*HomePage*", "<b>HomePage</b>"},
      {"opening keeps the word start", "*http://x.org/ y*",
       "<b>" + kMark + "<a href=\"http://x.org/\">http://x.org/</a> y</b>"},
      {"closing on the next line", "*a\nb*\n\nc", "<b>a\nb</b>\n\n<p>c"},
  });
}

TEST_F(Render, BoldThatNeverClosesIsClosedAtBlankLineOrEnd) {
  // The search accepts the second '*' of " **" (it follows a '*'), but the
  // closing step never does (its run starts after a blank), so the bold
  // stays open until the paragraph or the text ends.
  EXPECT_EQ(render("*a **"), "<b>a **</b>\n");
  // The first newline still belongs to the bold text. The tag is closed before the new paragraph
  // opens, so the bold does not reach into it.
  EXPECT_EQ(render("*a **\n\nc"), "<b>a **\n</b>\n<p>c");
  // Italic closes at any '_' after a non-blank, a '_' included.
  EXPECT_EQ(render("_a __\n\nc"), "<i>a _</i>\n\n<p>c");
}

// A number is linked when it stands as a word of its own and lies between 1 and the highest one in
// the database. 4294967303 is 2^32 + 7: if the value wrapped at 32 bits, it would be taken for
// check-in 7 and get a link.
TEST_F(Render, TicketAndCheckinNumbers) {
  check({
      {"ticket in parentheses", "(#12)", "(<a href=\"tktview?tn=12\">#12</a>)"},
      {"no word start", "x#12", "x#12"},
      {"full stop after", "#12.", "<a href=\"tktview?tn=12\">#12</a>."},
      {"letter after", "#12a", "#12a"},
      {"zero", "#0", "#0"},
      {"above the highest ticket", "#21", "#21"},
      {"too large for a number", "#99999999999999999999", "#99999999999999999999"},
      {"check-in", "[7]", "<a href=\"chngview?cn=7\">[7]</a>"},
      {"check-in then letter", "[7]x", "[7]x"},
      {"check-in above the highest", "[10]", "[10]"},
      {"check-in overflow", "[4294967303]", "[4294967303]"},
  });
}

TEST_F(Render, WithoutCapabilities) {
  // Without capabilities the references stay text. The wiki element still shows its text, "the
  // home", but drops the page name and the link.
  set_caps("");
  check({
      {"no j: WikiWord is text", "HomePage", "HomePage"},
      {"no r: ticket", "#5", "#5"},
      {"no r: check-in", "[5]", "[5]"},
      {"no j: wiki element shows its text", "{wiki: HomePage the home}", "the home"},
      {"no o: path", "/src/main.c", "/src/main.c"},
  });
}

TEST_F(Render, WikiWordsAndPaths) {
  // Paths need capability o as well. A path is linked when it has at least two components and is
  // known to the repository, and the full stop behind it stays outside the link.
  set_caps("jor");
  check({
      {"existing page", "See HomePage now", "See <a href=\"wiki?p=HomePage\">HomePage</a> now"},
      {"missing page", "NoSuchPage", "<em><a href=\"wiki?p=NoSuchPage\">NoSuchPage</a></em>"},
      {"not WikiWords", "Home HTML ABc", "Home HTML ABc"},
      {"WikiWord before a comma", "HomePage, x", "<a href=\"wiki?p=HomePage\">HomePage</a>, x"},
      {"repository path", "see /src/main.c.", "see <a href=\"rlog?f=src/main.c\">/src/main.c</a>."},
      {"one component is never linked", "/top.c", "/top.c"},
      {"unknown path", "/src/other.c", "/src/other.c"},
  });
  // The second argument of render is appended to the address of wiki links as it is, for a bare
  // WikiWord and for the element alike.
  EXPECT_EQ(render("HomePage {wiki: HomePage home}", "&t=5"),
            "<a href=\"wiki?p=HomePage&t=5\">HomePage</a> <a href=\"wiki?p=HomePage&t=5\">home</a>");
}

// A run of blank lines, with or without blanks in them, becomes one newline and a paragraph tag.
// Blank lines at the start or end of the text open no paragraph. Verbatim text begins with a tab
// or two spaces after a blank line or at the start, and one space is not enough. With CR LF the
// end of the text line is kept as sent.
TEST_F(Render, ParagraphsAndVerbatim) {
  check({
      {"paragraphs", "a\n\nb", "a\n\n<p>b"},
      {"blank lines with blanks", "a\n  \t\n\nb", "a\n\n<p>b"},
      {"leading blank lines and code", "\n\n  code", "<pre>\n  code</pre>\n"},
      {"tab starts verbatim", "\tx", "<pre>\n\tx</pre>\n"},
      {"one space is not verbatim", " x", " x"},
      {"verbatim keeps markup as text", "text\n\n  code *x* #12\n\nmore",
       "text\n\n<p><pre>\n  code *x* #12\n</pre>\n\n<p>more"},
      {"trailing blank lines", "a\n\n\n", "a\n"},
      {"CR LF line ends", "a\r\n\r\nb", "a\r\n\n<p>b"},
  });
}

// The number of colons is the depth, so "*::" opens two lists at once even with no level one
// before it. Text has to follow the marker. On a change of kind only the lists from that depth
// down are closed: "1:: c" after "*:: b" ends the inner list and keeps the outer one. "12:" makes
// a numbered item without keeping the 12, and "_:" indents without an item.
TEST_F(Render, Lists) {
  check({
      {"two markers is not a list", "**: b", "**: b"},
      {"level two bullet", "*:: b", "<ul>\n<ul>\n<li>b</ul>\n</ul>\n"},
      {"numbered", "12: c", "<ol>\n<li>c</ol>\n"},
      {"kind switch", "*: a\n1: b", "<ul>\n<li>a\n</ul>\n<ol>\n<li>b</ol>\n"},
      {"blank line inside a list", "*: a\n\n*: b", "<ul>\n<li>a\n\n<p><li>b</ul>\n"},
      {"marker alone", "*:", "*:"},
      {"marker and blanks alone", "*:  \nx", "*:  \nx"},
      {"kind switch one level down", "*: a\n*:: b\n1:: c",
       "<ul>\n<li>a\n<ul>\n<li>b\n</ul>\n<ol>\n<li>c</ol>\n</ul>\n"},
      {"blank line before a shallower item", "*:: a\n\n*: b", "<ul>\n<ul>\n<li>a\n</ul>\n\n<p><li>b</ul>\n"},
      {"blank line then plain text closes the lists", "*: a\n\nplain", "<ul>\n<li>a\n</ul>\n\n<p>plain"},
      {"indent only", "_: x", "<ul>\nx</ul>\n"},
      {"ten levels", "*:::::::::: x", std::string() + [] {
         // The lambda is called on the spot and spells out ten opening and ten closing tags around
         // one item. Ten is the deepest level accepted; with eleven colons the line stays text.
         std::string s;
         for (int i = 0; i < 10; i++) s += "<ul>\n";
         s += "<li>x";
         for (int i = 0; i < 10; i++) s += "</ul>\n";
         return s;
       }()},
      {"eleven colons is not a list", "*::::::::::: x", "*::::::::::: x"},
      {"item content starts at a word", "*: #12", "<ul>\n<li><a href=\"tktview?tn=12\">#12</a></ul>\n"},
  });
}

// A rule is four or more of the same character with nothing but blanks behind it. A row has to
// fill its line, end with a bar and have no empty cell, or all of it stays text. Bars inside an
// element do not split cells, as {quote: |x|} shows. An open table runs on over plain text until
// the text ends, but a list item or a rule closes it first.
TEST_F(Render, RulesAndTables) {
  check({
      {"rule", "----", "<hr>\n"},
      {"rule of equal signs with blanks", "==== \nx", "<hr>\nx"},
      {"three dashes", "---", "---"},
      {"letter after dashes", "-----x", "-----x"},
      {"mixed kinds", "--==", "--==",},
      {"two rows, one table", "|a|b|\n|c|d|",
       kTable + "<tr>\n<td>\na</td>\n<td>\nb</td>\n</tr>\n\n<tr>\n<td>\nc</td>\n<td>\nd</td>\n</tr>\n</table>"},
      {"empty cell", "|a||b|", "|a||b|"},
      {"no closing bar", "|a|b", "|a|b"},
      {"text after the row", "|a| x", "|a| x"},
      {"cells are rendered on their own", "|*b*|{quote: |x|}|",
       kTable + "<tr>\n<td>\n<b>b</b></td>\n<td>\n|x|</td>\n</tr>\n</table>"},
      {"plain text does not close a table", "|a|\nplain",
       kTable + "<tr>\n<td>\na</td>\n</tr>\n\nplain</table>"},
      {"a list item closes the table first", "|a|\n*: b",
       kTable + "<tr>\n<td>\na</td>\n</tr>\n\n</table><ul>\n<li>b</ul>\n"},
      {"a rule closes the table", "|a|\n----", kTable + "<tr>\n<td>\na</td>\n</tr>\n\n</table><hr>\n"},
  });
}

// Punctuation at the end of a URL stays outside the link. In the escaped case the quote before the
// 2 belongs to the address and the one after it does not, so the last "&quot;" follows the closing
// tag. An address with an image ending in either case becomes an image, without the mark.
TEST_F(Render, UrlsAndImages) {
  check({
      {"URL followed by a full stop", "see http://x.org/a.",
       "see " + kMark + "<a href=\"http://x.org/a\">http://x.org/a</a>."},
      {"too short", "http:x", "http:x"},
      {"in parentheses", "(ftp://h/f)", "(" + kMark + "<a href=\"ftp://h/f\">ftp://h/f</a>)"},
      {"escaped", "http://x.org/?a=1&b=\"2\"",
       kMark + "<a href=\"http://x.org/?a=1&amp;b=&quot;2\">http://x.org/?a=1&amp;b=&quot;2</a>&quot;"},
      {"image URL", "http://x.org/a.PNG", "<img src=\"http://x.org/a.PNG\" alt=\"http://x.org/a.PNG\">"},
      {"mailto", "mailto:a@b.c", kMark + "<a href=\"mailto:a@b.c\">mailto:a@b.c</a>"},
  });
}

TEST_F(Render, Nofollow) {
  // The flag has to be set before rendering. Links in HTML blocks get the attribute from the
  // filter, right after the tag name, hence the two blanks; the renderer's own links and bare
  // images get it at the end. Image elements go without.
  g_user.nofollow_link = true;
  check({
      {"html anchor", "<html><a href=\"x\">y</a></html>", "<div><a rel=\"nofollow\"  href=\"x\">y</a></div>"},
      {"bare image URL", "http://x.org/a.png",
       "<img src=\"http://x.org/a.png\" alt=\"http://x.org/a.png\" rel=\"nofollow\">"},
      {"bare URL", "http://x.org/", kMark + "<a href=\"http://x.org/\" rel=\"nofollow\">http://x.org/</a>"},
      {"link element", "{link: http://x.org/ X}", kMark + "<a href=\"http://x.org/\" rel=\"nofollow\">X</a>"},
      {"no nofollow on image elements", "{image: http://x.org/a.png}",
       "<img src=\"http://x.org/a.png\" alt=\"http://x.org/a.png\">"},
  });
}

// The first word after the colon is the key and the rest is the text; without text the key is
// shown instead. Braces in the key must balance, so "{a b}" counts as one key. An element has to
// fit on one line and its name must match exactly, or it stays as typed. Page names are encoded
// for the address: "/" becomes %2F and "&" becomes %26.
TEST_F(Render, Elements) {
  check({
      {"link without text", "{link: http://example.com/}",
       kMark + "<a href=\"http://example.com/\">http://example.com/</a>"},
      {"link with text", "{link: http://example.com/ Example <site>}",
       kMark + "<a href=\"http://example.com/\">Example &lt;site&gt;</a>"},
      {"relative link", "{link: tktview?tn=1&x=\"2\" T}", "<a href=\"tktview?tn=1&amp;x=&quot;2&quot;\">T</a>"},
      {"wiki element to a missing page", "{wiki: NoSuchPage text}",
       "<em><a href=\"wiki?p=NoSuchPage\">text</a></em>"},
      {"wiki page name is URL-encoded", "{wiki: A/b&c x}", "<em><a href=\"wiki?p=A%2Fb%26c\">x</a></em>"},
      {"quote", "{quote: *x* #1}", "*x* #1"},
      {"quote escapes", "{quote: <b>}", "&lt;b&gt;"},
      {"linebreak ignores its key", "a{linebreak: x y}b", "a<br>\nb"},
      {"clear", "{clear}", "<br clear=\"both\">\n"},
      {"flags are clear after an element", "{linebreak}*x*", "<br>\n*x*"},
      {"empty braces", "{}", "{}"},
      {"blank in the name", "{a b}", "{a b}"},
      {"element across lines", "{a:\nb}", "{a:\nb}"},
      {"unknown name", "{nosuch: x}", "{nosuch: x}"},
      {"names are case-sensitive", "{Quote: x}", "{Quote: x}"},
      {"nested braces in the key", "{quote: {a b} c}", "{a b} c"},
      {"image without owner", "{image: pic.gif A picture}", "<img src=\"pic.gif\" alt=\"A picture\">"},
      {"left image", "{leftimage: http://x/y.png}", "<img src=\"http://x/y.png\" alt=\"http://x/y.png\" align=\"left\">"},
      {"right image", "{rightimage: p.gif x}", "<img src=\"p.gif\" alt=\"x\" align=\"right\">"},
  });
}

// A refused target leaves the whole element as typed, so the writer sees what was not accepted.
// Two slashes or backslashes at the start are refused because a browser reads them as the name of
// another host. A colon makes a scheme only near the front: in "wiki?p=a:b" it comes after the
// question mark and the link is made.
TEST_F(Render, LinkTargetsWithForeignSchemesRenderAsText) {
  check({
      {"javascript", "{link: javascript:alert(1) x}", "{link: javascript:alert(1) x}"},
      {"upper case", "{link: JavaScript:alert(1)}", "{link: JavaScript:alert(1)}"},
      {"control character first", std::string("{link: \x01javascript:alert(1)}"),
       std::string("{link: \x01javascript:alert(1)}")},
      {"protocol-relative", "{link: //evil.example/ x}", "{link: //evil.example/ x}"},
      {"backslashes", "{link: \\\\evil.example/ x}", "{link: \\\\evil.example/ x}"},
      {"data", "{image: data:text/html,x}", "{image: data:text/html,x}"},
      {"short http is a scheme", "{link: http:x y}", "{link: http:x y}"},
      {"colon after a path is fine", "{link: wiki?p=a:b x}", "<a href=\"wiki?p=a:b\">x</a>"},
  });
}

TEST_F(Render, ImagesFromAttachments) {
  // The third argument of render is the key of the owner whose attachments are searched, here
  // ticket 3. If none matches, the key itself becomes the address of the image, as the last case
  // shows.
  EXPECT_EQ(render("{image: shot.png}", "", "3"), "<img src=\"attach_get/5/shot.png\" alt=\"shot.png\">");
  // The key is compared over its own length: the first match in query order.
  EXPECT_EQ(render("{image: shot}", "", "3"), "<img src=\"attach_get/5/shot.png\" alt=\"shot\">");
  // File names are URL-encoded, then HTML-escaped.
  EXPECT_EQ(render("{image: a b}", "", "3"), "<img src=\"attach_get/8/a+b%26c.png\" alt=\"b\">");
  // The owner can also be a wiki page, named by its title.
  EXPECT_EQ(render("{image: logo.gif Logo}", "", "WikiPage"), "<img src=\"attach_get/9/logo.gif\" alt=\"Logo\">");
  // Another owner's attachments do not count.
  EXPECT_EQ(render("{image: logo.gif}", "", "3"), "<img src=\"logo.gif\" alt=\"logo.gif\">");
}

// What stands between the tags goes through the HTML filter, which leaves ">" alone. Without a
// closing tag there is no block, and the text is escaped like other text, ">" included. The block
// does not count as content on its line, so "*:" right behind it still starts a list.
TEST_F(Render, HtmlBlocks) {
  check({
      {"script is escaped", "<html><b>x</b><script>y</script></html>",
       "<div><b>x</b>&lt;script>y&lt;/script></div>"},
      {"onclick rejects the tag", "<html><a href=\"x\" onclick=\"y\">z</a></html>",
       "<div>&lt;a href=\"x\" onclick=\"y\">z</a></div>"},
      {"unquoted word value", "<html><td align=center></html>", "<div>&lt;td align=center></div>"},
      {"quoted value", "<html><td align=\"center\"></html>", "<div><td align=\"center\"></div>"},
      {"any case", "<HTML><i>x</i></Html>", "<div><i>x</i></div>"},
      {"no closing tag", "<html><b>x", "&lt;html&gt;&lt;b&gt;x"},
      {"flags are kept", "<html></html>*: x", "<div></div><ul>\n<li>x</ul>\n"},
      {"two blocks", "<html>a</html> and <html>b</html>", "<div>a</div> and <div>b</div>"},
  });
}

TEST_F(Render, LinkTitles) {
  // Titles need these flags, one for tickets and one for check-ins. Quotes and angle brackets in a
  // title are escaped, since it is written inside a quoted attribute. A closed ticket is struck
  // through, and a ticket without a title gets no title attribute.
  g_user.ticket_linkinfo = true;
  g_user.checkin_linkinfo = true;
  check({
      {"open ticket", "#12", "<a href=\"tktview?tn=12\" title=\"Crash &lt;on&gt; &quot;start&quot;\">#12</a>"},
      {"closed ticket", "#13", "<a href=\"tktview?tn=13\" title=\"Fixed one\"><strike>#13</strike></a>"},
      {"ticket without a title", "#20", "<a href=\"tktview?tn=20\">#20</a>"},
      {"check-in", "[7]", "<a href=\"chngview?cn=7\" title=\"Check-in [7]: Fix the &lt;parser&gt; (By alice)\">[7]</a>"},
      {"check-in on a branch", "[8]", "<a href=\"chngview?cn=8\" title=\"Check-in [8] on branch dev: Branch work (By bob)\">[8]</a>"},
      {"milestone", "[9]", "<a href=\"chngview?cn=9\" title=\"Milestone [9] Release 1.0 (By carol)\">[9]</a>"},
  });
  // ticket_link writes to the reply buffer itself, so the test clears and takes the buffer around
  // the call. The second number joins the address after a comma, while the text shown stays "#12".
  reply_reset();
  ticket_link(12, 4);
  EXPECT_EQ(reply_take_body(), "<a href=\"tktview?tn=12,4\" title=\"Crash &lt;on&gt; &quot;start&quot;\">#12</a>");
}

std::vector<std::string> g_reports;
// The three values are joined with bars so that one comparison covers them all. caption and align
// must not be null, as both are appended to a std::string.
void capture_report(int rn, const char* caption, const char* align) {
  g_reports.push_back(std::to_string(rn) + "|" + caption + "|" + align);
}

TEST_F(Render, ReportsGoThroughTheHook) {
  // This relies on no hook being set when the test starts, so it has to come before the call that
  // installs one.
  EXPECT_EQ(render("a{report: 3}b"), "ab");  // no writer installed: nothing
  embedded_report_set_hook(capture_report);
  g_reports.clear();
  render("{report: 3 My caption}{leftreport: 4}{rightreport: x}");
  // The hook is removed before the first assertion. ASSERT_EQ leaves the test on failure and would
  // otherwise leave it installed for later tests.
  embedded_report_set_hook(nullptr);
  // This has to be fatal, as the lines below index the vector and would read past its end if a
  // report were missing.
  ASSERT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(g_reports[0], "3|My caption|");
  EXPECT_EQ(g_reports[1], "4|| align=\"left\"");
  // A key that is not a number arrives as report 0, and a missing caption as an empty string.
  EXPECT_EQ(g_reports[2], "0|| align=\"right\"");
}

// A name that cannot be a page name is escaped and not linked. Without capability j even a proper
// name stays plain text.
TEST_F(Render, UserLinks) {
  EXPECT_EQ(user_link_html("bob"), "<a href=\"wiki?p=bob\">bob</a>");
  EXPECT_EQ(user_link_html("x<y"), "x&lt;y");
  set_caps("r");
  EXPECT_EQ(user_link_html("bob"), "bob");
}

}  // namespace
