// The check-in pages: the check-in or milestone view (chngview), its patch
// (patchset), editing a check-in message (chngedit), inspection reports
// (inspect) and the CVS tagging hints (taghints).
#include <ctime>
#include <string>

#include "content/markup.h"
#include "content/tools.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/browse.h"
#include "repo/diff_view.h"
#include "repo/milestone.h"
#include "repo/scm.h"

namespace {

// 0 stands for an absent, malformed, negative or too large number. page_chngedit and page_inspect
// turn it away at once, page_patchset tests for it before using it, and page_chngview and
// page_taghints let their query decide by finding no row.
int cn_param() {
  long long v = browse_int(form_param("cn"), 0);
  if (v > 2147483647LL || v < 0) return 0;
  return static_cast<int>(v);
}

// Both capabilities are required; one alone is not enough. page_chngview asks this before offering
// the Inspection and Edit links.
bool writer() { return g_user.has('w') && g_user.has('i'); }

// [[noreturn]] tells the compiler and the reader that callers end here, so their code after the
// call needs no else or return.
[[noreturn]] void redirect_to_checkin(int cn) { reply_redirect(text_printf("chngview?cn=%d", cn).c_str()); }

// The files of a check-in, by change type.
void file_rows(const db_result& files) {
  // Columns are read by position, so the query in page_chngview has to deliver filename, vers,
  // nins, ndel, chngtype and prevvers in exactly this order.
  for (std::size_t i = 0; i < files.rows(); i++) {
    const std::string& file = files.at(i, 0);
    const std::string& vers = files.at(i, 1);
    const std::string& nins = files.at(i, 2);
    const std::string& ndel = files.at(i, 3);
    const std::string& type = files.at(i, 4);
    const std::string& prev = files.at(i, 5);
    // The history belongs to the repository browser, so without capability o the name is plain
    // text.
    if (g_user.has('o')) out_printf("<tr><td><a href=\"rlog?f=%T\">%h</a>\n", file, file);
    else out_printf("<tr><td>%h\n", file);
    out_printf("&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
    // The type decides which versions exist to link to. An added file (1) has only the new one. A
    // removed file (2) links to the previous one, the last that still has content. Any other type
    // shows both, with the arrow between them leading to their difference.
    if (type == "1") {
      out_printf(_("<td>\n  added-&gt;<a href=\"fileview?f=%T&v=%T\">\n  %h</a>\n</td>\n"), file, vers,
                 short_version(vers));
    } else if (type == "2") {
      out_printf(_("<td>\n  <a href=\"fileview?f=%T&v=%T\">\n  %h</a>-&gt;removed\n</td>\n"), file, prev,
                 short_version(prev));
    } else {
      out_printf("<td>\n  <a href=\"fileview?f=%T&v=%T\">%h</a>\n"
                 "  <a href=\"filediff?f=%T&v1=%T&v2=%T\">-&gt;</a>\n"
                 "  <a href=\"fileview?f=%T&v=%T\">%h</a>\n</td>\n",
                 file, prev, short_version(prev), file, prev, vers, file, vers, short_version(vers));
      // The line counts may be missing, and then the row gets no cell for them. With both present
      // the cell is printed, but a change of "0" and "0" leaves it blank; "3" and "0" read "3
      // inserted, 0 deleted".
      if (!nins.empty() && !ndel.empty()) {
        out_printf("<td>&nbsp;&nbsp;&nbsp\n");
        if (nins != "0" || ndel != "0") out_printf(_("%h inserted, %h deleted\n"), nins, ndel);
        out_printf("</td>\n");
      }
    }
    out_printf("</tr>\n");
  }
}

}  // namespace

// ---------------------------------------------------------------- chngview

void page_chngview() {
  int cn = cn_param();
  db_result row = db_query("SELECT date, branch, milestone, user, message, directory FROM chng WHERE cn=%d", cn);
  // reply_redirect does not return, so row 0 exists for the reads below. They are references into
  // row, which therefore has to live to the end of the page.
  if (row.empty()) reply_redirect("index");
  long long date = browse_int(row.at(0, 0).c_str(), 0);
  const std::string& branch = row.at(0, 1);
  // 0 is an ordinary check-in, 1 a release and any other value an event. The actions, the title
  // and the labels below depend on it.
  int milestone = static_cast<int>(browse_int(row.at(0, 2).c_str(), 0));
  const std::string& user = row.at(0, 3);
  const std::string& message = row.at(0, 4);
  const std::string& directory = row.at(0, 5);
  // The unary + does not change the order. It turns the sort key into an expression, which in
  // SQLite keeps an index on filename from being used for the sorting, so the search by cn can use
  // its own.
  db_result files = db_query(
      "SELECT filename, vers, nins, ndel, chngtype, prevvers FROM filechng WHERE cn=%d ORDER BY +filename", cn);
  // xref ties check-ins to the tickets their messages mention; page_chngedit renews these rows
  // when a message changes. An entry whose ticket does not exist drops out of the join.
  db_result tickets = db_query(
      "SELECT ticket.tn, ticket.title FROM xref, ticket WHERE xref.cn=%d AND xref.tn=ticket.tn ORDER BY ticket.tn",
      cn);
  db_result inspections =
      db_query("SELECT inspecttime, inspector, result FROM inspect WHERE cn=%d ORDER BY inspecttime", cn);

  page_standard_menu("chngview", "search?c=1&f=1");
  // Same rule as in page_inspect, which records a report only for a check-in that is not a
  // milestone.
  if (milestone == 0 && writer()) page_add_action(text_printf("inspect?cn=%d", cn).c_str(), _("Inspection"));
  if (milestone == 0 && g_user.has('o')) page_add_action(text_printf("patchset?cn=%d", cn).c_str(), _("Patchset"));
  if (writer()) page_add_action(text_printf("chngedit?cn=%d", cn).c_str(), _("Edit"));
  // The hints are cvs commands, so they are of no use with another backend.
  if (scm_backend.name == "cvs")
    page_add_action(text_printf("taghints?cn=%d", cn).c_str(), _("Tagging/Branching"));
  chng_tool_links(nullptr, cn, milestone != 0);
  page_add_help(milestone ? "CvswickMilestone" : "CvswickCheckin");
  // The switch for the style of differences is offered under the same capability as the difference
  // at the end of the page, and not for milestones.
  if (milestone == 0 && g_user.has('o')) diff_view_add_switch(text_printf("chngview?cn=%d", cn));
  if (milestone) page_header(_("Milestone [%d]"), cn);
  else page_header(_("Check-in [%d]"), cn);

  out_printf("<table cellpadding=1 cellspacing=0 width=\"100%%\">\n<tr><td align=\"right\" valign=\"top\">\n");
  out_printf("%s", milestone ? _("Milestone Number:\n") : _("Check-in Number:\n"));
  // The one stored date is printed twice; the last argument of time_text chooses between local
  // time (false) and UTC (true).
  out_printf(_("</td>\n  <td>%d</td><td width=\"30%%\"></td></tr>\n"
               "<tr><td align=\"right\" valign=\"top\">Date:</td>\n  <td>%s (local)\n  <br>%s (UTC)</td></tr>\n"
               "<tr><td align=\"right\">User:</td><td>%s</td></tr>\n"
               "<tr><td align=\"right\">Branch:</td><td>%h</td></tr>\n"),
             cn, time_text("%Y-%b-%d %H:%M:%S", date, false), time_text("%Y-%b-%d %H:%M:%S", date, true),
             user_link_html(user.c_str()), branch);
  if (milestone && !directory.empty()) {
    out_printf(_("<tr><td align=\"right\">Directory:</td>\n  <td><a href=\"%h?d=%T\">%h</a></td>\n</tr>\n"),
               browse_default_page(), directory, directory);
  }
  if (milestone) {
    out_printf(_("<tr><td align=\"right\">Type:</td>\n<td>%h</td></tr>\n"),
               milestone == 1 ? _("Release") : _("Event"));
  }
  out_printf(_("<tr><td align=\"right\" valign=\"top\">Comment:</td><td colspan=2>\n"));
  render_markup(message.c_str(), nullptr, nullptr);
  if (writer()) out_printf(_("\n<a href=\"chngedit?cn=%d\">(edit)</a>\n"), cn);
  out_printf(_("</td></tr>\n<tr><td align=\"right\" valign=\"top\">Tickets:</td><td colspan=2>\n"));
  if (!tickets.empty()) {
    out_printf("<table cellpadding=0 cellspacing=0 border=0>\n");
    for (std::size_t i = 0; i < tickets.rows(); i++) {
      out_printf("<tr><td align=\"right\" valign=\"top\">\n");
      // Written the way a message would mention the ticket, "#12" for ticket 12, so that
      // render_markup treats it like any other reference.
      std::string ref = "#" + tickets.at(i, 0);
      render_markup(ref.c_str(), nullptr, nullptr);
      out_printf("</td><td width=8></td>\n<td>%h</td></tr>\n", tickets.at(i, 1));
    }
    out_printf("</table></td></tr>\n");
  } else {
    out_printf("</td></tr>\n");
  }
  out_printf(_("<tr><td align=\"right\" valign=\"top\">Inspections:</td><td colspan=2>\n"));
  for (std::size_t i = 0; i < inspections.rows(); i++) {
    out_printf(_("%s by %h: %h<br>\n"),
               time_text("%Y-%b-%d %H:%M:%S (UTC)", browse_int(inspections.at(i, 0).c_str(), 0), true),
               inspections.at(i, 1), inspections.at(i, 2));
  }
  out_printf(_("</td></tr>\n<tr><td align=\"right\" valign=\"top\">Files:</td><td colspan=2>\n"
               "<table cellpadding=0 cellspacing=0 border=0>\n"));
  file_rows(files);
  out_printf("</table>\n</td></tr></table>\n");
  // The difference needs capability o, like the browser pages that show file contents. Without
  // file rows there is nothing to compare, so the frame is left out too.
  if (!files.empty() && g_user.has('o')) {
    diff_view_begin();
    repo_checkin_diff(cn, false);
    diff_view_end();
  }
  page_footer();
}

// ---------------------------------------------------------------- patchset

void page_patchset() {
  int cn = cn_param();
  reply_set_content_type("text/plain");
  std::string date;
  // The check-in's date serves as the time of the patch, and it is checked before the difference
  // is produced. An unknown check-in skips the check.
  if (cn > 0 && db_short_query(&date, "SELECT date FROM chng WHERE cn=%d", cn))
    reply_check_not_modified(static_cast<time_t>(browse_int(date.c_str(), 0)));
  // For a project "demo", check-in 42 is offered for saving as "demo_patchset_42.diff".
  reply_add_header(
      text_printf("Content-disposition: attachment; filename=\"%T_patchset_%d.diff\"\r\n", g_project_name, cn));
  reply_set_constant(true);
  // The true asks for the patch as a plain file, where page_chngview passes false for the
  // difference inside its page. The content type and the other headers are therefore set before
  // this call.
  if (cn > 0) repo_checkin_diff(cn, true);
}

// ---------------------------------------------------------------- chngedit

namespace {

// Serves both the first display, with the stored message, and a repeat after a failed form check,
// with the text the user typed. The caller sets up the standard menu beforehand.
void chngedit_form(int cn, const std::string& message) {
  page_add_action(text_printf("chngview?cn=%d", cn).c_str(), _("Cancel"));
  page_add_help("CvswickCheckin");
  page_header(_("Edit Check-in [%d]"), cn);
  out_printf("<form action=\"chngedit\" method=\"POST\">\n");
  // Puts the token into the form that csrf_check in page_chngedit looks for when the form comes
  // back.
  csrf_field("chngedit");
  // HTML drops a line break directly after the opening textarea tag, so the one before the message
  // does not become part of it. %h escapes the message, so that markup in it cannot end the field
  // early.
  out_printf(_("<input type=\"hidden\" name=\"cn\" value=\"%d\">\n"
               "<label for=\"f-m\">Edit the change message and press \"OK\":</label><br>\n"
               "<textarea id=\"f-m\" name=\"m\" rows=\"8\" cols=\"80\" wrap=\"virtual\">\n"
               "%h\n"
               "</textarea>\n"
               "<blockquote>\n"
               "<input type=\"submit\" name=\"ok\" value=\"OK\">\n"
               "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n"
               "</blockquote>\n"
               "</form>\n"),
             cn, message);
  page_footer();
}

}  // namespace

void page_chngedit() {
  int cn = cn_param();
  if (cn <= 0) reply_redirect("index");
  // Cancel is looked at before the message is, because that button submits the whole form, typed
  // text included.
  if (form_param("can")) redirect_to_checkin(cn);
  const char* m = form_param("m");
  db_result row = db_query("SELECT milestone, message FROM chng WHERE cn=%d", cn);
  // Without m this is the first visit, not a submission. A milestone has more to edit than its
  // message and goes to its own editor; a check-in gets the form with its stored message.
  if (!m) {
    if (!row.empty() && browse_int(row.at(0, 0).c_str(), 0) != 0) {
      milestone_editor(cn);
      return;
    }
    page_standard_menu(nullptr, nullptr);
    chngedit_form(cn, row.empty() ? std::string() : row.at(0, 1));
    return;
  }
  // On a failed check nothing is written. The form comes back with the submitted text in it, so
  // the user can send it again without typing it anew.
  if (!csrf_check()) {
    page_standard_menu(nullptr, nullptr);
    chngedit_form(cn, m);
    return;
  }
  // The transaction is opened for writing before the old message is read, so no other edit can
  // come between reading it and replacing it. Otherwise the references removed below might not be
  // those of the message being overwritten.
  db_begin_immediate();
  std::string old;
  if (db_short_query(&old, "SELECT message FROM chng WHERE cn=%d", cn)) {
    db_execute("UPDATE chng SET message='%q' WHERE cn=%d", m, cn);
    // Removing has to come before adding. If the old and the new message both mention #5, the
    // other order would add the reference and then delete it. Both run in the transaction of the
    // UPDATE, so message and references change together.
    xref_remove_from_message(cn, old.c_str());
    xref_add_from_message(cn, m);
  }
  db_commit();
  redirect_to_checkin(cn);
}

// ---------------------------------------------------------------- inspect

void page_inspect() {
  int cn = cn_param();
  if (cn <= 0) reply_redirect("index");
  if (form_param("can")) redirect_to_checkin(cn);
  const char* r = form_param("r");
  // A report is stored only for a press of OK that carries a result and passes the form check.
  // Otherwise the form below is shown, with the typed result kept in its field.
  if (r && form_param("ok") && csrf_check()) {
    db_begin_immediate();
    // Tested inside the transaction, so the check-in cannot vanish or change before the INSERT.
    // For a milestone or an unknown number nothing is stored, and the visitor still ends up at
    // chngview.
    if (db_exists("SELECT 1 FROM chng WHERE cn=%d AND NOT milestone", cn)) {
      db_execute("INSERT INTO inspect(cn,inspecttime,inspector,result) VALUES(%d,%lld,'%q','%q')", cn,
                 static_cast<long long>(clock_now()), g_user.id, r);
    }
    db_commit();
    // Answering the POST with a redirect means that reloading the page shown next does not store
    // the report a second time.
    redirect_to_checkin(cn);
  }
  page_standard_menu(nullptr, nullptr);
  page_add_help("CvswickInspection");
  page_header(_("Inspection Report"));
  out_printf("<form action=\"inspect\" method=\"POST\">\n");
  csrf_field("inspect");
  out_printf(_("<input type=\"hidden\" name=\"cn\" value=\"%d\">\n"
               "<label for=\"f-r\">Inspection results:</label>\n"
               "<input type=\"text\" id=\"f-r\" name=\"r\" size=\"40\" value=\"%h\">\n"
               "<p><input type=\"submit\" name=\"ok\" value=\"OK\">\n"
               "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n"
               "</form>\n"),
             cn, r ? r : "");
  page_footer();
}

// ---------------------------------------------------------------- taghints

void page_taghints() {
  int cn = cn_param();
  db_result row = db_query("SELECT date, branch, milestone, user, message FROM chng WHERE cn=%d", cn);
  // An unusable cn has become 0 in cn_param and normally ends here too, for want of a row.
  if (row.empty()) reply_redirect("index");
  long long date = browse_int(row.at(0, 0).c_str(), 0);
  bool milestone = browse_int(row.at(0, 2).c_str(), 0) != 0;
  page_standard_menu(nullptr, nullptr);
  page_add_action(text_printf("chngview?cn=%d", cn).c_str(), _("Back"));
  chng_tool_links(nullptr, cn, milestone);
  page_header(_("Tagging And Branching Hints"));
  // cvs -D picks the newest revisions up to the given moment, so the check-in's own second would
  // include it. One second less leaves it out: a check-in at 12:00:00 gives 11:59:59. The time is
  // written in UTC and says so, which makes the command independent of the time zone where it is
  // run.
  std::string moment = time_text_c("%Y-%m-%d %H:%M:%S UTC", date - 1, true);
  out_printf(_("<p>To put a tag on the repository as it stood just before check-in [%d],\n"
               "use this command:</p>\n"
               "<blockquote><pre>\ncvs rtag -D '%s' <i>TAG-NAME</i> .\n</pre></blockquote>\n"
               "<p>To start a branch from the repository as it stood just before\n"
               "check-in [%d], use this command:</p>\n"
               "<blockquote><pre>\ncvs rtag -b -D '%s' <i>BRANCH-NAME</i> .\n</pre></blockquote>\n"
               "<p><b>Warning:</b> do not leave out the final \".\" of these commands.</p>\n"),
             cn, moment, cn, moment);
  page_footer();
}
