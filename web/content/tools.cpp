// External tools: the runner, the tool pages of each object kind, the
// action-menu links and the setup pages that define the tools.
#include "content/tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/proc.h"
#include "frame/shell.h"
#include "frame/throttle.h"
#include "repo/scm.h"

namespace {

// ---------------------------------------------------------------- links

// Adds an action for every tool of the object kind the visitor may run,
// but `current`; url_of makes the link of one tool name.
template <class F>
void tool_links(const char* object, const char* current, F url_of) {
  // Without a database no links are added, and the page that called this goes on without them.
  if (!db_available()) return;
  db_result r = db_query("SELECT name, perms FROM tool WHERE object='%q' ORDER BY name", object);
  for (std::size_t i = 0; i < r.rows(); ++i) {
    const std::string& name = r.at(i, 0);
    // A null current skips nothing. The tool pages pass their own tool's name here, so a tool's
    // page does not link to itself.
    if (current && name == current) continue;
    // The same test is made again in run_tool: hiding the link is for the visitor's convenience,
    // while the check before the run is what enforces the permission.
    if (!tool_perms_allow(r.at(i, 1).c_str())) continue;
    page_add_action(url_of(name).c_str(), name.c_str());
  }
}

// ---------------------------------------------------------------- runner

// The temporary file of the running tool, removed however the request ends.
char g_temp_path[200];

void remove_temp_file() {
  // Clearing the path makes a second call do nothing. That matters because run_tool calls this
  // after the tool ends and the exit handler calls it again.
  if (g_temp_path[0]) {
    unlink(g_temp_path);
    g_temp_path[0] = 0;
  }
}

// The request limit ends the process by its signal, which runs no exit
// handler: while the file exists the signal removes it first, then ends
// the process as before.
extern "C" void remove_temp_file_and_die(int sig) {
  // Only calls that are allowed inside a signal handler belong here, so this repeats the unlink
  // with no stdio, allocation or database work. The path need not be cleared, as the process is
  // about to end.
  if (g_temp_path[0]) unlink(g_temp_path);
  // The default action must be back before the signal is raised again, or the handler would be
  // entered once more instead of the process ending. The parent still sees a death by that signal.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string capability_letters() {
  std::string s;
  // The letters come out in alphabetical order whatever order they were granted in: a user holding
  // s and a gives "as". Only lower-case letters are tested.
  for (char c = 'a'; c <= 'z'; ++c)
    if (g_user.has(c)) s += c;
  return s;
}

// ---------------------------------------------------------------- pages

const char* param(const char* name) {
  // An empty parameter counts as a missing one, so callers need a single null test. A page for
  // which an empty value has a meaning must call form_param itself, as page_dtool does for d.
  const char* v = form_param(name);
  return v && *v ? v : nullptr;
}

// The object number of a tool page (tn, cn, rn); a missing or bad one
// sends the visitor to the index.
int object_number(const char* name) {
  long long v = 0;
  // The INT_MAX test keeps the cast below from changing the number, since tool_number_ok accepts
  // up to 18 digits. The code after this line counts on reply_redirect not returning.
  if (!tool_number_ok(param(name), &v) || v > INT_MAX) reply_redirect("index");
  return static_cast<int>(v);
}

// The command of the tool of that name and object kind, or "" (a tool of
// another kind is not run through this page).
std::string tool_command(const char* name, const char* object) {
  // An empty result covers an unknown name, a tool of another kind and an empty command alike. The
  // pages treat all three the same way and redirect before they write anything.
  return db_short_value("", "SELECT command FROM tool WHERE name='%q' AND object='%q'", name, object);
}

// A tool page for a ticket, check-in or report that does not exist: no
// tool runs for it.
[[noreturn]] void object_not_found(const std::string& text) {
  // Whatever was already produced for the reply is dropped first, so that the error page stands
  // alone. The last call ends the request, which is what lets the callers go on without a return.
  reply_reset();
  page_standard_menu(nullptr, nullptr);
  page_header("%s", _("Not Found"));
  out_printf("%s", text.c_str());
  page_footer();
  reply_add_header("Pragma: no-cache\r\n");
  reply_set_status(404, "Not Found");
  reply_send_and_exit();
}

// Runs the tool and finishes the page; no output goes back to `back`.
void tool_page_finish(const char* name, const std::string& command, const char* input,
                      const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& back) {
  // Both -1 (no such tool, or the user may not run it) and 0 (the tool printed nothing) lead back
  // to the object's own page. The footer is written only after a run that gave output.
  if (run_tool(name, command.c_str(), input, pairs) <= 0) reply_redirect(back.c_str());
  page_footer();
}

}  // namespace

