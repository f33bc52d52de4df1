// The wiki markup renderer (stubs while the scanner is being written).
#include "content/markup.h"

#include <cctype>
#include <cstring>

#include "frame/cgi.h"
#include "frame/format.h"

void render_markup(const char* text, const char* link_suffix, const char* attachment_owner) {
  if (text) render_markup_n(text, std::strlen(text), link_suffix, attachment_owner);
}
void render_markup_n(const char* text, std::size_t length, const char*, const char*) {
  std::string s = html_escape(text, static_cast<long>(length));
  reply_append(s.data(), s.size());
}
void ticket_link(int tn, int) { out_printf("#%d", tn); }
void chng_link(int cn) { out_printf("[%d]", cn); }
int wikiword_length(const char*) { return 0; }
int url_length(const char* z) {
  int min;
  if (std::strncmp(z, "http:", 5) == 0) min = 7;
  else if (std::strncmp(z, "https:", 6) == 0) min = 8;
  else if (std::strncmp(z, "ftp://", 6) == 0) min = 7;
  else if (std::strncmp(z, "mailto:", 7) == 0) min = 10;
  else return 0;
  int n = 0;
  while (z[n] && !std::isspace(static_cast<unsigned char>(z[n]))) n++;
  while (n > 0 && std::strchr("!\"'),.:;?]}", z[n - 1])) n--;
  return n < min ? 0 : n;
}
bool at_word_end(const char*) { return true; }
bool is_image_url(const char*, int) { return false; }
void filter_html(const char* text, int length) {
  std::string s = html_escape(text, length);
  reply_append(s.data(), s.size());
}
bool abbreviate_text(std::string&, int, int) { return false; }
void markup_hints() {}
std::string user_link_html(const char* user) { return html_escape(user ? user : ""); }
int write_temp_file(const char*, char* path, int size) {
  if (size > 0) path[0] = 0;
  return 1;
}
void text_diff(int, const char*, const char*) {}
std::string expand_formatter(bool, const char* formatter, const char*, std::size_t, const char*, std::size_t) {
  return formatter ? formatter : "";
}
void run_markup_program(const std::string&, const char*, std::size_t) {}
void markup_forget_cache() {}
