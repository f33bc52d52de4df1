// Parsing and writing of the date texts used by the timeline, the RSS feed,
// the milestone editor and parsedate().
#include "frame/date_text.h"

#include <langinfo.h>
#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/i18n.h"

namespace {

// Converts between date texts and time_t in the process's local time zone, and offers day
// arithmetic on top. Parsing strips the Chinese date words, scans the fields, resolves the month
// text to a number and lets mktime build the time. Formatting goes either to strftime or to a
// hand-written Chinese formatter, chosen by the language string. The SQL function is a thin
// wrapper over the parser, so queries and C++ callers read a text alike. Nothing here keeps state,
// but results depend on the process's time zone and locale.
const char k_month_word[] = "\xe6\x9c\x88";  // 月
const char k_day_word[] = "\xe6\x97\xa5";    // 日

// The text is the abbreviation and name the full word: a text longer than the name fails, and an
// empty text matches any non-null name.
bool prefix_match(const std::string& text, const char* name) {
  if (!name) return false;
  std::size_t n = text.size();
  if (std::strlen(name) < n) return false;
  return strncasecmp(text.c_str(), name, n) == 0;
}

// Tries a number, then English names, then locale names, and the first hit wins. Table order
// therefore settles ambiguous prefixes: "ma" is March, "ju" is June. A number outside 1..12, such
// as "13", is not rejected here but goes on to the name tests.
int month_of(std::string m) {
  for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // At most two characters, all digits, get through, so std::stoi can neither throw nor overflow.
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

// The text with the Chinese words for month and day removed where they
// follow a digit ("2004-01月-05日" reads as "2004-01-05").
std::string drop_date_words(const char* text) {
  std::string out;
  for (const char* p = text; *p;) {
    // Looks at the last byte kept, not the last byte read, so a word elsewhere in the text stays.
    // Each word is three UTF-8 bytes, and strncmp stops at the terminator when fewer remain.
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out.back())) &&
        (std::strncmp(p, k_month_word, 3) == 0 || std::strncmp(p, k_day_word, 3) == 0)) {
      p += 3;
      continue;
    }
    out += *p++;
  }
  return out;
}

bool local_tm(time_t t, struct tm* tm) { return localtime_r(&t, tm) != nullptr; }

void append_number(std::string& out, long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  out += buf;
}

// The Simplified-Chinese build's formatter.
std::string format_chinese(const char* format, const struct tm& tm) {
  static const char* const weekdays[7] = {
      "\xe6\x98\x9f\xe6\x9c\x9f\xe6\x97\xa5",  // 星期日
      "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xb8\x80",  // 星期一
      "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xba\x8c",  // 星期二
      "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xb8\x89",  // 星期三
      "\xe6\x98\x9f\xe6\x9c\x9f\xe5\x9b\x9b",  // 星期四
      "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xba\x94",  // 星期五
      "\xe6\x98\x9f\xe6\x9c\x9f\xe5\x85\xad",  // 星期六
  };
  std::string out;
  for (const char* p = format; *p; ++p) {
    // A lone percent sign at the end of the format is copied as it is, so the switch never reads
    // the terminator as a conversion.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      // The double modulo keeps the index within 0..6 even for a tm filled in by hand: -1 gives 6.
      case 'a': case 'A': out += weekdays[(tm.tm_wday % 7 + 7) % 7]; break;
      case 'b': case 'B': case 'h': append_number(out, tm.tm_mon + 1, 2); out += k_month_word; break;
      case 'd': case 'e': append_number(out, tm.tm_mday, 2); out += k_day_word; break;
      case 'm': append_number(out, tm.tm_mon + 1, 2); break;
      case 'Y': append_number(out, tm.tm_year + 1900LL, 4); break;
      case 'y': append_number(out, (tm.tm_year + 1900LL) % 100, 2); break;
      case 'H': append_number(out, tm.tm_hour, 2); break;
      case 'M': append_number(out, tm.tm_min, 2); break;
      case 'S': append_number(out, tm.tm_sec, 2); break;
      case 'j': append_number(out, tm.tm_yday + 1, 3); break;
      case '%': out += '%'; break;
      // Other conversions go to strftime one letter at a time; a result that is empty or does not
      // fit returns 0 and adds nothing.
      default: {
        char f[3] = {'%', *p, 0};
        char buf[128];
        std::size_t n = std::strftime(buf, sizeof buf, f, &tm);
        out.append(buf, n);
      }
    }
  }
  return out;
}

}  // namespace

