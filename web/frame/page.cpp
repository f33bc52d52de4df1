#include "frame/page.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/failure.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "frame/throttle.h"

#ifndef CW_VERSION
#define CW_VERSION "2.0.1"
#endif

namespace {

struct menu_item {
  std::string url;
  std::string label;
};

std::vector<menu_item> g_menu;     // the main menu bar
std::vector<menu_item> g_actions;  // the row of page actions
bool g_policy_sent = false;

const char kBuiltinHeader[] =
    "<html>\n<head>\n<link rel=\"alternate\" type=\"application/rss+xml\"\n"
    "   title=\"%N Timeline Feed\" href=\"%B/timeline.rss\">\n"
    "<link rel=\"index\" title=\"Index\" href=\"%B/index\">\n"
    "<link rel=\"search\" title=\"Search\" href=\"%B/search\">\n"
    "<link rel=\"help\" title=\"Help\"\n   href=\"%B/wiki?p=CvswickDocumentation\">\n"
    "<title>%N: %T</title>\n</head>\n<body bgcolor=\"white\">";

const char kBuiltinFooter[] =
    "<div id=\"footer\"><small><small>\n"
    "<a href=\"about\">CVSWick version %V</a>\n"
    "</small></small></div>\n</body></html>\n";

// The template held by a configuration key: the built-in one when unset,
// the content of the named file when the value starts with '/' (the value
// itself when the file cannot be read).
std::string load_template(const char* key, const char* builtin) {
  std::string value = config_get(key, "");
  if (value.empty()) return builtin;
  if (value[0] == '/') {
    std::string content;
    if (file_read_all(value.c_str(), &content)) return content;
  }
  return value;
}

// The label as shown: a leading character below 'A' is only a sort key.
const char* shown_label(const std::string& label) {
  if (!label.empty() && static_cast<unsigned char>(label[0]) < 'A') return label.c_str() + 1;
  return label.c_str();
}

// Writes the items sorted by label, wrapped into lines of about equal
// width: one line up to 60 characters, two up to 120, three beyond.
void write_items(std::vector<menu_item> items, const char* item_format) {
  std::stable_sort(items.begin(), items.end(),
                   [](const menu_item& a, const menu_item& b) { return a.label < b.label; });
  std::size_t total = 0;
  for (const auto& it : items) total += it.label.size() + 3;
  std::size_t width = total <= 60 ? total : total <= 120 ? total / 2 : total / 3;
  out_printf("<nobr>\n");
  std::size_t sum = 0;
  for (std::size_t i = 0; i < items.size(); i++) {
    out_printf(item_format, items[i].url, shown_label(items[i].label));
    sum += items[i].label.size() + 3;
    if (sum >= width && i + 1 < items.size()) {
      out_printf("</nobr><br><nobr>\n");
      sum = 0;
    }
  }
  out_printf("</nobr>\n");
}

void write_header(const char* url, const std::string& title) {
  if (!g_policy_sent) {
    reply_add_header("Referrer-Policy: same-origin\r\n");
    g_policy_sent = true;
  }
  header_template_expand(load_template("header", kBuiltinHeader), title);
  out_printf(
      "<table width=\"100%%\" cellpadding=2 border=0>\n"
      "<tr><td bgcolor=\"%s\" class=\"border1\">\n"
      "<table width=\"100%%\" border=0 cellpadding=2 cellspacing=0>\n"
      "<tr bgcolor=\"%s\" class=\"bkgnd1\">\n"
      "<td valign=\"top\" align=\"left\">\n",
      "#a0b5f4", "#d0d9f4");
  if (url) {
    out_printf("<big><b>%h -\n<a rel=\"nofollow\" href=\"%h\">%h</a></b></big><br>\n", g_project_name, url,
               title);
  } else {
    out_printf("<big><b>%h - %h</b></big><br>\n", g_project_name, title);
  }
  if (g_user.anonymous || g_user.id.empty()) {
    const char* nxp = form_param("nxp");
    if (!nxp) nxp = cgi_env("REQUEST_URI");
    std::string next = uri_without_credentials(nxp);
    out_printf(_("<a href=\"honeypot\"><small><notatag arg=\"meaningless\"></small></a>\n"
                 "<small><a href=\"login?nxp=%T\" title=\"Log in\">Not logged in</a></small>\n"),
               next);
  } else {
    out_printf(_("<small><a href=\"logout\" title=\"Logout %h\">Logged in</a> as\n"), g_user.id);
    if (g_user.id == "setup") {
      out_printf("setup\n");
    } else {
      out_printf("<a href=\"wiki?p=%T\">%h</a>\n", g_user.id, g_user.id);
    }
    out_printf("</small>\n");
  }
  out_printf("</td>\n<td valign=\"bottom\" align=\"right\">\n");
  if (g_menu.empty()) {
    out_printf("&nbsp;\n");
  } else {
    write_items(g_menu, "[<a href=\"%h\">%h</a>]&nbsp;\n");
  }
  out_printf("</td></tr>\n");
  if (!g_actions.empty()) {
    out_printf(
        "<tr bgcolor=\"%s\" class=\"bkgnd4\">\n<td>&nbsp;</td>\n"
        "<td valign=\"bottom\" align=\"right\">\n",
        "#f0f0f0");
    write_items(g_actions, "[<a href=\"%h\" rel=\"nofollow\">%h</a>]&nbsp;\n");
    out_printf("</td></tr>\n");
  }
  out_printf("</table>\n</td></tr></table>\n<div id=\"body\">\n");
}

}  // namespace

// The menu's honeypot link is shown while throttling is on.
bool (*g_page_throttling_on)() = [] { return throttle_limit() > 0; };

