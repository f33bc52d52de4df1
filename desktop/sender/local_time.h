// Local date-time texts of the notification sender: the ticket times in the
// context, the time lines of the run log and the run log's file name.
// Every time is converted with its own date's offset from UTC, so times on
// both sides of a daylight-saving change are right.  The texts do not
// depend on the locale.
#pragma once

#include <ctime>
#include <string>

// "2027-01-03 21:05:09" in local time; the date alone ("2027-01-03") when
// the time is exactly midnight.
std::string DateTimeText(std::time_t t);

// "20270103210509": the local time as four-digit year, month, day, hour,
// minute and second, without separators.
std::string LogFileStamp(std::time_t t);

// A stored time (seconds since 1970 as decimal text) as DateTimeText; the
// empty text for 0, a negative value or anything that is not a number.
std::string StoredTimeText(const std::string& value);
