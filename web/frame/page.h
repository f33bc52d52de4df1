// The common page frame: header and footer templates, the menu bar, the
// action row, the "Oops!" page, the About page and the listing icons.
//
// A page calls, in order: auth_load_user, page_standard_menu and any
// page_add_menu / page_add_action / page_add_help / page_replace_menu,
// page_header, its body, page_footer.  Items added after page_header are
// not shown.  Menus hold any number of items.
#pragma once

#include <string>

#include "frame/format.h"

// Starts the main menu afresh with the items the visitor's capabilities
// allow; the item whose URL is `current` stays in its place and is marked
// as the current page.  search_url is the target of "Search" (null:
// "search").  The menu is written sorted by the English labels in every
// build, so each item has the same place on every page.
void page_standard_menu(const char* current, const char* search_url);
// Whether throttling is on (the standard menu then offers the honeypot to
// anonymous visitors); set by the throttling layer above the page frame.
extern bool (*g_page_throttling_on)();
// Appends to the main menu.  A label whose first character sorts before
// 'A' carries it as a sort key only; it is not shown.
void page_add_menu(const char* url, const char* label);
// Appends to the row of page actions (links with rel="nofollow").
void page_add_action(const char* url, const char* label);
// Gives the first main-menu item with that label the new URL.
void page_replace_menu(const char* url, const char* label);
// Adds "Help" → wiki?p=<page> when the visitor reads the wiki and the
// page exists.
void page_add_help(const char* wiki_page);
// The header with the title as given (already formatted); every page also
// sends "Referrer-Policy: same-origin".
void page_header_text(const std::string& title);
// As page_header_text, with the title a link to url.
void page_header_link_text(const char* url, const std::string& title);
// Closes the page body and writes the footer template.
void page_footer();
[[noreturn]] void page_fatal_error_text(const std::string& message);
// Writes the HTML of the named icon; unknown names write nothing.
void page_icon(const char* name);
// "dir" or "dirview": the repository browser page to link to.
std::string browse_default_page();
// Writes tmpl to the reply with %B (base URL), %N (project name), %T
// (title), %V (version) HTML-escaped, %S as the stylesheet's <link> and %%
// as '%'.  Any other '%' is written as it stands.  A header template
// without %S gets the stylesheet link right after it.
void header_template_expand(const std::string& tmpl, const std::string& title);
// The "about" page.
void page_about();

template <class... A>
inline void page_header(const char* format, A&&... args) {
  page_header_text(text_printf(format, std::forward<A>(args)...));
}
template <class... A>
inline void page_header_link(const char* url, const char* format, A&&... args) {
  page_header_link_text(url, text_printf(format, std::forward<A>(args)...));
}
// The "Oops!" page with the formatted message; sends it and exits 0.
template <class... A>
[[noreturn]] inline void page_fatal_error(const char* format, A&&... args) {
  page_fatal_error_text(text_printf(format, std::forward<A>(args)...));
}

// ---------------------------------------------------------------- anti-forgery
// Every state change carries a token derived from the login token and the
// name of the page that receives the form, with the project's keyed hash,
// in the posted field `csrf`: forms write csrf_field(<their action>)
// inside the <form>.  The token of one page's form is no key to another
// page, and it is read from the posted body only, never from the query
// string, so no link, image or redirect can carry it.
//
// Contract for every page that changes state (saving, deleting, changing a
// password, logging out, ...): call csrf_check() before any write.  When
// it fails, change nothing and show the page's form or confirmation again
// (now carrying a valid token), so a genuine visitor needs one more click
// and a forged request does nothing.  A GET always fails the check, for
// every visitor; a POST whose Origin (or, without one, Referer) names
// another host fails too.  Visitors who are not logged in have no token
// to forge: for them a same-site POST passes.

// The token of the current login for forms posted to `page`; "" for a
// visitor without a login.  Pages that share a handler share the token.
std::string csrf_token(const char* page);
// Writes the hidden form field carrying the token for forms posted to
// `page` (nothing without a login token).
void csrf_field(const char* page);
// False on every page whose contract does not declare that it changes
// state (page_contract.h).  Else true for a POST from this site whose body
// carries the right token for the current page (compared in constant time), or, for a visitor
// without a login token, for any POST from this site.
bool csrf_check();
// The same check for a token the caller read elsewhere (the JSON API's
// X-CSRF-Token header; never a query string or a cookie).
bool csrf_check_value(const char* given);

// The built-in header and footer templates (used when config header /
// footer are unset).
const char* page_builtin_header();
const char* page_builtin_footer();
// The language of the pages for the lang attribute: "en" or "zh-CN".
const char* page_language();
// The <link> element of the stylesheet.
std::string page_stylesheet_link();
// The "style.css" page: the stylesheet, constant and cached.
void page_style();
// The text of the stylesheet.
const char* page_stylesheet();
