// Reply side of the CGI layer: the buffered body, status, headers and
// cookies, the entity tag and conditional answers, redirects, HTTP dates,
// absolute links and the access log.
#include <langinfo.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/i18n.h"

namespace {

std::string g_body;
int g_status = 0;
std::string g_reason;
std::string g_content_type = "text/html";
std::string g_headers;
bool g_constant = false;
bool g_http_mode = false;
bool g_anonymous = false;
bool g_sent = false;
std::string g_log_path;
bool g_log_on = false;
std::string g_log_user = "*";
std::string g_link_prefix;

// A byte that may not appear inside a header value.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (is_control(c)) return true;
  return false;
}

// Configuration, except for the diagnostic command, which answers without
// any database.
std::string setting(const char* name, const char* dflt) {
  if (g_command == "testcgi") return dflt;
  return cgi_setting(name, dflt);
}

// The leading decimal number of a setting, read as atoi reads it: blanks,
// an optional sign, then digits; a text without digits is 0.
long long leading_number(const std::string& s) {
  std::string_view v(s);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r' ||
                        v.front() == '\f' || v.front() == '\v'))
    v.remove_prefix(1);
  bool neg = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    if (n < 1000000000000LL) n = n * 10 + (c - '0');
  }
  return neg ? -n : n;
}

// The character set named in Content-Type: the `charset` setting, else the
// codeset of a real locale, else UTF-8 (the C locale's ASCII name would
// mislabel every page).
std::string reply_charset() {
  std::string cs = setting("charset", "");
  if (!cs.empty() && !has_control(cs) && cs.find_first_of(" ;,\"") == std::string::npos) return cs;
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  if (loc && std::strcmp(loc, "C") != 0 && std::strcmp(loc, "POSIX") != 0) {
    const char* code = nl_langinfo(CODESET);
    if (code && *code && std::strcmp(code, "ANSI_X3.4-1968") != 0 && !has_control(code)) return code;
  }
  return "UTF-8";
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool headers_set_cookie() {
  std::string_view h(g_headers);
  std::size_t pos = 0;
  while (pos < h.size()) {
    if (h.size() - pos >= 11 && strncasecmp(h.data() + pos, "set-cookie:", 11) == 0) return true;
    std::size_t nl = h.find('\n', pos);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return false;
}

// The If-None-Match header lists this tag (quoted or not).
bool tag_matches(const char* header, const std::string& tag) {
  std::string_view h(header);
  std::size_t i = 0;
  while (i < h.size()) {
    std::size_t j = h.find_first_of(",\"", i);
    if (j == std::string_view::npos) j = h.size();
    std::string_view t = h.substr(i, j - i);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.size() == tag.size() && strncasecmp(t.data(), tag.data(), tag.size()) == 0) return true;
    i = j + 1;
  }
  return false;
}

void write_all(const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t n = std::fwrite(data + done, 1, size - done, stdout);
    if (n == 0) break;
    done += n;
  }
  std::fflush(stdout);
}
void write_all(const std::string& s) { write_all(s.data(), s.size()); }

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// A field of the access log: no blanks or control bytes, so that each
// request stays one line of blank-separated fields.
std::string log_field(const char* s, const char* dflt) {
  if (!s || !*s) return dflt;
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (is_control(*p) || *p == ' ') out += text_printf("%%%02X", *p);
    else out += static_cast<char>(*p);
  }
  return out;
}