void page_standard_menu(const char* current, const char* search_url) {
  g_menu.clear();
  const bool reads = g_user.has('j') || g_user.has('r') || g_user.has('o');
  if (g_user.has('n')) page_add_menu("tktnew", _("Ticket"));
  if (g_user.has('o')) page_add_menu(browse_default_page().c_str(), _("Browse"));
  if (g_user.has('r')) page_add_menu("reportlist", _("Reports"));
  if (reads) page_add_menu("timeline", _("Timeline"));
  if (g_user.has('j')) page_add_menu("wiki", _("Wiki"));
  if (reads) page_add_menu(search_url ? search_url : "search", _("Search"));
  if (g_user.has('i')) page_add_menu("msnew", _("Milestone"));
  if (g_user.has('w') && !g_user.anonymous) page_add_menu("userlist", _("Users"));
  if (g_user.has('a')) page_add_menu("setup", _("Setup"));
  page_add_menu("login", g_user.anonymous ? _("Login") : _("Logout"));
  if (g_user.anonymous && g_page_throttling_on && g_page_throttling_on()) page_add_menu("honeypot", _("0Honeypot"));
  if (g_menu.size() >= 2) page_add_menu("index", _("Home"));
  if (!current) return;
  for (std::size_t i = 0; i < g_menu.size(); i++) {
    if (g_menu[i].url == current) {
      if (i + 1 < g_menu.size()) g_menu[i] = std::move(g_menu.back());
      g_menu.pop_back();
      break;
    }
  }
}

void page_add_menu(const char* url, const char* label) {
  g_menu.push_back({url ? url : "", label ? label : ""});
}

void page_add_action(const char* url, const char* label) {
  g_actions.push_back({url ? url : "", label ? label : ""});
}

void page_replace_menu(const char* url, const char* label) {
  if (!label) return;
  for (auto& it : g_menu) {
    if (it.label == label) {
      it.url = url ? url : "";
      return;
    }
  }
}

void page_add_help(const char* wiki_page) {
  if (!wiki_page || !g_user.has('j')) return;
  if (!db_exists("SELECT 1 FROM wiki WHERE name='%q'", wiki_page)) return;
  page_add_menu(text_printf("wiki?p=%t", wiki_page).c_str(), _("Help"));
}

void page_header_text(const std::string& title) { write_header(nullptr, title); }

void page_header_link_text(const char* url, const std::string& title) {
  write_header(url ? url : "", title);
}

void page_footer() {
  out_printf("</div>\n");
  header_template_expand(load_template("footer", kBuiltinFooter), "");
}

void header_template_expand(const std::string& tmpl, const std::string& title) {
  const char* p = tmpl.data();
  const char* end = p + tmpl.size();
  while (p < end) {
    const char* pct = static_cast<const char*>(std::memchr(p, '%', end - p));
    if (!pct) {
      reply_append(p, end - p);
      break;
    }
    if (pct > p) reply_append(p, pct - p);
    if (pct + 1 == end) {
      reply_append("%", 1);
      break;
    }
    switch (pct[1]) {
      case 'B': out_printf("%h", g_base_url); break;
      case 'N': out_printf("%h", g_project_name); break;
      case 'T': out_printf("%h", title); break;
      case 'V': out_printf("%h", CW_VERSION); break;
      case '%': reply_append("%", 1); break;
      default:
        // A stray '%': written as it is, the next character copied normally.
        reply_append("%", 1);
        p = pct + 1;
        continue;
    }
    p = pct + 2;
  }
}

void page_fatal_error_text(const std::string& message) {
  // A text, feed, file or JSON reply fails in its own kind.
  if (failure_not_html()) failure_reply(400, "Bad Request", message);
  reply_take_body();
  g_actions.clear();
  page_standard_menu(nullptr, nullptr);
  page_header(_("Oops!"));
  out_printf(_("<p>The following error has occurred:</p>\n<blockquote>%h</blockquote>\n"), message);
  if (g_user.has('s')) {
    out_printf(_("<p>Query parameters:<p>\n"));
    param_dump();
  }
  page_footer();
  reply_add_header("Pragma: no-cache\r\n");
  reply_send_and_exit();
}

void page_icon(const char* name) {
  static const std::pair<const char*, const char*> icons[] = {
      {"arrow", "<font color=\"blue\">&rsaquo;</font>"},
      {"box", "<font color=\"#007878\">&curren;</font>"},
      {"ck", "<font color=\"green\">&radic;</font>"},
      {"dia", "<font color=\"orange\">&diams;</font>"},
      {"dot", "<font color=\"blue\">&bull;</font>"},
      {"ptr1", "<font color=\"purple\">&raquo;</font>"},
      {"star", "<font color=\"#8C80A300\">&#42;</font>"},
      {"x", "<font color=\"red\">&times;</font>"},
      {"del", "<font color=\"red\">&times;</font>"},
      {"file", "<font color=\"black\">&bull;</font>"},
      {"dir", "<font color=\"green\">&raquo</font>"},
      {"backup", "<font color=\"black\">&laquo;</font>"},
  };
  if (!name) return;
  for (const auto& icon : icons) {
    if (std::strcmp(icon.first, name) == 0) {
      reply_append(icon.second, std::strlen(icon.second));
      return;
    }
  }
}

std::string browse_default_page() {
  if (g_page_name.compare(0, 3, "dir") == 0) return g_page_name;
  std::string cookie = url_encode(g_project_name, true) + "_browse_url";
  const char* choice = query_param(cookie.c_str());
  if (choice && (std::strcmp(choice, "dir") == 0 || std::strcmp(choice, "dirview") == 0)) return choice;
  return config_get("default_browse_url", "dir");
}

const char* page_builtin_header() { return kBuiltinHeader; }
const char* page_builtin_footer() { return kBuiltinFooter; }
