// A ticket's history (`tkthistory`) and taking back its newest edit
// (`tktundo`).
#include <cstring>
#include <string>

#include "content/markup.h"
#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/scm.h"

using namespace ticket_detail;

namespace {

// The ticket columns a change row may name (undo writes them back).
const char* const k_columns[] = {"type",     "status",  "derivedfrom", "version", "assignedto", "severity",
                                 "priority", "subsystem", "owner",     "title",   "description", "remarks",
                                 "contact",  "extra1",  "extra2",      "extra3",  "extra4",     "extra5"};

// Guards page_tktundo, which puts a field name read back from tktchng into its UPDATE as a bare
// column name. The match is exact and case-sensitive.
bool is_ticket_column(const std::string& name) {
  for (const char* c : k_columns)
    if (name == c) return true;
  return false;
}

// The label of a field in the history: extra fields by their names.
std::string field_label(const std::string& field) {
  // The digit is checked to be 1 to 5 before it becomes an index: "extra3" gives '3' - '0' = 3. An
  // extra field whose name is unset falls through and is shown under its column name, so changes
  // recorded earlier still have a label.
  if (field.size() == 6 && field.compare(0, 5, "extra") == 0 && field[5] >= '1' && field[5] <= '5') {
    std::string name = extra_name(field[5] - '0');
    if (!name.empty()) return name;
  }
  return field;
}

void blockquote_markup(const char* text, const std::string& owner) {
  out_printf("<blockquote>\n");
  render_markup(text, nullptr, owner.c_str());
  out_printf("</blockquote>\n");
}

// Writes the first half of a history entry; the caller adds the user and the time. The two long
// text fields show an addition, an appended tail or a diff, while other fields show both values on
// one line.
void field_change(const std::string& field, const std::string& oldv, const std::string& newv,
                  const std::string& owner) {
  if (field == "description" || field == "remarks") {
    if (oldv.empty()) {
      out_printf(_("Added <i>%h</i>:"), field);
      blockquote_markup(newv.c_str(), owner);
    } else if (newv.compare(0, oldv.size(), oldv) == 0 &&
               text_char_count(newv) > text_char_count(oldv) + 5) {
      // Reached when the new text starts with the whole old text and is more than 5 characters
      // longer. Old "abc" and new "abcdefghi" give 9 > 8, so just "defghi" is shown; new
      // "abcdefgh" gives 8 > 8, which fails, and the diff below is used.
      out_printf(_("Appended to <i>%h</i>:"), field);
      blockquote_markup(newv.c_str() + oldv.size(), owner);
    } else {
      out_printf(_("Changed <i>%h</i>."), field);
      text_diff(1, oldv.c_str(), newv.c_str());
    }
  } else if (field == "contact" && (g_user.anonymous || !g_user.has('w'))) {
    // A visitor who is anonymous or lacks 'w' learns that the contact changed but sees neither
    // value, which matches the read rule for contact in ticket_fields.
    out_printf(_("Change <i>%h</i>"), field);
  } else {
    out_printf(_("Change <i>%h</i> from \"%h\" to \"%h\""), field_label(field), oldv, newv);
  }
}

}  // namespace

