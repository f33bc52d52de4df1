// What the timeline page and the timeline feed share: the event options
// with their stored default, cookie and request forms, the day range, and
// the one query over every kind of event.
#pragma once

#include <ctime>
#include <string>

struct timeline_options {
  int c = 2;   // check-ins: 2 all, 3 trunk only, 1 branch only, 0 none
  int m = 1;   // milestones as rows
  int s = 1;   // tickets: 3 any change, 2 status, 1 new/active, 0 none, 9 no tickets
  int a = 0;   // assignment changes
  int w = 0;   // wiki edits
  int t = 0;   // attachments
  int dm = 0;  // divide by Release milestones
  int dt = 1;  // divide by days
  long long days = 30;  // days before the end day
  std::string prefix;   // file-name prefix of check-ins (cut, not quoted); "" for none
  time_t end_day = 0;   // a moment of the end day
  time_t start = 0;     // first second shown
  time_t end = 0;       // last second shown
  // What the viewer may see (set by timeline_apply_rights).
  bool see_tickets = true;       // r
  bool see_wiki = true;          // j
};

// The largest day count a request may ask for.
inline constexpr long long timeline_max_days = 100000;

// An option value: the first character minus '0', 0 when missing; each
// option is then brought into its range (booleans are 1 only for 1).
int timeline_option_value(const char* name, const char* value);
// A day count text: its decimal value clamped to 0..timeline_max_days.
long long timeline_day_count(const char* text);

// The stored default: six digits a, c, m, s, w+2t, dm+2dt, then the days.
// Decoding returns false (options untouched) for an empty text.
bool timeline_format_decode(const std::string& text, timeline_options* o);
std::string timeline_format_digits(const timeline_options& o);

// The cookie's name ("<project>_timeline") and value.
std::string timeline_cookie_name();
std::string timeline_cookie_value(const timeline_options& o);
// Adds the option pairs of a cookie value (only the nine option names) as
// parameters, unless the request has a parameter of that name already.
void timeline_cookie_apply(const char* cookie);

// The timeline_format default (or the built-in one) and its day count.
timeline_options timeline_stored_default();
// Reads the options from the parameters: a missing one is 0, or, with
// keep_missing, keeps its value.
void timeline_options_from_params(timeline_options* o, bool keep_missing);
// Makes the options match the viewer's capabilities: without r the
// ticket options a and s are 0.  The query itself leaves out wiki rows
// without j and attachments whose owner the viewer may not see.
void timeline_apply_rights(timeline_options* o);

// The prefix as the query uses it: at most 100 bytes (never splitting a
// UTF-8 character); "" when text is null.
std::string timeline_prefix_cut(const char* text);

// The day range: end text e (absent, "today" or unparsable: today) and the
// day count (d when > 0, else base_days).
void timeline_set_range(timeline_options* o, const char* e, time_t now);

// The query over every event source chosen by the options, seven columns
// each (time, type, user, aux1, aux2, ref, text), newest first; "" when
// nothing is chosen.  The feed's version carries the ticket description
// (type 2, aux2) and the old and new values and field name of other
// ticket changes (type 6).
std::string timeline_query(const timeline_options& o, bool feed);
