// The user list (`userlist`) and the user editor (`useredit`).
#include <cstring>
#include <string>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

// Shows the list of users and lets an editor add, change or delete one. page_useredit serves both
// the form and its submission: it checks the form token, hands the work to save_user or
// delete_user, and shows the form again with their message when they refuse. When they succeed
// they do not return, since finish_after_export exports the users where the backend supports it
// and then redirects or shows an error page. Both do their checks and writes in one immediate
// transaction, so a decision rests on the row as it is at that moment. Rights follow one rule
// throughout: a user holding 's' can be changed only by an editor who holds 's'.
struct cap_row {
  char letter;
  const char* label;  // a format: %h is the repository kind
};

// The capability letters with the labels of the user list.
const cap_row kCapabilities[] = {
    {'a', N_("Admin: Create or delete users and ticket report formats")},
    {'d', N_("Delete: Erase anonymous wiki, tickets, and attachments")},
    {'i', N_("Check-in: Add new code to the %h repository")},
    {'j', N_("Read-Wiki: View wiki pages")},
    {'k', N_("Wiki: Create or modify wiki pages")},
    {'n', N_("New: Create new tickets")},
    {'o', N_("Check-out: Read code out of the %h repository")},
    {'p', N_("Password: Change password")},
    {'q', N_("Query: Create or edit report formats")},
    {'r', N_("Read: View tickets and change histories")},
    {'s', N_("Setup: Change CVSWick options")},
    {'w', N_("Write: Edit tickets")},
};

// Check boxes of the editor, in the order shown.
struct cap_box {
  // The form field name of the box; checked_letters looks it up in the request, so the form and
  // the save must share this table.
  const char* name;
  char letter;
  const char* label;
};
// Each letter must be a lower-case 'a' to 'z', because checked_letters uses its distance from 'a'
// as an array index. A capability missing here would not just lack a box: saving a user builds the
// capabilities from these boxes, so the letter would not be passed on from the stored row.
const cap_box kBoxes[] = {
    {"aa", 'a', N_("Admin")},      {"ad", 'd', N_("Delete")},    {"ai", 'i', N_("Check-In")},
    {"aj", 'j', N_("Read Wiki")},  {"ak", 'k', N_("Write Wiki")}, {"an", 'n', N_("New Tkt")},
    {"ao", 'o', N_("Check-Out")},  {"ap", 'p', N_("Password")},  {"aq", 'q', N_("Query")},
    {"ar", 'r', N_("Read")},       {"as", 's', N_("Setup")},     {"aw", 'w', N_("Write")},
};

// The editor reads its fields with form_param: every program on the host
// can set cookies for it, and a cookie named like a field ("pw", "aa")
// must never fill in the administrator's form.

bool exports_passwords() {
  // A backend that cannot export users leaves this callback empty, and then the setting does not
  // matter.
  if (!scm_backend.export_users) return false;
  // As the export itself reads it: only a value starting with 'n' turns it off.
  std::string v = config_get("write_cvs_passwd", "yes");
  return v.empty() || v[0] != 'n';
}

// A user as stored. With exists false the texts are either empty or, after a refused "Add New
// User", what the editor typed.
struct user_row {
  bool exists = false;
  std::string name, email, passwd, caps;
};

// An empty or unknown id gives a row with exists false and empty texts, so callers test exists and
// need no separate error path.
user_row load_user(const std::string& id) {
  user_row u;
  if (id.empty()) return u;
  db_result r = db_query("SELECT name, email, passwd, capabilities FROM user WHERE id='%q'", id);
  if (r.rows() == 0) return u;
  u.exists = true;
  u.name = r.at(0, 0);
  u.email = r.at(0, 1);
  u.passwd = r.at(0, 2);
  u.caps = r.at(0, 3);
  return u;
}

// A user with Setup rights may be changed only by an editor with Setup rights.
bool is_protected(const user_row& u) {
  // Looks at the capabilities stored in the database, not those being submitted, so unticking
  // Setup in the form does not lift the protection. A user who does not exist is not protected.
  return u.exists && u.caps.find('s') != std::string::npos && !g_user.has('s');
}

