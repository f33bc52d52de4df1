// Ticket entry (`tktnew`) and the full ticket display (`tktview`).
#include <cstring>
#include <ctime>
#include <string>

#include "content/attach.h"
#include "content/markup.h"
#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "content/ticket_model.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/scm.h"

using namespace ticket_detail;

namespace {

using new_ticket = ticket_new_values;

// Runs on every request for the page, so the same code fills the blank form with defaults and
// reads back a submitted one. The parameter letters are this form's own: "d" is the description
// and "r" the severity here, while in ticket_fields they belong to derivedfrom and remarks.
new_ticket read_new_ticket() {
  new_ticket t;
  t.title = clean_line(form_param("t", ""));
  const char* y = form_param("y");
  // A missing type takes the configured default, but one sent empty stays empty, and page_tktnew
  // then asks for it.
  t.type = y ? clean_line(y) : config_get("dflt_tkt_type", "code");
  t.version = clean_line(form_param("v", ""));
  t.description = clean_text(form_param("d", ""));
  t.contact = clean_line(form_param("c", ""));
  // The assignee and the subsystem are on the form only for visitors who
  // may edit tickets; anyone else gets the defaults.
  const char* w = g_user.has('w') ? form_param("w") : nullptr;
  t.assignee = w ? clean_line(w) : config_get("assignto", "");
  // For a visitor without 'w' the parameter is ignored even if the request contains it.
  t.subsystem = g_user.has('w') ? clean_line(form_param("s", "")) : std::string();
  t.severity = clean_number(form_param("r", ""));
  // The configured default is cleaned like typed input, so a default without digits leaves the
  // severity empty, and ticket_create then stores NULL.
  if (t.severity.empty()) t.severity = clean_number(config_get("dflt_severity", "1"));
  t.priority = clean_line(form_param("p", ""));
  if (t.priority.empty()) t.priority = config_get("dflt_priority", "1");
  t.derived = clean_number(form_param("f", ""));
  for (int i = 0; i < 5; i++) t.extra[i] = clean_line(form_param(text_printf("x%d", i + 1).c_str(), ""));
  return t;
}

// Stores the new ticket; its number.
int store_ticket(const new_ticket& t) {
  return ticket_create(t, g_user.id, static_cast<long long>(clock_now()));
}

// Shows the values it is given, so after a preview or an error the visitor finds the entered text
// again. It stores nothing itself.
void new_ticket_form(const new_ticket& t, const std::string& message) {
  page_standard_menu("tktnew", nullptr);
  page_add_help("CvswickTicket");
  page_add_action("index", _("Cancel"));
  page_header(_("Create A New Ticket"));
  red_message(message);

  out_printf("<form action=\"tktnew\" method=\"POST\">\n");
  csrf_field("tktnew");
  out_printf("<table cellpadding=\"5\">\n");
  out_printf(_("<tr><td colspan=2><label for=\"f-t\">Enter a one-line summary of the problem:</label><br>\n"
               "<input type=\"text\" id=\"f-t\" name=\"t\" size=70 maxlength=70 value=\"%h\"></td></tr>\n"),
             t.title);

  out_printf(_("<tr><td align=\"right\"><label for=\"f-y\">Type:</label></td><td>\n"));
  select_pairs("y", t.type, enum_pairs("type"), false);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-v\">Version:</label></td>\n"
               "<td><input type=\"text\" id=\"f-v\" name=\"v\" value=\"%h\" size=10></td></tr>\n"),
             t.version);

  out_printf(_("<tr><td align=\"right\"><label for=\"f-r\">Severity:</label></td><td>\n"));
  select_scale("r", t.severity);
  out_printf(_("</td><td>How debilitating is the problem?  1 is a show-stopper with no\n"
               "work-around; 5 is a cosmetic defect or a nice-to-have.</td></tr>\n"));
  out_printf(_("<tr><td align=\"right\"><label for=\"f-p\">Priority:</label></td><td>\n"));
  select_scale("p", t.priority);
  out_printf(_("</td><td>How soon should the ticket be dealt with?  1 means immediately;\n"
               "5 means it may be deferred indefinitely.</td></tr>\n"));

  if (g_user.has('w')) {
    out_printf(_("<tr><td align=\"right\"><label for=\"f-w\">Assigned To:</label></td><td>\n"));
    select_users("w", t.assignee);
    out_printf("</td></tr>\n");
    auto subsystems = enum_pairs("subsys");
    // Without configured subsystems the row is left out, and the value is read as empty on the
    // next request.
    if (!subsystems.empty()) {
      out_printf(_("<tr><td align=\"right\"><label for=\"f-s\">Subsystem:</label></td><td>\n"));
      select_pairs("s", t.subsystem, subsystems, true);
      out_printf("</td></tr>\n");
    }
  }
  out_printf(_("<tr><td align=\"right\"><label for=\"f-f\">Derived From:</label></td>\n"
               "<td><input type=\"text\" id=\"f-f\" name=\"f\" value=\"%h\" size=5></td>\n"
               "<td>The number of the ticket this one comes from, if any.</td></tr>\n"),
             t.derived);
  // A logged-in visitor isn't asked for a contact, and page_tktnew requires one of anonymous
  // visitors alone.
  if (g_user.anonymous) {
    out_printf(_("<tr><td align=\"right\"><label for=\"f-c\">Contact:</label></td>\n"
                 "<td><input type=\"text\" id=\"f-c\" name=\"c\" value=\"%h\" size=30></td>\n"
                 "<td>Your phone number or e-mail address, so that a developer can ask\n"
                 "you about the problem.  Only developers will see it.</td></tr>\n"),
               t.contact);
  }
  for (int i = 0; i < 5; i++) {
    std::string name = extra_name(i + 1);
    std::string desc = config_get(text_printf("extra%d_desc", i + 1).c_str(), "");
    // The entry form needs both a name and a description for an extra field. With a name alone the
    // field is missing here but still appears on the ticket page, which checks just the name.
    if (name.empty() || desc.empty()) continue;
    std::string field = text_printf("x%d", i + 1);
    out_printf("<tr><td align=\"right\"><label for=\"f-%s\">%h:</label></td><td>\n", field, name);
    auto choices = enum_pairs(text_printf("extra%d", i + 1).c_str());
    if (!choices.empty()) {
      // The list has no empty choice, so an unset value is shown as the first one. That entry
      // becomes the stored value on submit unless the visitor picks another.
      std::string sel = t.extra[i].empty() ? choices[0].first : t.extra[i];
      select_pairs(field.c_str(), sel, choices, false);
    } else {
      out_printf("<input type=\"text\" id=\"f-%s\" name=\"%s\" value=\"%h\" size=20>\n", field, field, t.extra[i]);
    }
    out_printf("</td><td>");
    // Written by administrators: passed through the allowed-HTML filter.
    filter_html(desc.c_str(), static_cast<int>(desc.size()));
    out_printf("</td></tr>\n");
  }

  out_printf(_("<tr><td colspan=3><label for=\"f-d\">Enter a detailed description of the problem.  For code\n"
               "defects, tell how to reproduce it.  See the\n"
               "<a href=\"#format_hints\">formatting hints</a>.</label><br>\n"));
  out_printf("<textarea id=\"f-d\" name=\"d\" rows=10 cols=70 wrap=\"virtual\">%h</textarea><br>\n", t.description);
  // The preview button posts the same form, so the text is rendered from the request and no ticket
  // exists yet.
  if (form_param("preview")) {
    out_printf(_("Description Preview:<br>\n"));
    out_printf("<table border=1 cellpadding=15 width=\"100%%\"><tr><td>\n");
    render_markup(t.description.c_str(), nullptr, nullptr);
    out_printf("</td></tr></table>\n");
  }
  out_printf("</td></tr>\n");
  if (g_user.has('w')) {
    out_printf(_("<tr><td colspan=3>Attachments can be added to the ticket after it has been "
                 "created.</td></tr>\n"));
  }
  out_printf(_("<tr><td colspan=3 align=\"center\">\n"
               "<input type=\"submit\" name=\"preview\" value=\"Preview\">\n"
               "<input type=\"submit\" name=\"submit\" value=\"Submit\">\n"
               "</td></tr>\n"));
  out_printf("</table>\n</form>\n");
  out_printf(_("<a name=\"format_hints\"></a>\n<hr><h3>Formatting Hints:</h3>\n"));
  markup_hints();
  page_footer();
}

