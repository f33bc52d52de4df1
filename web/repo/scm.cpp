// The generic repository interface and the helpers the back ends share.
#include "repo/scm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/dispatch.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/proc.h"
#include "frame/shell.h"
#include "repo/history_hooks.h"

// Gives the pages one set of calls that pass through the hooks of scm_backend, and holds work that
// the back ends share: running file-content commands, the error page, merging users and converting
// times. A hook that is not set is answered by doing nothing, by -1 or by a look at the imported
// history. The calls that show repository content test capability o before the hook. The error
// page needs its calls in order: repo_error_begin before each list item, then repo_error_end with
// the same count, which does not return unless that count is 0.
void repo_register_backends() {
  scm_register("cvs", cvs_backend_install);
  scm_register("svn", svn_backend_install);
  scm_register("git", git_backend_install);
}

void repo_scan_history(bool preserve_numbers) {
  if (scm_backend.scan_history) scm_backend.scan_history(preserve_numbers);
}

int repo_file_diff(const char* old_vers, const char* new_vers, const char* filename) {
  if (!g_user.has('o') || !scm_backend.show_file_diff) return -1;
  return scm_backend.show_file_diff(old_vers, new_vers, filename);
}

int repo_checkin_diff(int cn, bool raw) {
  if (!g_user.has('o') || !scm_backend.show_checkin_diff) return -1;
  return scm_backend.show_checkin_diff(cn, raw);
}

int repo_file_version(const char* vers, const char* filename, bool raw) {
  if (!g_user.has('o') || !scm_backend.show_file_version) return -1;
  return scm_backend.show_file_version(vers, filename, raw);
}

bool repo_file_is_live(const char* filename) {
  if (scm_backend.file_is_live) return scm_backend.file_is_live(filename);
  // Subversion takes this path, since its installer sets no file_is_live; the name tells the
  // lookup which back end's history it is judging.
  return history_file_is_live(scm_backend.name, filename ? filename : "");
}

std::optional<std::string> file_filter_command(const char* vers, const char* filename) {
  std::string filter = config_get("filefilter", "");
  // An empty setting counts as unset, so that no caller appends a "| " with nothing behind it.
  if (filter.empty()) return std::nullopt;
  return expand_command("| " + filter, {{"F", filename ? filename : ""},
                                        {"V", vers ? vers : ""},
                                        {"RP", config_get("cvsroot", "")}});
}

int emit_file_version(const std::string& command, const char* vers, const char* filename, bool raw) {
  // Tested here as well as in repo_file_version, so that a caller coming by another way is held to
  // the same capability.
  if (!g_user.has('o')) return -1;
  std::string cmd = command;
  if (raw) {
    FILE* in = cmd_popen(cmd, "r");
    if (!in) return -1;
    char buf[2000];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) reply_append(buf, n);
    cmd_pclose(in);
    return 0;
  }
  std::optional<std::string> filter = file_filter_command(vers, filename);
  // The filter text begins with "| ", so appending it makes one pipeline: command X with filter
  // "fmt %F" runs as X | fmt <filename>.
  if (filter) cmd += " " + *filter;
  FILE* in = cmd_popen(cmd, "r");
  if (!in) return -1;
  if (filter) {
    emit_command_output(in, false);
  } else {
    out_printf("<pre>\n");
    char buf[2000];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
      // The length goes along because fread puts no terminating zero behind the bytes.
      std::string escaped = html_escape(buf, static_cast<long>(n));
      reply_append(escaped.data(), escaped.size());
    }
    out_printf("</pre>\n");
  }
  cmd_pclose(in);
  return 0;
}

namespace {
// Where the list items of the error page begin in the reply body.
std::size_t g_error_items_start = 0;

// Paths, commands and tool output name the installation: they are shown
// to visitors with Setup rights and to the command line only.
bool error_details_visible() { return g_user.has('s') || g_command == "update"; }
}  // namespace

