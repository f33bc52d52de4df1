// The merging rules that turn runs of timeline rows into one event, for the
// page (with and without the day rule) and for the feed (the remarks rule).
#include "repo/timeline_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/auth.h"
#include "frame/date_text.h"

namespace {

// The fields stand in the column order of the timeline query, so the positional initialisers below
// read like query rows: index 1 is the type, 3 and 4 are aux1 and aux2, 5 is the ref. The texts
// are borrowed pointers and must outlive the row.
struct row {
  long long time;
  int type;
  const char* user;
  const char* aux1;
  const char* aux2;
  const char* ref;
  const char* text;
};

// Builds a query result by hand, so the merging rules run without a database. Cells lie row after
// row in one flat list, numbers written as decimal text.
db_result rows_of(const std::vector<row>& rows) {
  db_result r;
  // Must equal the number of cells pushed per row below; otherwise later rows would be read
  // shifted.
  r.ncols = 7;
  for (const row& x : rows)
    for (const std::string& cell : {std::to_string(x.time), std::to_string(x.type), std::string(x.user),
                                    std::string(x.aux1), std::string(x.aux2), std::string(x.ref),
                                    std::string(x.text)})
      r.cells.push_back(cell);
  return r;
}

// Every event as "prefix|suffix", events separated by " / ".
std::string describe_all(const std::vector<row>& rows, bool day_rule, bool feed) {
  db_result r = rows_of(rows);
  std::string out;
  std::size_t i = 0;
  // The loop leaves the stepping to timeline_describe, which moves i past the rows it merged into
  // the event. Three rows that become one event take a single turn here.
  while (i < r.rows()) {
    timeline_item it = timeline_describe(r, &i, day_rule, feed);
    out += (out.empty() ? "" : " / ") + it.prefix + "|" + it.suffix;
  }
  return out;
}

class TimelineRows : public ::testing::Test {
 protected:
  void SetUp() override { g_user = visitor_t{}; }  // no j: user names are plain
  // The two times are thirteen hours apart but lie on different calendar days, so the day rule has
  // to compare days and not a span of 24 hours.
  const long long noon = static_cast<long long>(parse_date_text("2020-jun-15 12:00"));
  const long long day_before = static_cast<long long>(parse_date_text("2020-jun-14 23:00"));
};

// Rows come newest first, as the query gives them. To be absorbed, a following row must share both
// the ticket and the second of the status change; the last two cases break one condition at a
// time.
TEST_F(TimelineRows, StatusChangeAbsorbsAssignmentAndOtherChangesOfTheSameSecond) {
  struct {
    std::vector<row> rows;
    const char* want;
  } cases[] = {
      {{{noon, 3, "eve", "new", "fixed", "1", ""}, {noon, 4, "eve", "ann", "bob", "1", ""}},
       "Fixed ticket #1, was new. Reassign from ann to bob| (By eve)"},
      {{{noon, 3, "eve", "new", "active", "1", ""}, {noon, 4, "eve", "", "bob", "1", ""}},
       "Active ticket #1, was new. Assign to bob.| (By eve)"},
      {{{noon, 3, "eve", "new", "active", "1", ""},
        {noon, 4, "eve", "bob", "", "1", ""},
        {noon, 6, "eve", "", "", "1", ""},
        {noon, 6, "eve", "", "", "1", ""}},
       "Active ticket #1, was new. Unassign from bob. Plus other changes.| (By eve)"},
      // Another ticket, or another second, stays a row of its own.
      {{{noon, 3, "eve", "new", "active", "1", ""}, {noon, 4, "eve", "", "bob", "2", ""}},
       "Active ticket #1, was new.| (By eve) / Assign ticket #2 to bob.| (By eve)"},
      {{{noon, 3, "eve", "new", "active", "1", ""}, {noon - 1, 6, "eve", "", "", "1", ""}},
       "Active ticket #1, was new.| (By eve) / Changes to ticket #1| (By eve)"},
  };
  // Both modes must give the same text: rows of one second share their day, and no row here
  // changes the remarks, so neither the day rule nor the feed's rule has anything to alter.
  for (const auto& c : cases) {
    EXPECT_EQ(describe_all(c.rows, true, false), c.want);
    EXPECT_EQ(describe_all(c.rows, false, true), c.want);
  }
}

TEST_F(TimelineRows, WikiEditsAndTicketChangesMergeByUserAndDay) {
  // With the day rule the three edits at noon, noon - 60 and noon - 120 become "3 times", and al's
  // edit of the evening before stands alone. Without it that edit joins them, giving 4. The row by
  // bo stays apart in both runs because the user differs.
  std::vector<row> wiki = {{noon, 5, "al", "", "", "HomePage", ""},
                           {noon - 60, 5, "al", "", "", "HomePage", ""},
                           {noon - 120, 5, "al", "", "", "HomePage", ""},
                           {day_before, 5, "al", "", "", "HomePage", ""},
                           {day_before - 1, 5, "bo", "", "", "HomePage", ""}};
  EXPECT_EQ(describe_all(wiki, true, false),
            "Wiki page {wiki:HomePage} |edited 3 times by al / Wiki page {wiki:HomePage} |edited by al / "
            "Wiki page {wiki:HomePage} |edited by bo");
  EXPECT_EQ(describe_all(wiki, false, false),
            "Wiki page {wiki:HomePage} |edited 4 times by al / Wiki page {wiki:HomePage} |edited by bo");

  // Changes count distinct seconds.
  std::vector<row> changes = {{noon, 6, "eve", "", "", "1", "priority"},
                              {noon, 6, "eve", "", "", "1", "severity"},
                              {noon - 5, 6, "eve", "", "", "1", "title"},
                              {day_before, 6, "eve", "", "", "1", "title"},
                              {day_before - 1, 6, "eve", "", "", "2", "title"}};
  // The two rows at noon count once and the one at noon - 5 once more, hence 2 changes from three
  // rows. Without the day rule day_before adds a third second; ticket #2 stays apart either way.
  EXPECT_EQ(describe_all(changes, true, false),
            "2 changes to ticket #1| (By eve) / Changes to ticket #1| (By eve) / Changes to ticket #2| (By eve)");
  EXPECT_EQ(describe_all(changes, false, false),
            "3 changes to ticket #1| (By eve) / Changes to ticket #2| (By eve)");
}

TEST_F(TimelineRows, FeedRemarksStandAlone) {
  struct {
    const char* before;
    const char* after;
    bool remarks;
    const char* added;
    const char* intro;
  } cases[] = {
      {"", "first words", true, "first words", "added"},
      {"old text", "old text and more", true, " and more", "appended"},
      {"old text", "old text.", false, "", ""},   // five characters or fewer
      {"old text", "new text entirely", false, "", ""},
  };
  // The second row has the same user, ticket and second, so it would merge if the first were an
  // ordinary change. It must stay unread even where the remarks are not shown as added text: "old
  // text." gains one character, and "new text entirely" does not begin with the old text.
  for (const auto& c : cases) {
    db_result r = rows_of({{noon, 6, "eve", c.before, c.after, "1", "remarks"},
                           {noon, 6, "eve", "1", "2", "1", "priority"}});
    std::size_t i = 0;
    timeline_item it = timeline_describe(r, &i, false, true);
    EXPECT_EQ(i, 1u) << c.after;  // never merged
    EXPECT_EQ(it.is_remarks, c.remarks) << c.after;
    EXPECT_EQ(it.remarks, c.added) << c.after;
    EXPECT_EQ(it.intro, c.intro) << c.after;
  }
  // Other changes do not absorb a following remarks change.
  db_result r = rows_of({{noon, 6, "eve", "1", "2", "1", "priority"}, {noon, 6, "eve", "", "x", "1", "remarks"}});
  std::size_t i = 0;
  timeline_describe(r, &i, false, true);
  EXPECT_EQ(i, 1u);
  // Nor does a status change of the same save (closing a ticket with a
  // comment): the appended words keep an item of their own.
  std::vector<row> closing = {{noon, 3, "eve", "new", "fixed", "1", ""},
                              {noon, 6, "eve", "1", "2", "1", "priority"},
                              {noon, 6, "eve", "old", "old and the fix", "1", "remarks"}};
  db_result c = rows_of(closing);
  // The index is reset once and then carried through both calls: the status item takes rows 0 and
  // 1 and stops at 2, where the next call finds the remarks row.
  i = 0;
  timeline_item status = timeline_describe(c, &i, false, true);
  EXPECT_EQ(status.prefix, "Fixed ticket #1, was new. Plus other changes.");
  EXPECT_EQ(i, 2u);
  timeline_item remarks = timeline_describe(c, &i, false, true);
  EXPECT_TRUE(remarks.is_remarks);
  EXPECT_EQ(remarks.remarks, " and the fix");
  // The page has no remarks rule: one row for the whole save.
  EXPECT_EQ(describe_all(closing, true, false), "Fixed ticket #1, was new. Plus other changes.| (By eve)");
}

TEST_F(TimelineRows, TextsByType) {
  // The name is declared outside the table because the row keeps a pointer into it. The expected
  // link holds the 400 characters in full as its target, while the label is cut to 100 characters
  // and "...".
  std::string long_name(400, 'W');
  struct {
    row r;
    bool feed;
    const char* icon;
    std::string want;
  } cases[] = {
      {{noon, 1, "ann", "0", "", "7", "msg"}, false, "dot", "Check-in [7]: | (By ann)"},
      {{noon, 1, "ann", "0", "dev", "7", "msg"}, false, "dot", "Check-in [7] on branch dev: | (By ann)"},
      {{noon, 1, "ann", "1", "", "9", "Release"}, false, "box", "Milestone [9]: |"},
      {{noon, 2, "dan", "code", "", "4", "Crash"}, false, "x", "Create ticket #4: | (By dan)"},
      {{noon, 2, "dan", "doc", "", "4", "Typo"}, false, "ptr1", "Create ticket #4: | (By dan)"},
      {{noon, 3, "eve", "active", "tested", "4", ""}, false, "ck", "Tested ticket #4, was active.| (By eve)"},
      {{noon, 3, "eve", "fixed", "review", "4", ""}, false, "dia", "Review ticket #4, was fixed.| (By eve)"},
      {{noon, 4, "eve", "ann", "", "4", ""}, false, "arrow", "Unassign ticket #4 from ann.| (By eve)"},
      {{noon, 7, "al", "4", "10", "a.txt", "3"}, false, "arrow", "Attachment to ticket #4: |(By al)"},
      {{noon, 7, "al", "HomePage", "10", "a.txt", "3"}, false, "arrow", "Attachment to {wiki:HomePage}: |(By al)"},
      {{noon, 7, "al", "HomePage", "10", "a.txt", "3"}, true, "arrow", "Attachment to HomePage: 10 bytes a.txt|(by al)"},
      {{noon, 8, "ian", "0", "dev", "7", "ok"}, false, "dot", "Inspection of [7] on branch dev: | (By ian)"},
      {{noon, 5, "al", "", "", long_name.c_str(), ""}, false, "star",
       "Wiki page {wiki:" + long_name + " " + std::string(100, 'W') + "...} |edited by al"},
      {{noon, 5, "al", "", "", "HomePage", ""}, true, "star", "Wiki page HomePage |edited by al"},
  };
  // With one row per result nothing can merge, so these cases check wording and icon alone. For
  // attachments aux1 decides the target: "4" is a ticket number, "HomePage" a wiki page. A
  // check-in whose aux1 is "1" is worded as a milestone and loses its user.
  for (const auto& c : cases) {
    db_result r = rows_of({c.r});
    std::size_t i = 0;
    timeline_item it = timeline_describe(r, &i, true, c.feed);
    EXPECT_EQ(it.prefix + "|" + it.suffix, c.want);
    EXPECT_STREQ(it.icon, c.icon) << c.want;
  }
}

}  // namespace
