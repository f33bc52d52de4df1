// The home page and the main index (the empty page name, `index`,
// `index.html` and `mainmenu`).
#include <cctype>
#include <string>
#include <vector>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

bool has_non_blank(const std::string& s) {
  // The characters are taken as unsigned because isspace is undefined for negative values, which
  // bytes above 127 can be as plain char.
  for (unsigned char c : s)
    if (!std::isspace(c)) return true;
  return false;
}

// Counts the rows index_row has written, so page_index can tell whether an anonymous visitor was
// offered anything.
int g_rows = 0;

// The address and label are escaped here, but the explanation is written as HTML, so callers must
// escape any variable text in it themselves.
void index_row(const std::string& url, const char* label, const std::string& explanation_html) {
  out_printf("<tr><td valign=\"top\"><a href=\"%h\">%h</a></td>\n<td width=\"10\"></td>\n"
             "<td valign=\"top\">%s</td></tr>\n",
             url, label, explanation_html);
  g_rows++;
}

// The sentence naming what the search covers, from the permitted parts.
std::string search_sentence(const std::vector<std::string>& parts) {
  // page_index collects one to four parts. With only check-ins permitted there are two, and the
  // sentence ends "Check-ins and/or Filenames".
  switch (parts.size()) {
    case 1: return text_printf(_("Search for keywords in %s\n"), parts[0]);
    case 2: return text_printf(_("Search for keywords in %s and/or %s\n"), parts[0], parts[1]);
    case 3:
      return text_printf(_("Search for keywords in %s, %s, and/or %s\n"), parts[0], parts[1], parts[2]);
    case 4:
      return text_printf(_("Search for keywords in %s, %s, %s, and/or %s\n"), parts[0], parts[1],
                         parts[2], parts[3]);
    default: return std::string();
  }
}

}  // namespace

void page_index() {
  page_standard_menu("index", nullptr);
  page_add_help("CvswickDocumentation");

  // Tells `mainmenu` from the other names of this page by its first letter; an empty name, `index`
  // and `index.html` may show the wiki home page instead.
  bool main_menu = !g_page_name.empty() && g_page_name[0] == 'm';
  if (g_user.has('j') && !main_menu) {
    std::string text;
    // Only a locked HomePage with some visible text replaces the index. Otherwise the visitor gets
    // the table below.
    if (db_short_query(&text, "SELECT text FROM wiki WHERE name='HomePage' AND locked "
                              "ORDER BY invtime LIMIT 1") &&
        has_non_blank(text)) {
      page_add_menu("mainmenu", _("Main Menu"));
      page_header(_("Home Page"));
      render_markup(text.c_str(), "", "HomePage");
      page_footer();
      return;
    }
  }

  bool r = g_user.has('r'), o = g_user.has('o'), j = g_user.has('j');
  page_header(_("Main Index"));
  // The counter is global, so it must be cleared before the first row.
  g_rows = 0;
  out_printf("<table border=0 cellpadding=3>\n");
  if (main_menu) index_row("index", _("Home Page"), _("The home page of this project."));
  if (g_user.has('n')) index_row("tktnew", _("Ticket"), _("Create a new Ticket with a defect report or enhancement request."));
  if (o) {
    index_row(browse_default_page(), _("Browse"),
              text_printf(_("Browse the %h repository tree."), scm_backend.title));
  }
  if (r) index_row("reportlist", _("Reports"), _("View summary reports of Tickets."));
  if (j || r || o) index_row("timeline", _("Timeline"), _("View a chronology of Check-Ins and Ticket changes."));
  if (j) index_row("wiki", _("Wiki"), _("View the Wiki documentation pages."));
  if (r || o || j) {
    std::vector<std::string> parts;
    if (r) parts.push_back(_("Tickets"));
    if (o) parts.push_back(_("Check-ins"));
    if (j) parts.push_back(_("Wiki pages"));
    // The o capability is tested a second time to put file names last: with all three rights the
    // list reads Tickets, Check-ins, Wiki pages, Filenames.
    if (o) parts.push_back(_("Filenames"));
    index_row("search", _("Search"), html_escape(search_sentence(parts)));
  }
  if (g_user.has('i')) index_row("msnew", _("Milestones"), _("Create new project milestones."));
  if (g_user.has('w') && !g_user.anonymous) index_row("userlist", _("User"), _("Create, edit, and delete users."));
  if (g_user.has('a')) index_row("setup", _("Setup"), _("Configure this server."));
  if (j) index_row("wiki?p=CvswickDocumentation", _("Documentation"), _("The documentation of this server."));
  if (g_user.anonymous) {
    // With no row to offer, the visitor goes straight to the login. Under `mainmenu` the Home Page
    // row already counts, so the table is shown.
    if (g_rows == 0) auth_redirect_to_login();
    index_row("login", _("Login"), _("Log in."));
  } else {
    index_row("logout", _("Logout"), _("Log off or change password."));
  }
  out_printf("</table>\n");
  page_footer();
}
