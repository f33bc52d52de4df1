// The wiki's text cleaning and page-title rules.
#include <gtest/gtest.h>

#include "content/wiki.h"

namespace {

// Blank lines before the text go, but the first text line keeps its indentation. Blanks and
// carriage returns at line ends and the final newline go too, while an empty line between
// paragraphs stays.
TEST(WikiCleanText, LineEndsAndBlankLines) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"  \r\n\t\n  indented stays\r\n", "  indented stays"},
      {"a  \r\nb\t\r\n\r\nc   ", "a\nb\n\nc"},
      {"keep  inner  blanks\n", "keep  inner  blanks"},
      {" \t \n", ""},
      {"x\r\r\ny", "x\ny"},
  };
  for (const row& r : rows) EXPECT_EQ(wiki_clean_text(r.in), r.out) << r.in;
  EXPECT_EQ(wiki_clean_text(nullptr), "");
}

TEST(WikiNames, TitlesAndWikiWords) {
  EXPECT_EQ(split_wikiword("HomePage"), "Home Page");
  EXPECT_EQ(split_wikiword("CvswickAdminUsers"), "Cvswick Admin Users");
  EXPECT_EQ(split_wikiword("alice"), "alice");
  for (const char* good : {"HomePage", "WikiIndex", "CvswickAdminHomePage"}) EXPECT_TRUE(is_wikiword(good)) << good;
  // A wiki word needs at least two capitalised parts made of letters: "Home" has one, "ABc" puts
  // two capitals together, and "HomePage2" ends in a digit.
  for (const char* bad : {"", "Home", "HTML", "ABc", "lowercase", "Home Page", "HomePage2", "HomePage;x"})
    EXPECT_FALSE(is_wikiword(bad)) << bad;
}

}  // namespace