// Wraps a message as an error paragraph. The text is escaped here by %h, so callers pass plain
// text and print the result with %s; escaping it earlier would show the entities to the reader.
std::string red(const char* text) {
  return text_printf("<p><span class=\"error\">\n%h\n</span></p>\n", text);
}

// Ends a successful save or delete, and must run after the commit: the failure page tells the
// editor that the database was changed. excluded is the id just deleted, or null after a save.
// Since this does not return, a message returned by save_user or delete_user means that nothing
// was changed.
[[noreturn]] void finish_after_export(const char* excluded) {
  // A backend without the callback skips the export and goes straight to the redirect.
  if (scm_backend.export_users && !scm_backend.export_users(excluded)) {
    // An editor has Admin, hence Write: the standard menu lists the users.
    page_standard_menu("useredit", nullptr);
    page_header(_("Repository Not Updated"));
    out_printf(_("<p><span class=\"error\">The user database was changed, but the repository's password files could not be written.</span></p>\n"
                 "<p>Ask the administrator of this server to check the repository's files, then save the user again.</p>\n"));
    out_printf(_("<p><a href=\"userlist\">Back to the user list</a></p>\n"));
    page_footer();
    reply_send_and_exit();
  }
  // Redirecting after the POST means that reloading the resulting page does not submit the form
  // again.
  reply_redirect("userlist");
}

// Deletes the user; returns a message when nothing was done.
std::string delete_user(const std::string& id) {
  // Taken before the user is read, so that nobody can give the user Setup rights between the check
  // and the deletion.
  db_begin_immediate();
  user_row u = load_user(id);
  if (is_protected(u)) {
    // The refusal must close the transaction, because the caller goes on to read the user again
    // and build a page.
    db_rollback();
    return red(_("You are not permitted to delete this user."));
  }
  db_execute("DELETE FROM user WHERE id='%q'", id);
  // Drops the assignto setting if it names this user, so the configuration does not keep pointing
  // at a deleted id.
  db_execute("DELETE FROM config WHERE   name='assignto' AND value='%q'", id);
  // Its logins go with it: they would open a later account of that id.
  db_execute("DELETE FROM cookie WHERE user='%q'", id);
  db_commit();
  finish_after_export(id.c_str());
}

// The message for "Add New User" with an ID that is taken.
std::string taken_message(const std::string& id) {
  // The id goes in with %s and not %h, because red() escapes the finished sentence; escaping twice
  // would garble an id typed with special characters.
  return red(text_printf(_("A user with the ID \"%s\" already exists. The new user was not saved; "
                           "choose another ID, or edit the existing user from the user list."),
                         id)
                 .c_str());
}

// The letters of the checked boxes, as they would be stored.
std::string checked_letters() {
  // One flag per letter, 'a' at index 0 and 'z' at 25, so 's' is index 18.
  bool checked[26] = {};
  for (const cap_box& b : kBoxes) {
    // The form leaves the Setup box out for an editor without Setup rights; a submitted one is
    // ignored here, so the rule does not depend on what the form showed.
    if (b.letter == 's' && !g_user.has('s')) continue;
    // Browsers send a ticked box and omit an unticked one, so the presence of the field is the
    // answer and its value is not read.
    if (form_param(b.name)) checked[b.letter - 'a'] = true;
  }
  return caps_for_storage(checked);
}

