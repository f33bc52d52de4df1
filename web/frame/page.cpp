#include "frame/page.h"

#include <cstdlib>

void page_standard_menu(const char* current, const char* search_url) {}
void page_add_menu(const char* url, const char* label) {}
void page_add_action(const char* url, const char* label) {}
void page_replace_menu(const char* url, const char* label) {}
void page_add_help(const char* wiki_page) {}
void page_header_text(const std::string& title) {}
void page_header_link_text(const char* url, const std::string& title) {}
void page_footer() {}
void page_fatal_error_text(const std::string& message) { std::exit(1); }
void page_icon(const char* name) {}
std::string browse_default_page() { return "dirview"; }
void header_template_expand(const std::string& tmpl, const std::string& title) {}
void page_about() {}
