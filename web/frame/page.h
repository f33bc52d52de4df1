// The common page frame: header and footer templates, the menu bar, the
// action row, the "Oops!" page, the About page and the listing icons.
#pragma once

#include <string>

#include "frame/format.h"

void page_standard_menu(const char* current, const char* search_url);
void page_add_menu(const char* url, const char* label);
void page_add_action(const char* url, const char* label);
void page_replace_menu(const char* url, const char* label);
void page_add_help(const char* wiki_page);
void page_header_text(const std::string& title);
void page_header_link_text(const char* url, const std::string& title);
void page_footer();
[[noreturn]] void page_fatal_error_text(const std::string& message);
void page_icon(const char* name);
std::string browse_default_page();
void header_template_expand(const std::string& tmpl, const std::string& title);
void page_about();

template <class... A>
inline void page_header(const char* format, A&&... args) {
  page_header_text(text_printf(format, std::forward<A>(args)...));
}
template <class... A>
inline void page_header_link(const char* url, const char* format, A&&... args) {
  page_header_link_text(url, text_printf(format, std::forward<A>(args)...));
}
template <class... A>
[[noreturn]] inline void page_fatal_error(const char* format, A&&... args) {
  page_fatal_error_text(text_printf(format, std::forward<A>(args)...));
}

// Anti-forgery: every state change by a logged-in visitor carries this
// token, derived from the login token with a keyed hash.
std::string csrf_token();
// Writes the hidden form field carrying the token.
void csrf_field();
// The token as a query parameter ("csrf=...") for action links.
std::string csrf_query();
// True when the visitor is anonymous (nothing to forge) or the request
// carries the right token.
bool csrf_check();
