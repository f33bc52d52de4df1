// The repository settings with the two rereads of the history
// (Reconstruct, Rescan), and the linkage of the users to the repository's
// password files.
#include <string>

#include "content/setup.h"
#include "content/setup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "repo/scm.h"

namespace {

// Before a reread: remembers which file versions made up each check-in,
// the check-in numbers and the references that exist now, so that those
// references (xref, inspect) can follow their check-ins to the new numbers
// afterwards.  References the import itself adds already carry the new
// numbers and are left as they are.
void remember_checkin_files() {
  // Must run before the deletes of the reread, which take away the very rows copied here.
  // Milestones are left out because neither kind of reread deletes or renumbers them, so
  // references to them must stay as they are. The drops let the creates succeed when the tables
  // are still there from before.
  db_execute(
      "DROP TABLE IF EXISTS temp.reread_files;"
      "DROP TABLE IF EXISTS temp.reread_checkins;"
      "DROP TABLE IF EXISTS temp.reread_xref;"
      "DROP TABLE IF EXISTS temp.reread_inspect;"
      "CREATE TEMP TABLE reread_files AS"
      "  SELECT filechng.cn AS cn, filename, vers FROM filechng, chng"
      "  WHERE chng.cn=filechng.cn AND chng.milestone=0;"
      "CREATE TEMP TABLE reread_checkins(cn INTEGER PRIMARY KEY);"
      "INSERT INTO reread_checkins SELECT cn FROM chng WHERE milestone=0;"
      "CREATE TEMP TABLE reread_xref(rid INTEGER PRIMARY KEY);"
      "INSERT INTO reread_xref SELECT rowid FROM xref;"
      "CREATE TEMP TABLE reread_inspect(rid INTEGER PRIMARY KEY);"
      "INSERT INTO reread_inspect SELECT rowid FROM inspect;");
}

// After a reread: every earlier reference to a check-in follows its file
// versions to the check-in that holds them now; one to a check-in that
// cannot be followed (it had no files), or that no longer exists, is
// removed, since its old number may now belong to another check-in.
void follow_renumbered_checkins() {
  // One transaction for both tables, so that no reader finds some references under old numbers and
  // others under new ones.
  db_begin_immediate();
  // One file version found again is enough to map a check-in, and the smallest number wins: if old
  // 12 held a.c 1.3 and b.c 1.1, now in 7 and 8, its references go to 7. The deletes must precede
  // the updates: with old 5 lost and 9 now 5, a later delete would take the references just moved
  // to 5. A single UPDATE per table moves each row once, so 9 to 5 and 5 to 3 do not chain. Two
  // old check-ins may end on one number, hence the last delete of doubled (tn, cn) pairs.
  db_execute(
      "DROP TABLE IF EXISTS temp.reread_map;"
      "CREATE TEMP TABLE reread_map(old INTEGER PRIMARY KEY, new INTEGER);"
      "INSERT INTO reread_map(old,new)"
      "  SELECT r.cn, MIN(f.cn) FROM reread_files r, filechng f"
      "  WHERE f.filename=r.filename AND f.vers=r.vers GROUP BY r.cn;"
      "DELETE FROM xref WHERE rowid IN (SELECT rid FROM reread_xref)"
      "  AND cn IN (SELECT cn FROM reread_checkins) AND cn NOT IN (SELECT old FROM reread_map);"
      "UPDATE xref SET cn=(SELECT new FROM reread_map WHERE old=xref.cn)"
      "  WHERE rowid IN (SELECT rid FROM reread_xref) AND cn IN (SELECT old FROM reread_map);"
      "DELETE FROM inspect WHERE rowid IN (SELECT rid FROM reread_inspect)"
      "  AND cn IN (SELECT cn FROM reread_checkins) AND cn NOT IN (SELECT old FROM reread_map);"
      "UPDATE inspect SET cn=(SELECT new FROM reread_map WHERE old=inspect.cn)"
      "  WHERE rowid IN (SELECT rid FROM reread_inspect) AND cn IN (SELECT old FROM reread_map);"
      "DELETE FROM xref WHERE cn NOT IN (SELECT cn FROM chng);"
      "DELETE FROM inspect WHERE cn NOT IN (SELECT cn FROM chng);"
      "DELETE FROM xref WHERE rowid NOT IN (SELECT min(rowid) FROM xref GROUP BY tn, cn);"
      "DROP TABLE temp.reread_map;"
      "DROP TABLE temp.reread_files;"
      "DROP TABLE temp.reread_checkins;"
      "DROP TABLE temp.reread_xref;"
      "DROP TABLE temp.reread_inspect;");
  // Must be closed before the caller's VACUUM, which SQLite refuses inside a transaction.
  db_commit();
}

}  // namespace

