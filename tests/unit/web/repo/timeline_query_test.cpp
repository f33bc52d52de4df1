// The timeline's event query over a real project database (the version-1.0
// script brought up to date by the upgrade path): which events each choice
// of options selects, the day range, the file-name prefix, the viewer's
// rights, and the indexes every part of the query runs on.
#include "repo/timeline_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/auth.h"
#include "frame/db.h"
#include "frame/schema.h"
#include "frame/schema_internal.h"
#include "frame/date_text.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

void set_caps(const char* letters) {
  g_user = visitor_t{};
  for (const char* p = letters; *p; p++) g_user.caps[*p - 'a'] = true;
}

const std::string k_long_name = std::string(99, 'a') + "'b.c";

class TimelineQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "proj");
    db_execute_sql(k_schema_1_0_script);
    config_drop_cache();
    schema_upgrade();
    set_caps("ojr");
    end_ = parse_date_text("2020-jun-15");
    long long day = 86400;
    long long in = static_cast<long long>(end_) + 3600;  // 01:00 on the end day
    long long first = static_cast<long long>(local_day_start(end_, 30));
    long long last = static_cast<long long>(local_day_end(end_));
    db_execute(
        "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"
        "(1,%lld,'',0,'ann','trunk work'),(2,%lld,'dev',0,'bob','branch work'),"
        "(3,%lld,'',1,'cat','Release 1'),(4,%lld,'',2,'cat','An event'),"
        "(5,%lld,'',0,'ann','too old'),(6,%lld,'',0,'ann','last second'),(7,%lld,'',0,'ann','next day'),"
        "(8,%lld,'',0,'ann','first second');"
        "INSERT INTO filechng(cn,filename,vers) VALUES(1,'src/a.c','1.2'),(2,'lib/x_y.c','1.1.2.1'),"
        "(6,'lib/xzy.c','1.3'),(8,%Q,'1.1');"
        "INSERT INTO inspect(cn,inspecttime,inspector,result) VALUES(1,%lld,'ian','ok'),(2,%lld,'ian','ok');"
        "INSERT INTO ticket(tn,type,status,origtime,owner,title) VALUES(1,'code','fixed',%lld,'dan','Crash');"
        "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES"
        "(1,'eve',%lld,'status','new','active'),(1,'eve',%lld,'status','active','fixed'),"
        "(1,'eve',%lld,'assignedto','','bob'),(1,'eve',%lld,'priority','1','2');"
        "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('HomePage',%lld,0,'al','','x');"
        "INSERT INTO attachment(atn,tn,size,date,user,fname) VALUES(1,1,10,%lld,'al','a.txt'),"
        "(2,'HomePage',5,%lld,'al','b.png'),(3,0,5,%lld,'al','setup.png');",
        in, in + 1, in + 2, in + 3, first - 1, last, last + 1, first, k_long_name, in + 4, in + 5, in + 6,
        in + 7, in + 8, in + 8, in + 8, -(in + 9), in + 10, in + 11, in + 12);
    (void)day;
  }
  void TearDown() override {
    db_close();
    g_user = visitor_t{};
  }

  timeline_options options(const char* digits, const char* prefix = "") {
    timeline_options o;
    EXPECT_TRUE(timeline_format_decode(digits, &o));
    o.days = 30;
    if (o.c) o.prefix = timeline_prefix_cut(prefix);
    timeline_apply_rights(&o);
    timeline_set_range(&o, "2020-jun-15", 0);
    return o;
  }
  // The events as "type:ref" in query order.
  std::string events(const timeline_options& o) {
    std::string sql = timeline_query(o, false);
    if (sql.empty()) return "";
    db_result r = db_query_sql(sql);
    std::string out;
    for (std::size_t i = 0; i < r.rows(); ++i) out += (i ? " " : "") + r.at(i, 1) + ":" + r.at(i, 5);
    return out;
  }

  cwtest::temp_dir dir_;
  time_t end_ = 0;
};

