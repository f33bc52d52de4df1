// The timeline's options, day range and event query (shared by the page
// and the feed).
#include "repo/timeline_core.h"

#include <cstdlib>
#include <cstring>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/date_text.h"

namespace {

// The names a cookie may set. The end day e and the prefix px are not among them, so they come
// from the request alone.
const char* const k_option_names[] = {"d", "m", "c", "s", "a", "w", "t", "dm", "dt"};

bool is_option_name(const std::string& name) {
  for (const char* n : k_option_names)
    if (name == n) return true;
  return false;
}

// Doubles nothing (the caller quotes); escapes the LIKE wildcards and the
// escape character itself.
std::string like_escape(const std::string& text) {
  // The result fits only a LIKE with ESCAPE '\', as in timeline_query: "a_b%" becomes "a\_b\%" and
  // matches those characters literally.
  std::string out;
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

// The parts must all have the same seven columns in the same order: time, type, user, two extra
// values, reference and text. UNION ALL keeps equal rows, so a part that could repeat itself must
// use DISTINCT.
void join(std::string& sql, const std::string& part) {
  if (!sql.empty()) sql += " UNION ALL ";
  sql += part;
}

}  // namespace

int timeline_option_value(const char* name, const char* value) {
  // Only the first character counts: "12" reads as 1, null and empty text as 0. Other characters
  // give numbers outside 0 to 9, which the rules below map to a valid value.
  int v = value && *value ? value[0] - '0' : 0;
  if (std::strcmp(name, "c") == 0) {
    // Anything but all, trunk or none selects branches.
    return (v == 0 || v == 2 || v == 3) ? v : 1;
  }
  if (std::strcmp(name, "s") == 0) {
    // Any other value shows every status change.
    return (v == 0 || v == 1 || v == 2 || v == 3 || v == 9) ? v : 2;
  }
  return v == 1 ? 1 : 0;
}

// Reads leading blanks, a sign and digits, and stops at the first other character: " +45x" gives
// 45, "-3" and "abc" give 0. Callers take 0 as no count and use their default.
long long timeline_day_count(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Cutting back after each digit keeps a very long number from overflowing; it simply ends at
    // the limit.
    if (v > timeline_max_days) v = timeline_max_days;
  }
  return negative ? 0 : v;
}

// Reads the stored form by position. "12123230" gives a=1, c=2, m=1, s=2, then 3 as w=1 and t=1, 2
// as dm=0 and dt=1, and 30 days. Missing digits count as 0; only empty text is refused.
bool timeline_format_decode(const std::string& text, timeline_options* o) {
  if (text.empty()) return false;
  auto digit = [&](std::size_t i) { return i < text.size() ? text[i] - '0' : 0; };
  // Sends each digit through timeline_option_value, so a stored default obeys the same limits as a
  // request. A character that is no digit counts as 0.
  auto clamp = [](const char* name, int v) {
    char s[2] = {static_cast<char>('0' + v), 0};
    return timeline_option_value(name, v < 0 || v > 9 ? "0" : s);
  };
  o->a = clamp("a", digit(0));
  o->c = clamp("c", digit(1));
  o->m = clamp("m", digit(2));
  o->s = clamp("s", digit(3));
  o->w = clamp("w", digit(4) & 1);
  o->t = clamp("t", (digit(4) >> 1) & 1);
  o->dm = clamp("dm", digit(5) & 1);
  o->dt = clamp("dt", (digit(5) >> 1) & 1);
  o->days = text.size() > 6 ? timeline_day_count(text.c_str() + 6) : 0;
  return true;
}

// The counterpart of timeline_format_decode, without the days, which the caller appends. Each
// value must be a single digit or the later positions would shift.
std::string timeline_format_digits(const timeline_options& o) {
  return text_printf("%d%d%d%d%d%d", o.a, o.c, o.m, o.s, o.w + 2 * o.t, o.dm + 2 * o.dt);
}

std::string timeline_cookie_name() { return text_printf("%t_timeline", g_project_name); }

// Written in the name=value form that timeline_cookie_apply splits again. Prefix and end day are
// left out and so do not carry over to later visits.
std::string timeline_cookie_value(const timeline_options& o) {
  return text_printf("d=%lld&m=%d&c=%d&s=%d&a=%d&w=%d&t=%d&dm=%d&dt=%d", o.days, o.m, o.c, o.s, o.a, o.w,
                     o.t, o.dm, o.dt);
}

void timeline_cookie_apply(const char* cookie) {
  if (!cookie) return;
  const char* p = cookie;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* name = p;
    while (*p && *p != '=' && *p != '&') ++p;
    std::string n(name, p - name);
    std::string v;
    if (*p == '=') {
      const char* value = ++p;
      while (*p && *p != '&') ++p;
      v.assign(value, p - value);
      // Decoded only after the split, so an encoded '&' inside a value does not end it.
      url_decode(v);
    }
    if (*p == '&') ++p;
    // The request wins over the cookie: with d=7 in the request and "d=30&m=1" in the cookie, d
    // stays 7 and m becomes 1. Empty and unknown names are skipped.
    if (!n.empty() && is_option_name(n) && !form_param(n.c_str())) param_set(n.c_str(), v.c_str());
  }
}

