// The comma-separated form of the plug-ins' recipient lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/comma_text.h"

namespace {

// A blank, comma, quote or tab inside an item forces quotes, and inner quotes are doubled. An
// empty item is written as a quoted empty text, so it differs from an empty list.
TEST(CommaText, QuotesWhatNeedsItAndReadsItBack) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"alice"}, "alice"},
      {{"alice", "bob"}, "alice,bob"},
      {{"Ann Lee", "bob"}, "\"Ann Lee\",bob"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"张三", "李四"}, "张三,李四"},
      {{"", "x"}, "\"\",x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCommaText(c.items), c.text);
    EXPECT_EQ(FromCommaText(c.text), c.items) << c.text;
  }
}

TEST(CommaText, ReadsHandWrittenLists) {
  // Reading is lenient: blanks around items are dropped and a missing closing quote is accepted.
  EXPECT_EQ(FromCommaText(" alice , bob "), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(FromCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(FromCommaText("\"open"), (std::vector<std::string>{"open"}));
  EXPECT_TRUE(FromCommaText("   ").empty());
}

}  // namespace
