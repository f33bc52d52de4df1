// The setup menu and the setup pages that edit single configuration
// values: log file, user interface, notification, diff and filter
// programs, style, attachment size, abuse controls, timeline and RSS.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "content/attach.h"
#include "content/setup.h"
#include "content/setup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/dispatch.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/shell.h"

// ---------------------------------------------------------------- helpers

void setup_menu(const char* page, const char* help) {
  // Sets up the menu shared by the setup pages, with a link back to the main setup menu that
  // page_setup itself doesn't need. Call it before page_header, as the pages below do. A null help
  // skips the help link, which is how the timeline page calls it.
  page_standard_menu(page, nullptr);
  page_add_menu("setup", _("Main Setup Menu"));
  if (help) page_add_help(help);
}

namespace {
// A posted change was refused for its token: the form shows what was
// posted, under the message, so nothing typed is lost.
bool g_refused = false;
// Set once the refusal message has been written. A page may call setup_form_begin several times,
// as the diff page does for its three forms, and this flag keeps the message above the first form
// only.
bool g_refusal_shown = false;
}  // namespace

// Gate in front of the saving code: it returns true only when csrf_check accepts the request. Some
// pages call it on each request, even when nothing was posted, so a failed check counts as a
// refusal only for a POST. Simply opening a page with GET returns false and shows no error.
bool setup_may_change() {
  if (csrf_check()) return true;
  const char* method = std::getenv("REQUEST_METHOD");
  // From here on setup_shown and setup_shown_flag prefer the posted values, so this has to run
  // before the form is drawn. REQUEST_METHOD may be unset, hence the null test before the
  // comparison.
  if (method && std::strcmp(method, "POST") == 0) g_refused = true;
  return false;
}

// Picks the text for a form field. After a refusal the posted value wins, even an empty one; a
// field that wasn't part of the post falls back to the stored value. That fallback matters on the
// diff page, where each form posts just its own field.
std::string setup_shown(const char* param, const std::string& stored) {
  if (g_refused)
    if (const char* v = form_param(param)) return v;
  return stored;
}

// Checkboxes need their own rule because browsers send nothing for an unchecked box. After a
// refusal a missing parameter therefore means "off" and must not fall back to the stored value, as
// setup_shown would do.
bool setup_shown_flag(const char* param, bool stored) { return g_refused ? form_param(param) != nullptr : stored; }

// Opens a form that posts back to the given page and adds the token field that csrf_check looks
// for when the form returns. The caller writes the inputs and the closing form tag. A form opened
// without this function would lack the token, and setup_may_change would refuse its changes.
void setup_form_begin(const char* page) {
  if (g_refused && !g_refusal_shown) {
    setup_message(_("This request did not come from this site's own form, so nothing was changed. Please try again."));
    g_refusal_shown = true;
  }
  out_printf("<form action=\"%h\" method=\"post\">\n", page);
  csrf_field(page);
}

// Stores a configuration value and returns whether anything changed. An equal value is left alone,
// which spares the database write and the cache drop.
bool setup_write(const char* key, const std::string& value) {
  std::string current;
  // The result tells a missing row from a row holding an empty string. Without testing it, writing
  // "" to a key that has no row would look like no change, and the row would never be created.
  bool set = db_short_query(&current, "SELECT value FROM config WHERE name='%q'", key);
  if (set && current == value) return false;
  db_execute("REPLACE INTO config(name,value) VALUES('%q','%q')", key, value);
  // Pages save first and draw their form afterwards in the same request, so the cached
  // configuration must go or config_get could still return the old value.
  config_drop_cache();
  return true;
}

// Removes the row instead of storing an empty string, so that config_get falls back to the default
// its caller passes. A key without a row costs one lookup and leaves the cache in place.
void setup_unset(const char* key) {
  if (!db_exists("SELECT 1 FROM config WHERE name='%q'", key)) return;
  db_execute("DELETE FROM config WHERE name='%q'", key);
  config_drop_cache();
}

// Takes plain text, not HTML: %h escapes it, so a message may quote what the user typed, but
// markup in it would show up literally.
void setup_message(const std::string& text) {
  out_printf("<p><span class=\"error\">%h</span></p>\n", text);
}