// One label/value pair of the properties grid.
void property(const char* label, const std::string& value) {
  out_printf("<td align=\"right\">%h:</td><td class=\"val\"><b>%h</b></td>\n", label, value);
}

// The name an enumerated field's value is shown by, as the forms list it
// ("Code Defect" for "code"); a value the list does not hold as it stands.
std::string display_name(const char* kind, const std::string& value) {
  // Reads the enumeration on each call. An entry with an empty label falls back to the value, so
  // the grid never shows a blank for a listed value that isn't empty.
  for (const auto& [name, shown] : enum_pairs(kind))
    if (name == value) return shown.empty() ? value : shown;
  return value;
}

}  // namespace

// Handles the blank form, the preview and the submit. Only a complete submit that passes
// csrf_check reaches the database; every other path, including a failed store, ends in
// new_ticket_form with the values kept.
void page_tktnew() {
  new_ticket t = read_new_ticket();
  bool submit = form_param("submit") != nullptr;

  std::string message;
  // Counts characters rather than bytes, so a title with multi-byte letters gets the full 70. The
  // test also runs for a preview, so the message can appear before a submit.
  if (text_char_count(t.title) > 70) message = _("Please make the title no more than 70 characters long.");
  bool complete = !t.title.empty() && !t.type.empty() && !t.description.empty() &&
                  (!t.contact.empty() || !g_user.anonymous);
  if (message.empty() && complete && submit) {
    if (csrf_check()) {
      // Ticket numbers start at 1, so 0 means that nothing was stored. When the database is busy
      // it stays 0, the notification and redirect are skipped, and the form comes back with a 503
      // status.
      int tn = 0;
      try {
        db_busy_scope busy;
        tn = store_ticket(t);
      } catch (const db_busy&) {
        reply_set_status(503, "Service Unavailable");
        message = db_busy_message();
      }
      if (tn) {
        // Called once ticket_create has committed, so the notification concerns a ticket that is
        // already stored. The redirect then replaces the post, and reloading the ticket page
        // doesn't enter the ticket twice.
        ticket_notify(tn, 0, 0, 0);
        reply_redirect(text_printf("tktview?tn=%d", tn).c_str());
      }
    } else {
      message = _("This request did not come from this site's own form, so nothing was "
                  "changed. Please try again.");
    }
  } else if (submit) {
    // Reached by a submit that is incomplete or has a title that is too long. The first missing
    // item replaces the message, while a complete form with a 71-character title matches none of
    // these tests and keeps the length message.
    if (t.title.empty()) message = _("Please enter a title.");
    else if (t.description.empty()) message = _("Please enter a description.");
    else if (g_user.anonymous && t.contact.empty()) message = _("Please enter your contact information.");
    else if (t.type.empty()) message = _("Please choose the type of the ticket.");
  }
  new_ticket_form(t, message);
}