// The steps depend on their order: remember the old state, delete, import, move the references,
// compact. With preserve_numbers it is the Rescan of the setup page, without it the Reconstruct.
void setup_reread_repository(bool preserve_numbers) {
  db_begin_immediate();
  remember_checkin_files();
  if (preserve_numbers) {
    // Of equal file versions the row with the lowest rowid stays. The appended 'x' makes the
    // versions compare as text, so that 1.1 and 1.10 do not count as the same number. Check-ins
    // are deleted second, because removing duplicates can leave some without files; milestones are
    // spared, having no need of any.
    db_execute(
        "DELETE FROM filechng WHERE rowid NOT IN"
        "  (SELECT min(rowid) FROM filechng GROUP BY filename, vers||'x');"
        "DELETE FROM chng WHERE milestone=0 AND cn NOT IN (SELECT cn FROM filechng);"
        "UPDATE config SET value=0 WHERE name='historysize';");
  } else {
    // Only milestones survive. With historysize 0, svn_scan_history makes a full read: it skips
    // its test for changes, starts at revision 1 and rebuilds table file, emptied here, at the
    // end.
    db_execute(
        "DELETE FROM chng WHERE not milestone;"
        "DELETE FROM filechng;"
        "DELETE FROM file;"
        "UPDATE config SET value=0 WHERE name='historysize';");
  }
  // Committed before the import because svn_scan_history opens a transaction of its own, and
  // SQLite does not nest them. If that import fails, the deletes stay in force and historysize is
  // still 0, so the next scan is again a full read.
  db_commit();
  // The import must see historysize 0, not the value cached before.
  config_drop_cache();
  // For Subversion the flag lets a revision keep the check-in its rows already name; others are
  // numbered from the highest cn plus one. After a Reconstruct that leaves milestones up to 40,
  // the first revision becomes 41.
  repo_scan_history(preserve_numbers);
  // Needed after a Rescan too: a check-in removed because its file versions were duplicates hands
  // its references to the one that kept them.
  follow_renumbered_checkins();
  // Only now: a VACUUM may renumber the rows of xref and inspect, by which
  // the earlier references are told from those the import added.
  db_execute("VACUUM");
}

void page_setup_repository() {
  bool may_change = setup_may_change();
  if (may_change && (form_param("rrh2") || form_param("rrh3"))) {
    // The name of the pressed button makes the choice: rrh3 keeps the numbers, rrh2 alone does
    // not. If a request carries both, rrh3 wins.
    setup_reread_repository(form_param("rrh3") != nullptr);
    reply_redirect("setup");
  }
  // Only asks and changes nothing, so it does not depend on may_change; the buttons below come
  // back to this page, where the right is tested. It stands before the writes, so changes typed
  // into the fields are not saved when Reread Repository is pressed.
  if (form_param("rrh")) {
    setup_menu("setup_repository", "CvswickAdminRepository");
    page_add_action("setup_repository", _("Cancel"));
    page_header(_("Confirm Reread Of Repository"));
    out_printf(_("<p>The check-ins of this project are copied from the repository into the "
                 "database. Rereading them can take a long time for a large repository.</p>\n"
                 "<p><b>Reconstruct</b> deletes every check-in (milestones stay) and reads the whole "
                 "history again: check-ins are numbered afresh, and messages edited here are "
                 "replaced by those of the repository. References from tickets and inspections "
                 "follow their check-ins to the new numbers.</p>\n"
                 "<p><b>Rescan</b> keeps the check-ins that are known, with their numbers and "
                 "messages, removes duplicate file versions and check-ins left without files, and "
                 "reads the rest of the history again.</p>\n"));
    setup_form_begin("setup_repository");
    out_printf("<input type=\"submit\" name=\"rrh2\" value=\"%h\">\n", _("Reconstruct"));
    out_printf("<input type=\"submit\" name=\"rrh3\" value=\"%h\">\n", _("Rescan"));
    // No code here looks for "can": without rrh, r or m the request falls through to the settings
    // form and writes nothing.
    out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n</form>\n", _("Cancel"));
    page_footer();
    reply_send_and_exit();
  }
  if (may_change) {
    // Null means that the field was not sent, and the setting stays. A field sent empty is not
    // null and is written, which is how a module prefix is cleared.
    if (const char* r = form_param("r")) setup_write("cvsroot", setup_trim(r));
    // The back end is asked again here, since leaving the field out of the form does not keep a
    // request from sending m.
    if (const char* m = form_param("m"); m && scm_backend.module_prefix_ok) setup_write("module", setup_trim(m));
  }
  setup_menu("setup_repository", "CvswickAdminRepository");
  page_header(_("Configure Repository"));
  out_printf(_("<p>Enter the root directory of the %h repository on this server. "), scm_backend.title);
  if (scm_backend.module_prefix_ok)
    out_printf(_("A module prefix restricts the files shown to those below that path of the "
                 "repository; leave it empty to show everything. "));
  out_printf(_("After a change of repository, reread it so that the check-ins match.</p>\n"));
  setup_form_begin("setup_repository");
  out_printf("<table>\n<tr><td align=\"right\"><label for=\"f-r\">");
  out_printf(_("%h repository:"), scm_backend.title);
  out_printf("</label></td><td><input type=\"text\" id=\"f-r\" name=\"r\" value=\"%h\" size=\"40\"></td></tr>\n",
             setup_shown("r", config_get("cvsroot", "")));
  if (scm_backend.module_prefix_ok)
    out_printf("<tr><td align=\"right\"><label for=\"f-m\">%h</label></td><td><input type=\"text\" id=\"f-m\" name=\"m\" "
               "value=\"%h\" size=\"40\"></td></tr>\n",
               _("Module prefix:"), setup_shown("m", config_get("module", "")));
  out_printf("</table>\n<input type=\"submit\" value=\"%h\">\n", _("Submit"));
  out_printf("<input type=\"submit\" name=\"rrh\" value=\"%h\">\n</form>\n", _("Reread Repository"));
  page_footer();
  reply_send_and_exit();
}