time_t parse_date_text(const char* text) {
  if (!text) return 0;
  std::string plain = drop_date_words(text);
  int year = 0, day = 0, hour = 0, minute = 0, second = 0;
  char month[21] = {0};
  // n tells how far the text matched: 3 is a date alone, 5 adds hour and minute, 6 adds seconds. 4
  // means an hour without a minute and is refused. "2004-jan-05 13:07" gives 5. The width 20
  // leaves room for the terminator in month.
  int n = std::sscanf(plain.c_str(), "%d-%20[^-]-%d %d:%d:%d", &year, month, &day, &hour, &minute, &second);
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
  // A negative value makes mktime work out itself whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  // Out-of-range fields are normalised, not refused: 2004-02-30 becomes 1 March 2004.
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? 0 : t;
}

time_t date_text_parse(const char* text) { return parse_date_text(text); }

long long local_day_key(time_t t) {
  struct tm tm {};
  if (!local_tm(t, &tm)) return 0;
  // The day of the year is at most 365, so the factor 1000 keeps years apart: 1 March 2004 gives
  // 2004060.
  return (tm.tm_year + 1900LL) * 1000 + tm.tm_yday;
}

bool same_local_day(time_t t1, time_t t2) { return local_day_key(t1) == local_day_key(t2); }

// Counts back in calendar days through tm_mday, so the result stays at midnight across a
// daylight-saving change. Five days before 3 March 2004 sets day -2, which mktime turns into 27
// February.
time_t local_day_start(time_t t, long long days_before) {
  struct tm tm {};
  if (!local_tm(t, &tm)) return t;
  // mktime normalises the day of the month; keep it inside int.
  long long mday = static_cast<long long>(tm.tm_mday) - days_before;
  if (mday < INT_MIN / 2) mday = INT_MIN / 2;
  tm.tm_mday = static_cast<int>(mday);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  time_t r = mktime(&tm);
  // The fallback steps back in fixed 24-hour days and keeps the time of day of t.
  if (r == static_cast<time_t>(-1)) return t - static_cast<time_t>(days_before) * 86400;
  return r;
}

time_t local_day_end(time_t t) {
  struct tm tm {};
  if (!local_tm(t, &tm)) return t;
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  time_t r = mktime(&tm);
  if (r == static_cast<time_t>(-1)) return t + 86399;
  return r - 1;
}

std::string date_text_format_lang(const char* format, time_t t, const char* language) {
  struct tm tm {};
  if (!format || !local_tm(t, &tm)) return "";
  if (language && std::strcmp(language, "zh-cn") == 0) return format_chinese(format, tm);
  char buf[256];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // The length from strftime decides what is used: it is 0 when the text does not fit, and the
  // buffer's contents are then undefined.
  return std::string(buf, n);
}

std::string date_text_format(const char* format, time_t t) {
  return date_text_format_lang(format, t, cw_language());
}

std::string date_text_format_tm(const char* format, const struct tm& tm) {
  if (!format) return "";
  if (std::strcmp(cw_language(), "zh-cn") == 0) return format_chinese(format, tm);
  char buf[256];
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

namespace {
void f_parsedate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* z = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  sqlite3_result_int64(ctx, z ? static_cast<sqlite3_int64>(date_text_parse(z)) : 0);
}
}  // namespace

void date_text_add_sql_functions(sqlite3* db) {
  // SQLite registers functions per connection, so each newly opened one needs this call. The
  // argument count of 1 lets f_parsedate read argv[0] unchecked.
  sqlite3_create_function(db, "parsedate", 1, SQLITE_UTF8, nullptr, f_parsedate, nullptr, nullptr);
}