timeline_options timeline_stored_default() {
  timeline_options o;
  // With no stored format the defaults of the struct itself apply.
  if (!timeline_format_decode(config_get("timeline_format", ""), &o)) o = timeline_options();
  if (o.days <= 0) o.days = 30;
  return o;
}

// Overwrites the flags from the request. keep_missing decides whether an absent one keeps its
// value or becomes 0. The day count is not in the table, as it needs its own parsing and fallback.
void timeline_options_from_params(timeline_options* o, bool keep_missing) {
  struct field {
    const char* name;
    int* value;
  } fields[] = {{"c", &o->c}, {"m", &o->m}, {"s", &o->s},   {"a", &o->a},
                {"w", &o->w}, {"t", &o->t}, {"dm", &o->dm}, {"dt", &o->dt}};
  for (const field& f : fields) {
    const char* v = form_param(f.name);
    if (v || !keep_missing) *f.value = timeline_option_value(f.name, v);
  }
}

// Clearing a and s removes the ticket events. Wiki edits and attachments are instead held back in
// timeline_query through see_wiki and see_tickets, so this must run before the query is built.
void timeline_apply_rights(timeline_options* o) {
  o->see_tickets = g_user.has('r');
  o->see_wiki = g_user.has('j');
  if (!o->see_tickets) o->a = o->s = 0;
}

std::string timeline_prefix_cut(const char* text) {
  if (!text) return "";
  std::string p(text);
  if (p.size() > 100) {
    // p[100] is the first byte to be dropped. If a two-byte character sits at 99 and 100, p[100]
    // is a continuation byte, n moves back to 99 and the whole character goes.
    std::size_t n = 100;
    // Back up over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xc0) == 0x80) --n;
    p.resize(n);
  }
  return p;
}

// Empty text, "today" and a date that does not parse all mean the current day. days must already
// be set, since start is counted from it.
void timeline_set_range(timeline_options* o, const char* e, time_t now) {
  time_t day = now;
  if (e && *e && std::strcmp(e, "today") != 0) {
    time_t t = parse_date_text(e);
    if (t != 0) day = t;
  }
  o->end_day = local_day_start(day);
  o->start = local_day_start(day, o->days);
  o->end = local_day_end(day);
}

