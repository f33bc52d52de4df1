// The rows of the timeline query as events: one event per row, or one for
// a run of rows that belong together (a status change with the other
// changes of the same ticket in the same second, edits of one wiki page by
// one user, changes of one ticket by one user).  Shared by the page and
// the feed.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "frame/db.h"

struct timeline_event {
  time_t time = 0;
  int type = 0;
  std::string user, aux1, aux2, ref, text;
};

// Row i of a result of timeline_query.
timeline_event timeline_event_at(const db_result& r, std::size_t i);
// A type-1 row that is a milestone (milestone non-empty and not 0).
bool timeline_is_milestone(const timeline_event& ev);

struct timeline_item {
  const char* icon = "";
  std::string prefix;          // page: wiki markup; feed: plain text
  std::string suffix;          // page: HTML; feed: plain text
  std::string body;            // message, title or result
  bool has_body = false;
  bool body_is_markup = false; // a check-in or milestone message
  bool on_branch = false;      // a branch check-in or inspection
  // Feed only: the ticket change's introduction (HTML) and the appended
  // or added remarks text (markup).
  std::string intro;
  std::string remarks;
  bool is_remarks = false;
};

// Describes the event starting at row *i and moves *i past every row it
// merged.  day_rule: wiki edits and ticket changes merge only within one
// local day.  feed: the feed's texts (plain users, no wiki markup in the
// titles, the remarks rule for type-6 rows).
timeline_item timeline_describe(const db_result& r, std::size_t* i, bool day_rule, bool feed);

// The icon of a status change to the given status.
const char* timeline_status_icon(const std::string& status);