void page_tkthistory() {
  ticket_param tp = ticket_param_parse(form_param("tn"));
  // The code after these two redirects uses row 0 without another check, so it counts on
  // reply_redirect not returning.
  if (tp.n < 1) reply_redirect("index");
  db_result t = db_query("SELECT title, origtime, owner FROM ticket WHERE tn=%d", tp.n);
  if (t.rows() == 0) reply_redirect("index");

  ticket_menu(tp, "history");
  page_header(_("Ticket #%d History"), tp.n);
  out_printf("<h2>%h</h2>\n", text_printf(_("Ticket %d History: %s"), tp.n, t.at(0, 0)));
  out_printf("<ol>\n<li>");
  out_printf(_("Created %h by %h"), time_text("%Y-%b-%d %H:%M:%S", ll_of(t.at(0, 1)), false), t.at(0, 2));
  out_printf("</li>\n");

  // Every event of the ticket in one list: (time, kind, five columns,
  // order within a time and kind).
  db_result ev = db_query(
      "SELECT chngtime, 1, user, fieldid, oldval, newval, NULL, ROWID FROM tktchng WHERE tn=%d"
      " UNION ALL SELECT chng.date, 2, chng.user, chng.cn, chng.branch, chng.message, chng.milestone, chng.cn"
      " FROM xref, chng WHERE xref.tn=%d AND chng.cn=xref.cn"
      " UNION ALL SELECT date, 3, user, atn, fname, size, description, atn FROM attachment WHERE tn=%d"
      " UNION ALL SELECT inspect.inspecttime, 4, inspect.inspector, inspect.cn, inspect.result, NULL, NULL,"
      " inspect.ROWID FROM xref, inspect WHERE xref.tn=%d AND inspect.cn=xref.cn"
      " UNION ALL SELECT origtime, 5, owner, tn, title, NULL, NULL, tn FROM ticket WHERE derivedfrom=%d"
      " ORDER BY 1, 2, 8",
      tp.n, tp.n, tp.n, tp.n, tp.n);
  // rows() stands for "no field change", an index the output loop never reaches. The rows are
  // sorted by time, so the last match is the newest change: kinds 1, 2, 1, 3 give index 2.
  std::size_t last_change = ev.rows();
  for (std::size_t i = 0; i < ev.rows(); i++)
    if (ev.at(i, 1) == "1") last_change = i;

  // Despite its name this is the ticket's number as text, not its owner column; the markup
  // renderer receives it with each text shown below.
  std::string owner = text_printf("%d", tp.n);
  for (std::size_t i = 0; i < ev.rows(); i++) {
    long long when = ll_of(ev.at(i, 0));
    const std::string& user = ev.at(i, 2);
    int kind = int_of(ev.at(i, 1));
    out_printf("<li>");
    switch (kind) {
      case 1: {
        field_change(ev.at(i, 3), ev.at(i, 4), ev.at(i, 5), owner);
        out_printf(_(" by %h on %h\n"), user, time_text("%Y-%b-%d %H:%M", when, false));
        // One edit can leave several change rows with the same time, and tktundo takes them back
        // together, so one link under the newest row is enough. page_tktundo compares the time
        // with the ticket's newest change and leaves older ones alone.
        if (i == last_change && may_undo_change(when, user)) {
          out_printf(_("<p>[<a href=\"tktundo?tn=%d&u=%t&t=%lld\">Undo\nthis change</a>]</p>\n"), tp.n, user,
                     when);
        }
        break;
      }
      case 2: {
        out_printf(_("Check-in "));
        chng_link(int_of(ev.at(i, 3)));
        if (!ev.at(i, 4).empty()) out_printf(_(" on branch %h: "), ev.at(i, 4));
        else out_printf(": ");
        // A copy, because the message is shortened in place and the result row is read-only here.
        std::string msg = ev.at(i, 5);
        bool cut = abbreviate_text(msg, 100, 300);
        render_markup(msg.c_str(), nullptr, owner.c_str());
        if (cut) out_printf("&nbsp;[...]");
        out_printf(_(" (By %h on %h)"), user, time_text("%Y-%b-%d %H:%M", when, false));
        break;
      }
      case 3: {
        int atn = int_of(ev.at(i, 3));
        out_printf(_("Attachment <a href=\"attach_get/%d/%t\">%h</a> "), atn, ev.at(i, 4), ev.at(i, 4));
        out_printf(_("%d bytes added by %h on %h."), int_of(ev.at(i, 5)), user,
                   time_text("%Y-%b-%d %H:%M:%S", when, false));
        out_printf("<br>\n");
        render_markup(ev.at(i, 6).c_str(), nullptr, owner.c_str());
        out_printf("<br>\n");
        // Unlike a field change, an attachment need not be the newest event to get its link; the
        // permission check alone decides.
        if (may_undo_change(when, user)) out_printf(_("[<a href=\"attach_del?atn=%d\">delete</a>]"), atn);
        break;
      }
      case 4: {
        out_printf(_("Inspection report \"%h\" on "), ev.at(i, 4));
        chng_link(int_of(ev.at(i, 3)));
        out_printf(_("&nbsp;by %h on %h"), user, time_text("%Y-%b-%d %H:%M:%S", when, false));
        break;
      }
      // Kind 5, the one kind of the query without its own case: the row describes another ticket,
      // so user is that ticket's owner and the time is its creation.
      default: {
        out_printf(_("Derived "));
        ticket_link(int_of(ev.at(i, 3)), 0);
        out_printf(_("&nbsp;by %h on %h"), user, time_text("%Y-%b-%d %H:%M:%S", when, false));
        break;
      }
    }
    out_printf("</li>\n");
  }
  out_printf("</ol>\n");
  page_footer();
}

