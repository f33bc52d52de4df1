// The timeline page: every kind of event of the project for a span of
// days, newest first, with day headings, Release dividers and the options
// form.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "frame/date_text.h"
#include "repo/scm.h"
#include "repo/timeline_core.h"
#include "repo/timeline_rows.h"

namespace {

// Attribute for the text cell of a row on a branch. write_rows adds it only when c is 2, where
// trunk and branch check-ins are mixed and have to be told apart.
const char k_branch_shade[] = " class=\"bkgnd5\"";

// The options of this request: the form when submitted, else the request
// over the cookie, else the request over the stored default.  Sets the
// cookie for a submitted form and stores the default on "Make Default".
timeline_options resolve_options() {
  timeline_options base = timeline_stored_default();
  timeline_options o = base;
  std::string cname = timeline_cookie_name();
  const char* cookie = cookie_param(cname.c_str());
  // The options form and the "Make Default" form both carry a hidden x, so its presence marks a
  // submitted form.
  bool submitted = form_param("x") != nullptr;
  if (!submitted && !cookie) {
    // Nothing but the request itself can speak here, so an option it does not name keeps the
    // stored default.
    timeline_options_from_params(&o, true);
  } else {
    if (!submitted) timeline_cookie_apply(cookie);
    // With a form or a cookie a missing option counts as 0, because browsers do not send unticked
    // checkboxes. If dm is on in the stored default and the form arrives without dm, it is off.
    timeline_options_from_params(&o, false);
  }
  // Read after the cookie has been applied, since d may come from there. Missing, zero, negative
  // or non-numeric text gives 0 and falls back to base.days, which timeline_stored_default keeps
  // above 0.
  long long d = timeline_day_count(form_param("d"));
  o.days = d > 0 ? d : base.days;

  if (submitted) {
    // Days, clamped to a century either way before the seconds are counted.
    std::string life_text = config_get("timeline_cookie_life", "90");
    long long life = std::strtoll(life_text.empty() ? "90" : life_text.c_str(), nullptr, 10);
    if (life > 36500) life = 36500;
    if (life < -36500) life = -36500;
    // A configured life of 0, or text that does not start with a number, writes no cookie at all.
    if (life != 0)
      reply_set_cookie(cname.c_str(), timeline_cookie_value(o).c_str(), nullptr, static_cast<long>(life * 86400));
  }
  // "Make Default" is its own posted form, apart from the options form.
  if (post_param("set") && form_param("d") && g_user.has('a') && csrf_check()) {
    // The value is six option digits followed directly by the day count, for example "121232" and
    // "30" stored as "12123230". timeline_format_decode reads it back by position.
    db_execute("REPLACE INTO config(name,value) VALUES('timeline_format','%q%q')", timeline_format_digits(o),
               text_printf("%lld", o.days));
    config_drop_cache();
  }
  // Without check-ins the prefix stays empty, so it neither filters the query nor shows up in the
  // page's links.
  if (o.c != 0) o.prefix = timeline_prefix_cut(form_param("px"));
  // Rights are applied after the cookie and the default are written, so those hold the options as
  // chosen and not as cut down for this user. The range comes last because it needs o.days.
  timeline_apply_rights(&o);
  timeline_set_range(&o, form_param("e"), clock_now());
  return o;
}

void day_heading(time_t t) {
  out_printf(
      "<tr><td colspan=3>\n<table cellpadding=2 border=0>\n<tr><td class=\"border1\">\n"
      "<table cellpadding=2 cellspacing=0 border=0><tr>\n  <td class=\"bkgnd1\">%h</td>\n"
      "</tr></table>\n</td></tr></table>\n</td></tr>\n",
      date_text_format("%A, %Y-%b-%d", t));
}

void release_divider(const std::string& message, const std::string& branch) {
  out_printf(
      "<tr><td colspan=3>\n<table cellpadding=2 border=0>\n<tr><td class=\"border2\">\n"
      "<table cellpadding=2 cellspacing=0 border=0><tr>\n");
  if (!branch.empty())
    out_printf("  <td class=\"bkgnd2\">%h\n      (<i>%h</i>)</td>\n", message, branch);
  else
    out_printf("  <td class=\"bkgnd2\">%h</td>\n", message);
  out_printf("</tr></table>\n</td></tr></table>\n</td></tr>\n");
}

// The users of the rows (their home pages), the wiki pages edited, and
// every text that may name a ticket or check-in (a ticket event's number
// is written as "#N").
void preload_row_links(const db_result& r) {
  std::vector<std::string> pages, texts;
  for (std::size_t i = 0; i < r.rows(); ++i) {
    timeline_event ev = timeline_event_at(r, i);
    pages.push_back(ev.user);
    if (ev.type == 5) pages.push_back(ev.ref);
    // Tickets and their changes have the ticket number in ref, but an attachment (type 7) has it
    // in aux1 and its file name in ref, so both are written with a "#".
    if (ev.type >= 2 && ev.type <= 7) texts.push_back("#" + ev.ref + " #" + ev.aux1);
    texts.push_back(std::move(ev.text));
  }
  markup_preload(pages, texts);
}

// Writes one table row per event. The rows must arrive newest first, as timeline_query orders
// them: a day heading is printed whenever the day differs from the row before, so unordered rows
// would repeat headings.
void write_rows(const db_result& r, const timeline_options& o) {
  if (r.rows() == 0) return;
  out_printf("<table cellspacing=0 border=0 cellpadding=0>\n");
  long long day_seen = -1;  // no day yet
  // have_day, not the -1 above, tells whether day_seen holds a real day.
  bool have_day = false;
  std::size_t i = 0;
  while (i < r.rows()) {
    timeline_event ev = timeline_event_at(r, i);
    long long day = local_day_key(ev.time);
    if (o.dt && (!have_day || day != day_seen)) {
      day_heading(ev.time);
      day_seen = day;
      have_day = true;
    }
    // For a type 1 event aux1 is the milestone column and aux2 the branch. The divider is drawn
    // above the milestone's own row, even if that row is skipped below.
    if (o.dm && ev.type == 1 && std::atoi(ev.aux1.c_str()) == 1) {
      release_divider(ev.text, ev.aux2);
      if (!o.dt) {
        // Makes the day differ on purpose, so the first row after a divider shows its full date
        // again. With day 100, day_seen becomes 99, the test below fails, the date is printed and
        // day_seen returns to 100.
        day_seen = day - 1;
        have_day = true;
      }
    }
    // With dm on and m off the query still returns milestones for the dividers. Their rows are
    // dropped here, and i must be moved by hand because timeline_describe is not reached.
    if (ev.type == 1 && timeline_is_milestone(ev) && !o.m) {
      ++i;
      continue;
    }
    std::string when;
    // The time alone is enough when a heading or an earlier row has already shown the date.
    if (o.dt || (have_day && day == day_seen)) {
      when = date_text_format("%H:%M", ev.time);
    } else {
      when = date_text_format("%Y-%b-%d %H:%M", ev.time);
      day_seen = day;
      have_day = true;
    }
    // The column is 60 wide when day headings leave only times in it, and 160 when it must hold
    // full dates.
    out_printf("<tr>\n<td valign=\"top\" align=\"right\" width=%d>%h</td>\n", 160 - 100 * o.dt, when);

    // Takes i by address and has to move it on, as the loop has no other step for a row that is
    // shown. ev remains the row where i stood and is still used below.
    timeline_item it = timeline_describe(r, &i, o.dt != 0, false);
    const char* attr = (it.on_branch && o.c == 2) ? k_branch_shade : "";
    out_printf("<td valign=\"top\" align=\"center\" width=30>\n");
    page_icon(it.icon);
    out_printf("</td>\n<td valign=\"top\"%s>\n", attr);
    render_markup(it.prefix.c_str(), "", nullptr);
    if (it.body_is_markup) {
      // A copy, because abbreviate_text shortens the text in place and reports whether it cut
      // something.
      std::string msg = it.body;
      bool cut = abbreviate_text(msg, 100, 300);
      render_markup(msg.c_str(), "", nullptr);
      if (cut) out_printf("&nbsp;[...]\n");
    } else if (it.has_body) {
      out_printf("%h\n", it.body);
    }
    // For an attachment aux2 is the size, text the attachment number and ref the file name.
    if (ev.type == 7)
      out_printf(_("%h bytes <a href=\"attach_get/%T/%T\">%h</a>\n"), ev.aux2, ev.text, ev.ref, ev.ref);
    out_printf("%s", it.suffix);
    // The page name and the time of the edit pick the version to compare. The time is positive
    // here, since the query has already negated the stored invtime.
    if (ev.type == 5 && g_user.has('j'))
      out_printf(" <a href=\"wiki?p=%T&t=%lld&diff=1\">%h</a>", ev.ref, static_cast<long long>(ev.time),
                 _("(diff)"));
    out_printf("</td></tr>\n");
  }
  out_printf("</table>\n");
}

// A user without the right gets the value as a hidden field. Left out of the form, it would be
// read as 0 on submit and the choice would be lost.
void checkbox_or_hidden(bool allowed, const char* name, int value, const char* label) {
  const char* v = value ? "1" : "0";
  if (allowed)
    html_checkbox(name, nullptr, nullptr, 0, 0, 0, "1", v, label);
  else
    html_hidden(name, nullptr, v);
}

// The options shown, posted with the token to store them as the project's
// default; the options form itself is a GET that never carries it.
void make_default_form(const timeline_options& o, const std::string& days, const std::string& end, const char* px) {
  out_printf("<form method=\"POST\" action=\"timeline\">\n");
  csrf_field("timeline");
  html_hidden("x", nullptr, "1");
  html_hidden("d", nullptr, days.c_str());
  html_hidden("e", nullptr, end.c_str());
  html_hidden("px", nullptr, px);
  // Every flag is written, zeros included, next to x and d: resolve_options stores nothing without
  // d.
  const std::pair<const char*, int> values[] = {{"c", o.c}, {"m", o.m}, {"s", o.s},   {"a", o.a},
                                                {"w", o.w}, {"t", o.t}, {"dm", o.dm}, {"dt", o.dt}};
  for (const auto& [name, v] : values) html_hidden(name, nullptr, text_printf("%d", v).c_str());
  html_submit("set", nullptr, nullptr, 0, 0, _("Make Default"));
  out_printf("</form>\n");
}

void options_form(const timeline_options& o) {
  std::string days = text_printf("%lld", o.days);
  std::string end = date_text_format("%Y-%b-%d", o.end_day);
  // Taken from the request and not from o.prefix, so the text survives uncut and also while c is
  // 0.
  const char* px = form_param("px", "");
  // One character is enough: timeline_option_value limits c to 0 to 3 and s to 0 to 3 or 9.
  char c[2] = {static_cast<char>('0' + o.c), 0};
  char s[2] = {static_cast<char>('0' + o.s), 0};

  out_printf("<hr>\n<form method=\"GET\" action=\"timeline\">\n<table cellpadding=3>\n<tr><td colspan=2>\n"
             "<label>%s",
             _("Show a timeline of \n"));
  html_text("d", nullptr, nullptr, 0, 0, 5, 8, 0, days.c_str(), nullptr);
  out_printf("</label> <label>%s", _("days going backwards from\n"));
  html_text("e", nullptr, nullptr, 0, 0, 14, 50, 0, end.c_str(), nullptr);
  out_printf("</label>");
  out_printf("</td></tr>\n<tr>\n");
  if (g_user.has('o')) {
    out_printf("<td align=\"left\" valign=\"top\">\n<fieldset><legend>%s</legend>\n", _("Check-in options"));
    html_radio_group(nullptr, "c", nullptr, nullptr, c,
                     {{"2", 0, _("Show all check-ins<br>")},
                      {"3", 0, _("Show only trunk check-ins<br>")},
                      {"1", 0, _("Show only branch check-ins<br>")},
                      {"0", 0, _("Show no check-ins<br>")}});
    out_printf("<label>%s", _("Only show check-ins of files with this prefix:\n"));
    html_text("px", nullptr, nullptr, 0, 0, 25, 0, 0, px, nullptr);
    out_printf("</label>");
    out_printf("</fieldset>\n</td>\n");
  } else {
    // Keeps the check-in choice across a submit for users who do not see the fieldset.
    html_hidden("c", nullptr, c);
    html_hidden("px", nullptr, px);
  }
  if (g_user.has('r')) {
    out_printf("<td valign=\"top\">\n");
    html_radio_group(_("Ticket options"), "s", nullptr, nullptr, s,
                     {{"3", 'A', _("Show all ticket changes of any kind<br>")},
                      {"2", 'S', _("Show all ticket status changes<br>")},
                      {"1", 'N', _("Show only &quot;active&quot; and &quot;new&quot; status changes<br>")},
                      {"0", 'U', _("Show no ticket status changes<br>")},
                      {"9", 'H', _("Show no tickets at all<br>")}});
    out_printf("</td>\n");
  } else {
    html_hidden("s", nullptr, s);
  }
  out_printf("</tr>\n<tr><td valign=\"top\">\n");
  // debug1 is not a stored option: neither the cookie nor the default holds it, so it lasts only
  // as long as requests carry it.
  html_checkbox_group(_("Timeline options"), nullptr, nullptr,
                      {{"dm", "1", 0, o.dm ? "1" : "0", _("Divide timeline by milestones<br>")},
                       {"dt", "1", 0, o.dt ? "1" : "0", _("Divide timeline by days<br>")},
                       {"debug1", "1", 0, form_param("debug1") ? "1" : "0",
                        _("Show the SQL used to generate the timeline")}});
  out_printf("<br>\n");
  html_hidden("x", nullptr, "1");
  html_submit(nullptr, nullptr, nullptr, 0, 0, _("Show Timeline"));
  out_printf("</td><td valign=\"top\">\n<fieldset><legend>%s</legend>\n", _("Other options"));
  checkbox_or_hidden(g_user.has('r'), "a", o.a, _("Show assignment changes<br>"));
  checkbox_or_hidden(g_user.has('o'), "m", o.m, _("Show milestones<br>"));
  checkbox_or_hidden(g_user.has('j'), "w", o.w, _("Show Wiki edits<br>"));
  // Attachments belong to tickets or wiki pages, so either right is enough to offer the choice;
  // timeline_query then filters by kind.
  checkbox_or_hidden(g_user.has('j') || g_user.has('r'), "t", o.t, _("Show attachments<br>"));
  out_printf("</fieldset>\n</td></tr>\n</table>\n</form>\n");
  // Written after the options form is closed, because HTML forms cannot be nested. The right is
  // the one resolve_options asks for before storing.
  if (g_user.has('a')) make_default_form(o, days, end, px);
}

}  // namespace

