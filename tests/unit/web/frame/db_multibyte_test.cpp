// length() and substr() under a multi-byte locale that is not UTF-8 count
// characters of that encoding; in the C and UTF-8 locales SQLite's own
// functions stay in force.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// "中文" in GBK: two characters of two bytes each.
const std::string k_zh = "\xd6\xd0\xce\xc4";

class MultiByte : public ::testing::Test {
 protected:
  void open_db() {
    cwtest::use_empty_database(dir_, "mb");
    db_open();
  }
  void TearDown() override {
    db_close();
    std::setlocale(LC_ALL, "C");
    g_utf8 = false;
  }
  std::string eval(const std::string& expr) { return db_short_value("?", "SELECT coalesce(%s,'NULL')", expr); }
  cwtest::temp_dir dir_;
};

TEST_F(MultiByte, CLocaleKeepsTheBuiltInFunctions) {
  std::setlocale(LC_ALL, "C");
  g_utf8 = false;
  open_db();
  EXPECT_EQ(eval(db_printf("length(%Q)", k_zh)), "4");
  EXPECT_EQ(eval("length('h\xc3\xa9')"), "2");  // SQLite counts UTF-8 characters itself
  EXPECT_EQ(eval("substr('abcdef', 2, 3)"), "bcd");
}

TEST_F(MultiByte, GbkLocaleCountsCharacters) {
  std::string locs = dir_.file("locales");
  std::string cmd = "mkdir -p '" + locs + "' && localedef -i zh_CN -f GBK '" + locs + "/zh_CN.GBK' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build zh_CN.GBK";
  setenv("LOCPATH", locs.c_str(), 1);
  if (!std::setlocale(LC_ALL, "zh_CN.GBK")) GTEST_SKIP() << "zh_CN.GBK not loadable";
  g_utf8 = false;
  open_db();
  std::string abc = "a" + k_zh + "b";  // four characters, six bytes
  struct { std::string expr; std::string want; } cases[] = {
      {db_printf("length(%Q)", k_zh), "2"},
      {db_printf("length(%Q)", abc), "4"},
      {"length(NULL)", "NULL"},
      {"length(12345)", "5"},
      {"length(x'00ff10')", "3"},
      {"length('\xd6')", "0"},  // a cut character: not valid text
      {db_printf("substr(%Q, 2, 2)", abc), k_zh},
      {db_printf("substr(%Q, 0, 1)", abc), "a"},
      {db_printf("substr(%Q, -2, 1)", abc), "\xce\xc4"},
      {db_printf("substr(%Q, -6, 3)", abc), "a"},
      {db_printf("substr(%Q, 3)", abc), "\xce\xc4" "b"},
      {db_printf("substr(%Q, 3, 100)", abc), "\xce\xc4" "b"},
      {db_printf("substr(%Q, 9, 1)", abc), ""},
      {"substr(NULL, 1, 1)", "NULL"},
      {"substr('\xd6', 1, 1)", ""},
      // Extreme arguments are cut to the text, without arithmetic overflow.
      {db_printf("substr(%Q, 2, 9223372036854775807)", abc), k_zh + "b"},
      {db_printf("substr(%Q, -9223372036854775807, 9223372036854775807)", abc), abc},
      {db_printf("substr(%Q, -9223372036854775808, -5)", abc), ""},
      {db_printf("substr(%Q, 9223372036854775807, 9223372036854775807)", abc), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
  unsetenv("LOCPATH");
}

}  // namespace