void page_tktundo() {
  ticket_param tp = ticket_param_parse(form_param("tn", "-1"));
  std::string user = form_param("u", "");
  long long when = ll_of(form_param("t", "0"));
  // The defaults above are chosen to fail here, so a request that lacks the ticket, the user or
  // the time goes back to the index before anything is read or written.
  if (tp.n < 0 || when == 0 || user.empty()) reply_redirect("index");
  std::string back = text_printf("tkthistory?tn=%d", tp.n);

  // A cancelled or refused undo skips the whole block and ends at the redirect to the history.
  if (may_undo_change(when, user) && !form_param("can")) {
    // The link in the history carries no "w", so the first visit shows the confirmation. A post
    // that fails csrf_check gets the same form again instead of changing the ticket.
    if (!form_param("w") || !csrf_check()) {
      page_standard_menu(nullptr, nullptr);
      page_add_action(back.c_str(), _("Cancel"));
      page_header(_("Undo Change To Ticket?"));
      out_printf(_("<p>The last edit of ticket #%d will be removed: every field it changed goes\n"
                   "back to its previous value and the edit disappears from the history.</p>\n"),
                 tp.n);
      out_printf("<form action=\"tktundo\" method=\"POST\">\n");
      csrf_field("tktundo");
      html_hidden("tn", "", text_printf("%d", tp.n).c_str());
      html_hidden("u", "", user.c_str());
      html_hidden("t", "", text_printf("%lld", when).c_str());
      out_printf(_("<input type=\"submit\" name=\"w\" value=\"OK\">\n"
                   "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n"));
      out_printf("</form>\n");
      page_footer();
      return;
    }
    db_begin_immediate();
    // Read again inside the transaction, since another edit may have arrived while the
    // confirmation was open. In that case the times differ and nothing is undone.
    std::string newest = db_short_value("", "SELECT max(chngtime) FROM tktchng WHERE tn=%d", tp.n);
    if (!newest.empty() && ll_of(newest) == when) {
      // Newest row first, so a field changed twice in the edit ends with
      // the value it had before the edit.
      db_result rows = db_query(
          "SELECT fieldid, oldval FROM tktchng WHERE tn=%d AND user='%q' AND chngtime=%lld ORDER BY ROWID DESC",
          tp.n, user, when);
      // If one edit changed a field from A to B and then from B to C, the first pass writes B and
      // the second writes A.
      for (std::size_t i = 0; i < rows.rows(); i++) {
        if (!is_ticket_column(rows.at(i, 0))) continue;
        db_execute("UPDATE ticket SET %s='%q' WHERE tn=%d", rows.at(i, 0), rows.at(i, 1), tp.n);
      }
      // Uses the same three conditions as the SELECT, so the rows removed are those just replayed,
      // including any whose field name was skipped.
      db_execute("DELETE FROM tktchng WHERE tn=%d AND user='%q' AND chngtime=%lld", tp.n, user, when);
      ticket_revision_bump(tp.n);
    }
    db_commit();
  }
  reply_redirect(back.c_str());
}