void page_setup_user() {
  std::string message;
  if (setup_may_change()) {
    if (const char* w = form_param("wpw"); w && scm_backend.export_users) {
      // Only the first letter counts: "no" or "n" turns it off, while other values, even an empty
      // one, turn it on. The form below reads the setting by the same rule.
      setup_write("write_cvs_passwd", w[0] == 'n' ? "no" : "yes");
    }
    // The hook answers 0 for success; either way the message is kept and shown in this same reply,
    // below the page header.
    if (form_param("import_users") && scm_backend.import_users) {
      if (scm_backend.import_users() == 0) message = _("The users of the repository were imported.");
      else message = _("The users of the repository could not be imported.");
    }
  }
  setup_menu("setup_user", "CvswickAdminUserDatabase");
  page_header(_("Configure User Database Linkage"));
  if (!message.empty()) out_printf("<p><b>%h</b></p>\n", message);
  // Shown only when both hooks are absent. With one of them, just its own form appears: Subversion
  // sets import_users and not export_users, so it offers the import alone.
  if (!scm_backend.export_users && !scm_backend.import_users) {
    out_printf(_("<p>The %h back end keeps no user database that this server can read or write.</p>\n"),
               scm_backend.title);
  }
  if (scm_backend.export_users) {
    out_printf(_("<p>When this is on, every change of a user here (a new user, a new password, "
                 "changed capabilities, a deleted user) is written to the repository's password "
                 "files, so that the same users and passwords work for the repository.</p>\n"));
    setup_form_begin("setup_user");
    // An unset value is taken as "yes", so writing is on until someone turns it off.
    std::string wpw = setup_shown("wpw", config_get("write_cvs_passwd", "yes"));
    bool on = wpw.empty() || wpw[0] != 'n';
    out_printf("<label for=\"f-wpw\">%h</label> <select id=\"f-wpw\" name=\"wpw\" size=\"1\">\n",
               _("Write User Changes to CVSROOT/passwd?"));
    out_printf("<option value=\"yes\"%s>%h</option>\n", on ? " selected" : "", _("Yes"));
    out_printf("<option value=\"no\"%s>%h</option>\n</select>\n", on ? "" : " selected", _("No"));
    out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  }
  if (scm_backend.import_users) {
    out_printf(_("<p>Importing creates a user here for every user of the repository and updates "
                 "the passwords of the others; users with Admin or Setup capability are never "
                 "changed by an import.</p>\n"));
    // A form of its own, so that pressing the import button does not also send wpw and store the
    // selection above.
    setup_form_begin("setup_user");
    out_printf("<input type=\"submit\" name=\"import_users\" value=\"%h\">\n</form>\n", _("Import CVS Users"));
  }
  page_footer();
  reply_send_and_exit();
}
