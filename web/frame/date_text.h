// The date texts of the timeline, the RSS feed, the milestone editor and
// the SQL function parsedate(): "<year>-<month>-<day>" with an optional
// " <hour>:<minute>" or " <hour>:<minute>:<second>"; the month is a number
// 1..12, a leading part of an English month name ("jly" is July too), or a
// leading part of the locale's month names; any other month text means
// January.  A number followed by the Chinese word for month or day (as the
// Simplified-Chinese build writes its dates) counts as that number.
//
// Also the local-day helpers and the date formatter of the build: the
// Simplified-Chinese build writes weekday and month names its own way.
#pragma once

#include <ctime>
#include <string>

// Seconds since 1970 of that local time, or 0 when the text is not a date.
time_t parse_date_text(const char* text);
// The same (the name the SQL function and older callers use).
time_t date_text_parse(const char* text);

// (local year) * 1000 + (local day of the year, 0-based).
long long local_day_key(time_t t);
bool same_local_day(time_t t1, time_t t2);

// Local midnight at the start of the day of t, and the last second of
// that day (the next midnight minus one second; a day with a daylight-
// saving change has 23 or 25 hours).  days_before moves the start that
// many calendar days back.
time_t local_day_start(time_t t, long long days_before = 0);
time_t local_day_end(time_t t);

// strftime of the local time t with the build's formatter: the English
// build uses the C library; the Simplified-Chinese build writes %a/%A as
// Chinese weekday names, %b/%B as "%02d月", %d as "%02d日", and the other
// numeric fields as two- or four-digit numbers.
std::string date_text_format(const char* format, time_t t);
// The build's formatter on a broken-down time (local or UTC).
std::string date_text_format_tm(const char* format, const struct tm& tm);
// The same formatter for a language ("en" or "zh-cn"); tests use it.
std::string date_text_format_lang(const char* format, time_t t, const char* language);

// Registers the SQL function parsedate(text): date_text_parse of the text
// (0 for NULL).
struct sqlite3;
void date_text_add_sql_functions(sqlite3* db);
