// The date texts of the timeline, the RSS feed, the milestone editor and
// the SQL function parsedate(): "<year>-<month>-<day>" with an optional
// " <hour>:<minute>" or " <hour>:<minute>:<second>"; the month is a number
// 1..12, a leading part of an English month name ("jly" is July too), or a
// leading part of the locale's month names; any other month text means
// January.
#pragma once

#include <ctime>

// Seconds since 1970 of that local time, or 0 when the text is not a date.
time_t date_text_parse(const char* text);
