// Rules of the tool pages that need no request: whose capabilities run a
// tool, and which object identifiers a tool page accepts.
#include "content/tools.h"

#include <gtest/gtest.h>

#include "frame/auth.h"

namespace {

// The user's capability letters and the tool's letters need one in common. With r and w granted,
// "asw" passes through w, while "as", an empty list and a null list all fail.
TEST(ToolPerms, AnyCommonLetterAllows) {
  g_user = visitor_t{};
  g_user.caps['r' - 'a'] = g_user.caps['w' - 'a'] = true;
  EXPECT_FALSE(tool_perms_allow("as"));
  EXPECT_TRUE(tool_perms_allow("r"));
  EXPECT_TRUE(tool_perms_allow("asw"));
  EXPECT_FALSE(tool_perms_allow(""));
  EXPECT_FALSE(tool_perms_allow(nullptr));
  // The visitor is a global, so it is reset to keep these capabilities out of tests that run later
  // in the process.
  g_user = visitor_t{};
}

TEST(ToolIdentifiers, PathsWithoutParentSegmentsAndPlainNumbers) {
  struct p {
    const char* path;
    bool ok;
  } paths[] = {
      {"src/main.c", true}, {"", true},          {"a..b/c", true},  {"it's.c", true},
      {"..", false},        {"../etc", false},   {"a/../b", false}, {"a/..", false},
  };
  // Two dots count as a parent step when they fill a whole segment: "a..b/c" passes, "a/.." does
  // not.
  for (const p& x : paths) EXPECT_EQ(tool_path_ok(x.path), x.ok) << x.path;
  struct n {
    const char* text;
    bool ok;
    long long value;
  } numbers[] = {
      {"12", true, 12},     {"1703376000", true, 1703376000}, {"0", false, 0},  {"-3", false, 0},
      {"12a", false, 0},    {"", false, 0},                   {nullptr, false, 0},
      {"1234567890123456789", false, 0},
  };
  for (const n& x : numbers) {
    // The 19-digit row would fit in a long long and is still refused, so the limit is tighter than
    // overflow.
    long long v = 0;
    EXPECT_EQ(tool_number_ok(x.text, &v), x.ok) << (x.text ? x.text : "null");
    if (x.ok) {
      EXPECT_EQ(v, x.value);
    }
  }
}

}  // namespace
