// The change notification: the project's `notify` command, filled with the
// ticket's values and run through the shell after every committed change.
#include <cstdio>
#include <cstring>
#include <string>

#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "content/ticket_model.h"
#include "frame/auth.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/proc.h"
#include "frame/shell.h"

namespace {

// A value holding a single quote or a backslash is left out (empty), as
// the command's documented contract has always been; the expansion helper
// quotes every other value for its place in the command.
std::string shell_safe(const std::string& v) {
  return v.find_first_of("'\\") == std::string::npos ? v : std::string();
}

}  // namespace

void ticket_notify(int tn, int first_change, int last_change, int attachment) {
  std::string tmpl = config_get("notify", "");
  if (tmpl.empty()) return;

  bool used[128] = {};
  for (std::size_t i = 0; i + 1 < tmpl.size(); i++) {
    if (tmpl[i] != '%') continue;
    unsigned char c = static_cast<unsigned char>(tmpl[i + 1]);
    if (c < 0x80) used[c] = true;
  }

  std::optional<ticket_row> t = ticket_read(tn);
  if (!t) return;
  auto field = [&](const char* name) -> std::string { return t->value(name); };

  bool have_assignee_email = false;
  std::string assignee_email;
  if (used['A']) {
    std::string v;
    if (db_short_query(&v, "SELECT email FROM user WHERE id='%q'", field("assignedto"))) {
      have_assignee_email = true;
      assignee_email = v;
    }
  }
  std::string contact = field("contact");
  if (used['c'] && contact.empty()) {
    contact = db_short_value("", "SELECT email FROM user WHERE id='%q'", field("owner"));
  }
  std::string owner_text = text_printf("%d", tn);
  std::string desc_html, remarks_html;
  if (used['D']) desc_html = ticket_detail::render_to_html(field("description"), owner_text.c_str());
  if (used['R']) remarks_html = ticket_detail::render_to_html(field("remarks"), owner_text.c_str());

  auto value_of = [&](char code, std::string* out) -> bool {
    switch (code) {
      case 'n': *out = text_printf("%d", tn); return true;
      case 'f': *out = text_printf("%d", first_change); return true;
      case 'l': *out = text_printf("%d", last_change); return true;
      case 'h': *out = text_printf("%d", attachment); return true;
      case 'u': *out = g_user.id; return true;
      case 'p': *out = g_project_name; return true;
      case 'a': *out = field("assignedto"); return true;
      case 'c': *out = contact; return true;
      case 'd': *out = field("description"); return true;
      case 'r': *out = field("remarks"); return true;
      case 's': *out = field("status"); return true;
      case 't': *out = field("title"); return true;
      case 'w': *out = field("owner"); return true;
      case 'y': *out = field("type"); return true;
      case '1': case '2': case '3': case '4': case '5': *out = field(text_printf("extra%c", code).c_str()); return true;
      case 'A':
        if (!have_assignee_email) return false;
        *out = assignee_email;
        return true;
      case 'D': *out = desc_html; return true;
      case 'R': *out = remarks_html; return true;
      default: return false;
    }
  };

  // No escape for '%': "%%n" is a '%' followed by the ticket number.
  std::string refused;
  std::string command = shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        // Codes are ASCII letters and digits: a byte of a multi-byte
        // character after a '%' stays as it is.
        unsigned char c = static_cast<unsigned char>(rest[0]);
        if (c == 0 || c >= 0x80) return 0;
        char code = static_cast<char>(c);
        std::string v;
        if (!value_of(code, &v)) return 0;
        *value = shell_safe(v);
        return 1;
      },
      false, &refused);
  if (!refused.empty()) {
    // The change itself is saved; the command does not run.
    std::fprintf(stderr, "%s: the notification command for ticket #%d was refused\n", g_project_name.c_str(), tn);
    page_fatal_error(_("The change was saved, but the notification command was not run. %s"), refused);
  }

  std::fflush(stdout);
  int status = cmd_system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "%s: the notification command for ticket #%d %s %d\n",
                 g_project_name.c_str(), tn,
                 status == 127 ? "could not be started, status" : "failed with status", status);
  }
}
