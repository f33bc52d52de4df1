// The table view of unified differences: line numbers from the hunk
// headers, the kinds of lines, the pairing of the side-by-side view, and
// output that is no unified difference left as it stands.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "repo/diff_view.h"

namespace {

// A difference as rcsdiff -u writes it into the page (escaped in <pre>).
const std::string kCvsDiff =
    "<hr>\n<pre>\n"
    "===================================================================\n"
    "RCS file: /cvs/mod/a.c,v\n"
    "--- a.c\t2024/01/01 10:00:00\t1.1\n"
    "+++ a.c\t2024/01/02 10:00:00\t1.2\n"
    "@@ -3,4 +3,5 @@ int main()\n"
    " keep &lt;one&gt;\n"
    "-old line\n"
    "+new line\n"
    "+added line\n"
    " \n"
    " last\n"
    "@@ -20 +21,0 @@\n"
    "-gone\n"
    "\\ No newline at end of file\n"
    "</pre>\n<p>after</p>\n";

// The rows of the table: class and the cells' texts, joined by '|'.
std::vector<std::string> rows(const std::string& html) {
  std::vector<std::string> out;
  static const std::regex row("<tr class=\"([a-z]+)\">(.*?)</tr>");
  static const std::regex cell("<td[^>]*>(.*?)</td>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
    std::string cells = (*it)[2], line = (*it)[1];
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
      line += "|" + (*c)[1].str();
    out.push_back(line);
  }
  return out;
}

TEST(DiffView, UnifiedRowsCarryBothLineNumbers) {
  std::string html = diff_view_render(kCvsDiff, false);
  EXPECT_EQ(html.find("<pre>"), std::string::npos) << html;
  EXPECT_EQ(html.rfind("<hr>\n<div class=\"diffbox\"><table class=\"diff\">\n", 0), 0u) << html;
  EXPECT_NE(html.find("</table></div>\n<p>after</p>\n"), std::string::npos) << html;
  EXPECT_EQ(rows(html), (std::vector<std::string>{
                            "file|===================================================================",
                            "file|RCS file: /cvs/mod/a.c,v",
                            "file|--- a.c\t2024/01/01 10:00:00\t1.1",
                            "file|+++ a.c\t2024/01/02 10:00:00\t1.2",
                            "hunk|@@ -3,4 +3,5 @@ int main()",
                            "ctx|3|3| keep &lt;one&gt;",
                            "del|4||-old line",
                            "add||4|+new line",
                            "add||5|+added line",
                            "ctx|5|6| ",
                            "ctx|6|7| last",
                            "hunk|@@ -20 +21,0 @@",
                            "del|20||-gone",
                            "note|||\\ No newline at end of file",
                        }))
      << html;
}

TEST(DiffView, SideBySidePairsRemovedWithAddedLines) {
  std::string html = diff_view_render(kCvsDiff, true);
  EXPECT_NE(html.find("<table class=\"diff sbs\">"), std::string::npos);
  EXPECT_EQ(rows(html), (std::vector<std::string>{
                            "file|===================================================================",
                            "file|RCS file: /cvs/mod/a.c,v",
                            "file|--- a.c\t2024/01/01 10:00:00\t1.1",
                            "file|+++ a.c\t2024/01/02 10:00:00\t1.2",
                            "hunk|@@ -3,4 +3,5 @@ int main()",
                            "ctx|3| keep &lt;one&gt;|3| keep &lt;one&gt;",
                            "chg|4|-old line|4|+new line",
                            "chg|||5|+added line",
                            "ctx|5| |6| ",
                            "ctx|6| last|7| last",
                            "hunk|@@ -20 +21,0 @@",
                            "chg|20|-gone||",
                            "note||\\ No newline at end of file",
                        }))
      << html;
  EXPECT_NE(html.find("<td class=\"t del\">-old line</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"t add\">+new line</td>"), std::string::npos);
}

// A line that only looks like a header inside a hunk is a line of the
// file: the hunk's counts decide where it ends.
TEST(DiffView, HunkCountsDecideWhatIsAHeader) {
  std::string html = diff_view_render("<pre>\n@@ -1,2 +1,2 @@\n---- rule\n+++ plus\n a\n</pre>\n", false);
  EXPECT_EQ(rows(html), (std::vector<std::string>{"hunk|@@ -1,2 +1,2 @@", "del|1||---- rule", "add||1|+++ plus",
                                                  "ctx|2|2| a"}))
      << html;
}

TEST(DiffView, OtherOutputIsLeftAsItStands) {
  for (const std::string& html : {
           std::string("<pre>\nint main() {}\n</pre>\n"),               // a file, not a difference
           std::string("<b>Diff failed!</b>\n"),                       // an error
           std::string("<table><tr><td>own diff</td></tr></table>\n"),  // an HTML-writing diff command
           std::string("<pre>\n@@ not a hunk header\n</pre>\n"),
           std::string("<pre>\n@@ -1 +1 @@\nunterminated"),
           std::string(),
       }) {
    EXPECT_EQ(diff_view_render(html, false), html);
    EXPECT_EQ(diff_view_render(html, true), html);
  }
}

}  // namespace