void repo_error_begin(int* count) {
  // The caller's count must start at 0: only that first call drops the reply built so far and
  // writes the heading, while later calls just count.
  if (*count == 0) {
    reply_reset();
    reply_set_status(200, "OK");
    reply_set_content_type("text/html");
    page_standard_menu(nullptr, nullptr);
    page_header_text(_("Error Reading Repository"));
    out_printf(_("<p>The following errors occurred while trying to read and\ninterpret\n"));
    if (scm_backend.name == "cvs") out_printf(_("the CVSROOT/history file from the CVS repository.\n"));
    else out_printf(_("the %h repository.\n"), scm_backend.title);
    out_printf(_("This indicates a problem in the installation of CVSWick.  Please save\n"
                 "this page and contact your system administrator.</p>\n<ul>\n"));
    // Marks the end of the fixed text, just behind <ul>; repo_error_end cuts the body back to here
    // when the details must stay hidden.
    g_error_items_start = reply_body().size();
  }
  ++*count;
}

void repo_error_end(int count) {
  if (count == 0) return;
  if (!error_details_visible()) {
    std::string body = reply_take_body();
    // The smaller of both lengths is taken because resize would pad a body shorter than the mark
    // with zero bytes.
    body.resize(std::min(body.size(), g_error_items_start));
    reply_append(body.data(), body.size());
    out_printf(_("<li><p>The details of the errors are shown to users with Setup rights only.</p></li>\n"));
  }
  out_printf("</ul>\n");
  page_footer();
  // A page has answered its visitor; the command line's import has failed,
  // and says so to the script or scheduler that ran it.
  if (g_command == "update") {
    // Sent before the exit, so that the report still gets out along with status 1.
    reply_send();
    std::exit(1);
  }
  reply_send_and_exit();
}

void merge_repository_users() {
  // The update must come before the insert: in the other order new users would pass through it too
  // and lose rights taken from anonymous that are not in 'aknrsw'. The coalesce calls turn a null
  // into ''; without them instr would give null and a user with null capabilities would be
  // skipped.
  db_execute(
      "UPDATE user SET"
      "  passwd=(SELECT pswd FROM tuser WHERE tuser.id=user.id),"
      "  capabilities=cap_or(cap_and(coalesce(capabilities,''),'aknrsw'),"
      "                      (SELECT cap FROM tuser WHERE tuser.id=user.id))"
      " WHERE id IN (SELECT id FROM tuser)"
      "   AND instr(coalesce(capabilities,''),'a')=0 AND instr(coalesce(capabilities,''),'s')=0;"
      "INSERT INTO user(id,name,email,passwd,capabilities)"
      " SELECT id, id, '', pswd,"
      "        cap_or(coalesce((SELECT capabilities FROM user WHERE id='anonymous'),''), cap)"
      " FROM tuser WHERE id NOT IN (SELECT id FROM user);");
}

void file_table_touch(const std::string& path, int cn) { history_file_table_touch(path, cn); }
void file_table_rebuild() { history_file_table_rebuild(); }

long long utc_to_epoch(int year, int mon, int mday, int hour, int min, int sec) {
  // Division truncates toward zero, so negative months need the correction below: month 14 gives
  // March of the next year, month -1 gives first m = -1, then December of the year before.
  long long y = 1900LL + year + mon / 12;
  int m = mon % 12;
  if (m < 0) {
    m += 12;
    --y;
  }
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto leap = [](long long yy) { return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0; };
  // Days from 1970-01-01 to January 1st of year y.
  auto days_to_year = [](long long yy) {
    long long p = yy - 1;
    // Adds the leap days up to the end of year yy-1 and takes off the 477 up to the end of 1969.
    // For 2000: 365*30 + 484 - 477 = 10957 days.
    return 365 * (yy - 1970) + (p / 4 - p / 100 + p / 400) - (1969 / 4 - 1969 / 100 + 1969 / 400);
  };
  // The table holds common years, so the leap day is added from March on. 2000-03-01 gives 10957 +
  // 59 + 1 + 0 = 11017 days, or 951868800 seconds.
  long long days = days_to_year(y) + before[m] + (m > 1 && leap(y) ? 1 : 0) + (mday - 1);
  return days * 86400 + hour * 3600LL + min * 60LL + sec;
}

void xref_add_from_message(int cn, const char* message) { history_xref_add(cn, message); }
void xref_remove_from_message(int cn, const char* message) { history_xref_remove(cn, message); }

void page_update_file_table() {
  auth_load_user();
  if (g_user.has('s')) {
    // Takes the write lock at once, so that no other connection changes filechng during the
    // rebuild or sees the table half built.
    db_execute("BEGIN IMMEDIATE");
    file_table_rebuild();
    db_execute("COMMIT");
  }
  reply_redirect("index");
}
