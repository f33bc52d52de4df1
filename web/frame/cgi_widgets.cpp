// HTML form widgets.
#include "frame/cgi.h"

void html_select_pairs(int, const char*, const char*, const std::vector<std::pair<const char*, const char*>>&) {}
void html_select_list(int, const char*, const char*, const std::vector<const char*>&) {}
void html_select_table(int, const char*, const char*, const std::vector<std::pair<const char*, const char*>>&) {}
void html_input(int, const char*, const char*, const char*, int, int, int, int, int, const char*, const char*, const char*) {}
void html_submit(const char*, const char*, const char*, int, int, const char*) {}
void html_reset(const char*, const char*, const char*, int, int, const char*) {}
void html_button(const char*, const char*, const char*, int, int, const char*) {}
void html_file(const char*, const char*, const char*, int, int, const char*) {}
void html_hidden(const char*, const char*, const char*) {}
void html_checkbox(const char*, const char*, const char*, int, int, int, const char*, const char*, const char*) {}
void html_radio(const char*, const char*, const char*, int, int, int, const char*, const char*, const char*) {}
void html_password(const char*, const char*, const char*, int, int, int, int, int, const char*, const char*) {}
void html_text(const char*, const char*, const char*, int, int, int, int, int, const char*, const char*) {}
void html_radio_group(const char*, const char*, const char*, int*, const char*, const std::vector<radio_item>&) {}
void html_checkbox_group(const char*, const char*, int*, const std::vector<checkbox_item>&) {}
void html_link_url(const char*, const char*, const char*, int, int, const char*, const std::string&) {}
