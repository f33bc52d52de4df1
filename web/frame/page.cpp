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
// Applies only when the build does not define CW_VERSION; templates show it through %V.
#define CW_VERSION "2.0.1"
#endif

namespace {

struct menu_item {
  std::string url;
  std::string label;
};

std::vector<menu_item> g_menu;     // the main menu bar
std::vector<menu_item> g_actions;  // the row of page actions
std::string g_menu_current;        // URL of the menu item of this page
// write_header can run twice in one process, when page_fatal_error_text starts the page over; the
// flag keeps the policy header from being added again.
bool g_policy_sent = false;

// The built-in header: a standards-mode document in the build's language,
// with the stylesheet (%S), the feed and the site's related pages.
const std::string& builtin_header() {
  static const std::string header =
      std::string("<!DOCTYPE html>\n<html lang=\"") + page_language() +
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "%S\n"
      "<link rel=\"alternate\" type=\"application/rss+xml\"\n"
      "   title=\"%N Timeline Feed\" href=\"%B/timeline.rss\">\n"
      "<link rel=\"index\" title=\"Index\" href=\"%B/index\">\n"
      "<link rel=\"search\" title=\"Search\" href=\"%B/search\">\n"
      "<link rel=\"help\" title=\"Help\"\n   href=\"%B/wiki?p=CvswickDocumentation\">\n"
      "<title>%N: %T</title>\n</head>\n<body>";
  return header;
}

const char kBuiltinFooter[] =
    "<footer id=\"footer\">\n"
    "<a href=\"about\">CVSWick version %V</a>\n"
    "</footer>\n</body></html>\n";

// Set when the header template wrote the stylesheet link (%S).
bool g_style_linked = false;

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
  // The cast matters for translated labels: bytes from 0x80 up would be negative in a signed char,
  // count as below 'A' and lose the first byte of a character.
  if (!label.empty() && static_cast<unsigned char>(label[0]) < 'A') return label.c_str() + 1;
  return label.c_str();
}

// The English text of a menu label, by which the menu is sorted in every
// build, so that each item keeps its place whatever the language.
// Labels that are no text of the program sort as they stand.
std::string sort_key(const std::string& label) {
  static const char* const known[] = {
      N_("Ticket"), N_("Browse"),    N_("Reports"), N_("Timeline"),  N_("Wiki"),
      N_("Search"), N_("Milestone"), N_("Users"),   N_("Setup"),     N_("Login"),
      N_("Logout"), N_("0Honeypot"), N_("Home"),    N_("Help"),      N_("Main Menu"),
      N_("Main Setup Menu")};
  for (const char* english : known) {
    if (label == _(english)) return english;
  }
  return label;
}

// Writes the items sorted by their English labels as a list that the
// stylesheet wraps to the width of the screen.  The item whose URL is
// `current` is marked as the current page.
void write_items(std::vector<menu_item> items, const char* nav_class, const char* nav_label,
                 const std::string& current, bool nofollow) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); i++) order.emplace_back(sort_key(items[i].label), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out_printf("<nav class=\"%s\" aria-label=\"%h\">\n<ul>\n", nav_class, nav_label);
  for (const auto& o : order) {
    const menu_item& it = items[o.second];
    out_printf("<li><a href=\"%h\"%s%s>%h</a></li>\n", it.url, nofollow ? " rel=\"nofollow\"" : "",
               !current.empty() && it.url == current ? " aria-current=\"page\"" : "", shown_label(it.label));
  }
  out_printf("</ul>\n</nav>\n");
}

void write_header(const char* url, const std::string& title) {
  if (!g_policy_sent) {
    reply_add_header("Referrer-Policy: same-origin\r\n");
    g_policy_sent = true;
  }
  g_style_linked = false;
  header_template_expand(load_template("header", builtin_header().c_str()), title);
  // A stored header of its own that does not name the stylesheet still
  // gets it (a stylesheet link may stand in the body).
  if (!g_style_linked) out_printf("\n%s", page_stylesheet_link());
  out_printf("\n<a class=\"skip\" href=\"#body\">%h</a>\n<header class=\"bar\">\n<div class=\"heading\">\n",
             _("Skip to the page content"));
  if (url) {
    out_printf("<h1>%h -\n<a rel=\"nofollow\" href=\"%h\">%h</a></h1>\n", g_project_name, url, title);
  } else {
    out_printf("<h1>%h - %h</h1>\n", g_project_name, title);
  }
  if (g_user.anonymous || g_user.id.empty()) {
    const char* nxp = form_param("nxp");
    if (!nxp) nxp = cgi_env("REQUEST_URI");
    std::string next = uri_without_credentials(nxp);
    out_printf(_("<a href=\"honeypot\" class=\"hp\" tabindex=\"-1\" aria-hidden=\"true\">"
                 "<notatag arg=\"meaningless\"></a>\n"
                 "<p class=\"login\"><a href=\"login?nxp=%T\" title=\"Log in\">Not logged in</a></p>\n"),
               next);
  } else {
    out_printf(_("<p class=\"login\"><a href=\"logout\" title=\"Logout %h\">Logged in</a> as\n"), g_user.id);
    if (g_user.id == "setup") {
      out_printf("setup\n");
    } else {
      out_printf("<a href=\"wiki?p=%T\">%h</a>\n", g_user.id, g_user.id);
    }
    out_printf("</p>\n");
  }
  out_printf("</div>\n");
  if (!g_menu.empty()) write_items(g_menu, "menu", _("Main menu"), g_menu_current, false);
  if (g_user.has('j') || g_user.has('r') || g_user.has('o')) {
    out_printf(
        "<form class=\"find\" method=\"get\" action=\"search\" role=\"search\">\n"
        "<label for=\"find-s\" class=\"visually-hidden\">%h</label>\n"
        "<input type=\"search\" id=\"find-s\" name=\"s\" size=\"16\">\n"
        "<button type=\"submit\">%h</button>\n</form>\n",
        _("Search this project"), _("Search"));
  }
  if (!g_actions.empty()) write_items(g_actions, "actions", _("Page actions"), "", true);
  out_printf("</header>\n<main>\n<div id=\"body\">\n");
}

}  // namespace