// Saves the user; returns a message when nothing was done.  With adding
// (the "Add New User" form) an existing user is never replaced.
std::string save_user(const std::string& id, bool adding) {
  if (!user_id_valid(id)) {
    return red(_("A user ID must be 1 to 32 characters long and may contain only letters, "
                 "digits and the characters . _ @ -. The user was not saved."));
  }
  std::string letters = checked_letters();
  std::string pw = form_param("pw", "");
  std::string hash;
  // Hashing runs before the write lock is taken, so other requests do not wait for it, and a
  // failure here needs no rollback. An empty password is not hashed; its meaning depends on
  // whether the user exists, which is known only after the read below.
  if (!pw.empty() && !password_hash(pw, &hash)) {
    return red(_("The password could not be encrypted. The user was not saved."));
  }

  // The read has to happen under the write lock: two editors adding the same id at once are put in
  // order, and the second sees the first one's user and gets the "taken" message.
  db_begin_immediate();
  user_row u = load_user(id);
  // Tested before the protection, so adding an id that belongs to a Setup user reports the id as
  // taken.
  if (adding && u.exists) {
    db_rollback();
    return taken_message(id);
  }
  if (is_protected(u)) {
    db_rollback();
    return red(_("You are not permitted to change this user."));
  }
  // A blank password field means "keep it" for an existing user. A new user has no stored value to
  // keep and gets the result of password_random_salt() instead.
  if (pw.empty()) hash = u.exists ? u.passwd : password_random_salt();
  // An UPDATE names just the edited columns and leaves the rest of the row as it is; replacing the
  // whole row would reset the others to their defaults.
  if (u.exists) {
    db_execute("UPDATE user SET name='%q', email='%q', passwd='%q', capabilities='%q' WHERE id='%q'",
               form_param("nm", ""), form_param("em", ""), hash, letters, id);
  } else {
    db_execute("INSERT INTO user(id,name,email,passwd,capabilities) VALUES('%q','%q','%q','%q','%q')",
               id, form_param("nm", ""), form_param("em", ""), hash, letters);
  }
  // A new password (or a new account) ends every other login of that id:
  // a password is reset to lock out whoever else knows the old one.
  if (!pw.empty() || !u.exists) {
    // The login whose key belongs to the editor's own token is spared, so changing one's own
    // password here does not end the session in use.
    db_execute("DELETE FROM cookie WHERE user='%q' AND cookie<>'%q'", id, login_token_key(g_user.login_token));
  }
  db_commit();
  finish_after_export(nullptr);
}

// Asks before a deletion and changes nothing itself. The caller must have set up the standard menu
// first. message is finished HTML from red(), or empty when the question is asked for the first
// time.
void delete_confirmation(const std::string& id, const std::string& message) {
  page_add_action("userlist", _("Cancel"));
  page_header(_("Are You Sure?"));
  out_printf("%s", message);
  out_printf("<form action=\"useredit\" method=\"POST\">\n");
  // The token that csrf_check looks for when the answer arrives; without it page_useredit shows
  // this page again with an error.
  csrf_field("useredit");
  out_printf(_("<p>You are about to delete the user <strong>%h</strong> from\n"
               "the database.  This is an irreversible operation.</p>\n"),
             id);
  html_hidden("id", "", id.c_str());
  // page_useredit acts on a submission only if nm, em and pw are all present, so these empty
  // fields are what lets the deletion through. delete_user does not read them.
  out_printf("<input type=\"hidden\" name=\"nm\" value=\"\">\n"
             "<input type=\"hidden\" name=\"em\" value=\"\">\n"
             "<input type=\"hidden\" name=\"pw\" value=\"\">\n");
  // The names decide what happens next: "can" sends the editor back to the list before anything
  // else is looked at, and "delete2" is the confirmed deletion, as opposed to "delete", which
  // leads to this page.
  out_printf(_("<input type=\"submit\" name=\"delete2\" value=\"Delete The User\">\n"
               "<input type=\"submit\" name=\"can\" value=\"Cancel\">\n"));
  out_printf("</form>\n");
  page_footer();
}

void capability_notes_list() {
  for (const cap_row& c : kCapabilities) {
    out_printf("<li><b>%c</b> - ", c.letter);
    // The translated label is itself the format string. The labels of 'i' and 'o' contain %h and
    // show the repository kind; the others ignore the argument. A plain percent sign in a label
    // would have to be doubled.
    out_printf(_(c.label), scm_backend.title);
    out_printf("</li>\n");
  }
}

}  // namespace