void write_access_log() {
  if (!g_log_on || g_log_path.empty()) return;
  FILE* f = std::fopen(g_log_path.c_str(), "a");
  if (!f) return;
  time_t now = clock_now();
  struct tm lt {};
  char stamp[64] = "";
  if (localtime_r(&now, &lt)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
  rusage self {}, children {};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  const char* uri = std::getenv("REQUEST_URI");
  std::string line = text_printf("%s %s %s %d %s", stamp, log_field(std::getenv("REMOTE_ADDR"), "*"),
                                 log_field(uri ? cgi_mask_uri(uri).c_str() : nullptr, "/"), g_status,
                                 log_field(g_log_user.c_str(), "*"));
  line += text_printf(" %g %g %g %g\n", seconds(self.ru_utime), seconds(self.ru_stime),
                      seconds(children.ru_utime), seconds(children.ru_stime));
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// The path of a URL with "/./", "/../" and doubled slashes removed.
std::string normalise_path(std::string_view path) {
  std::string out;
  std::size_t i = 0, n = path.size();
  while (i < n) {
    std::string_view rest = path.substr(i);
    if (rest.substr(0, 2) == "//" && (out.empty() || out.back() != ':')) {
      ++i;
    } else if (rest.substr(0, 3) == "/./" || rest == "/.") {
      i += 2;
      if (i >= n) out += '/';
    } else if (rest.substr(0, 4) == "/../" || rest == "/..") {
      std::size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
      i += 3;
      if (i >= n) out += '/';
    } else {
      out += path[i++];
    }
  }
  return out;
}

std::string_view path_part(std::string_view url) {
  std::size_t q = url.find_first_of("?#");
  return q == std::string_view::npos ? url : url.substr(0, q);
}

// REQUEST_URI's path with the extra path (as the client encoded it)
// removed.
std::string strip_extra_path(std::string path) {
  if (!g_path_extra || g_path_extra->empty()) return path;
  const std::string& extra = *g_path_extra;
  std::string t = url_encode(extra, false);
  std::string t20;
  for (char c : t) {
    if (c == '+') t20 += "%20";
    else t20 += c;
  }
  for (const std::string& cand : {extra, t20, t}) {
    if (path.size() >= cand.size() && strcasecmp(path.c_str() + path.size() - cand.size(), cand.c_str()) == 0) {
      path.resize(path.size() - cand.size());
      return path;
    }
  }
  // Encoded some other way: drop as many segments as the extra path has.
  std::size_t segments = 1;
  for (char c : extra)
    if (c == '/') ++segments;
  while (segments-- > 0) {
    std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) break;
    path.resize(cut + 1);
    if (segments > 0) path.resize(cut);
  }
  return path;
}

// Percent-encodes control bytes and blanks so that a Location header stays
// one line.
std::string header_safe_url(std::string_view url) {
  std::string out;
  for (unsigned char c : url) {
    if (is_control(c) || c == ' ') out += text_printf("%%%02X", c);
    else out += static_cast<char>(c);
  }
  return out;
}

const char* const k_days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const k_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// ---------------------------------------------------------------- body

void reply_append(const char* bytes, std::size_t n) {
  if (!n) return;
  try {
    if (g_body.size() + n > g_body.capacity()) g_body.reserve(g_body.size() + 2 * g_body.size() + n + 1000);
    g_body.append(bytes, n);
  } catch (const std::bad_alloc&) {
    std::exit(1);
  }
}

void reply_reset() {
  g_body.clear();
  g_link_prefix.clear();
}

std::string reply_take_body() {
  std::string b;
  b.swap(g_body);
  return b;
}

const std::string& reply_body() { return g_body; }

void reply_set_content_type(const char* type) {
  // A type with a control byte (say, one stored from an upload) would break
  // the header; such content is sent as opaque bytes.
  if (!type || !*type || has_control(type)) g_content_type = "application/octet-stream";
  else g_content_type = type;
}

void reply_set_status(int code, const char* reason) {
  g_status = code;
  g_reason = reason && !has_control(reason) ? reason : "";
}

int reply_status() { return g_status; }

bool reply_add_header(const std::string& line) {
  std::string_view v(line);
  if (v.size() < 2 || v.substr(v.size() - 2) != "\r\n") return false;
  v.remove_suffix(2);
  if (v.empty() || has_control(v)) return false;
  g_headers.append(line);
  return true;
}

namespace {

// One Set-Cookie line; expires is an http_date text or empty for a cookie
// the browser keeps until it closes.
void set_cookie_line(const char* name, const char* value, const char* path, const std::string& expires) {
  if (!name || !*name) return;
  for (const char* p = name; *p; ++p)
    if (!is_token_char(static_cast<unsigned char>(*p))) return;
  if (!path || !*path) path = "/";
  if (has_control(path) || std::strchr(path, ';')) return;
  std::string line;
  if (expires.empty())
    line = text_printf("Set-Cookie: %s=%t; Path=%s; Version=1", name, value ? value : "", path);
  else
    line = text_printf("Set-Cookie: %s=%t; Path=%s; expires=%s; Version=1", name, value ? value : "", path,
                       expires);
  line += "; HttpOnly; SameSite=Lax";
  const char* https = std::getenv("HTTPS");
  if (https && std::strcmp(https, "on") == 0) line += "; Secure";
  line += "\r\n";
  reply_add_header(line);
}

}  // namespace

void reply_set_cookie(const char* name, const char* value, const char* path, long lifetime) {
  set_cookie_line(name, value, path, lifetime <= 0 ? std::string() : http_date(clock_now() + lifetime));
}

void reply_expire_cookie(const char* name, const char* path) {
  set_cookie_line(name, "", path, http_date(clock_now() - 86400));
}

void reply_set_constant(bool on) { g_constant = on; }
void reply_set_http_mode(bool on) { g_http_mode = on; }
bool reply_http_mode() { return g_http_mode; }
void reply_set_anonymous(bool anonymous) { g_anonymous = anonymous; }

void reply_check_not_modified(time_t mtime) {
  const char* since = std::getenv("HTTP_IF_MODIFIED_SINCE");
  if (!since) return;
  time_t t = http_date_parse(since);
  // An unreadable date (0) never counts as "not modified".
  if (t <= 0 || t < mtime) return;
  reply_set_status(304, "Not Modified");
  g_body.clear();
  reply_send();
  std::exit(0);
}

// ---------------------------------------------------------------- send

void reply_send() {
  if (g_sent) return;
  g_sent = true;
  if (g_status <= 0) {
    g_status = 200;
    g_reason = "OK";
  }
  if (g_status == 200) {
    std::string tag = fast_hash_hex(g_body);
    g_headers += text_printf("ETag: %s\r\n", tag);
    const char* inm = std::getenv("HTTP_IF_NONE_MATCH");
    if (inm && tag_matches(inm, tag)) {
      g_status = 304;
      g_reason = "Not Modified";
    }
  }
  bool not_modified = g_status == 304;
  std::string out;
  if (g_http_mode) {
    out += text_printf("HTTP/1.0 %d %s\r\n", g_status, g_reason);
    out += text_printf("Date: %s\r\n", http_date(clock_now()));
    out += "Connection: close\r\n";
  } else {
    out += text_printf("Status: %d %s\r\n", g_status, g_reason);
  }
  out += g_headers;
  if (g_constant) {
    long long secs = leading_number(setting("constant_expires", "604800"));
    out += text_printf("Expires: %s\r\n", http_date(clock_now() + static_cast<time_t>(secs)));
  }
  // Shared caches may keep a page only when it is the same for every
  // anonymous visitor: never an error, never a redirect (throttling sends
  // one address, not all, to the captcha), never one that sets a cookie.
  // An anonymous page may still follow the visitor's cookies (the
  // timeline's options, the browse view), so a shared copy is kept per
  // Cookie header.
  bool shared = g_anonymous && (g_status < 300 || g_status == 304) && !headers_set_cookie();
  out += shared ? "Cache-control: public\r\nVary: Cookie\r\n" : "Cache-control: private\r\n";
  out += text_printf("Content-Type: %s; charset=%s\r\n", g_content_type, reply_charset());
  if (!not_modified) out += "Content-Length: " + std::to_string(g_body.size()) + "\r\n";
  out += "\r\n";
  // The body follows the head as it stands (a large page is not copied).
  if (!not_modified && g_body.size() <= 65536) {
    out += g_body;
    write_all(out);
  } else {
    write_all(out);
    if (!not_modified) write_all(g_body);
  }
  write_access_log();
}

[[noreturn]] void reply_send_and_exit() {
  reply_send();
  std::exit(0);
}

// ---------------------------------------------------------------- redirect

[[noreturn]] void reply_redirect(const char* target) {
  std::string_view t(target ? target : "");
  std::string url;
  if (t.substr(0, 5) == "http:" || t.substr(0, 6) == "https:" || t.substr(0, 1) == "/") {
    url.assign(t);
  } else {
    const char* ru = std::getenv("REQUEST_URI");
    std::string dir(path_part(ru ? ru : ""));
    if (g_path_extra) {
      dir = strip_extra_path(dir);
      while (!dir.empty() && dir.back() == '/') dir.pop_back();
    }
    std::size_t slash = dir.rfind('/');
    dir.resize(slash == std::string::npos ? 0 : slash + 1);
    std::string joined = dir + "/";
    joined.append(t);
    // Only the path is normalised: a query may hold anything.
    std::size_t prefix = 0;
    if (joined.compare(0, 7, "http://") == 0) prefix = 7;
    else if (joined.compare(0, 8, "https://") == 0) prefix = 8;
    std::string_view rest = std::string_view(joined).substr(prefix);
    std::string_view path = path_part(rest);
    url = joined.substr(0, prefix) + normalise_path(path) + std::string(rest.substr(path.size()));

    const char* cur = std::getenv("REQUEST_URI");
    if (path_part(url) == path_part(cur ? cur : "")) {
      reply_reset();
      reply_set_status(500, "Internal Server Error");
      out_printf(_("<html>\n<p>Cyclic redirection in %h</p>\n</html>\n"), url);
      reply_send();
      std::exit(0);
    }
  }
  std::string location = header_safe_url(url);
  reply_add_header(text_printf("Location: %s\r\n", location));
  reply_reset();
  out_printf(_("<html>\n<p>Redirect to %h</p>\n</html>\n"), location);
  reply_set_status(302, "Moved Temporarily");
  reply_send();
  std::exit(0);
}

std::string safe_redirect_target(const char* target) {
  if (!target || !*target) return "index";
  std::string_view t(target);
  for (unsigned char c : t)
    if (is_control(c)) return "index";
  if (t.front() == ' ') return "index";
  std::string_view path = path_part(t);
  // A backslash counts as a slash to browsers ("/\host" is "//host").
  if (path.find('\\') != std::string_view::npos) return "index";
  if (path.substr(0, 2) == "//") return "index";
  // A scheme: a ':' before the first '/'.
  std::size_t colon = path.find(':');
  if (colon != std::string_view::npos && colon < path.find('/')) return "index";
  return std::string(t);
}

// ---------------------------------------------------------------- log, links

void access_log_set(const char* path, const char* user) {
  g_log_user = user && *user ? user : "*";
  if (path) {
    g_log_path = path;
    g_log_on = !g_log_path.empty();
  }
}

void link_prefix_set(const char* prefix) { g_link_prefix = prefix ? prefix : ""; }

std::string link_absolute(std::string url) {
  if (g_link_prefix.empty()) return url;
  return g_link_prefix + "/" + url;
}

// ---------------------------------------------------------------- dates

// The preferred form of RFC 9110: "Sun, 06 Nov 1994 08:49:37 GMT", the day
// of the month always of two digits (a strict cache takes any other
// Expires for one already past).
std::string http_date(time_t t) {
  struct tm g {};
  if (!gmtime_r(&t, &g)) return "";
  return text_printf("%s, %02d %s %04d %02d:%02d:%02d GMT", k_days[g.tm_wday % 7], g.tm_mday, k_months[g.tm_mon % 12],
                     g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
}

namespace {

struct date_reader {
  const char* p;

  void blanks() {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  }
  // Up to max characters of the set; at least one.
  bool word(std::string& out, bool comma, int max) {
    out.clear();
    while (*p && static_cast<int>(out.size()) < max &&
           ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (comma && *p == ','))) out += *p++;
    return !out.empty();
  }
  // A decimal number with optional sign after optional white space.
  bool number(long long& v) {
    blanks();
    const char* s = p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') {
      p = s;
      return false;
    }
    v = 0;
    while (*p >= '0' && *p <= '9') {
      if (v < 100000000000LL) v = v * 10 + (*p - '0');
      ++p;
    }
    if (neg) v = -v;
    return true;
  }
  // An unsigned decimal number right here, no blanks before it.
  bool digits(long long& v) {
    if (*p < '0' || *p > '9') return false;
    return number(v);
  }
  bool skip(char c) {
    if (*p != c) return false;
    ++p;
    return true;
  }
  // "h:m:s".
  bool clock(long long& h, long long& m, long long& s) {
    return number(h) && skip(':') && number(m) && skip(':') && number(s);
  }
};

int month_index(const std::string& month) {
  if (month.size() < 3) return -1;
  for (int i = 0; i < 12; ++i)
    if (strncasecmp(month.c_str(), k_months[i], 3) == 0) return i;
  return -1;
}

time_t utc_time(long long year, int mon, long long day, long long hour, long long minute, long long second) {
  // Keep every field within what struct tm holds; timegm normalises the
  // rest.
  auto clamp = [](long long v) { return static_cast<int>(v < -100000 ? -100000 : v > 100000 ? 100000 : v); };
  struct tm tm {};
  tm.tm_year = clamp(year - 1900);
  tm.tm_mon = mon;
  tm.tm_mday = clamp(day);
  tm.tm_hour = clamp(hour);
  tm.tm_min = clamp(minute);
  tm.tm_sec = clamp(second);
  errno = 0;
  time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return 0;
  return t;
}

// The obsolete RFC 850 form: "Sunday, 06-Nov-94 08:49:37 GMT".  Its
// two-digit year is read as POSIX reads one: 69 and above in the 1900s,
// below in the 2000s.
time_t rfc850_date(const char* text) {
  date_reader r{text};
  std::string weekday, month;
  long long day, year, hour, minute, second;
  if (!r.word(weekday, false, 12) || !r.skip(',')) return 0;
  if (!r.number(day) || !r.skip('-') || !r.word(month, false, 12) || !r.skip('-') || !r.digits(year)) return 0;
  if (!r.clock(hour, minute, second)) return 0;
  int mon = month_index(month);
  if (mon < 0) return 0;
  if (year < 100) year += year >= 69 ? 1900 : 2000;
  return utc_time(year, mon, day, hour, minute, second);
}

// C's asctime form: "Sun Nov  6 08:49:37 1994".
time_t asctime_date(const char* text) {
  date_reader r{text};
  std::string weekday, month;
  long long day, year, hour, minute, second;
  if (!r.word(weekday, false, 12)) return 0;
  r.blanks();
  if (!r.word(month, false, 12) || !r.number(day) || !r.clock(hour, minute, second) || !r.number(year)) return 0;
  int mon = month_index(month);
  if (mon < 0) return 0;
  return utc_time(year, mon, day, hour, minute, second);
}

}  // namespace

