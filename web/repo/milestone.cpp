// Milestones: creating (msnew), editing and deleting (msedit) the chng
// rows of type Release (1) or Event (2).
#include "repo/milestone.h"

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"
#include "repo/browse.h"
#include "frame/date_text.h"
#include "repo/scm.h"

// Works line by line: trailing blanks go first, so a line of spaces counts as empty, and empty
// lines are skipped until the first one with text. Indentation and inner blank lines stay: "\n  a
// \n\nb \n" becomes "  a\n\nb". A null text gives "".
std::string milestone_clean_message(const char* text) {
  std::string in = text ? text : "";
  std::string out;
  bool started = false;
  std::size_t pos = 0;
  while (pos <= in.size()) {
    std::size_t nl = in.find('\n', pos);
    std::size_t end = nl == std::string::npos ? in.size() : nl;
    std::string line = in.substr(pos, end - pos);
    std::size_t keep = line.find_last_not_of(" \t\r\f\v");
    line.erase(keep == std::string::npos ? 0 : keep + 1);
    if (started || !line.empty()) {
      if (started) out += '\n';
      out += line;
      started = true;
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  // A final newline or closing blank lines have put '\n' at the end of out by now; this removes
  // them. When nothing is left the result is empty, which milestone_editor refuses to save.
  std::size_t keep = out.find_last_not_of(" \t\r\n\f\v");
  out.erase(keep == std::string::npos ? 0 : keep + 1);
  return out;
}

namespace {

// What show_form fills its fields with. The date stays text, so that input which could not be
// parsed can be shown again as typed.
struct milestone_values {
  std::string date_text;  // as shown in the form
  int type = 1;
  std::string message;
  std::string branch;
};

// The branch names known to chng, the trunk ("") first.  Each name is one
// index seek past the previous one, so the cost follows the branches shown.
std::vector<std::string> branch_choices() {
  std::vector<std::string> out{""};
  std::string last;
  std::string next;
  // The strict comparison moves past each name found, so duplicates appear once and the loop ends
  // after the last name. Starting from "" also keeps the trunk from being listed twice.
  while (db_short_query(&next, "SELECT branch FROM chng WHERE branch>'%q' ORDER BY branch LIMIT 1", last)) {
    out.push_back(next);
    last = next;
  }
  return out;
}

// Changes nothing itself: the form posts del2 back to milestone_editor, which deletes. The "can"
// button is not read there, so it leads to the edit form again.
void confirm_delete(int cn) {
  page_standard_menu("msedit", nullptr);
  page_add_action(text_printf("msedit?cn=%d", cn).c_str(), _("Cancel"));
  page_header(_("Are You Sure?"));
  out_printf("<form action=\"msedit\" method=\"POST\">\n");
  csrf_field("msedit");
  out_printf(_("<p>You are about to delete all traces of milestone [%d] from\n"
               "the database.  This is an irreversible operation.</p>\n\n"
               "<input type=\"hidden\" name=\"cn\" value=\"%d\">\n"
               "<input type=\"submit\" name=\"del2\" value=\"Delete The Milestone\">\n"
               "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n</form>\n"),
             cn, cn);
  page_footer();
}

void show_form(int cn, const milestone_values& v, const char* problem) {
  if (cn == 0) {
    page_standard_menu("msnew", nullptr);
    page_add_help("CvswickMilestone");
    page_add_action("index", _("Cancel"));
    page_header(_("Create New Milestone"));
  } else {
    page_standard_menu("msedit", nullptr);
    page_add_help("CvswickMilestone");
    page_add_action(text_printf("chngview?cn=%d", cn).c_str(), _("Cancel"));
    page_add_action(text_printf("msedit?cn=%d&del1=1", cn).c_str(), _("Delete"));
    page_header(_("Edit Milestone"));
  }
  if (problem) out_printf("<p><b>%h</b></p>\n", problem);
  out_printf("<form action=\"msedit\" method=\"POST\">\n");
  csrf_field("msedit");
  // Left out for a new milestone, so that the submitted form arrives with cn 0 and is inserted
  // instead of updated.
  if (cn > 0) out_printf("<input type=\"hidden\" name=\"cn\" value=\"%d\">\n", cn);
  out_printf(_("<table>\n"
               "<tr><td align=\"right\"><label for=\"f-t\">Date &amp; Time:</label></td>\n"
               "   <td><input type=\"text\" id=\"f-t\" name=\"t\" value=\"%h\" size=26></td>\n"
               "<td width=20>&nbsp;</td>\n"
               "<td><label for=\"f-y\">Type:</label> \n"),
             v.date_text);
  std::string type = text_printf("%d", v.type);
  html_select_table(0, "y", type.c_str(), {{"1", _("Release")}, {"2", _("Event")}});
  out_printf(_("</td></tr>\n"
               "</td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-br\">Branch:</label></td><td>\n"));
  std::vector<std::string> branches = branch_choices();
  std::vector<std::pair<const char*, const char*>> choices;
  // The pairs hold pointers into the strings of branches, which must stay alive and unchanged
  // until the select is written.
  for (const auto& b : branches) choices.push_back({b.c_str(), b.c_str()});
  html_select_table(0, "br", v.branch.c_str(), choices);
  out_printf(_("</td></tr>\n"
               "<tr><td align=\"right\" valign=\"top\"><label for=\"f-m\">Comment:</label></td>\n"
               "  <td colspan=3>\n"
               "    <textarea id=\"f-m\" name=\"m\" cols=\"50\" rows=\"10\">%h</textarea></td></tr>\n"
               "<tr><td colspan=4 align=\"center\">\n"
               "  <input type=\"submit\" value=\"Submit\">\n"),
             v.message);
  if (cn > 0) {
    // Sends del1, which leads to the confirmation page and not straight to the deletion.
    out_printf(_("  &nbsp;&nbsp;&nbsp;\n  <input type=\"submit\" value=\"Delete\" name=\"del1\">\n"));
  }
  out_printf("</td></tr></table>\n</form>\n");
  page_footer();
}

}  // namespace

// The request is tried in a fixed order: del1 asks, del2 deletes, complete input is saved, and
// anything else falls through to the form. Deletion and saving both need a passing csrf_check and
// end in a redirect.
void milestone_editor(int cn) {
  const char* t = form_param("t");
  // A missing or empty date becomes 0, which the date > 0 test below rejects.
  long long date = t && *t ? static_cast<long long>(date_text_parse(t)) : 0;
  const char* raw_message = form_param("m");
  std::string message = milestone_clean_message(raw_message);
  long long y = browse_int(form_param("y"), 0);
  const char* br = form_param("br");
  std::string branch = br ? br : "";

  if (cn > 0 && form_param("del1")) {
    confirm_delete(cn);
    return;
  }
  if (cn > 0 && form_param("del2")) {
    // When the token fails, the question is asked again and nothing is deleted.
    if (!csrf_check()) {
      confirm_delete(cn);
      return;
    }
    db_begin_immediate();
    // Only a milestone goes, and its ticket references with it; a check-in
    // number deletes nothing.
    if (db_exists("SELECT 1 FROM chng WHERE cn=%d AND milestone", cn)) {
      db_execute("DELETE FROM chng WHERE cn=%d AND milestone", cn);
      // This statement has no milestone condition of its own; the enclosing test is what keeps the
      // ticket references of a check-in.
      db_execute("DELETE FROM xref WHERE cn=%d", cn);
    }
    db_commit();
    reply_redirect("index");
  }

  const char* problem = nullptr;
  // The upper bound is the largest int, so the casts of y below cannot change its value.
  if (date > 0 && !message.empty() && y > 0 && y <= 2147483647LL) {
    if (csrf_check()) {
      db_begin_immediate();
      int target = cn;
      if (cn < 1) {
        db_execute("INSERT INTO chng(date,milestone,user,message,branch) VALUES(%lld,%d,'%q','%q','%q')", date,
                   static_cast<int>(y), g_user.id, message, branch);
        // The insert names no cn, so the new number is read back as the largest one. This must
        // stay inside the transaction, where no other connection can insert a row in between.
        target = static_cast<int>(browse_int(db_short_value("0", "SELECT max(cn) FROM chng").c_str(), 0));
        xref_add_from_message(target, message.c_str());
      } else {
        std::string old;
        // Saving never turns a check-in into a milestone.
        if (db_short_query(&old, "SELECT message FROM chng WHERE cn=%d AND milestone", cn)) {
          db_execute(
              "UPDATE chng SET date=%lld, user='%q', message='%q',milestone=%d, branch='%q' "
              "WHERE cn=%d AND milestone",
              date, g_user.id, message, static_cast<int>(y), branch, cn);
          // The old references go before the new ones are added. If both messages name #12, the
          // reverse order would drop the row that is still needed.
          xref_remove_from_message(cn, old.c_str());
          xref_add_from_message(cn, message.c_str());
        }
      }
      db_commit();
      reply_redirect(text_printf("chngview?cn=%d", target).c_str());
    }
    problem = _("The form has expired; please submit it again.");
  } else if (raw_message) {
    problem = _("The milestone was not saved: it needs a valid date and time, a comment and a type.");
  }

  milestone_values v;
  bool editing = false;
  if (cn >= 1) {
    // A cn that is unknown or belongs to a check-in finds no row; editing stays false and the form
    // for a new milestone appears.
    db_result r = db_query("SELECT date, milestone, message, branch FROM chng WHERE cn=%d AND milestone", cn);
    if (!r.empty()) {
      editing = true;
      v.date_text = time_text("%Y-%b-%d %H:%M:%S", browse_int(r.at(0, 0).c_str(), 0), false);
      v.type = static_cast<int>(browse_int(r.at(0, 1).c_str(), 1));
      v.message = r.at(0, 2);
      v.branch = r.at(0, 3);
    }
  }
  if (!editing) {
    v.date_text = time_text("%Y-%b-%d %H:%M:%S", clock_now(), false);
  }
  if (problem) {
    // The visitor's input is shown again, not lost.
    v.date_text = t ? t : "";
    // A type out of range falls back to the stored one, or to 1 for a new milestone.
    v.type = y > 0 && y <= 2147483647LL ? static_cast<int>(y) : v.type;
    v.message = raw_message ? raw_message : "";
    v.branch = branch;
  }
  show_form(editing ? cn : 0, v, problem);
}

void page_msedit() {
  long long cn = browse_int(form_param("cn"), 0);
  // The range is tested before the cast: 4294967297 would otherwise typically wrap to 1 and open
  // another milestone. Values out of range count as 0, a new one.
  milestone_editor(cn > 0 && cn <= 2147483647LL ? static_cast<int>(cn) : 0);
}

// The cn parameter is still read here, so msnew with a cn edits that milestone.
void page_msnew() { page_msedit(); }
