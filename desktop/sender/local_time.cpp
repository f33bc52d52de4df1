// Local date-time texts (see local_time.h).
#include "sender/local_time.h"

#include <charconv>
#include <cstdio>

namespace {

// Formats times as local text through localtime_r, which fills a structure of the caller's and so
// shares no static buffer between threads.
std::tm local(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string DateTimeText(std::time_t t) {
  std::tm tm = local(t);
  char b[64];
  // Tested after the conversion, so it is local midnight that drops the time, not midnight UTC.
  if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0)
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  else
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
  return b;
}

std::string LogFileStamp(std::time_t t) {
  std::tm tm = local(t);
  char b[64];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return b;
}

std::string StoredTimeText(const std::string& value) {
  long long v = -1;
  const char* b = value.data();
  const char* e = b + value.size();
  auto [p, ec] = std::from_chars(b, e, v);
  // The whole text must be the number: "12a" stops at the a and is refused, as is a value too
  // large. The -1 sends them the same way as zero and negative times.
  if (ec != std::errc() || p != e || b == e) v = -1;
  return v <= 0 ? std::string() : DateTimeText(static_cast<std::time_t>(v));
}
