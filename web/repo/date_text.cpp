// Parsing of the date texts used by the timeline and parsedate().
#include "repo/date_text.h"

#include <langinfo.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// An empty text has length 0 and therefore matches any non-null name; a text longer than the name
// never matches.
bool prefix_match(const std::string& text, const char* name) {
  if (!name) return false;
  std::size_t n = text.size();
  if (std::strlen(name) < n) return false;
  return strncasecmp(text.c_str(), name, n) == 0;
}

// Tries a number first, then the English names, then the locale's, and falls back to 1. The first
// match in table order wins, so "ma" is March rather than May and "ju" is June. A number out of
// range such as "13" is not rejected here but goes on to the name tests.
int month_of(std::string m) {
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!m.empty() && m.size() <= 2 && std::isdigit(static_cast<unsigned char>(m[0])) &&
      (m.size() == 1 || std::isdigit(static_cast<unsigned char>(m[1])))) {
    int v = std::stoi(m);
    if (v >= 1 && v <= 12) return v;
  }
  static const struct { const char* name; int month; } english[] = {
      {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},
      {"june", 6},    {"july", 7},     {"jly", 7},       {"august", 8},   {"september", 9},
      {"october", 10}, {"november", 11}, {"december", 12},
  };
  for (const auto& e : english)
    if (prefix_match(m, e.name)) return e.month;
  static const nl_item abbr[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                   ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item full[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                   MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  for (int i = 0; i < 12; ++i)
    if (prefix_match(m, nl_langinfo(abbr[i])) || prefix_match(m, nl_langinfo(full[i]))) return i + 1;
  return 1;
}

}  // namespace

time_t date_text_parse(const char* text) {
  if (!text) return 0;
  int year = 0, day = 0, hour = 0, minute = 0, second = 0;
  char month[21] = {0};
  // The width 20 leaves room for the terminating null in month[21]. The count tells how far the
  // text matched: "2024-mar-5" gives 3 and "2024-mar-5 10:30" gives 5. A count of 4 is an hour
  // without minutes, which is refused.
  int n = std::sscanf(text, "%d-%20[^-]-%d %d:%d:%d", &year, month, &day, &hour, &minute, &second);
  if (n < 3 || n == 4) return 0;
  // A year that struct tm cannot hold is no date.
  if (year < INT_MIN + 1900) return 0;
  if (n < 5) hour = minute = 0;
  if (n < 6) second = 0;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month_of(month) - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // mktime normalizes fields that are out of range, so "2023-2-30" becomes 2 March 2023 instead of
  // failing.
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? 0 : t;
}