// Builds one table row per user, ordered by id, followed by notes that depend on the repository
// kind and on the viewer's rights.
void page_userlist() {
  page_standard_menu("userlist", nullptr);
  page_add_help("CvswickAdminUsers");
  page_add_action("useredit", _("Add User"));
  page_header(_("User List"));
  out_printf(_("<table cellspacing=0 cellpadding=0 border=0>\n"
               "<tr>\n"
               "  <th align=\"right\" class=\"nowrap\">User ID</th>\n"
               "  <th>&nbsp;&nbsp;&nbsp;Permissions&nbsp;&nbsp;&nbsp;</th>\n"
               "  <th align=\"left\" class=\"nowrap\">In Real Life</th>\n"
               "</tr>\n"));
  db_result r = db_query("SELECT id, name, email, capabilities FROM user ORDER BY id");
  for (std::size_t i = 0; i < r.rows(); i++) {
    const std::string& id = r.at(i, 0);
    out_printf("<tr>\n<td align=\"right\">");
    // Only an Admin gets the link to the editor. The id is written with %t inside the address and
    // with %h as visible text, since the two places need different escaping.
    if (g_user.has('a')) out_printf("<a href=\"useredit?id=%t\">%h</a>", id, id);
    else out_printf("%h", id);
    out_printf("</td>\n<td align=\"center\">%h</td>\n<td align=\"left\">%h", r.at(i, 3), r.at(i, 1));
    // Without an address the brackets are left out too; the cell then holds just the name.
    if (!r.at(i, 2).empty()) out_printf(" (<a href=\"mailto:%h\">%h</a>)", r.at(i, 2), r.at(i, 2));
    out_printf("</td>\n</tr>\n");
  }
  out_printf("</table>\n");
  out_printf(_("<hr>\n<p><b>Notes:</b></p>\n<ol>\n"
               "<li><p>The permission flags are as follows:</p>\n<ul>\n"));
  capability_notes_list();
  out_printf("</ul></li>\n");
  out_printf(_("<li><p>If a user named \"<b>anonymous</b>\" exists, then anyone can access\n"
               "the server without logging in.  The permissions on the anonymous user\n"
               "determine the access rights for visitors who are not logged in; logged-in\n"
               "users have the anonymous permissions as well as their own.  The Admin and\n"
               "Setup permissions are never given to visitors who are not logged in.</p></li>\n"));
  // The files named in this note exist only in a CVS repository, so other backends skip the whole
  // list item.
  if (scm_backend.name == "cvs") {
    out_printf(_("<li><p>When user changes are written to the repository (configuration\n"
                 "\"write_cvs_passwd\"), users with Check-out permission are listed in the\n"
                 "repository's <b>CVSROOT/readers</b> and <b>CVSROOT/passwd</b> files and users\n"
                 "with Check-in permission in <b>CVSROOT/writers</b>, so they can use the\n"
                 "repository with the same user ID and password.</p>\n"));
    // The hint about the import appears only for viewers with Setup rights.
    if (g_user.has('s')) {
      out_printf(_("<p>Users already listed in the repository's password file can be copied\n"
                   "into this list with the \"Import CVS Users\" button of the\n"
                   "<a href=\"setup_user\">user setup page</a>.</p>\n"));
    }
    out_printf("</li>\n");
  }
  out_printf("</ol>\n");
  page_footer();
}