time_t http_date_parse(const char* text) {
  if (!text) return 0;
  if (time_t t = rfc850_date(text)) return t;
  if (time_t t = asctime_date(text)) return t;
  date_reader r{text};
  std::string weekday, month;
  long long day, year, hour, minute, second;
  if (!r.word(weekday, true, 12)) return 0;
  r.blanks();
  if (!r.number(day)) return 0;
  r.blanks();
  if (!r.word(month, false, 12)) return 0;
  if (!r.number(year)) return 0;
  if (!r.clock(hour, minute, second)) return 0;
  int mon = month_index(month);
  if (mon < 0) return 0;
  if (year <= 1900) year += 1900;
  return utc_time(year, mon, day, hour, minute, second);
}

// ---------------------------------------------------------------- masking

std::string cgi_mask_uri(const std::string& uri) {
  std::size_t q = uri.find('?');
  if (q == std::string::npos) return uri;
  std::size_t hash = uri.find('#', q);
  std::string out = uri.substr(0, q + 1);
  std::string query = uri.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
  std::size_t i = 0;
  bool first = true;
  while (i <= query.size()) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(i, amp - i);
    std::size_t eq = pair.find('=');
    if (!first) out += '&';
    first = false;
    if (eq != std::string::npos && param_is_secret(pair.substr(0, eq).c_str()))
      out += pair.substr(0, eq + 1) + param_mask();
    else
      out += pair;
    i = amp + 1;
  }
  if (hash != std::string::npos) out += uri.substr(hash);
  return out;
}