// Prints the ticket from a single row, then adds derived tickets, check-ins, milestones and
// attachments from separate lookups. Each of the lists queried here gets its heading only when it
// has rows.
void page_tktview() {
  ticket_param tp = ticket_param_parse(form_param("tn"));
  if (tp.n <= 0) reply_redirect("index");
  db_result t = db_query(
      "SELECT type, status, ldate(origtime), ldate(changetime), derivedfrom, version, assignedto,"
      " severity, priority, subsystem, owner, title, description, remarks, contact,"
      " extra1, extra2, extra3, extra4, extra5 FROM ticket WHERE tn=%d",
      tp.n);
  if (t.rows() == 0) reply_redirect("index");
  // The column numbers used below follow the SELECT above: 11 is the title, 12 the description, 13
  // the remarks, 14 the contact and 15 to 19 the extra fields. Adding a column anywhere but at the
  // end shifts them.
  auto col = [&](int c) -> const std::string& { return t.at(0, c); };

  ticket_menu(tp, "view");
  page_header(_("Ticket #%d"), tp.n);
  std::string owner = text_printf("%d", tp.n);
  out_printf("<h2>%h</h2>\n", text_printf(_("Ticket %d: %s"), tp.n, col(11)));
  out_printf("<blockquote>\n");
  render_markup(col(12).c_str(), nullptr, owner.c_str());
  out_printf("</blockquote>\n");

  const std::string& remarks = col(13);
  auto remarks_box = [&](const char* label) {
    out_printf("<table align=\"right\" class=\"head\">"
               "<tr><td><a href=\"tktappend?tn=%s\">%h</a></td></tr></table>\n",
               tp.text(), label);
  };
  remarks_box(remarks.empty() ? _("[Add remarks]") : _("[Append remarks]"));
  out_printf(_("<h3>Remarks:</h3>\n"));
  out_printf("<blockquote>\n");
  render_markup(remarks.c_str(), nullptr, owner.c_str());
  out_printf("</blockquote>\n");
  // Repeats the link below the text, so a reader at the end of long remarks needn't scroll back.
  // With no remarks the one above is enough.
  if (!remarks.empty()) remarks_box(_("[Append remarks]"));

  out_printf(_("<h3>Properties:</h3>\n"));
  out_printf("<blockquote>\n<table>\n<tr>\n");
  property(_("Type"), display_name("type", col(0)));
  property(_("Version"), col(5));
  out_printf("</tr>\n<tr>\n");
  property(_("Status"), display_name("status", col(1)));
  property(_("Created"), col(2));
  out_printf("</tr>\n<tr>\n");
  property(_("Severity"), col(7));
  property(_("Last Change"), col(3));
  out_printf("</tr>\n<tr>\n");
  property(_("Priority"), col(8));
  property(_("Subsystem"), display_name("subsys", col(9)));
  out_printf("</tr>\n<tr>\n");
  property(_("Assigned To"), col(6));
  out_printf(_("<td align=\"right\">Derived From:</td><td class=\"val\"><b>"));
  // Only a whole ticket number links: a number too large for one is kept
  // by the database as a real (1.0e+23), whose leading digit is no ticket.
  int derived = int_of(col(4));
  // Prints the parsed number and compares it with the stored text. "42" gives 42 and links;
  // "1.0e+23" gives 1, which differs, so the text is shown as it is. An empty value also differs
  // and prints nothing, and "0" is whole but gets no link.
  bool whole = text_printf("%d", derived) == col(4);
  if (whole && derived > 0) ticket_link(derived, 0);
  else if (!whole) out_printf("%h", col(4));
  out_printf("</b></td>\n</tr>\n");

  // Creator, contact and the extra fields fill the grid two to a row.
  int cells = 0;
  // next_cell and end_cell must be called as a pair around each cell: the first opens a row when
  // the count is even, the second closes it when the count becomes even again.
  auto next_cell = [&]() {
    if (cells % 2 == 0) out_printf("<tr>\n");
  };
  auto end_cell = [&]() {
    if (++cells % 2 == 0) out_printf("</tr>\n");
  };
  next_cell();
  property(_("Creator"), col(10));
  end_cell();
  // The same condition as for reading contact in ticket_fields; the history page hides the values
  // of contact changes by it too.
  if (!g_user.anonymous && g_user.has('w')) {
    next_cell();
    const std::string& contact = col(14);
    out_printf(_("<td align=\"right\">Contact:</td><td class=\"val\"><b>"));
    if (contact.find('@') != std::string::npos)
      out_printf("<a href=\"mailto:%T\">%h</a>", contact, contact);
    else
      out_printf("%h", contact);
    out_printf("</b></td>\n");
    end_cell();
  }
  for (int i = 0; i < 5; i++) {
    std::string name = extra_name(i + 1);
    // Must come before next_cell, or a field without a name would open a row that it doesn't fill.
    if (name.empty()) continue;
    next_cell();
    property(name.c_str(), display_name(text_printf("extra%d", i + 1).c_str(), col(15 + i)));
    end_cell();
  }
  // An odd count leaves a row half full. With creator, contact and one extra field there are 3
  // cells, so the last row gets an empty label and value and is closed here.
  if (cells % 2) out_printf("<td></td><td></td>\n</tr>\n");
  out_printf("</table>\n</blockquote>\n");

  db_result derived_rows = db_query("SELECT tn,title FROM ticket WHERE derivedfrom=%d ORDER BY tn", tp.n);
  if (derived_rows.rows() > 0) {
    out_printf(_("<h3>Derived Tickets:</h3>\n"));
    out_printf("<blockquote><table cellspacing=4 cellpadding=2>\n");
    for (std::size_t i = 0; i < derived_rows.rows(); i++) {
      out_printf("<tr><td valign=\"top\">");
      ticket_link(int_of(derived_rows.at(i, 0)), 0);
      out_printf("</td><td valign=\"top\">");
      page_icon("ptr1");
      out_printf("</td><td valign=\"top\">");
      render_markup(derived_rows.at(i, 1).c_str(), nullptr, nullptr);
      out_printf("</td></tr>\n");
    }
    out_printf("</table></blockquote>\n");
  }

  db_result x = db_query(
      "SELECT chng.date, chng.cn, chng.branch, chng.user, chng.message, chng.milestone"
      " FROM xref, chng WHERE xref.tn=%d AND xref.cn=chng.cn"
      " ORDER BY chng.milestone ASC, chng.date DESC",
      tp.n);
  // The loop depends on the query sorting by milestone first: ordinary check-ins come before
  // milestones, so each heading is printed once. In date order the two kinds would mix, and later
  // rows would land under the wrong heading.
  bool in_checkins = false, in_milestones = false;
  for (std::size_t i = 0; i < x.rows(); i++) {
    bool ms = int_of(x.at(i, 5)) > 0;
    if (!ms && !in_checkins) {
      out_printf(_("<h3>Related Check-ins:</h3>\n"));
      out_printf("<blockquote><table cellspacing=0 border=0 cellpadding=0>\n");
      in_checkins = true;
    } else if (ms && !in_milestones) {
      // Closes the check-in table before the milestone table opens. For milestone values 0, 0, 1
      // the first row opens one table, the third closes it and opens the other, and the line after
      // the loop closes that one.
      if (in_checkins) out_printf("</table></blockquote>\n");
      out_printf(_("<h3>Related Milestones:</h3>\n"));
      out_printf("<blockquote><table cellspacing=0 border=0 cellpadding=0>\n");
      in_milestones = true;
    }
    checkin_row(ll_of(x.at(i, 0)), int_of(x.at(i, 1)), x.at(i, 2), x.at(i, 3), x.at(i, 4), ms);
  }
  if (in_checkins || in_milestones) out_printf("</table></blockquote>\n");

  attachment_list(owner.c_str(), _("<h3>Attachments:</h3>\n"), "");
  page_footer();
}