// Digits: a, c, m, s, w+2t, dm+2dt.
TEST_F(TimelineQuery, OptionsChooseTheEvents) {
  struct {
    const char* digits;
    const char* caps;
    const char* want;
  } cases[] = {
      // Defaults: all check-ins and milestones, inspections, ticket
      // creations and changes into or out of new/active; the range is 31
      // whole days.
      {"021102", "ojr", "1:6 3:1 2:1 8:2 8:1 1:4 1:3 1:2 1:1 1:8"},
      {"031102", "ojr", "1:6 3:1 2:1 8:1 1:4 1:3 1:1 1:8"},          // trunk only
      {"011102", "ojr", "3:1 2:1 8:2 1:4 1:3 1:2"},             // branch only
      {"000003", "ojr", "1:3"},                                   // only Releases, for the dividers
      {"001002", "ojr", "1:4 1:3"},                               // milestones, no check-ins
      {"020102", "ojr", "1:6 3:1 2:1 8:2 8:1 1:2 1:1 1:8"},              // no milestones
      {"100902", "ojr", ""},                                      // s=9: no tickets at all
      {"100002", "ojr", "4:1 2:1"},                               // creations and assignments
      {"000202", "ojr", "3:1 3:1 2:1"},                           // every status change
      {"000302", "ojr", "3:1 6:1 3:1 2:1"},                      // every change
      {"100302", "o", ""},                                        // tickets need r
      {"000032", "jr", "7:b.png 7:a.txt 5:HomePage"},              // wiki and attachments
      {"000032", "r", "7:a.txt"},                                    // wiki rows need j
      {"000032", "j", "7:b.png 5:HomePage"},                   // ticket attachments need r
      {"000032", "o", ""},
  };
  for (const auto& c : cases) {
    set_caps(c.caps);
    EXPECT_EQ(events(options(c.digits)), c.want) << c.digits << " as " << c.caps;
  }
}

TEST_F(TimelineQuery, FilePrefix) {
  struct {
    std::string prefix;
    const char* digits;
    const char* want;
  } cases[] = {
      {"src/", "020002", "8:1 1:1"},
      {"SRC/", "020002", "8:1 1:1"},        // LIKE ignores case
      {"lib/x_", "020002", "8:2 1:2"},          // '_' is no wildcard
      {"%", "020002", ""},                  // nor is '%'
      {"lib/", "021002", "1:6 8:2 1:4 1:3 1:2"},  // milestones come along with m
      {"src/", "000002", ""},               // no check-ins: no prefix query either
      // The prefix is cut at 100 characters before it is quoted: here
      // right after a quote, which must stay a quote.
      {std::string(99, 'a') + "'b.c and more", "020002", "1:8"},
  };
  for (const auto& c : cases) EXPECT_EQ(events(options(c.digits, c.prefix.c_str())), c.want) << c.prefix;
  EXPECT_EQ(timeline_prefix_cut(k_long_name.c_str()), std::string(99, 'a') + "'");
  // A cut never splits a character.
  std::string wide = std::string(99, 'a') + "\xc3\xa9z";
  EXPECT_EQ(timeline_prefix_cut(wide.c_str()), std::string(99, 'a'));
}

TEST_F(TimelineQuery, FeedRowsCarryMore) {
  set_caps("ojr");
  db_execute("UPDATE ticket SET description='It crashes'");
  timeline_options o = options("000302");
  db_result r = db_query_sql(timeline_query(o, true));
  std::string got;
  for (std::size_t i = 0; i < r.rows(); ++i)
    if (r.at(i, 1) == "2" || r.at(i, 1) == "6") got += r.at(i, 1) + ":" + r.at(i, 3) + "|" + r.at(i, 4) + "|" + r.at(i, 6) + " ";
  EXPECT_EQ(got, "6:1|2|priority 2:code|It crashes|Crash ");
}

