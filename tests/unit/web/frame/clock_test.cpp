// The program's clock and its test hook: only a plain number of seconds in
// CVSWICK_TEST_NOW sets the time; anything else leaves the system clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "frame/clock.h"

namespace {

TEST(Clock, TestHookTakesOnlyAPlainNumber) {
  const std::pair<const char*, std::time_t> fixed[] = {
      {"0", 0}, {"1709164800", 1709164800}, {"1798761599", 1798761599}, {"4107542400", 4107542400},
  };
  for (auto& [value, t] : fixed) {
    setenv("CVSWICK_TEST_NOW", value, 1);
    EXPECT_EQ(clock_now(), t) << value;
  }
  for (const char* value : {"", "follow", "-5", "+5", " 12", "12 ", "12x", "0x10", "99999999999999999999999"}) {
    setenv("CVSWICK_TEST_NOW", value, 1);
    std::time_t before = std::time(nullptr);
    std::time_t got = clock_now();
    std::time_t after = std::time(nullptr);
    EXPECT_LE(before, got) << value;
    EXPECT_LE(got, after) << value;
  }
  unsetenv("CVSWICK_TEST_NOW");
  std::time_t before = std::time(nullptr);
  std::time_t got = clock_now();
  EXPECT_LE(before, got);
  EXPECT_LE(got, std::time(nullptr));
}

}  // namespace
