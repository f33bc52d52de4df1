// Custom markups: the four kinds, every %-substitution, program runs with
// values quoted for the shell, and the lists of markup rules.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "markup_test_fixture.h"

using markup_test::MarkupDb;
using markup_test::render;

namespace {

// Renders wiki text against rows of the markup table and compares the exact output. The second
// argument of add_markup picks the kind: 0 is an HTML formatter, 1 a shell command, 2 and 3 the
// same two with a block that runs up to {end<name>}. The formatter or command goes through
// %-substitution first; the result, or what the command prints, then passes the HTML filter.
// Table, g_user and reply buffer are shared state, so later lines of a test see what earlier ones
// left.
class Custom : public MarkupDb {};

// For {bug: 5 crash now} %k is the first word, 5, and %a the rest. %x is that rest too, but falls
// back to the key when there is none: {bug: 7} links the text 7 while %a is empty.
TEST_F(Custom, HtmlMarkupSubstitutions) {
  add_markup("bug", 0, "<a href=\"http://bugs/%k\">%x</a> [%m|%a]");
  EXPECT_EQ(render("{bug: 5 crash now}"), "<a href=\"http://bugs/5\">crash now</a> [bug|crash now]");
  EXPECT_EQ(render("{bug: 7}"), "<a href=\"http://bugs/7\">7</a> [bug|]");
  // Substituted text goes through the HTML filter like the formatter.
  EXPECT_EQ(render("{bug: 5 <script>x}"), "<a href=\"http://bugs/5\">&lt;script>x</a> [bug|&lt;script>x]");
  // A quote in the key ends the href value early, and the filter then refuses the whole opening
  // tag: its < becomes &lt; so that onclick never becomes an attribute, while the closing tag
  // passes.
  EXPECT_EQ(render("{bug: x\"onclick=\"y}"),
            "&lt;a href=\"http://bugs/x\"onclick=\"y\">x\"onclick=\"y</a> [bug|]");
  // Flags are clear after the element: no bold opens right after it.
  EXPECT_EQ(render("{bug: 1}*x*"), "<a href=\"http://bugs/1\">1</a> [bug|]*x*");
}

TEST_F(Custom, ContextSubstitutions) {
  add_markup("ctx", 0, "%r|%u|%c|%%|%z|%");
  EXPECT_EQ(render("{ctx}"), "/var/cvs root|bob|jnor|%|%z|%");
  g_user.id = "ghost";  // no user row: %c stays as it is
  EXPECT_EQ(render("{ctx}"), "/var/cvs root|ghost|%c|%|%z|%");
  add_markup("proj", 0, "%n");
  EXPECT_EQ(render("{proj}"), g_project_name);
}

// A row without a formatter or a type, or with an unknown type such as 9, defines no markup, and
// its element stays as text.
TEST_F(Custom, RowsWithNullsAreAbsent) {
  db_execute("INSERT INTO markup VALUES('nulf',0,NULL,''),('nult',NULL,'x','')");
  add_markup("badtype", 9, "x");
  EXPECT_EQ(render("{nulf: a}{nult}{badtype}"), "{nulf: a}{nult}{badtype}");
}

TEST_F(Custom, BlockMarkups) {
  add_markup("code", 2, "<pre>%b</pre>");
  EXPECT_EQ(render("{code}x < y{endcode}after"), "<pre>x &lt; y</pre>after");
  EXPECT_EQ(render("{code}abc"), "<pre></pre>abc");
  EXPECT_EQ(render("{code}a{endcode}{code}b{endcode}{code}c"), "<pre>a</pre><pre>b</pre><pre></pre>c");
  // The end tag is exact and case-sensitive.
  EXPECT_EQ(render("{code}a{EndCode}"), "<pre></pre>a{EndCode}");
}

// Single quotes and backslashes in a value become spaces, so it's arrives as it s. A bare %x is
// wrapped in single quotes and stays one word; inside double quotes $( ) and backquotes must also
// reach echo as plain text.
TEST_F(Custom, ProgramMarkupQuotesEveryValueForItsPlace) {
  add_markup("shout", 1, "echo '%k' \"%a\" %x");
  EXPECT_EQ(render("{shout: it's $(id) `id` \"q\" \\n}"),
            "it s $(id) `id` \"q\"  n $(id) `id` \"q\"  n\n");
  std::string marker = dir_.file("pwned");
  // ${IFS} stands in for blanks so that the whole command line is one word and lands in %k.
  add_markup("inj", 1, "echo %k");
  EXPECT_EQ(render("{inj: $(touch${IFS}" + marker + ");touch${IFS}" + marker + "}"),
            "$(touch${IFS}" + marker + ");touch${IFS}" + marker + "\n");
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "the command ran a substituted value";
}

TEST_F(Custom, ProgramOutputIsFiltered) {
  add_markup("tag", 1, "printf '<b>%%s</b><script>' '%k'");
  EXPECT_EQ(render("{tag: x}"), "<b>x</b>&lt;script>");
}

TEST_F(Custom, ProgramBlockIsStandardInput) {
  add_markup("up", 3, "tr a-z A-Z");
  EXPECT_EQ(render("{up}hello <i>x</i>{endup}."), "HELLO <I>X</I>\n.");
  EXPECT_EQ(render("{up}{endup}."), ".");
  // Without an end tag the block is empty (standard input is the null
  // device) and the rest stays text.
  EXPECT_EQ(render("{up} rest"), " rest");
}

TEST_F(Custom, ProgramWithoutTemporaryFileWritesNothing) {
  add_markup("up", 3, "tr a-z A-Z");
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir_.file("missing/dir").c_str(), 1);
  EXPECT_EQ(render("a{up}b{endup}c"), "ac");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// A {markups} inside a description renders as nothing, which keeps the list from expanding itself
// without end.
TEST_F(Custom, MarkupListRendersDescriptionsOneLevelDeep) {
  add_markup("alpha", 0, "A", "*A* rule");
  add_markup("beta", 0, "B", "");
  add_markup("self", 0, "S", "see {markups}");
  EXPECT_EQ(render("{markups}"),
            "<h2>Custom Markup Rules</h2>\n"
            "<p>The following are custom markup rules implemented\non this server.</p>\n"
            "<p>\n<b>A</b> rule</p>\n"
            "<p>{beta} (no description)</p>\n"
            "<p>\nsee </p>\n");
  db_execute("DELETE FROM markup");
  EXPECT_EQ(render("{markups}"), "");
}

TEST_F(Custom, HintsListCustomMarkupsWithoutRecursion) {
  add_markup("alpha", 0, "A", "*A* rule");
  add_markup("beta", 0, "B", "");
  add_markup("self", 0, "S", "see {markups}");
  reply_reset();
  markup_hints();
  std::string h = reply_take_body();
  EXPECT_EQ(h.rfind("<ul>\n", 0), 0u);
  EXPECT_NE(h.find("<li><p>\n<b>A</b> rule</p></li>\n"), std::string::npos);
  EXPECT_NE(h.find("<li><p>{beta} (no description)</p></li>\n"), std::string::npos);
  EXPECT_NE(h.find("<li><p>\nsee </p></li>\n"), std::string::npos);
  EXPECT_NE(h.find("WikiWords"), std::string::npos);
  EXPECT_NE(h.find("#123"), std::string::npos);
  EXPECT_NE(h.find("reportlist"), std::string::npos);
  markup_test::set_caps("");
  reply_reset();
  markup_hints();
  h = reply_take_body();
  EXPECT_EQ(h.find("WikiWords"), std::string::npos);
  EXPECT_EQ(h.find("#123"), std::string::npos);
  EXPECT_EQ(h.find("[456]"), std::string::npos);
  // Check-in links are explained to users with capability o.
  markup_test::set_caps("o");
  reply_reset();
  markup_hints();
  h = reply_take_body();
  EXPECT_NE(h.find("[456]"), std::string::npos);
  EXPECT_EQ(h.find("#123"), std::string::npos);
}

TEST_F(Custom, ExpandFormatterDirectly) {
  std::string el = "{m: it's x\\y}";
  // The block is given with its length, 3. With false the values go in verbatim; with true b'c
  // turns into b c even between double quotes.
  EXPECT_EQ(expand_formatter(false, "%k|%a|%b", el.data(), el.size(), "b'c", 3), "it's|x\\y|b'c");
  EXPECT_EQ(expand_formatter(true, "cat '%k' %a \"%b\"", el.data(), el.size(), "b'c", 3),
            "cat 'it s' 'x y' \"b c\"");
}

}  // namespace