// One matching letter is enough: perms "as" admits a user who has a or s. An empty string admits
// nobody, since the loop never runs, and null is refused as well.
bool tool_perms_allow(const char* perms) {
  if (!perms) return false;
  for (const char* p = perms; *p; ++p)
    if (g_user.has(*p)) return true;
  return false;
}

bool tool_path_ok(const std::string& path) {
  std::size_t start = 0;
  // Each part between slashes is compared as a whole, so "a/../b" is refused at its second part
  // while "a..b" passes. An empty path is one empty part and is accepted, which the directory page
  // relies on.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Accepts plain decimal digits for a number above zero: no sign, space or suffix. Leading zeros
// are allowed, so "007" gives 7. On failure *value is left untouched, so callers set it
// beforehand; a null value just asks whether the text is valid.
bool tool_number_ok(const char* text, long long* value) {
  if (!text || !*text) return false;
  long long v = 0;
  int n = 0;
  for (const char* p = text; *p; ++p, ++n) {
    // At most 18 digits are taken. The largest such number, 999999999999999999, fits in a long
    // long, so the sum below cannot overflow; a 19th digit is met with n at 18 and refused.
    if (*p < '0' || *p > '9' || n >= 18) return false;
    v = v * 10 + (*p - '0');
  }
  if (v <= 0) return false;
  if (value) *value = v;
  return true;
}

void file_tool_links(const char* current, const char* file, const char* v1, const char* v2) {
  tool_links("file", current, [&](const std::string& name) {
    std::string url = text_printf("filetool?t=%T&f=%T", name, file ? file : "");
    // A version is added only when it is there: tool diff on a.c with v1 of 1.2 and no v2 gives
    // filetool?t=diff&f=a.c&v1=1.2. The names must match those page_filetool reads.
    if (v1 && *v1) url += text_printf("&v1=%T", v1);
    if (v2 && *v2) url += text_printf("&v2=%T", v2);
    return url;
  });
}

void dir_tool_links(const char* current, const char* dir) {
  tool_links("dir", current,
             [&](const std::string& name) { return text_printf("dtool?t=%T&d=%T", name, dir ? dir : ""); });
}

void ticket_tool_links(const char* current, int tn) {
  tool_links("tkt", current, [&](const std::string& name) { return text_printf("tkttool?t=%T&tn=%d", name, tn); });
}

void chng_tool_links(const char* current, int cn, bool milestone) {
  // Check-ins and milestones share the chngtool page and its cn parameter; only the kind of tool
  // listed differs. The page works out the kind again from the row, so the link does not carry it.
  tool_links(milestone ? "ms" : "chng", current,
             [&](const std::string& name) { return text_printf("chngtool?t=%T&cn=%d", name, cn); });
}

void report_tool_links(const char* current, int rn) {
  tool_links("rpt", current, [&](const std::string& name) { return text_printf("rpttool?t=%T&rn=%d", name, rn); });
}

void wiki_tool_links(const char* current, const char* page, long long t1, long long t2) {
  tool_links("wiki", current, [&](const std::string& name) {
    std::string url = text_printf("wikitool?t=%T&p=%T", name, page ? page : "");
    // Zero stands for no time given. t2 is meaningful only beside t1, so it is dropped when t1 is
    // zero; page_wikitool reads the pair by the same rule.
    if (t1) {
      url += text_printf("&t1=%lld", t1);
      if (t2) url += text_printf("&t2=%lld", t2);
    }
    return url;
  });
}

int run_tool(const char* name, const char* tmpl, const char* input_text,
             std::vector<std::pair<std::string, std::string>> pairs) {
  db_register_functions();
  // The result is -1 when the tool may not run, otherwise the amount of output, with 0 for none.
  // The pairs arrive by value because the codes common to all kinds are appended to them here.
  if (!name || !tmpl) return -1;
  std::string perms;
  if (!db_short_query(&perms, "SELECT perms FROM tool WHERE name='%q'", name) || !tool_perms_allow(perms.c_str()))
    return -1;

  pairs.emplace_back("RP", config_get("cvsroot", ""));
  pairs.emplace_back("B", g_base_url);
  pairs.emplace_back("P", g_project_name);
  pairs.emplace_back("UC", capability_letters());
  pairs.emplace_back("U", g_user.id);
  pairs.emplace_back("N", std::to_string(static_cast<long long>(clock_now())));
  pairs.emplace_back("T", name);
  if (input_text) {
    static bool cleanup_registered = false;
    // The exit handler is registered once per process, however many tools run. It covers the exits
    // that skip the removal further down, such as a fatal error page.
    if (!cleanup_registered) {
      std::atexit(remove_temp_file);
      cleanup_registered = true;
    }
    // A file left from an earlier run must go before its path is overwritten, because g_temp_path
    // is the only record of it and can hold one name at a time.
    remove_temp_file();
    if (write_temp_file(input_text, g_temp_path, sizeof g_temp_path) == 0) {
      // The tool gets the path of the file, not the text, so a long message or page never has to
      // fit on a command line. Without input text there is no C value.
      pairs.emplace_back("C", g_temp_path);
      std::signal(SIGALRM, remove_temp_file_and_die);
    } else {
      // After a failed write the buffer may hold part of a name; emptying it keeps the cleanup
      // from unlinking a path that was never made here.
      g_temp_path[0] = 0;
    }
  }

  // Expansion has to come after the last pair is added, since a template may use the C path as
  // well as the object's own codes.
  std::string command = expand_command(tmpl, pairs);
  FILE* in = cmd_popen(command, "r");
  if (!in) {
    remove_temp_file();
    page_fatal_error(_("Unable to run the tool \"%s\""), name);
  }
  std::size_t n = emit_command_output(in, false);
  // The status is read after the output has been passed on because the test below needs both. A
  // 127 with no output means the shell found nothing to run; a 127 after some output is taken as
  // the tool's own exit code.
  int status = cmd_pclose(in);
  // The file must outlive the tool, which may read it until it ends, so it is removed only after
  // the close. The signal goes back to its default once there is no file left to protect.
  remove_temp_file();
  std::signal(SIGALRM, SIG_DFL);
  // The shell could not run the command (status 127 without any output).
  if (n == 0 && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
    page_fatal_error(_("Unable to run the tool \"%s\""), name);
  // The cap keeps a huge count positive. Cast directly, 4294967296 would typically become 0, and
  // tool_page_finish would take that for no output and redirect.
  return static_cast<int>(n > INT_MAX ? INT_MAX : n);
}

// ---------------------------------------------------------------- tool pages

// Requests a tool page can never serve (no tool, a missing or malformed
// object) go home before any right is checked.
namespace {
bool names_object(const char* name) {
  // This mirrors object_number, including the INT_MAX limit, so a request that passes here is not
  // turned away there for its number.
  long long v = 0;
  return param("t") && tool_number_ok(param(name), &v) && v <= INT_MAX;
}
}  // namespace

bool filetool_request_ok() { return param("t") && param("f") && tool_path_ok(param("f")); }
// d is read with form_param, so an empty directory is accepted while a missing one is not. An
// empty f, by contrast, is refused above.
bool dtool_request_ok() { return param("t") && form_param("d") && tool_path_ok(form_param("d")); }
bool tkttool_request_ok() { return names_object("tn"); }
bool chngtool_request_ok() { return names_object("cn"); }
bool rpttool_request_ok() { return names_object("rn"); }
bool wikitool_request_ok() {
  const char* p = param("p");
  // The wiki word has to span the whole of p, hence the comparison with its length; a name that
  // merely begins with one does not count. A valid user id is accepted too. page_wikitool repeats
  // the test, so change both together.
  return param("t") && p && (wikiword_length(p) == static_cast<int>(std::strlen(p)) || user_id_valid(p));
}

void page_filetool() {
  const char* t = param("t");
  const char* f = param("f");
  if (!t || !f || !tool_path_ok(f)) reply_redirect("index");
  const char* v1 = param("v1");
  const char* v2 = param("v2");
  std::string command = tool_command(t, "file");
  // The command is looked up before any page output, so an unknown tool leads to a plain redirect.
  // The other tool pages keep the same order.
  if (command.empty()) reply_redirect("index");
  page_standard_menu(nullptr, "search?f=1");
  std::string history = text_printf("rlog?f=%T", f);
  page_add_action(history.c_str(), _("History"));
  file_tool_links(t, f, v1, v2);
  page_header(_("%s for /%s"), t, f);
  out_printf("<a href=\"rlog?f=%T\">%h</a>\n", f, f);
  if (v1) out_printf("<a href=\"fileview?f=%T&amp;v=%T\">%h</a>\n", f, v1, v1);
  out_printf("<hr>\n");
  // V1 and V2 are passed even when absent, as empty values, so a command that uses them still has
  // them substituted.
  tool_page_finish(t, command, nullptr, {{"F", f}, {"V1", v1 ? v1 : ""}, {"V2", v2 ? v2 : ""}}, history);
}

void page_dtool() {
  const char* t = param("t");
  const char* d = form_param("d");
  if (!t || !d || !tool_path_ok(d)) reply_redirect("index");
  // The way back is built before the tool is looked up, because it serves three times: for an
  // unknown tool, as the Directory action and after a run without output.
  std::string back = text_printf("%s?d=%T", browse_default_page(), d);
  std::string command = tool_command(t, "dir");
  if (command.empty()) reply_redirect(back.c_str());
  page_standard_menu(nullptr, "search?f=1");
  page_add_action(back.c_str(), _("Directory"));
  dir_tool_links(t, d);
  page_header(_("%s for /%s"), t, d);
  // A directory tool receives its path under the code F, the same one file tools use; the object
  // kind tells the two apart.
  tool_page_finish(t, command, nullptr, {{"F", d}}, back);
}

void page_tkttool() {
  const char* t = param("t");
  if (!t) reply_redirect("index");
  int tn = object_number("tn");
  // The ticket is checked before the tool, so a missing ticket gives a 404 page, whereas an
  // unknown tool for an existing ticket goes to the ticket's view.
  if (!db_exists("SELECT 1 FROM ticket WHERE tn=%d", tn))
    object_not_found(text_printf(_("<p>There is no ticket #%d.</p>\n"), tn));
  std::string view = text_printf("tktview?tn=%d", tn);
  std::string command = tool_command(t, "tkt");
  if (command.empty()) reply_redirect(view.c_str());
  page_standard_menu(nullptr, "search?t=1");
  page_add_action(view.c_str(), _("View"));
  page_add_action(text_printf("tkthistory?tn=%d", tn).c_str(), _("History"));
  ticket_tool_links(t, tn);
  page_header(_("#%d: %s"), tn, t);
  tool_page_finish(t, command, nullptr, {{"TN", std::to_string(tn)}}, view);
}

void page_chngtool() {
  const char* t = param("t");
  if (!t) reply_redirect("index");
  int cn = object_number("cn");
  std::string back = text_printf("chngview?cn=%d", cn);
  db_result r = db_query("SELECT date, branch, milestone, user, message, directory FROM chng WHERE cn=%d", cn);
  if (r.empty()) object_not_found(text_printf(_("<p>There is no check-in or milestone [%d].</p>\n"), cn));
  const std::string& ms = r.at(0, 2);
  // An empty or zero milestone column means an ordinary check-in; another number makes it a
  // milestone. The result picks the tool kind, the links and the code: for cn 42 the tool gets
  // MS=42 or CN=42, not both.
  bool milestone = !ms.empty() && throttle_parse_int(ms.c_str(), 0) != 0;
  std::string command = tool_command(t, milestone ? "ms" : "chng");
  if (command.empty()) reply_redirect(back.c_str());
  page_standard_menu(nullptr, "search?c=1");
  page_add_action(back.c_str(), _("Back"));
  chng_tool_links(t, cn, milestone);
  page_header(_("%s: %d"), t, cn);
  // Column 4 of the query is the message, which run_tool puts in the temporary file. Reordering
  // the SELECT list would hand the tool another column.
  tool_page_finish(t, command, r.at(0, 4).c_str(), {{milestone ? "MS" : "CN", std::to_string(cn)}}, back);
}

void page_rpttool() {
  const char* t = param("t");
  if (!t) reply_redirect("index");
  int rn = object_number("rn");
  if (!db_exists("SELECT 1 FROM reportfmt WHERE rn=%d", rn))
    object_not_found(text_printf(_("<p>There is no report %d.</p>\n"), rn));
  std::string view = text_printf("rptview?rn=%d", rn);
  std::string command = tool_command(t, "rpt");
  if (command.empty()) reply_redirect(view.c_str());
  page_standard_menu(nullptr, nullptr);
  page_add_action(view.c_str(), _("View"));
  page_add_action(text_printf("rptsql?rn=%d", rn).c_str(), _("SQL"));
  report_tool_links(t, rn);
  page_header(_("%s (%d)"), t, rn);
  // A report tool is given the report number alone; neither the report's SQL nor its rows are
  // passed to it.
  tool_page_finish(t, command, nullptr, {{"RN", std::to_string(rn)}}, view);
}

void page_wikitool() {
  const char* t = param("t");
  const char* p = param("p");
  if (!t || !p || (wikiword_length(p) != static_cast<int>(std::strlen(p)) && !user_id_valid(p)))
    reply_redirect("index");
  long long t1 = 0, t2 = 0;
  bool has_t1 = tool_number_ok(param("t1"), &t1);
  // A second time counts only beside a valid first one. A malformed t1 is treated as absent, and
  // the page then works on the current text.
  bool has_t2 = has_t1 && tool_number_ok(param("t2"), &t2);
  std::string view = has_t1 ? text_printf("wiki?p=%T&t=%lld", p, t1) : text_printf("wiki?p=%T", p);
  std::string command = tool_command(t, "wiki");
  if (command.empty()) reply_redirect(view.c_str());
  long long when = has_t1 ? t1 : static_cast<long long>(clock_now());
  std::string text;
  // invtime holds the negated time, so the smallest value not below -when is the newest version at
  // or before that moment. With versions at 100, 200 and 300 and t1 of 250, the rows -200 and -100
  // qualify and -200 comes first, giving the version of 200.
  if (!db_short_query(&text, "SELECT text FROM wiki WHERE name='%q' AND invtime>=%lld ORDER BY invtime LIMIT 1", p,
                      -when))
    page_fatal_error(_("Wiki page '%s' didn't return anything"), p);
  page_standard_menu(nullptr, "search?w=1");
  page_add_action(view.c_str(), _("View"));
  wiki_tool_links(t, p, t1, has_t2 ? t2 : 0);
  page_header(_("%s: %s"), p, t);
  std::vector<std::pair<std::string, std::string>> pairs{{"W", p}};
  // T1 and T2 are added only when the request had them, unlike V1 and V2 on the file page, which
  // are passed empty.
  if (has_t1) pairs.emplace_back("T1", std::to_string(t1));
  if (has_t2) pairs.emplace_back("T2", std::to_string(t2));
  tool_page_finish(t, command, text.c_str(), pairs, view);
}

// ---------------------------------------------------------------- setup

void page_setup_tools() {
  page_add_menu("setup", _("Main Setup Menu"));
  page_add_help("CvswickAdminCommands");
  page_add_action("setup_toolsedit", _("Add Tool"));
  page_header("%s", _("External Tools"));
  // Tools of all kinds are listed together by name, and each name leads to its edit form. The
  // description is rendered as markup, the name as plain text.
  db_result r = db_query("SELECT name, description FROM tool ORDER BY name;");
  out_printf(_("<h2>External Tools</h2>\n"));
  out_printf("<dl>\n");
  for (std::size_t i = 0; i < r.rows(); ++i) {
    out_printf("<dt><a href=\"setup_toolsedit?t=%t\">%h</a></dt>\n<dd>\n", r.at(i, 0), r.at(i, 0));
    if (r.at(i, 1).empty()) out_printf(_("(no description)"));
    else render_markup(r.at(i, 1).c_str(), nullptr, nullptr);
    out_printf("</dd>\n");
  }
  out_printf("</dl>\n");
  page_footer();
}

namespace {

// The first column is the value stored in the tool table and asked for by the tool pages, so it
// must not be changed or translated. The second is a label, marked here and translated when the
// form is written.
const char* const k_objects[][2] = {
    {"file", N_("File")},   {"wiki", N_("Wiki")},     {"tkt", N_("Ticket")},   {"chng", N_("Check-in")},
    {"ms", N_("Milestone")}, {"rpt", N_("Report")}, {"dir", N_("Directory")},
};

bool known_object(const std::string& object) {
  for (const auto& k : k_objects)
    if (object == k[0]) return true;
  return false;
}

// Every code a tool's command may hold, of all object kinds.
const std::vector<std::string> k_tool_codes = {"V1", "V2", "TN", "T1", "T2", "CN", "MS", "RN", "RP", "UC",
                                               "F",  "W",  "B",  "P",  "U",  "N",  "T",  "C"};

// This table is kept by hand: a new code has to be added here, to k_tool_codes and to the pairs of
// the page or of run_tool. The percent signs are doubled because the text passes through a
// printf-style format.
void substitution_help() {
  out_printf(_("<p><b>Note:</b> External tools run programs on the server with the rights of the web "
               "server.  Enclose every substitution in single quotes; a substituted value is quoted for "
               "its place in the command, so it always stays one shell word and nothing in it is run.  "
               "Each tool has a minimum set of <a href=\"userlist\">permissions</a>: a user who has any "
               "one of its letters may run it.</p>\n"));
  out_printf(_("<p>A substitution may stand as a word of its own, inside single quotes or inside double "
               "quotes of the command itself, never inside <tt>$(...)</tt>, backquotes, <tt>${...}</tt>, "
               "<tt>$((...))</tt> or a here-document: such a command is refused when it is set and when it "
               "would run.  To use a value there, assign it to a variable first, for example "
               "<tt>f='%%F'; echo \"$(basename \"$f\")\"</tt>.  See the help page for the details.</p>\n"));
  out_printf("<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">\n");
  out_printf(_("<tr><th>Object</th><th>Substitutions</th></tr>\n"));
  out_printf(_("<tr><td>File</td><td>%%F file path, %%V1 first version, %%V2 second version</td></tr>\n"));
  out_printf(_("<tr><td>Directory</td><td>%%F directory path</td></tr>\n"));
  out_printf(_("<tr><td>Ticket</td><td>%%TN ticket number</td></tr>\n"));
  out_printf(_("<tr><td>Check-in</td><td>%%CN check-in number, %%C file holding the message</td></tr>\n"));
  out_printf(_("<tr><td>Milestone</td><td>%%MS milestone number, %%C file holding the message</td></tr>\n"));
  out_printf(_("<tr><td>Report</td><td>%%RN report number</td></tr>\n"));
  out_printf(_("<tr><td>Wiki</td><td>%%W page name, %%T1 and %%T2 version times, %%C file holding the "
               "text</td></tr>\n"));
  out_printf(_("<tr><td>All</td><td>%%RP repository root, %%B base URL, %%P project name, %%UC the user's "
               "capabilities, %%U user id, %%N current time, %%T tool name</td></tr>\n"));
  out_printf("</table>\n");
  out_printf(_("<p>Programs also see the CGI environment variables REQUEST_METHOD, GATEWAY_INTERFACE, "
               "REQUEST_URI, PATH_INFO, QUERY_STRING, REMOTE_ADDR, HTTP_USER_AGENT, CONTENT_LENGTH, "
               "HTTP_REFERER, HTTP_HOST, CONTENT_TYPE and HTTP_COOKIE.</p>\n"));
}

}  // namespace

void page_setup_toolsedit() {
  std::string name = form_param("t", "");
  page_add_menu("setup", _("Main Setup Menu"));
  page_add_help("CvswickAdminCommands");
  page_add_action("setup_tools", _("Cancel"));
  std::string del = text_printf("setup_toolsedit?t=%t&del=1", name);
  page_add_action(del.c_str(), _("Delete"));

  // Cancel is looked at before anything else, so it never reaches the code that deletes or saves.
  if (form_param("can")) reply_redirect("setup_tools");
  bool refused = false;
  if (form_param("ok")) {
    // The row is deleted only when the confirmation form is posted with a valid token. A failed
    // check sets refused, which skips the later steps and shows the message above the edit form.
    if (csrf_check()) {
      db_execute("DELETE FROM tool WHERE name='%q';", name);
      reply_redirect("setup_tools");
    }
    refused = true;
  }
  // The Delete link only asks; nothing changes until the answer is posted. With no tool name there
  // is nothing to delete, and the empty edit form appears instead.
  if (!refused && form_param("del") && !name.empty()) {
    page_header("%s", _("External Tools"));
    out_printf("<form action=\"setup_toolsedit\" method=\"POST\">\n");
    csrf_field("setup_toolsedit");
    out_printf("<input type=\"hidden\" name=\"t\" value=\"%h\">\n", name);
    out_printf(_("<p>Are you sure you want to delete tool <b>%h</b>?</p>\n"), name);
    out_printf("<input type=\"submit\" name=\"ok\" value=\"%h\">\n", _("Yes, Delete"));
    out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n", _("No, Cancel"));
    out_printf("</form>\n");
    page_footer();
    return;
  }

  std::string object = form_param("o", "");
  std::string command = form_param("c", "");
  std::string desc = form_param("d", "");
  std::string perms = form_param("p", "as");
  bool unknown_object = false;
  std::string problem;
  // The hidden field u marks a submitted form, as opposed to a link that just opens it. The token
  // is tested first, then the kind, then the command template, and only a request that passes all
  // three can save.
  if (!refused && form_param("u")) {
    if (!csrf_check()) {
      refused = true;
    } else if (!object.empty() && !known_object(object)) {
      // Shown again with what was typed: no tool page would ever run it.
      unknown_object = true;
    } else if (!(problem = shell_template_check(command, k_tool_codes)).empty()) {
      refused = true;  // the typed values are shown again to be mended
    } else {
      // All but the description must be filled in; otherwise nothing is stored, and the visitor
      // still returns to the list. An empty kind gets past the test above and is stopped here.
      if (!name.empty() && !perms.empty() && !object.empty() && !command.empty()) {
        db_execute("REPLACE INTO tool(name,perms,object,command,description) VALUES('%q','%q','%q','%q','%q');",
                   name, perms, object, command, desc);
      }
      reply_redirect("setup_tools");
    }
  }
  // Stored values are loaded only when there is nothing typed to keep, since they would overwrite
  // it. A name not in the table leaves the defaults in place, so the form then starts a new tool.
  if (!refused && !unknown_object && !name.empty()) {
    db_result r = db_query("SELECT perms, object, command, description FROM tool WHERE name='%q'", name);
    if (!r.empty()) {
      perms = r.at(0, 0);
      object = r.at(0, 1);
      command = r.at(0, 2);
      desc = r.at(0, 3);
    }
  }

  page_header("%s", _("External Tools"));
  // The template problem is tested first because it sets refused as well; the other order would
  // blame the form's origin for a mistake in the command.
  if (!problem.empty()) {
    out_printf("<p><span class=\"error\">\n%h\n</span></p>\n", problem);
  } else if (refused) {
    out_printf(_("<p><span class=\"error\">\n"
                 "This request did not come from this site's own form, so nothing was changed.\n"
                 "Please try again.\n"
                 "</span></p>\n"));
  }
  if (unknown_object) {
    out_printf(_("<p><span class=\"error\">\n"
                 "There is no kind of object called \"%h\": choose one from the list.\n"
                 "Nothing was changed.\n"
                 "</span></p>\n"),
               object);
  }
  out_printf("<form action=\"setup_toolsedit\" method=\"POST\">\n");
  csrf_field("setup_toolsedit");
  out_printf("<table><tr><td valign=\"top\">\n");
  out_printf(_("<label for=\"f-t\">Tool Name:</label> <input type=\"text\" id=\"f-t\" name=\"t\" size=\"12\" value=\"%h\">\n"), name);
  out_printf("<select name=\"o\" size=\"1\" aria-label=\"%h\">\n", _("The pages the tool is offered on"));
  for (const auto& k : k_objects) {
    // An empty or unknown kind matches no entry, so no option is marked as selected and the
    // browser makes its usual choice.
    out_printf("<option value=\"%s\"%s>%h</option>\n", k[0], object == k[0] ? " selected" : "", _(k[1]));
  }
  out_printf("</select><br>\n");
  out_printf(_("<label for=\"f-p\">Required Permissions:</label> <input type=\"text\" id=\"f-p\" name=\"p\" size=\"16\" value=\"%h\"><br>\n"), perms);
  out_printf(_("<label for=\"f-c\">Command-line:</label><br>\n"));
  out_printf("<textarea id=\"f-c\" name=\"c\" rows=\"4\" cols=\"60\">%h</textarea><br>\n", command);
  out_printf(_("<label for=\"f-d\">Description:</label><br>\n"));
  out_printf("<textarea id=\"f-d\" name=\"d\" rows=\"4\" cols=\"60\">%h</textarea><br>\n", desc);
  // Without this field a submitted form would look like a plain visit, and the stored values would
  // be shown again in place of a save.
  out_printf("<input type=\"hidden\" name=\"u\" value=\"1\">\n");
  out_printf("<input type=\"submit\" value=\"%h\">\n", _("Set"));
  out_printf("</td><td valign=\"top\" class=\"band\">\n");
  substitution_help();
  out_printf("</td></tr></table>\n</form>\n");
  page_footer();
}
