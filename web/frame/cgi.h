// The CGI request and reply layer: the parameter table (query string,
// posted form, cookies), the buffered reply with its headers, cookies and
// cache handling, redirects, the access log and the HTML form widgets.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "frame/format.h"

// The layer's settings come through this reader (the database layer sets
// it to config_get; the reply and request layer sits below it).  Without
// a reader every setting has its default.
extern std::string (*g_cgi_setting_reader)(const char* name, const char* dflt);
// A setting through the reader, or dflt.
std::string cgi_setting(const char* name, const char* dflt);

// ---------------------------------------------------------------- request
// Parses QUERY_STRING, a posted body (URL-encoded or multipart) and
// HTTP_COOKIE.  A body larger than the configured cap answers 413, a body
// shorter than CONTENT_LENGTH 400; both end the process.
void cgi_init();
// Bytes of the request body already read from standard input (by the
// HTTP front end, with the head): cgi_init takes them before reading on.
void cgi_set_body_start(std::string bytes);

// Value of the named parameter (query, form or cookie), or dflt.
const char* query_param(const char* name, const char* dflt = nullptr);
// Byte length of the value of a parameter (binary-safe; 0 when absent).
std::size_t query_param_size(const char* name);
// The value of a query or form parameter (never a cookie), or dflt.
const char* form_param(const char* name, const char* dflt = nullptr);
// The value of a field of the posted body (never the query string nor a
// cookie), or null.
const char* post_param(const char* name);
// The value of a cookie from the Cookie header alone, or dflt.
const char* cookie_param(const char* name, const char* dflt = nullptr);
void param_add(const std::string& name, const std::string& value);
void param_set(const char* name, const char* value);
bool param_any(std::initializer_list<const char*> names);
bool param_all(std::initializer_list<const char*> names);
// Writes every parameter, sorted by name, "%h = %h  <br />\n"; passwords
// and tokens are masked.
void param_dump();
// True when a parameter of this name holds a secret (masked in logs).
bool param_is_secret(const char* name);

// ---------------------------------------------------------------- reply
void reply_append(const char* bytes, std::size_t n);
void reply_reset();
std::string reply_take_body();
const std::string& reply_body();
void reply_set_content_type(const char* type);
void reply_set_status(int code, const char* reason);
int reply_status();
// Appends one complete header line (with CR LF).  A line with a control
// byte other than its final CR LF is refused (returns false).
bool reply_add_header(const std::string& line);
void reply_set_cookie(const char* name, const char* value, const char* path, long lifetime);
// Sends the cookie empty with an expiry date one day in the past.
void reply_expire_cookie(const char* name, const char* path);
void reply_set_constant(bool on);
void reply_set_http_mode(bool on);
bool reply_http_mode();
void reply_check_not_modified(time_t mtime);
// Writes the reply (to standard output) and the access-log line.
void reply_send();
// 302 to target (relative to the current page unless absolute); exits 0.
[[noreturn]] void reply_redirect(const char* target);
// The URL without the query parameters U and P (credentials on a URL are
// never carried into a URL the program builds).
std::string uri_without_credentials(const char* uri);
// A same-site path from the request, else "index".
std::string safe_redirect_target(const char* target);
// Sends the reply and exits 0.
[[noreturn]] void reply_send_and_exit();
void access_log_set(const char* path, const char* user);
// The visitor has been identified as anonymous (public caching allowed).
void reply_set_anonymous(bool anonymous);

// Link prefix for absolute links (RSS); null or empty turns it off.
void link_prefix_set(const char* prefix);
template <class... A>
inline std::string link_printf(const char* format, A&&... args);
std::string link_absolute(std::string url);

// An HTTP date in the form RFC 9110 prefers, "Sun, 06 Nov 1994 08:49:37 GMT"
// (always two digits for the day), or "" for a time gmtime cannot convert.
std::string http_date(time_t t);
// Reads that form (the day with one digit or two, a two-digit year as
// years since 1900), the obsolete RFC 850 form "Sunday, 06-Nov-94
// 08:49:37 GMT" and C's asctime form "Sun Nov  6 08:49:37 1994", all as
// UTC; 0 for any other text.
time_t http_date_parse(const char* text);

// ---------------------------------------------------------------- widgets
// (label, value) pairs; a null label ends the list.
void html_select_pairs(int indent, const char* name, const char* selected,
                       const std::vector<std::pair<const char*, const char*>>& pairs);
void html_select_list(int indent, const char* name, const char* selected,
                      const std::vector<const char*>& values);
// (value, label) pairs.
void html_select_table(int indent, const char* name, const char* selected,
                       const std::vector<std::pair<const char*, const char*>>& pairs);
void html_input(int kind, const char* name, const char* id, const char* cls, int accesskey,
                int tabindex, int size, int maxlength, int labelpos, const char* value,
                const char* checked, const char* label);
void html_submit(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value);
void html_reset(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value);
void html_button(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value);
void html_file(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value);
void html_hidden(const char* name, const char* id, const char* value);
void html_checkbox(const char* name, const char* id, const char* cls, int accesskey, int tabindex,
                   int labelpos, const char* value, const char* checked, const char* label);
void html_radio(const char* name, const char* id, const char* cls, int accesskey, int tabindex,
                int labelpos, const char* value, const char* checked, const char* label);
void html_password(const char* name, const char* id, const char* cls, int accesskey, int tabindex,
                   int size, int maxlength, int labelpos, const char* value, const char* label);
void html_text(const char* name, const char* id, const char* cls, int accesskey, int tabindex,
               int size, int maxlength, int labelpos, const char* value, const char* label);
struct radio_item { const char* value; int accesskey; const char* label; };
void html_radio_group(const char* legend, const char* name, const char* cls, int* tabindex,
                      const char* checked, const std::vector<radio_item>& items);
struct checkbox_item { const char* name; const char* value; int accesskey; const char* checked; const char* label; };
void html_checkbox_group(const char* legend, const char* cls, int* tabindex,
                         const std::vector<checkbox_item>& items);
template <class... A>
inline void html_link(const char* label, const char* id, const char* cls, int accesskey, int tabindex,
                      const char* title, const char* url_format, A&&... args);
void html_link_url(const char* label, const char* id, const char* cls, int accesskey, int tabindex,
                   const char* title, const std::string& url);

// ---------------------------------------------------------------- inline
template <class... A>
inline std::string link_printf(const char* format, A&&... args) {
  return link_absolute(text_printf(format, std::forward<A>(args)...));
}
template <class... A>
inline void html_link(const char* label, const char* id, const char* cls, int accesskey, int tabindex,
                      const char* title, const char* url_format, A&&... args) {
  if (!label || !*label || !url_format || !*url_format) return;
  html_link_url(label, id, cls, accesskey, tabindex, title, text_printf(url_format, std::forward<A>(args)...));
}