// The request layer reads its settings from the project database.
std::string (*g_cgi_setting_reader)(const char* name, const char* dflt) = config_get;

std::string cgi_setting(const char* name, const char* dflt) {
  if (g_cgi_setting_reader) return g_cgi_setting_reader(name, dflt);
  return dflt ? dflt : "";
}

std::string uri_without_credentials(const char* uri) {
  std::string u = uri ? uri : "";
  std::size_t q = u.find('?');
  if (q == std::string::npos) return u;
  std::size_t hash = u.find('#', q);
  std::string query = u.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
  std::string kept;
  std::size_t i = 0;
  while (i <= query.size()) {
    std::size_t amp = query.find('&', i);
    if (amp == std::string::npos) amp = query.size();
    std::string_view pair = std::string_view(query).substr(i, amp - i);
    // The name as the parameter parser reads it: leading blanks skipped,
    // up to '=' or the end.
    std::string_view name = pair.substr(0, pair.find('='));
    while (!name.empty() && (name.front() == ' ' || (name.front() >= '\t' && name.front() <= '\r')))
      name.remove_prefix(1);
    if (name != "U" && name != "P") {
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    i = amp + 1;
  }
  std::string out = u.substr(0, q);
  if (!kept.empty()) out += "?" + kept;
  if (hash != std::string::npos) out += u.substr(hash);
  return out;
}