TEST_F(TimelineQuery, EveryPartRunsOnAnIndex) {
  set_caps("ojr");
  db_execute("INSERT INTO user(id,capabilities) VALUES('x','j')");
  for (const char* prefix : {"", "src/"}) {
    for (const char* digits : {"121332", "131332", "111332", "000003"}) {
      set_caps("ojr");
      g_user.caps['j' - 'a'] = true;
      timeline_options o = options(digits, prefix);
      db_result plan = db_query_sql("EXPLAIN QUERY PLAN " + timeline_query(o, false));
      for (std::size_t i = 0; i < plan.rows(); ++i) {
        const std::string& detail = plan.at(i, 3);
        bool full_scan = detail.rfind("SCAN ", 0) == 0 && detail.find("USING") == std::string::npos &&
                         detail.find("SUBQUERY") == std::string::npos;
        EXPECT_FALSE(full_scan) << digits << " " << prefix << ": " << detail;
      }
    }
  }
}

TEST(TimelineOptions, StoredDefaultDigits) {
  timeline_options o;
  EXPECT_FALSE(timeline_format_decode("", &o));
  EXPECT_EQ(timeline_format_digits(timeline_options()), "021102");
  struct {
    const char* text;
    const char* digits;
    long long days;
  } cases[] = {
      {"02110230", "021102", 30},
      {"1319337", "131933", 7},
      {"0000000", "000000", 0},
      {"021102", "021102", 0},           // no day count: the caller's default
      {"0211", "021100", 0},             // short texts read as zeros
      {"5757z7x", "010223", 0},          // out of range: branch only, all status changes
      {"021102999999999999999999", "021102", timeline_max_days},
  };
  for (const auto& c : cases) {
    timeline_options d;
    ASSERT_TRUE(timeline_format_decode(c.text, &d)) << c.text;
    EXPECT_EQ(timeline_format_digits(d), c.digits) << c.text;
    EXPECT_EQ(d.days, c.days) << c.text;
  }
  timeline_options x;
  x.a = 1, x.c = 3, x.m = 0, x.s = 9, x.w = 1, x.t = 1, x.dm = 1, x.dt = 0, x.days = 12;
  EXPECT_EQ(timeline_cookie_value(x), "d=12&m=0&c=3&s=9&a=1&w=1&t=1&dm=1&dt=0");
  timeline_options y;
  ASSERT_TRUE(timeline_format_decode(timeline_format_digits(x) + "12", &y));
  EXPECT_EQ(timeline_cookie_value(y), timeline_cookie_value(x));
}

TEST(TimelineOptions, DayCounts) {
  struct {
    const char* text;
    long long want;
  } cases[] = {{"30", 30},   {" 7", 7},      {"7days", 7}, {"-5", 0},
               {"abc", 0},   {"", 0},        {"99999999999999999999999", timeline_max_days}};
  for (const auto& c : cases) EXPECT_EQ(timeline_day_count(c.text), c.want) << c.text;
  EXPECT_EQ(timeline_day_count(nullptr), 0);
}

TEST(TimelineOptions, RangeEndsAtTheLastSecondOfTheEndDay) {
  timeline_options o;
  o.days = 30;
  time_t now = std::time(nullptr);
  for (const char* e : {"", "today", "no date", "2004-13-45x"}) {
    timeline_set_range(&o, e, now);
    if (std::string(e) == "2004-13-45x") continue;  // parses (January, normalised)
    EXPECT_EQ(o.end, local_day_end(now)) << e;
    EXPECT_EQ(o.start, local_day_start(now, 30)) << e;
  }
  timeline_set_range(&o, "2004-feb-29", now);
  EXPECT_EQ(o.end_day, parse_date_text("2004-feb-29"));
  EXPECT_EQ(o.end, parse_date_text("2004-mar-1") - 1);
  EXPECT_EQ(o.start, parse_date_text("2004-jan-30"));
}

}  // namespace
