// Reply side of the CGI layer.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "frame/cgi.h"

namespace {
std::string g_body;
int g_status = 0;
std::string g_reason;
std::string g_content_type = "text/html";
std::string g_headers;
bool g_http_mode = false;
}  // namespace

void reply_append(const char* bytes, std::size_t n) { g_body.append(bytes, n); }
void reply_reset() { g_body.clear(); }
std::string reply_take_body() { std::string b; b.swap(g_body); return b; }
const std::string& reply_body() { return g_body; }
void reply_set_content_type(const char* type) { g_content_type = type ? type : ""; }
void reply_set_status(int code, const char* reason) { g_status = code; g_reason = reason ? reason : ""; }
int reply_status() { return g_status; }
bool reply_add_header(const std::string& line) { g_headers += line; return true; }
void reply_set_cookie(const char*, const char*, const char*, long) {}
void reply_set_constant(bool) {}
void reply_set_http_mode(bool on) { g_http_mode = on; }
bool reply_http_mode() { return g_http_mode; }
void reply_check_not_modified(time_t) {}
void reply_send() {
  if (g_status <= 0) { g_status = 200; g_reason = "OK"; }
  std::string h = g_http_mode ? text_printf("HTTP/1.0 %d %s\r\n", g_status, g_reason)
                              : text_printf("Status: %d %s\r\n", g_status, g_reason);
  h += g_headers;
  h += text_printf("Content-Type: %s; charset=UTF-8\r\nContent-Length: %d\r\n\r\n", g_content_type, (int)g_body.size());
  h += g_body;
  fwrite(h.data(), 1, h.size(), stdout);
  fflush(stdout);
}
void reply_redirect(const char* target) {
  reply_add_header(text_printf("Location: %s\r\n", target));
  reply_set_status(302, "Moved Temporarily");
  reply_send();
  exit(0);
}
std::string safe_redirect_target(const char* target) { return target ? target : "index"; }
void reply_send_and_exit() { reply_send(); exit(0); }
void access_log_set(const char*, const char*) {}
void reply_set_anonymous(bool) {}
void link_prefix_set(const char*) {}
std::string link_absolute(std::string url) { return url; }
std::string http_date(time_t) { return ""; }
time_t http_date_parse(const char*) { return 0; }