// Handles four kinds of request in order: cancel, a first click on delete, a submission, and plain
// display. Display also follows a refused submission, with the message above the form. The user is
// loaded before anything else because the protection decides which of these are open to the
// editor.
void page_useredit() {
  std::string id = form_param("id", "");
  user_row u = load_user(id);
  // The "Add New User" form says so: its ID must not be taken.
  bool adding = form_param("new") != nullptr;
  bool clash = false;
  bool prot = is_protected(u);
  std::string message;

  // Checked first, so that Cancel wins over any other field sent with the same form.
  if (form_param("can")) reply_redirect("userlist");
  // Covers both the Delete link and the button in the form. It needs no token because it only
  // shows the question; the deletion itself comes with delete2 and is checked below.
  if (!prot && form_param("delete") && !form_param("delete2")) {
    page_standard_menu("useredit", nullptr);
    delete_confirmation(id, "");
    return;
  }
  // All three text fields must be present, though they may be empty, so a plain link such as
  // useredit?id=x just shows the form. A protected user stops the submission here, except when
  // adding: that one goes on so that save_user can answer that the id is taken.
  if (!id.empty() && form_param("nm") && form_param("em") && form_param("pw") && (!prot || adding)) {
    // The token is checked before either change is attempted; a failed check leaves the database
    // untouched and falls through to showing the form.
    if (!csrf_check()) {
      message = red(_("This request did not come from this site's own form, so nothing was "
                      "changed. Please try again."));
      // A deletion without the token asks for confirmation again.
      if (form_param("delete2")) {
        page_standard_menu("useredit", nullptr);
        delete_confirmation(id, message);
        return;
      }
    } else if (form_param("delete2") && !adding) {
      // Returns only when the deletion was refused; otherwise the request has ended in
      // finish_after_export.
      message = delete_user(id);
    } else {
      message = save_user(id, adding);
    }
    // Reached only when nothing was saved or deleted. The row is read again because it may have
    // changed since the first read, for example when another editor has just added the same id.
    u = load_user(id);
    prot = is_protected(u);
    // True when an add was refused and the id belongs to someone. Without this case the page would
    // turn into the edit form of that existing user.
    clash = adding && u.exists && !message.empty();
  }
  if (clash) {
    // The protection belongs to the existing user, not to the one being typed in; left set, it
    // would hide the submit buttons.
    prot = false;
    // The add form again, with what was typed (never the existing user's data).
    u = user_row();
    // Name, e-mail and boxes come back as typed. The password is not carried over and has to be
    // entered again.
    u.name = form_param("nm", "");
    u.email = form_param("em", "");
    u.caps = checked_letters();
  }

  page_standard_menu("useredit", nullptr);
  page_add_help("CvswickAdminUsers");
  page_add_action("userlist", _("Cancel"));
  // The link carries delete=1 and so leads to the question, not to an immediate deletion.
  if (u.exists && !prot) page_add_action(text_printf("useredit?delete=1&id=%t", id).c_str(), _("Delete"));
  if (u.exists) page_header(_("Edit User %s"), id);
  else page_header(_("Add New User"));

  out_printf("%s", message);
  out_printf("<form action=\"useredit\" method=\"POST\">\n");
  csrf_field("useredit");
  out_printf("<table align=\"left\" hspace=\"20\" vspace=\"10\">\n");
  out_printf(_("<tr>\n"
               "  <td align=\"right\"><label for=\"f-id\">User ID:</label></td>\n"));
  // From here on exists selects between two forms. For an existing user the id is fixed text plus
  // a hidden field, so it cannot be edited in the form; for a new one it is an input, filled with
  // what was typed before.
  if (u.exists) {
    out_printf("  <td>%h ", id);
    html_hidden("id", "", id.c_str());
    out_printf("</td>\n</tr>\n");
  } else {
    out_printf("  <td><input type=\"text\" id=\"f-id\" name=\"id\" size=10 maxlength=32 value=\"%h\">", id);
    // Marks the submission as an addition; page_useredit reads it into adding.
    html_hidden("new", "", "1");
    out_printf("</td>\n</tr>\n");
  }
  out_printf(_("<tr>\n"
               "  <td align=\"right\"><label for=\"f-nm\">Full Name:</label></td>\n"
               "  <td><input type=\"text\" id=\"f-nm\" name=\"nm\" size=30 value=\"%h\"></td>\n"
               "</tr>\n"),
             u.name);
  out_printf(_("<tr>\n"
               "  <td align=\"right\"><label for=\"f-em\">E-Mail:</label></td>\n"
               "  <td><input type=\"text\" id=\"f-em\" name=\"em\" size=30 value=\"%h\"></td>\n"
               "</tr>\n"),
             u.email);
  out_printf(_("<tr>\n  <td align=\"right\" valign=\"top\">Capabilities:</td>\n  <td>\n"));
  for (const cap_box& b : kBoxes) {
    // Must match the same test in checked_letters: a box offered here but ignored there would seem
    // to work and have no effect.
    if (b.letter == 's' && !g_user.has('s')) continue;
    // Reads the letters of the stored user, or after a clash those of the boxes just submitted.
    bool on = u.caps.find(b.letter) != std::string::npos;
    out_printf("  <label><input type=\"checkbox\" name=\"%s\"%s> %h</label><br>\n", b.name,
               on ? " checked" : "", _(b.label));
  }
  out_printf("  </td>\n</tr>\n");
  // The field is sent out empty even for a user who has a password, and save_user takes an empty
  // value as "no change".
  out_printf(_("<tr>\n"
               "  <td align=\"right\"><label for=\"f-pw\">Password:</label></td>\n"
               "  <td><input type=\"password\" id=\"f-pw\" name=\"pw\" size=30 value=\"\"></td>\n"
               "</tr>\n"));
  // A protected user can be looked at but not submitted. This only spares the editor a useless
  // button; the refusal itself is made when the request is handled.
  if (!prot) {
    out_printf(_("<tr>\n  <td>&nbsp;</td>\n"
                 "  <td><input type=\"submit\" name=\"submit\" value=\"Apply Changes\">\n"
                 "  &nbsp;&nbsp;&nbsp;\n"
                 "  <input type=\"submit\" name=\"delete\" value=\"Delete User\"></td>\n</tr>\n"));
  }
  out_printf("</table>\n</form>\n");

  out_printf(_("<p><b>Notes:</b></p>\n<ol>\n"));
  if (prot) {
    out_printf(_("<li><p>\nUser %h has Setup privileges and you only have Admin privileges\n"
                 "so you are not permitted to make changes to %h.\n</p></li>\n\n"),
               id, id);
  }
  out_printf(_("<li><p>The <b>Delete</b> privilege lets the user erase wiki pages, tickets and\n"
               "attachments that were added by visitors who were not logged in.</p></li>\n\n"
               "<li><p>The <b>Setup</b> privilege implies <b>Admin</b>, and <b>Admin</b> implies\n"
               "<b>Check-In</b>, <b>Password</b> and <b>Write</b>.  <b>Write</b> implies\n"
               "<b>Read</b> and <b>New Tkt</b>, <b>Check-In</b> implies <b>Check-Out</b> and\n"
               "<b>Write Wiki</b> implies <b>Read Wiki</b>.  Implied privileges are stored as\n"
               "well.  When they log in, users with <b>Admin</b> also get <b>Query</b>, and users\n"
               "with <b>Setup</b> also get <b>Delete</b>.</p></li>\n\n"
               "<li><p>Leave the password empty to keep the current password.</p></li>\n\n"));
  // The meaning of Check-Out and Check-In depends on whether the passwords reach the repository,
  // so exactly one of the two notes is shown.
  if (exports_passwords()) {
    out_printf(_("<li><p>Users with <b>Check-Out</b> privilege are written to the repository's\n"
                 "password files and may read the %h repository with their user ID and\n"
                 "password; users with <b>Check-In</b> privilege may also commit to it.</p></li>\n\n"),
               scm_backend.title);
  } else {
    out_printf(_("<li><p>The <b>Check-Out</b> and <b>Check-In</b> privileges govern what the user\n"
                 "may see and edit of the %h repository on these pages; they do not give access\n"
                 "to the repository itself.</p></li>\n\n"),
               scm_backend.title);
  }
  // Shown where it matters: while adding a user, who might be "anonymous", and while editing that
  // user.
  if (!u.exists || id == "anonymous") {
    out_printf(_("<li><p>If a user named \"<b>anonymous</b>\" exists, visitors who are not logged\n"
                 "in get its privileges (except <b>Admin</b> and <b>Setup</b>), and logged-in\n"
                 "users get them in addition to their own.  To turn off access without a login,\n"
                 "delete the user \"anonymous\".</p></li>\n\n"));
  }
  out_printf("</ol>\n");
  page_footer();
}