// The menu's honeypot link is shown while throttling is on.
bool (*g_page_throttling_on)() = [] { return throttle_limit() > 0; };

void page_standard_menu(const char* current, const char* search_url) {
  g_menu.clear();
  g_menu_current.clear();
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
  g_menu_current = current ? current : "";
}

void page_add_menu(const char* url, const char* label) {
  g_menu.push_back({url ? url : "", label ? label : ""});
}

// Actions are kept when page_standard_menu clears the menu; page_fatal_error_text empties them
// itself.
void page_add_action(const char* url, const char* label) {
  g_actions.push_back({url ? url : "", label ? label : ""});
}

// Finds the entry by its stored label, so the caller must pass the translated text, with any
// leading sort character. Only the first match changes, and an unknown label does nothing.
void page_replace_menu(const char* url, const char* label) {
  if (!label) return;
  for (auto& it : g_menu) {
    if (it.label == label) {
      it.url = url ? url : "";
      return;
    }
  }
}

// Adds nothing unless the user has 'j' and the wiki page exists, so the Help entry does not lead
// to a missing page.
void page_add_help(const char* wiki_page) {
  if (!wiki_page || !g_user.has('j')) return;
  if (!db_exists("SELECT 1 FROM wiki WHERE name='%q'", wiki_page)) return;
  page_add_menu(text_printf("wiki?p=%t", wiki_page).c_str(), _("Help"));
}

void page_header_text(const std::string& title) { write_header(nullptr, title); }

void page_header_link_text(const char* url, const std::string& title) {
  // A null url becomes "" because write_header would take null to mean no link.
  write_header(url ? url : "", title);
}

void page_footer() {
  out_printf("</div>\n</main>\n");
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
      case 'S':
        out_printf("%s", page_stylesheet_link());
        g_style_linked = true;
        break;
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
  // Name, symbol and what it stands for (read out by screen readers); the
  // colour comes from the stylesheet's class i-<name>.
  struct icon {
    const char* name;
    const char* symbol;
    const char* meaning;
  };
  static const icon icons[] = {
      {"arrow", "&rsaquo;", N_("Change")},     {"box", "&curren;", N_("Milestone")},
      {"ck", "&radic;", N_("Closed")},         {"dia", "&diams;", N_("Status change")},
      {"dot", "&bull;", N_("Check-in")},       {"ptr1", "&raquo;", N_("Ticket")},
      {"star", "&#42;", N_("New")},            {"x", "&times;", N_("Open")},
      {"del", "&times;", N_("Removed")},       {"file", "&bull;", N_("File")},
      {"dir", "&raquo;", N_("Directory")},     {"backup", "&laquo;", N_("Up")},
  };
  constexpr std::size_t count = sizeof icons / sizeof icons[0];
  // Listings write an icon per row: each one's HTML is made once.
  static std::string html[count];
  if (!name) return;
  for (std::size_t k = 0; k < count; k++) {
    if (std::strcmp(icons[k].name, name) == 0) {
      if (html[k].empty())
        html[k] = text_printf("<span class=\"icon i-%s\" role=\"img\" aria-label=\"%h\">%s</span>", icons[k].name,
                              _(icons[k].meaning), icons[k].symbol);
      reply_append(html[k].data(), html[k].size());
      return;
    }
  }
}

// Picks the target of the Browse entry. A current page whose name starts with "dir" wins, which
// also lets page_standard_menu match and drop the entry for that page; then come the visitor's
// stored choice and the configured default.
std::string browse_default_page() {
  if (g_page_name.compare(0, 3, "dir") == 0) return g_page_name;
  std::string cookie = url_encode(g_project_name, true) + "_browse_url";
  const char* choice = query_param(cookie.c_str());
  // The choice arrives with the request and ends up as a menu URL, so only these two page names
  // are accepted.
  if (choice && (std::strcmp(choice, "dir") == 0 || std::strcmp(choice, "dirview") == 0)) return choice;
  return config_get("default_browse_url", "dir");
}

const char* page_builtin_header() { return builtin_header().c_str(); }

const char* page_language() { return std::strcmp(cw_language(), "en") == 0 ? "en" : "zh-CN"; }

std::string page_stylesheet_link() {
  return text_printf("<link rel=\"stylesheet\" href=\"%h/style.css?v=%t\">", g_base_url, CW_VERSION);
}
const char* page_builtin_footer() { return kBuiltinFooter; }
