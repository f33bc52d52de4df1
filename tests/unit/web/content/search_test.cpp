// The excerpts of the search page: windows around the best occurrences,
// their limits and merging, the marks of cut text, escaping and the
// highlighting of every occurrence.
#include "content/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hl(const std::string& pattern, const std::vector<std::string>& texts, bool utf8 = false) {
  std::vector<std::string_view> v(texts.begin(), texts.end());
  return search_highlight(pattern, v, utf8);
}

TEST(Highlight, ShortTextsAreWhole) {
  struct c {
    const char* pattern;
    std::vector<std::string> texts;
    const char* want;
  } cases[] = {
      {"foo", {"a foo b"}, "a <b>foo</b> b"},
      // Any case, also inside longer words; the bytes keep their case.
      {"foo", {"FOObar and Foo"}, "<b>FOO</b>bar and <b>Foo</b>"},
      // Texts are joined with a line end.
      {"bar", {"foo", "bar"}, "foo\n<b>bar</b>"},
      // Entities for & < > only; a quote stays.
      {"x", {"<x> & \"q\""}, "&lt;<b>x</b>&gt; &amp; \"q\""},
      // The first pattern word that matches at a position wins.
      {"ab abc", {"abcd"}, "<b>ab</b>cd"},
      {"abc ab", {"abcd"}, "<b>abc</b>d"},
      // No match: the first 100 bytes, unmarked when that is all.
      {"zzz", {"nothing here"}, "nothing here"},
      {"zzz", {}, ""},
  };
  for (const c& x : cases) EXPECT_EQ(hl(x.pattern, x.texts), x.want) << x.pattern;
}

TEST(Highlight, AMatchDeepInALongTextIsMarkedOnBothSides) {
  std::string text = std::string(500, 'a') + " needle " + std::string(500, 'b');
  std::string out = hl("needle", {text});
  // The window starts 50 bytes before the match and is 100 bytes long.
  std::string want = "<b>...</b> " + std::string(49, 'a') + " <b>needle</b> " + std::string(43, 'b') + " <b>...</b>";
  EXPECT_EQ(out, want);
}

TEST(Highlight, WithoutAMatchTheFirstHundredBytesAreShown) {
  std::string text(300, 'x');
  EXPECT_EQ(hl("nomatch", {text}), std::string(100, 'x') + " <b>...</b>");
}

TEST(Highlight, WindowsThatTouchAreMergedAndFarOnesSeparated) {
  // Matches at 200 and 290: windows 150..250 and 240..340 overlap.
  std::string text(600, '.');
  text.replace(200, 3, "one");
  text.replace(290, 3, "two");
  text.replace(500, 5, "three");
  std::string out = hl("one two three", {text});
  std::string a = "<b>...</b> " + std::string(50, '.') + "<b>one</b>" + std::string(87, '.') + "<b>two</b>" +
                  std::string(47, '.');
  std::string b = " <b>...</b> " + std::string(50, '.') + "<b>three</b>" + std::string(45, '.') + " <b>...</b>";
  EXPECT_EQ(out, a + b);
  // A window that starts one byte after the previous end is merged too.
  std::string t2(400, '.');
  t2.replace(60, 1, "p");   // window 10..110
  t2.replace(161, 1, "q");  // window 111..211
  std::string m = hl("p q", {t2});
  EXPECT_EQ(m.find("<b>...</b>", 12), m.size() - 10) << m;  // only the first and last marks
}

TEST(Highlight, AtMostFiveWindowsWithTheSmallestStarts) {
  std::string text;
  std::string pattern;
  for (int i = 0; i < 7; ++i) {
    text += std::string(200, '.') + "w" + std::to_string(i);
    pattern += " w" + std::to_string(i);
  }
  std::string out = hl(pattern, {text});
  for (int i = 0; i < 5; ++i) EXPECT_NE(out.find("<b>w" + std::to_string(i) + "</b>"), std::string::npos) << i;
  EXPECT_EQ(out.find("w5"), std::string::npos);
  EXPECT_EQ(out.find("w6"), std::string::npos);
}

TEST(Highlight, Utf8WindowsNeverCutACharacter) {
  std::string t = "\xc3\xa9" + std::string(48, 'a') + "x" + std::string(48, 'b') + "\xc3\xa9" + std::string(20, 'c');
  // The match at 50 opens the window 0..100, whose end falls inside the
  // second "é" (bytes 99 and 100).
  std::string plain = hl("x", {t}, false);
  std::string wide = hl("x", {t}, true);
  EXPECT_NE(plain.find(std::string(48, 'b') + "\xc3 <b>...</b>"), std::string::npos) << plain;
  EXPECT_NE(wide.find(std::string(48, 'b') + "\xc3\xa9 <b>...</b>"), std::string::npos) << wide;
  // A start inside a character moves back to its first byte.
  std::string s = std::string(10, 'a') + "\xe2\x82\xac" + std::string(49, 'b') + "x" + std::string(10, 'c');
  // Match at 62: start 12 lies on the last byte of the euro sign.
  std::string o = hl("x", {s}, true);
  EXPECT_EQ(o.rfind("<b>...</b> \xe2\x82\xac", 0), 0u) << o;
}

}  // namespace