// Returns the text without surrounding white space; blanks inside it stay. For "  ab " the first
// kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2.
std::string setup_trim(const std::string& text) {
  const char* ws = " \t\r\n\f\v";
  std::size_t b = text.find_first_not_of(ws);
  // Text made only of white space ends here as an empty string. Past this point at least one
  // character is kept, so find_last_not_of must find something and the length can't wrap around.
  if (b == std::string::npos) return "";
  std::size_t e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

namespace {

// A whole decimal number (an optional sign, digits, nothing else), read
// independently of the locale.
bool parse_int64(const char* text, long long* out) {
  // Callers pass form_param results straight in, so a null for a missing field counts as "not a
  // number".
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  // std::from_chars accepts a minus sign but no plus sign, so the plus is skipped by hand. A lone
  // "+" leaves nothing to read and fails on the next line.
  if (*text == '+') ++text;
  if (text == end) return false;
  auto [p, ec] = std::from_chars(text, end, *out);
  // Both tests are needed: ec reports text that is no number or doesn't fit 64 bits, and p == end
  // refuses trailing characters. For "12abc" the function returns false although *out already
  // holds 12, so callers must not use *out after a failure.
  return ec == std::errc() && p == end;
}

// A non-negative real number such as "0.5" or "60", read independently of
// the locale.
bool parse_real(const char* text, double* out) {
  // Handles null and surrounding blanks as parse_int64 does, but skips no plus sign, so "+5" is
  // refused here.
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  const char* end = text + std::strlen(text);
  while (end > text && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  if (text == end) return false;
  auto [p, ec] = std::from_chars(text, end, *out);
  // std::from_chars also reads "inf" and "nan". The range test shuts both out: infinity is not
  // below 1e15, and a comparison with NaN is false.
  return ec == std::errc() && p == end && *out >= 0 && *out < 1e15;
}

// A real number as stored: the shortest form that reads back the same.
std::string real_text(double v) {
  // The shortest form may use an exponent: 0.5 becomes "0.5", while 100000 becomes "1e+05".
  // parse_real reads both. The text isn't null-terminated, so the string is built from the range
  // up to p.
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : "0";
}

// The URL is escaped, but label and text go out as they are because the labels contain entities
// such as &nbsp;. A caller that inserts a plain value must escape it first, as page_setup does
// with text_printf and %h for the repository title.
void menu_row(const std::string& url, const std::string& label, const std::string& text) {
  out_printf("<tr><td valign=\"top\"><b><a href=\"%h\">%s</a></b></td>\n<td valign=\"top\">%s</td></tr>\n",
             url, label, text);
}

// A text field row of a form: label, input.
void text_row(const char* label, const char* name, const std::string& value, int size) {
  // The name serves as the parameter name and, with "f-" in front, as the id that ties the label
  // to its input. It must therefore be unique on the page.
  out_printf("<tr><td align=\"right\"><label for=\"f-%h\">%h</label></td><td><input type=\"text\" id=\"f-%h\" "
             "name=\"%h\" value=\"%h\" size=\"%d\"></td></tr>\n",
             name, label, name, name, value, size);
}

// Returns the attribute with its leading blank, so it can follow the preceding attribute directly
// in a format string.
const char* checked(bool on) { return on ? " checked" : ""; }

}  // namespace

// ---------------------------------------------------------------- setup

void page_setup() {
  page_standard_menu("setup", nullptr);
  page_add_help("CvswickAdmin");
  page_header(_("Setup Menu"));
  out_printf("<table cellpadding=\"10\">\n");
  // The 's' right decides which rows are listed. Rows inside the two blocks that test it appear
  // just for users who hold it; the ticket rows between them are listed for anyone who gets this
  // page.
  bool s = g_user.has('s');
  if (s) {
    menu_row("setup_repository", text_printf(_("%h&nbsp;Repository"), scm_backend.title),
             _("Identify the repository to which this server is linked."));
    // The user database row needs a repository backend that can export or import users; with
    // neither, there is nothing to configure.
    if (scm_backend.export_users || scm_backend.import_users)
      menu_row("setup_user", _("User&nbsp;Database"),
               text_printf(_("Control how CVSWick interacts with the %h user and password database"),
                           scm_backend.title));
    menu_row("setup_log", _("Log&nbsp;File"), _("Turn the access log file on and off."));
    menu_row("setup_attach", _("Attachments"), _("Set the maximum allowable size for attachments."));
    menu_row("setup_throttle", _("Abuse Control"), _("Options to control bandwidth abuse and wiki spam."));
  }
  menu_row("setup_enum?e=type", _("Ticket&nbsp;Types"),
           _("Enumerate the different types of tickets that can be entered into the system."));
  menu_row("setup_enum?e=status", _("Ticket&nbsp;States"),
           _("Configure the allowed states of a ticket, such as new, active, fixed or closed."));
  menu_row("setup_newtkt", _("New&nbsp;Tickets&nbsp;Defaults"),
           _("Choose the initial state, type, priority, severity and assignee of new tickets."));
  menu_row("setup_enum?e=subsys", _("Subsystem&nbsp;Names"),
           _("List the names of the subsystems a ticket can be filed against."));
  menu_row("setup_udef", _("User-Defined&nbsp;Fields"),
           _("Name and describe up to five extra fields of every ticket."));
  if (s) {
    menu_row("setup_diff", _("Diff&nbsp;and&nbsp;Filter&nbsp;Programs"),
             _("Choose the commands that show file differences, list file versions and filter file contents."));
    menu_row("setup_tools", _("External&nbsp;Tools"),
             _("Hook your own programs into the ticket, wiki, report and repository pages."));
    menu_row("setup_chng", _("Change&nbsp;Notification"),
             _("Define an external program to run whenever a ticket is created or modified."));
    menu_row("setup_style", _("Customize&nbsp;Style"), _("Change the header and footer of every page."));
    menu_row("setup_interface", _("User Interface"),
             _("Control link information and the default repository browser view."));
    menu_row("setup_markup", _("Wiki Markup"), _("Manage custom Wiki markups"));
    menu_row("setup_backup", _("Backup&nbsp;&amp;&nbsp;Restore"),
             _("Make a backup copy of the database or restore it from the copy."));
    menu_row("setup_timeline", _("Timeline&nbsp;&amp;&nbsp;RSS"),
             _("Set the lifetime of the timeline cookie and the RSS feed's refresh time and detail."));
  }
  out_printf("</table>\n");
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- log file

void page_setup_log() {
  // Each field is handled only if it was posted. An empty one is saved as an empty path, which
  // turns that log off, while a missing one leaves the stored path alone.
  if (setup_may_change()) {
    if (const char* v = form_param("log")) setup_write("logfile", setup_trim(v));
    if (const char* v = form_param("err")) setup_write("errorlog", setup_trim(v));
  }
  setup_menu("setup_log", "CvswickAdminLog");
  page_header(_("Configure Log File"));
  out_printf(_("<p>Every request can be recorded in an access log: one line with the time, the "
               "visitor's address, the requested URL, the status, the user and the processor time "
               "used. Enter the path of the log file (it must be writable by the web server), or "
               "leave the field empty to turn the log off.</p>\n"));
  setup_form_begin("setup_log");
  out_printf("<table>\n");
  text_row(_("Log File:"), "log", setup_shown("log", config_get("logfile", "")), 40);
  text_row(_("Error Log:"), "err", setup_shown("err", config_get("errorlog", "")), 40);
  out_printf("</table>\n");
  out_printf(_("<p>The error log receives what the program and the commands it runs (repository "
               "tools, program markups, external tools, the notification command) write as errors. "
               "Without one, that output is discarded (a CGI program's goes to the web server's "
               "error log).</p>\n"));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- interface

void page_setup_interface() {
  // The hidden "update" field marks a real submission. Unchecked boxes send nothing, so without
  // the marker a plain visit couldn't be told from a form with every box cleared. Testing it first
  // also means the token is checked only when there is something to save.
  if (form_param("update") && setup_may_change()) {
    setup_write("anon_ticket_linkinfo", form_param("atkt") ? "1" : "0");
    setup_write("anon_checkin_linkinfo", form_param("ack") ? "1" : "0");
    setup_write("ticket_linkinfo", form_param("tkt") ? "1" : "0");
    setup_write("checkin_linkinfo", form_param("ck") ? "1" : "0");
    long long days = 0;
    // Missing, malformed and negative input all become 0, which means the choice is not kept. The
    // reset is needed because a failed parse can leave a number behind. Larger values are cut
    // rather than refused: 40000 is stored as 36500.
    if (!parse_int64(form_param("cl"), &days) || days < 0) days = 0;
    if (days > 36500) days = 36500;
    setup_write("browse_url_cookie_life", std::to_string(days));
    const char* bu = form_param("bu");
    // Only two values can reach the configuration: anything other than "dirview", including a
    // missing field, is stored as "dir".
    setup_write("default_browse_url", bu && std::strcmp(bu, "dirview") == 0 ? "dirview" : "dir");
  }
  setup_menu("setup_interface", "CvswickAdminInterface");
  page_header(_("Configure User Interface"));
  setup_form_begin("setup_interface");
  out_printf("<input type=\"hidden\" name=\"update\" value=\"1\">\n");
  out_printf(_("<h2>Link information</h2>\n"
               "<p>Links to tickets and check-ins can carry a title that the browser shows when the "
               "pointer rests on them: the ticket's title and state, or the check-in's message. "
               "Each such link costs one database lookup, so pages with many links become slower. "
               "Choose for whom the titles are added.</p>\n"));
  out_printf("<p><label><input type=\"checkbox\" name=\"atkt\" value=\"1\"%s> %h</label><br>\n",
             checked(setup_shown_flag("atkt", config_get_int("anon_ticket_linkinfo", 0) != 0)),
             _("Ticket link information for anonymous visitors"));
  out_printf("<label><input type=\"checkbox\" name=\"ack\" value=\"1\"%s> %h</label><br>\n",
             checked(setup_shown_flag("ack", config_get_int("anon_checkin_linkinfo", 0) != 0)),
             _("Check-in link information for anonymous visitors"));
  // This box is on when nothing is stored, unlike the other three. The default is part of this
  // call, so a change to it has to match the code that reads the setting.
  out_printf("<label><input type=\"checkbox\" name=\"tkt\" value=\"1\"%s> %h</label><br>\n",
             checked(setup_shown_flag("tkt", config_get_int("ticket_linkinfo", 1) != 0)),
             _("Ticket link information for users"));
  out_printf("<label><input type=\"checkbox\" name=\"ck\" value=\"1\"%s> %h</label></p>\n",
             checked(setup_shown_flag("ck", config_get_int("checkin_linkinfo", 0) != 0)),
             _("Check-in link information for users"));
  out_printf(_("<h2>Repository browser</h2>\n"
               "<p>The repository browser has two views: the short view lists the files and "
               "directories of one directory in columns, the long view lists them in a table with "
               "the last check-in, its age, its author and its message. Visitors can switch "
               "between them; their choice is kept in a cookie for the number of days below "
               "(0: not kept).</p>\n"));
  std::string bu = setup_shown("bu", config_get("default_browse_url", "dir"));
  out_printf("<p><label><input type=\"radio\" name=\"bu\" value=\"dirview\"%s> %h</label><br>\n",
             checked(bu == "dirview"), _("Long view"));
  // Testing for "not dirview" instead of "dir" means exactly one of the two buttons is checked,
  // whatever the stored value is.
  out_printf("<label><input type=\"radio\" name=\"bu\" value=\"dir\"%s> %h</label></p>\n",
             checked(bu != "dirview"), _("Short"));
  out_printf("<p><label for=\"f-cl\">%h</label> <input type=\"text\" id=\"f-cl\" name=\"cl\" value=\"%h\" size=\"5\"></p>\n",
             _("Browse cookie lifetime (days):"),
             setup_shown("cl", std::to_string(config_get_int("browse_url_cookie_life", 90))));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- notification

void page_setup_chng() {
  // The codes of the notification command (no "%%" escape there).
  static const std::vector<std::string> k_codes = {"n", "f", "l", "h", "u", "p", "a", "A", "c", "d", "D",
                                                   "r", "R", "s", "t", "w", "y", "1", "2", "3", "4", "5"};
  std::string problem, notify = config_get("notify", "");
  // The field is looked at before the token, so opening the page without it never counts as a
  // refused change.
  if (const char* v = form_param("notify"); v && setup_may_change()) {
    std::string value = setup_trim(v);
    // The command is checked before it is stored. A non-empty result is the message for the user,
    // and then nothing is written. The codes accepted here should stay in step with the table
    // printed below.
    problem = shell_template_check(value, k_codes, false);
    if (problem.empty()) setup_write("notify", value);
    else notify = value;  // shown again to be mended, not saved
  }
  setup_menu("setup_chng", "CvswickAdminNotification");
  page_header(_("Configure Ticket Change Notification"));
  if (!problem.empty()) setup_message(problem);
  out_printf(_("<p>Enter a shell command to run whenever a ticket is created or changed. The command "
               "runs on the server, and the page is sent only after it ends, so a slow command "
               "should start its work in the background. Leave the field empty to notify nobody.</p>\n"
               "<p>These codes are replaced by values of the ticket and the change:</p>\n"));
  // N_ only marks the texts for translation; _() translates them in the loop that prints them. The
  // table is static and built once, so it holds the untranslated strings.
  static const char* const codes[][2] = {
      {"%n", N_("the ticket number")},
      {"%f", N_("the first change record of this change (0 for a new ticket or an attachment)")},
      {"%l", N_("the last change record of this change (0 likewise)")},
      {"%h", N_("the number of the attachment just added, else 0")},
      {"%u", N_("the user who made the change")},
      {"%p", N_("the project name")},
      {"%a", N_("the user the ticket is assigned to")},
      {"%A", N_("the e-mail address of the user the ticket is assigned to")},
      {"%c", N_("the contact (the owner's e-mail address when empty)")},
      {"%d", N_("the description")},
      {"%D", N_("the description as text")},
      {"%r", N_("the remarks")},
      {"%R", N_("the remarks as text")},
      {"%s", N_("the status")},
      {"%t", N_("the title")},
      {"%w", N_("the user who created the ticket")},
      {"%y", N_("the ticket type")},
      {"%1 .. %5", N_("the user-defined fields 1 to 5")},
  };
  out_printf("<table>\n");
  // The codes are passed as arguments, so "%n" prints as it stands. In the help text after the
  // table, which is itself a format string, the same code has to be written with a doubled percent
  // sign.
  for (const auto& c : codes) out_printf("<tr><td><tt>%h</tt></td><td>%h</td></tr>\n", c[0], _(c[1]));
  out_printf("</table>\n");
  out_printf(_("<p id=\"l-notify\">Enclose every substitution in single quotes, for example <tt>mail-ticket '%%n' '%%u'</tt>: each value is quoted so that it stays one word of the command whatever it contains.</p>\n"));
  setup_form_begin("setup_chng");
  out_printf("<input type=\"text\" aria-labelledby=\"l-notify\" name=\"notify\" value=\"%h\" size=\"70\">\n",
             setup_shown("notify", notify));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- diff programs

void page_setup_diff() {
  // The codes the repository pages substitute in these commands.
  static const std::vector<std::string> k_codes = {"V1", "V2", "V", "F", "RP"};
  std::string problem;
  std::map<std::string, std::string> typed;  // refused values, shown again to be mended
  if (setup_may_change()) {
    // Pairs of form parameter and configuration key. Parameters are used to read the post, keys to
    // store values and to index the map of refused ones.
    static const char* const keys[][2] = {{"diff", "filediff"}, {"list", "filelist"}, {"filter", "filefilter"}};
    for (const auto& k : keys) {
      const char* v = form_param(k[0]);
      // The page has three separate forms, so a submission normally carries one field. Skipping
      // the missing ones keeps their stored commands.
      if (!v) continue;
      std::string value = setup_trim(v);
      // The filter runs as "| " followed by the command.
      std::string why = value.empty() ? "" : shell_template_check(k[1] == std::string("filefilter") ? "| " + value : value, k_codes);
      // There are three outcomes. A refused command is kept for display and not stored, and the
      // first problem found is the one reported. An empty field deletes the row, which brings back
      // the built-in command. Anything else is saved.
      if (!why.empty()) {
        if (problem.empty()) problem = why;
        typed[k[1]] = value;
      } else if (value.empty()) {
        setup_unset(k[1]);
      } else {
        setup_write(k[1], value);
      }
    }
  }
  setup_menu("setup_diff", "CvswickAdminFilter");
  page_header(_("Configure Source Code Diff Program"));
  if (!problem.empty()) setup_message(problem);
  // The backend selects the built-in commands shown below: the RCS tools for "cvs", svnlook for
  // any other name.
  bool cvs = scm_backend.name == "cvs";
  out_printf(_("<p>These commands are run by the repository pages. Each is a shell command in which "
               "<tt>%%F</tt> is replaced by the file%s, <tt>%%RP</tt> by the repository root and "
               "<tt>%%%%</tt> by a percent sign. Leave a field empty to use the built-in command "
               "shown below it.</p>\n"),
             cvs ? _(" (the path of its RCS file)") : "");
  // One form of the page. The title and text are untranslated until they are printed, and text is
  // HTML while title is plain. The built-in command is only displayed here: it is neither stored
  // nor run by this page.
  struct form_def {
    const char* title;
    const char* name;
    const char* key;
    const char* text;
    const char* builtin;
  };
  const form_def forms[] = {
      {N_("File Diff"), "diff", "filediff",
       N_("Shows the difference between two versions of a file: <tt>%V1</tt> is the older version, "
          "<tt>%V2</tt> the newer."),
       cvs ? "rcsdiff -q -r'%V1' -r'%V2' -u '%F'" : "svnlook diff -r '%V2' '%RP'"},
      {N_("File List"), "list", "filelist",
       N_("Shows one version of a file as a difference against nothing: <tt>%V</tt> is the version."),
       cvs ? "co -q -p'%V' '%F' | diff -c /dev/null -" : "svnlook cat -r '%V' '%RP' '%F'"},
      {N_("File Filter"), "filter", "filefilter",
       N_("Receives a file's contents on its standard input and writes what the page shows (HTML when "
          "its output begins with '&lt;'): <tt>%V</tt> is the version."),
       ""},
  };
  for (const auto& f : forms) {
    out_printf("<h2 id=\"l-%h\">%h</h2>\n<p>%s</p>\n", f.name, _(f.title), _(f.text));
    setup_form_begin("setup_diff");
    // Refused values are filed under the configuration key, so the lookup uses f.key and not the
    // parameter name. A value found there takes the place of the stored one, which lets the user
    // correct the command instead of retyping it.
    auto t = typed.find(f.key);
    out_printf("<input type=\"text\" aria-labelledby=\"l-%h\" name=\"%h\" value=\"%h\" size=\"70\">\n", f.name, f.name,
               setup_shown(f.name, t != typed.end() ? t->second : config_get(f.key, "")));
    out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
    // An empty built-in string, as the filter has, selects the sentence saying that there is none.
    if (*f.builtin) out_printf(_("<p>Built-in command: <tt>%h</tt></p>\n"), f.builtin);
    else out_printf(_("<p>Built-in: no filter.</p>\n"));
  }
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- style

void page_setup_style() {
  // Cancel is a submit button of the same form, so the edited texts arrive with it. It has to be
  // tested before the saving code.
  if (form_param("can")) reply_redirect("setup");
  const char* header = form_param("header");
  const char* footer = form_param("footer");
  // The Default button posts header and footer too, but without "ok", so it changes nothing. Both
  // fields must be present, which keeps an incomplete request from replacing one half of the page
  // frame.
  if (form_param("ok") && header && footer && setup_may_change()) {
    setup_write("header", setup_trim(header));
    setup_write("footer", setup_trim(footer));
  }
  setup_menu("setup_style", "CvswickAdminStyle");
  long long attach_limit = 0;
  // The Attach link is offered only while uploads are possible: a limit of 0, or one that can't be
  // read as a number, hides it.
  if (parse_int64(config_get("max_attach_size", "102400").c_str(), &attach_limit) && attach_limit > 0)
    page_add_action("attach_add?tn=0", _("Attach"));
  page_add_action("setup", _("Cancel"));
  page_header(_("Configure Style"));
  out_printf(_("<p>The header and footer are written around every page. Each is either HTML, or the "
               "path of a file beginning with <tt>/</tt> whose content is read on every request. "
               "Files attached below can be named as <tt>/filename</tt>. These codes are replaced: "
               "<tt>%%N</tt> the project name, <tt>%%T</tt> the page title, <tt>%%V</tt> the program "
               "version, <tt>%%B</tt> the project's base URL, <tt>%%S</tt> the link to the stylesheet (a "
               "header without it gets the link right after it), <tt>%%%%</tt> a percent sign.</p>\n"));
  std::string h, f;
  // Default just loads the built-in texts into the form; they take effect once Submit is pressed.
  if (form_param("def")) {
    h = page_builtin_header();
    f = page_builtin_footer();
  } else {
    h = config_get("header", "");
    f = config_get("footer", "");
    // An empty setting shows the built-in text, so there is something to edit. The posted text is
    // applied last and so outranks both the stored and the built-in one after a refusal.
    if (h.empty()) h = page_builtin_header();
    if (f.empty()) f = page_builtin_footer();
    h = setup_shown("header", h);
    f = setup_shown("footer", f);
  }
  setup_form_begin("setup_style");
  // The header is itself HTML, so it must be escaped here; otherwise a closing textarea tag in it
  // would end the field early.
  out_printf("<p><label for=\"f-header\">%h</label><br><textarea id=\"f-header\" name=\"header\" cols=\"80\" rows=\"8\">%h</textarea></p>\n",
             _("Header:"), h);
  out_printf("<p><label for=\"f-footer\">%h</label><br><textarea id=\"f-footer\" name=\"footer\" cols=\"80\" rows=\"8\">%h</textarea></p>\n",
             _("Footer:"), f);
  out_printf("<input type=\"submit\" name=\"ok\" value=\"%h\">\n", _("Submit"));
  out_printf("<input type=\"submit\" name=\"def\" value=\"%h\">\n", _("Default"));
  out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n</form>\n", _("Cancel"));
  // The "0" matches the tn=0 of the Attach link above, so the list shows the files attached from
  // this page.
  attachment_list("0", "", "");
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- attachments

void page_setup_attach() {
  std::string message;
  if (const char* sz = form_param("sz")) {
    long long kb = 0;
    // The size is kept in bytes as a 64-bit number; a kilobyte count whose
    // byte size would not fit is refused.
    if (!parse_int64(sz, &kb) || kb < 0 || kb > LLONG_MAX / 1024) {
      // The number is checked before the token, so bad input gets this message in either case. The
      // limit in the condition guards the multiplication below, which would otherwise overflow.
      message = _("The size must be a whole number of kilobytes, 0 or more.");
    } else if (setup_may_change()) {
      // The form works in kilobytes and the configuration in bytes: 100 is stored as 102400, which
      // is also the default used when nothing is stored. A successful save redirects to the setup
      // menu instead of drawing the form again.
      setup_write("max_attach_size", std::to_string(kb * 1024));
      reply_redirect("setup");
    }
  }
  setup_menu("setup_attach", "CvswickAdminAttachment");
  page_header(_("Set Maximum Attachment Size"));
  if (!message.empty()) setup_message(message);
  long long bytes = 0;
  // A stored value that is malformed or negative is shown as 0. The division by 1024 below drops
  // any remainder, so 1500 bytes would appear as 1.
  if (!parse_int64(config_get("max_attach_size", "102400").c_str(), &bytes) || bytes < 0) bytes = 0;
  out_printf(_("<p>Enter the largest attachment that may be uploaded, in kilobytes. 0 turns "
               "attachments off.</p>\n"));
  setup_form_begin("setup_attach");
  out_printf("<label for=\"f-sz\">%h</label> <input type=\"text\" id=\"f-sz\" name=\"sz\" value=\"%h\" size=\"10\"> %h\n",
             _("Maximum attachment size:"),
             setup_shown("sz", std::to_string(bytes / 1024)), _("KB"));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- abuse controls

void page_setup_throttle() {
  std::string message;
  // As on the interface page, the hidden field tells a submission with cleared boxes from a plain
  // visit. The fields are checked one by one: a bad number leaves its own setting unchanged while
  // the others are still saved.
  if (form_param("update") && setup_may_change()) {
    double limit = 0;
    if (const char* sz = form_param("sz")) {
      // The limit may be a fraction. It is stored as real_text writes it and not as typed, so "
      // 60.0 " is saved as "60".
      if (parse_real(sz, &limit)) setup_write("throttle", real_text(limit));
      else message = _("The hit limit must be a number, 0 or more.");
    }
    setup_write("enable_captcha", form_param("cp") ? "1" : "0");
    setup_write("nofollow_link", form_param("nf") ? "1" : "0");
    long long n = 0;
    if (const char* lnk = form_param("lnk")) {
      // INT_MAX is the ceiling, so the stored count fits an int. The same bound applies to the
      // keyword score below.
      if (parse_int64(lnk, &n) && n >= 0 && n <= INT_MAX) setup_write("max_links_per_edit", std::to_string(n));
      else message = _("The number of links must be a whole number, 0 or more.");
    }
    if (const char* ms = form_param("mscore")) {
      if (parse_int64(ms, &n) && n >= 0 && n <= INT_MAX) setup_write("keywords_max_score", std::to_string(n));
      else message = _("The keyword score must be a whole number, 0 or more.");
    }
    if (const char* keys = form_param("keys")) setup_write("keywords", setup_trim(keys));
  }
  setup_menu("setup_throttle", "CvswickAdminAbuse");
  page_header(_("Abuse Controls"));
  if (!message.empty()) setup_message(message);
  // Read after the saving block so that it reflects a limit just entered. The field shows this
  // text as stored; it is parsed only to find out whether the limiter is on, and the captcha box
  // is enabled only then.
  std::string throttle = config_get("throttle", "0");
  double limit = 0;
  bool limiting = parse_real(throttle.c_str(), &limit) && limit > 0;
  setup_form_begin("setup_throttle");
  out_printf("<input type=\"hidden\" name=\"update\" value=\"1\">\n");
  out_printf(_("<p>The limiter counts the requests of every anonymous address, with a load that "
               "decays by half every hour. An address whose load goes over the limit is refused "
               "until its load falls again, or, with the captcha on, is asked a simple question "
               "that a person can answer. Pages that are costly or change content count more. "
               "A hidden honeypot link in every page is followed only by robots: a visit marks "
               "the address as over the limit. Set the limit to 0 to turn the limiter off.</p>\n"));
  out_printf("<p><label for=\"f-sz\">%h</label> <input type=\"text\" id=\"f-sz\" name=\"sz\" value=\"%h\" size=\"8\"></p>\n",
             _("Maximum anonymous hits per hour:"), setup_shown("sz", throttle));
  out_printf("<p><label><input type=\"checkbox\" name=\"cp\" value=\"1\"%s%s> %h</label></p>\n",
             checked(setup_shown_flag("cp", config_get_int("enable_captcha", 0) != 0)), limiting ? "" : " disabled",
             _("Ask a captcha question instead of refusing an address over the limit."));
  out_printf(_("<p>The current loads are listed on the <a href=\"info_throttle\">throttle "
               "results</a> page.</p>\n"));
  out_printf(_("<h2>Wiki spam</h2>\n<p>Edits of anonymous visitors and of users can be refused when "
               "they add too many links to other sites, or when the forbidden keywords score too high "
               "in the new text (each keyword is scored as a search for it would rank the text). "
               "0 turns a check off.</p>\n"));
  out_printf("<p><label><input type=\"checkbox\" name=\"nf\" value=\"1\"%s> %h</label></p>\n",
             checked(setup_shown_flag("nf", config_get_int("nofollow_link", 0) != 0)),
             _("Don't allow search engines to follow external links."));
  out_printf("<p><label for=\"f-lnk\">%h</label> <input type=\"text\" id=\"f-lnk\" name=\"lnk\" value=\"%h\" size=\"5\"></p>\n",
             _("Maximum external links per edit:"),
             setup_shown("lnk", std::to_string(config_get_int("max_links_per_edit", 0))));
  out_printf("<p><label for=\"f-mscore\">%h</label> <input type=\"text\" id=\"f-mscore\" name=\"mscore\" value=\"%h\" size=\"5\"></p>\n",
             _("Maximum keyword score"), setup_shown("mscore", std::to_string(config_get_int("keywords_max_score", 0))));
  out_printf("<p><label for=\"f-keys\">%h</label><br><textarea id=\"f-keys\" name=\"keys\" cols=\"60\" rows=\"5\">%h</textarea></p>\n",
             _("Forbidden Keywords"), setup_shown("keys", config_get("keywords", "")));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}

// ---------------------------------------------------------------- timeline and RSS

void page_setup_timeline() {
  std::string message;
  // This points at the posted text without copying it, so the form data must stay valid until the
  // base URL field is written at the end.
  const char* typed_baseurl = nullptr;  // a refused value, shown again to be mended
  // There is no hidden marker here: any one of the four fields counts as a submission. That works
  // because a text field is posted even when empty.
  if (form_param("cl") || form_param("ttl") || form_param("rdl") || form_param("baseurl")) {
    if (setup_may_change()) {
      // The canonical URL: empty goes back to the URL each request gives.
      if (const char* b = form_param("baseurl")) {
        std::string v = setup_trim(b);
        if (v.empty()) {
          // With the row gone, config_get returns its empty default, and the field appears empty
          // again.
          db_execute("DELETE FROM config WHERE name='baseurl'");
          config_drop_cache();
        } else if (auto url = canonical_base_url(v)) {
          // What is saved is the result of canonical_base_url, not the typed text. A refused URL
          // is kept as typed for the form, and the stored one stays as it was.
          db_execute("REPLACE INTO config(name,value) VALUES('baseurl','%q')", url->c_str());
          config_drop_cache();
        } else {
          typed_baseurl = b;
          message = _("The base URL must begin with http:// or https:// and a host name, and may hold no "
                      "blanks, quotes, query or fragment.");
        }
      }
      // One numeric setting: the form parameter, the configuration key it is saved under, and the
      // largest value accepted.
      struct key_def {
        const char* param;
        const char* key;
        long long max;
      };
      for (const key_def& k : {key_def{"cl", "timeline_cookie_life", 36500}, key_def{"ttl", "rss_ttl", 525600},
                               key_def{"rdl", "rss_detail_level", 9}}) {
        const char* v = form_param(k.param);
        if (!v) continue;
        long long n = 0;
        // Values above the maximum are refused, not cut as on the interface page. The feed
        // lifetime is in minutes, so its maximum of 525600 is 365 * 24 * 60, one year. A bad value
        // doesn't stop the other settings from being saved.
        if (parse_int64(v, &n) && n >= 0 && n <= k.max) {
          db_execute("REPLACE INTO config(name,value) VALUES('%q','%lld')", k.key, n);
          config_drop_cache();
        } else {
          message = _("Each value must be a whole number, 0 or more.");
        }
      }
    }
  }
  setup_menu("setup_timeline", nullptr);
  page_header(_("Timeline & RSS Setup"));
  if (!message.empty()) setup_message(message);
  setup_form_begin("setup_timeline");
  out_printf(_("<p id=\"l-cl\">The timeline remembers each visitor's options in a cookie for this many days (0: no cookie):</p>\n"));
  out_printf("<p><input type=\"text\" aria-labelledby=\"l-cl\" name=\"cl\" value=\"%h\" size=\"5\"></p>\n",
             setup_shown("cl", std::to_string(config_get_int("timeline_cookie_life", 90))));
  out_printf(_("<p id=\"l-ttl\">Feed readers are told to fetch the RSS feed again after this many minutes:</p>\n"));
  out_printf("<p><input type=\"text\" aria-labelledby=\"l-ttl\" name=\"ttl\" value=\"%h\" size=\"5\"></p>\n",
             setup_shown("ttl", std::to_string(config_get_int("rss_ttl", 60))));
  out_printf(_("<p>How much of each event the feed shows:</p>\n"));
  // The level stays text, so a posted value can be compared without parsing. If it equals none of
  // the three listed levels, say "3", no button is checked; the form then sends no "rdl" unless
  // one is chosen, and the stored level survives.
  std::string level = setup_shown("rdl", std::to_string(config_get_int("rss_detail_level", 5)));
  const std::pair<int, const char*> levels[] = {{0, N_("Basic")}, {5, N_("Medium")}, {9, N_("High")}};
  out_printf("<p>\n");
  for (const auto& l : levels)
    out_printf("<label><input type=\"radio\" name=\"rdl\" value=\"%d\"%s> %h</label>\n", l.first,
               checked(level == std::to_string(l.first)), _(l.second));
  out_printf("</p>\n");
  out_printf(_("<p>The project's canonical base URL, used for absolute links (the feeds, %%B in the page "
               "templates) in place of the one each request gives, for a server behind a proxy, for "
               "example https://example.org/cgi-bin/cvswick/%h (empty: as requested):</p>\n"),
             g_project_name);
  // Three sources can fill this field: the posted text after a token refusal, the typed URL that
  // failed the check, or the stored value. The first two don't meet, because the URL is checked
  // only once the token has been accepted.
  out_printf("<p><input type=\"text\" aria-label=\"%h\" name=\"baseurl\" value=\"%h\" size=\"60\"></p>\n",
             _("Base URL"),
             setup_shown("baseurl", typed_baseurl ? typed_baseurl : config_get("baseurl", "")));
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n", _("Submit"));
  page_footer();
  reply_send_and_exit();
}
