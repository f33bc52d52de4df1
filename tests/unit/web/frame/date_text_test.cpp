// The date texts of the timeline: every accepted form, the refused ones,
// the local-day helpers across daylight-saving changes and the formatter
// of the Simplified-Chinese build (whose output the parser must read back).
#include "frame/date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

long long local(int y, int mon, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

// Runs the test body in a named time zone and restores the previous one.
class InZone {
 public:
  explicit InZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~InZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DateText, AcceptedAndRefusedForms) {
  InZone zone("Europe/Berlin");
  struct {
    const char* text;
    long long want;
  } cases[] = {
      {"2004-jan-5", local(2004, 1, 5)},
      {"2004-1-5", local(2004, 1, 5)},
      {"2004-01-05", local(2004, 1, 5)},
      {"2004-JANUARY-5", local(2004, 1, 5)},
      {"2004-sept-5", local(2004, 9, 5)},
      {"2004-ju-5", local(2004, 6, 5)},      // first match in list order: june
      {"2004-jul-5", local(2004, 7, 5)},
      {"2004-jly-5", local(2004, 7, 5)},
      {"2004-m-5", local(2004, 3, 5)},       // march before may
      {"2004-13-5", local(2004, 1, 5)},      // no month: January
      {"2004-xyz-5", local(2004, 1, 5)},
      {"2004-dec-5 13:04", local(2004, 12, 5, 13, 4)},
      {"2004-dec-5 13:04:59", local(2004, 12, 5, 13, 4, 59)},
      {"2004-jun-31", local(2004, 7, 1)},    // normalised by the system
      {"2004-01\xe6\x9c\x88-05\xe6\x97\xa5", local(2004, 1, 5)},  // the Chinese build's own form
      {"2004-dec-5 13", 0},                  // an hour without minutes
      {"2004-dec", 0},
      {"today", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<long long>(parse_date_text(c.text)), c.want) << c.text;
  EXPECT_EQ(parse_date_text(nullptr), 0);
  EXPECT_EQ(date_text_parse("2004-1-5"), parse_date_text("2004-1-5"));
}

TEST(DateText, DayKeysAndDayBounds) {
  InZone zone("Europe/Berlin");
  EXPECT_EQ(local_day_key(local(2004, 1, 1, 0, 0, 1)), 2004000);
  EXPECT_EQ(local_day_key(local(2004, 12, 31, 23, 59, 59)), 2004365);  // a leap year
  EXPECT_TRUE(same_local_day(local(2004, 3, 5, 0, 0, 0), local(2004, 3, 5, 23, 59, 59)));
  EXPECT_FALSE(same_local_day(local(2004, 3, 5, 23, 59, 59), local(2004, 3, 6, 0, 0, 0)));

  // Days of 24, 23 (clocks forward) and 25 hours (clocks back).
  struct {
    int y, mon, d;
    long long hours;
  } days[] = {{2026, 6, 10, 24}, {2026, 3, 29, 23}, {2026, 10, 25, 25}};
  for (const auto& c : days) {
    time_t noon = static_cast<time_t>(local(c.y, c.mon, c.d, 12));
    long long start = local_day_start(noon), end = local_day_end(noon);
    EXPECT_EQ(start, local(c.y, c.mon, c.d)) << c.d;
    EXPECT_EQ(end - start + 1, c.hours * 3600) << c.mon << "-" << c.d;
    EXPECT_EQ(end + 1, local(c.y, c.mon, c.d + 1)) << c.d;
  }
  // Counting back over a change of the clocks still lands on midnight.
  time_t april = static_cast<time_t>(local(2026, 4, 2, 15));
  EXPECT_EQ(static_cast<long long>(local_day_start(april, 30)), local(2026, 3, 3));
  // A huge count stays defined.
  EXPECT_LT(static_cast<long long>(local_day_start(april, 100000)), local(1800, 1, 1));
}

TEST(DateText, ChineseFormatter) {
  InZone zone("UTC");
  time_t t = static_cast<time_t>(local(2004, 1, 5, 7, 8, 9));  // a Monday
  EXPECT_EQ(date_text_format_lang("%A, %Y-%b-%d", t, "zh-cn"),
            "\xe6\x98\x9f\xe6\x9c\x9f\xe4\xb8\x80, 2004-01\xe6\x9c\x88-05\xe6\x97\xa5");
  EXPECT_EQ(date_text_format_lang("%Y/%m %H:%M:%S %%", t, "zh-cn"), "2004/01 07:08:09 %");
  EXPECT_EQ(date_text_format_lang("%a %Y-%b-%d", t, "en"), "Mon 2004-Jan-05");
  // What the form shows for the end day reads back as that day.
  for (const char* lang : {"en", "zh-cn"})
    EXPECT_EQ(static_cast<long long>(parse_date_text(date_text_format_lang("%Y-%b-%d", t, lang).c_str())),
              local(2004, 1, 5))
        << lang;
}

}  // namespace
