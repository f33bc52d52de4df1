// Ages, short versions, the file types of the raw view and the cleaning of
// milestone comments.
#include <gtest/gtest.h>

#include "repo/browse.h"
#include "repo/milestone.h"

namespace {

// A unit takes over at two of it, and the count is rounded down: 7199 seconds is still 119
// minutes, 7200 is 2 hours. Below two minutes the text stays at "1 minute", even for age 0.
TEST(AgeText, UnitsFromTwoOfThemOn) {
  // Fixed, so the clock has no influence, and large enough that the oldest case, 730 days back, is
  // still a positive time.
  const long long now = 2000000000;
  const long long minute = 60, hour = 3600, day = 86400;
  struct age_case {
    long long ago;
    const char* text;
  } cases[] = {
      {0, "1 minute"},
      {30, "1 minute"},
      {119, "1 minute"},
      {120, "2 minutes"},
      {2 * hour - 1, "119 minutes"},
      {2 * hour, "2 hours"},
      {2 * day - 1, "47 hours"},
      {13 * day, "13 days"},
      {14 * day, "2 weeks"},
      {59 * day, "8 weeks"},
      {60 * day, "2 months"},
      {729 * day, "24 months"},
      {730 * day, "2 years"},
      {10 * minute + 5, "10 minutes"},
  };
  for (const auto& c : cases) {
    auto t = age_text_at(now - c.ago, now);
    // Must stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(t.has_value()) << c.ago;
    EXPECT_EQ(*t, c.text) << c.ago;
  }
  EXPECT_FALSE(age_text_at(now + 1, now).has_value());  // the future
  // Zero and negative times give no text, although they lie before now.
  EXPECT_FALSE(age_text_at(0, now).has_value());
  EXPECT_FALSE(age_text_at(-5, now).has_value());
}

// Ten characters pass unchanged; from eleven on, the first and last four remain around two dots.
TEST(ShortVersion, LongIdentifiersKeepBothEnds) {
  EXPECT_EQ(short_version("0123456789abcdef0123456789abcdef01234567"), "0123..4567");
  EXPECT_EQ(short_version("1.12.2.3"), "1.12.2.3");
  EXPECT_EQ(short_version("1234567890"), "1234567890");
  EXPECT_EQ(short_version("12345678901"), "1234..8901");
  EXPECT_EQ(short_version(static_cast<const char*>(nullptr)), "");
}

// Case is ignored and only the last extension counts. The dot in "v1.2/README" belongs to the
// directory, so that name falls back to text/plain.
TEST(BrowseMimeType, ByTheExtensionOfTheBaseName) {
  struct type_case {
    const char* file;
    const char* type;
  } cases[] = {
      {"doc/index.HTML", "text/html"}, {"a.htm", "text/html"},    {"logo.gif", "image/gif"},
      {"p.JPG", "image/jpeg"},         {"p.jpeg", "image/jpeg"},  {"img/x.png", "image/png"},
      {"m.pdf", "application/pdf"},    {"f.ps", "application/postscript"},
      {"f.eps", "application/postscript"}, {"main.c", "text/plain"}, {"Makefile", "text/plain"},
      {"v1.2/README", "text/plain"},   {"archive.png.txt", "text/plain"},
  };
  for (const auto& c : cases) EXPECT_STREQ(browse_mime_type(c.file), c.type) << c.file;
}

// Indentation of the first kept line and blank lines inside the text survive, while "\r\n" becomes
// "\n".
TEST(MilestoneComment, LeadingBlankLinesAndTrailingSpaceGo) {
  struct clean_case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\n  \n\t\n  Release 2  \r\nnotes\t \n\n \n", "  Release 2\nnotes"},
      {"one", "one"},
      {"  \n \n", ""},
      {"a  \n\n b \n", "a\n\n b"},
  };
  for (const auto& c : cases) EXPECT_EQ(milestone_clean_message(c.in), c.out) << c.in;
  EXPECT_EQ(milestone_clean_message(nullptr), "");
}

}  // namespace
