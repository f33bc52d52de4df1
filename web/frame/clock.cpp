// The program's clock with its test hook (see clock.h).
#include "frame/clock.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

std::time_t clock_now() {
  if (const char* v = std::getenv("CVSWICK_TEST_NOW")) {
    long long t = 0;
    const char* end = v + std::strlen(v);
    auto [ptr, ec] = std::from_chars(v, end, t, 10);
    if (*v >= '0' && *v <= '9' && ec == std::errc() && ptr == end) return static_cast<std::time_t>(t);
  }
  return std::time(nullptr);
}