// Resolves the options first, since the menu links, the query and the form at the bottom all use
// them, then prints the rows and finally the form.
void page_timeline() {

  timeline_options o = resolve_options();
  std::string sql = timeline_query(o, false);

  page_standard_menu("timeline", "search?t=1&c=1");
  page_add_action(text_printf("timeline.rss?d=%lld&px=%T", o.days, o.prefix).c_str(), _("RSS"));
  page_add_help("CvswickTimeline");
  // The link is offered only if the prefix is exactly a known directory; a partial name such as
  // "src/ma" gets none.
  if (!o.prefix.empty() && db_exists("SELECT 1 FROM file WHERE dir=%Q", o.prefix))
    page_add_action(text_printf("%s?d=%T", browse_default_page(), o.prefix).c_str(), _("Directory"));
  page_header("%s", _("Timeline"));
  if (form_param("debug1")) out_printf("<p>%h</p><hr>\n", sql);

  // The query is empty when the options select no kind of event. The form still follows, so the
  // user can choose again.
  if (!sql.empty()) {
    // One snapshot and one lock for the rows and every lookup they make;
    // the users' home pages and the tickets and check-ins the rows name
    // are read once for the whole page.
    db_begin_read();
    // Lives until the end of this block, so it covers both the preloading and the writing of the
    // rows.
    markup_lookup_scope lookups;
    db_result rows = db_query_sql(sql);
    preload_row_links(rows);
    write_rows(rows, o);
    db_commit();
  }
  options_form(o);
  page_footer();
}