// Builds one SELECT per wanted kind of event and joins them. The result is empty if none is
// wanted, which callers must check before running it. feed asks for fuller ticket texts than the
// page.
std::string timeline_query(const timeline_options& o, bool feed) {
  std::string sql;
  const long long end = o.end, start = o.start;
  const bool prefix = !o.prefix.empty() && o.c != 0;
  // Completes the branch test: c 3 gives branch='' for the trunk, c 1 gives branch!=''. It is not
  // used for c 2.
  const char branch_op = o.c == 3 ? '=' : '!';
  // Appended to "milestone": with m on, every nonzero milestone matches, otherwise only those with
  // value 1, which the dividers need.
  const char* ms = o.m ? "" : "==1";

  if (o.m || (o.c && !prefix) || o.dm) {
    std::string part = db_printf(
        "SELECT   date AS 'time', 1 AS 'type', user, milestone, branch, cn, message FROM chng "
        "WHERE date<=%lld AND date>=%lld",
        end, start);
    if (!o.m && !o.dm) part += " AND NOT milestone";
    // With no check-ins wanted, or with a prefix whose check-ins come from the separate query
    // below, this part supplies milestones only.
    if (!o.c || prefix) part += db_printf(" AND milestone%s", ms);
    else if (o.c != 2) part += db_printf(" AND (milestone%s OR branch%c='')", ms, branch_op);
    else if (!o.m && o.dm) part += " AND milestone<=1";
    if (o.c && !prefix) {
      part += db_printf(
          " UNION ALL SELECT   inspect.inspecttime AS 'time',  8 AS type,  inspect.inspector,  0 AS milestone,"
          "  chng.branch,  inspect.cn,  inspect.result FROM inspect, chng WHERE inspect.cn=chng.cn"
          " AND inspect.inspecttime<=%lld AND inspect.inspecttime>=%lld ",
          end, start);
      if (o.c != 2) part += db_printf(" AND branch%c=''", branch_op);
    }
    join(sql, part);
  }
  // DISTINCT is needed because the join yields a row per matching file: a check-in that touches
  // three files under the prefix must appear once. The constant 0 as milestone keeps these rows
  // from being drawn as dividers.
  if (prefix) {
    std::string like = like_escape(o.prefix);
    join(sql, db_printf(
                  "SELECT DISTINCT   chng.date AS 'time',  1 AS type,  chng.user,  0 AS milestone,  chng.branch,"
                  "  chng.cn,  chng.message FROM chng, filechng WHERE filechng.cn=chng.cn"
                  " AND filechng.filename LIKE '%q%%' ESCAPE '\\'  AND chng.date<=%lld AND chng.date>=%lld ",
                  like, end, start));
    join(sql, db_printf(
                  "SELECT DISTINCT   inspect.inspecttime AS 'time',  8 AS type,  inspect.inspector,"
                  "  0 AS milestone,  chng.branch,  inspect.cn,  inspect.result FROM inspect, chng, filechng"
                  " WHERE inspect.cn=chng.cn AND filechng.cn=chng.cn AND filechng.filename LIKE '%q%%' ESCAPE '\\'"
                  " AND inspect.inspecttime<=%lld AND inspect.inspecttime>=%lld ",
                  like, end, start));
  }
  // s 9 hides tickets entirely, assignment changes included. Otherwise either option also brings
  // in the creation of tickets.
  if ((o.s || o.a) && o.s != 9) {
    std::string part = db_printf(
        feed ? "SELECT origtime AS 'time', 2 AS 'type', owner, type, description,        tn, title FROM ticket"
               " WHERE origtime<=%lld AND origtime>=%lld"
             : "SELECT origtime AS 'time', 2 AS 'type', owner, type, NULL, tn, title FROM ticket"
               " WHERE origtime<=%lld AND origtime>=%lld",
        end, start);
    if (o.s) {
      part += db_printf(
          " UNION ALL SELECT chngtime AS 'time', 3 AS 'type', user, oldval AS 'aux1',        newval AS 'aux2',"
          " tn AS 'ref', NULL as 'text' FROM tktchng WHERE fieldid='status' AND chngtime<=%lld"
          " AND chngtime>=%lld ",
          end, start);
      // Keeps only changes that enter or leave the pair new and active: "active" to "fixed" stays,
      // "new" to "active" does not.
      if (o.s == 1)
        part +=
            " AND ((newval IN ('new','active') AND oldval NOT IN ('new','active')) OR(newval NOT IN "
            "('new','active') AND oldval IN ('new','active')))";
      // Status and assignment changes are excluded because they have their own types, 3 and 4, and
      // would otherwise appear twice.
      if (o.s == 3)
        part += db_printf(
            feed ? " UNION ALL SELECT chngtime AS 'time', 6 AS 'type', user, oldval AS 'aux1',        newval AS"
                   " 'aux2', tn AS 'ref', fieldid as 'text' FROM tktchng WHERE fieldid!='status' AND"
                   " fieldid!='assignedto'  AND chngtime<=%lld AND chngtime>=%lld "
                 : " UNION ALL SELECT chngtime AS 'time', 6 AS 'type', user, '' AS 'aux1',        '' AS 'aux2',"
                   " tn AS 'ref', NULL as 'text' FROM tktchng WHERE fieldid!='status' AND"
                   " fieldid!='assignedto'  AND chngtime<=%lld AND chngtime>=%lld ",
            end, start);
    }
    if (o.a)
      part += db_printf(
          " UNION ALL SELECT chngtime AS 'time', 4 AS 'type', user, oldval AS 'aux1',        newval AS 'aux2',"
          " tn AS 'ref', NULL as 'text' FROM tktchng WHERE fieldid='assignedto' AND chngtime<=%lld"
          " AND chngtime>=%lld",
          end, start);
    join(sql, part);
  }
  // invtime is the negated time, so the bounds swap: for a range of 100 to 200, invtime must lie
  // between -200 and -100.
  if (o.w && o.see_wiki) {
    join(sql, db_printf("SELECT -invtime AS 'time', 5 AS 'type', who, NULL, NULL,        name as 'ref',"
                        " NULL as 'text' FROM wiki WHERE invtime>=%lld AND invtime<=%lld",
                        -end, -start));
  }
  if (o.t && (o.see_tickets || o.see_wiki)) {
    std::string part = db_printf(
        "SELECT date AS 'time', 7 AS 'type', user, tn, size,        fname as 'ref', atn as 'text' FROM attachment"
        " WHERE date>=%lld AND date<=%lld AND tn>0",
        start, end);
    // Ticket attachments need r, those of wiki pages j.
    if (!o.see_tickets) part += " AND NOT tn GLOB '[0-9]*'";
    // tn starts with a digit for a ticket, which is what the pattern tests. With both rights
    // neither condition is added.
    if (!o.see_wiki) part += " AND tn GLOB '[0-9]*'";
    join(sql, part);
  }
  // Sorts the joined result by column position, newest first and by type within the same second.
  // write_rows depends on this to group the days.
  if (!sql.empty()) sql += " ORDER BY 1 DESC, 2";
  return sql;
}
