// Request side of the CGI layer: the parameter table, the cookie table and
// the parsers for the query string, posted forms (URL-encoded and
// multipart) and the Cookie header.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/i18n.h"

namespace {

// Names and values live in a deque, which never moves its elements, so a
// pointer handed out by query_param stays valid for the whole request even
// when the table grows or is re-sorted.
std::deque<std::string> g_store;

struct entry {
  const std::string* name;
  const std::string* value;
};

struct table {
  std::vector<entry> rows;
  bool sorted = true;

  void add(const entry& e) {
    try {
      rows.push_back(e);
    } catch (const std::bad_alloc&) {
      std::exit(1);
    }
    sorted = false;
  }

  void sort() {
    if (sorted) return;
    // Stable, so that among equal names the latest addition is the last one.
    std::stable_sort(rows.begin(), rows.end(), [](const entry& a, const entry& b) { return *a.name < *b.name; });
    sorted = true;
  }

  // Of several equal names the one added last wins, so that param_set can
  // replace what the client sent.
  const std::string* find(const char* name) {
    if (!name || rows.empty()) return nullptr;
    sort();
    std::string_view key(name);
    auto it = std::upper_bound(rows.begin(), rows.end(), key,
                               [](std::string_view k, const entry& e) { return k < std::string_view(*e.name); });
    if (it == rows.begin()) return nullptr;
    --it;
    if (*it->name != key) return nullptr;
    return it->value;
  }
};

table g_params;
table g_cookies;
table g_form;  // query and form parameters only, never cookies
table g_body;  // parameters of the posted body only

// Parameters taken from the request so far (query, body and cookies).
std::size_t g_param_count = 0;

[[noreturn]] void refuse_request(int code, const char* reason, const char* message);

enum class origin { query, body, cookie };

// Stores the pair once; the parameter table and the cookie or form tables
// point to it.
void add_param(std::string name, std::string value, origin from) {
  entry e;
  try {
    g_store.push_back(std::move(name));
    e.name = &g_store.back();
    g_store.push_back(std::move(value));
    e.value = &g_store.back();
  } catch (const std::bad_alloc&) {
    std::exit(1);
  }
  g_params.add(e);
  (from == origin::cookie ? g_cookies : g_form).add(e);
  if (from == origin::body) g_body.add(e);
}

// Counts one more parameter of the request; beyond the cap the request is
// refused, as an oversized body is, so that a small request cannot make
// a large table.
void count_param() {
  if (++g_param_count > cgi_max_params)
    refuse_request(413, "Payload Too Large", _("The request has more parameters than this server accepts."));
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Names that the program itself derives from an upload; a client may not
// send them.
bool reserved_name(std::string_view name) {
  return ends_with(name, ":bytes") || ends_with(name, ":filename") || ends_with(name, ":mimetype");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Percent-decoding as url_decode does it, but keeping every byte: a value
// with an encoded zero byte keeps its full length.
std::string decode_value(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size()) {
      out += static_cast<char>(16 * hex_value(s[i + 1]) + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// name=value pairs separated by sep; names are taken as they are, values
// are decoded.
void parse_pairs(std::string_view text, char sep, origin from) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && is_space(text[i])) ++i;
    if (i >= n) break;
    std::size_t start = i;
    while (i < n && text[i] != '=' && text[i] != sep) ++i;
    std::string_view name = text.substr(start, i - start);
    std::string value;
    if (i < n && text[i] == '=') {
      ++i;
      std::size_t vstart = i;
      while (i < n && text[i] != sep) ++i;
      value = decode_value(text.substr(vstart, i - vstart));
    }
    if (i < n) ++i;  // the separator
    count_param();
    if (reserved_name(name)) continue;
    add_param(std::string(name), std::move(value), from);
  }
}

// ---------------------------------------------------------------- multipart

struct cursor {
  std::string_view body;
  std::size_t pos = 0;

  // The next line without its LF and a CR before it; false at the end.
  bool line(std::string_view& out) {
    if (pos >= body.size()) return false;
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    out = body.substr(pos, end - pos);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    pos = nl == std::string_view::npos ? body.size() : nl + 1;
    return true;
  }
};

bool equal_nocase(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Cuts one part-header line into at most 49 tokens.
std::vector<std::string_view> header_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0, n = line.size();
  while (i < n && tokens.size() < 49) {
    while (i < n && (line[i] == ' ' || line[i] == ';')) ++i;
    if (i >= n) break;
    if (line[i] == '"') {
      std::size_t start = ++i;
      while (i < n && line[i] != '"') ++i;
      tokens.push_back(line.substr(start, i - start));
      if (i < n) ++i;
    } else {
      std::size_t start = i;
      while (i < n && line[i] != ' ' && line[i] != ';' && line[i] != '"') ++i;
      tokens.push_back(line.substr(start, i - start));
    }
  }
  return tokens;
}

void parse_multipart(std::string_view body) {
  cursor cur{body};
  std::string_view boundary;
  if (!cur.line(boundary) || boundary.empty()) return;
  std::string marker = "\n";
  marker.append(boundary);

  std::string field;
  bool have_field = false, is_file = false, drop = false;
  std::vector<std::pair<std::string, std::string>> extra;  // :filename, :mimetype
  // A part's header may name its file or type again: the later token
  // replaces the earlier one, and each new name counts as a parameter, so
  // that one part cannot carry more of them than the request may.
  auto note_extra = [&extra](std::string name, std::string_view value) {
    for (auto& e : extra)
      if (e.first == name) {
        e.second.assign(value);
        return;
      }
    count_param();
    extra.emplace_back(std::move(name), std::string(value));
  };

  std::string_view line;
  while (cur.line(line)) {
    if (!line.empty()) {
      std::vector<std::string_view> tok = header_tokens(line);
      for (std::size_t i = 0; i < tok.size(); ++i) {
        bool has_next = i + 1 < tok.size();
        if (equal_nocase(tok[i], "content-disposition:")) {
          ++i;
        } else if (equal_nocase(tok[i], "name=")) {
          if (has_next) {
            field.assign(tok[i + 1]);
            have_field = true;
            drop = reserved_name(field);
            ++i;
          }
        } else if (equal_nocase(tok[i], "filename=")) {
          is_file = true;
          if (has_next) {
            if (have_field) note_extra(field + ":filename", tok[i + 1]);
            ++i;
          }
        } else if (equal_nocase(tok[i], "content-type:")) {
          if (has_next) {
            if (have_field) note_extra(field + ":mimetype", tok[i + 1]);
            ++i;
          }
        }
      }
      continue;
    }
    // An empty line: the content follows, up to a line feed directly
    // followed by the boundary.  The search starts at the empty line's own
    // line feed, so that empty content is found as well.
    std::size_t start = cur.pos;
    std::size_t at = body.find(marker, start - 1);
    if (at == std::string_view::npos) return;  // no closing boundary: the part is incomplete
    std::size_t end = at;
    if (end > start && body[end - 1] == '\r') --end;
    if (end < start) end = start;
    count_param();
    if (have_field && !drop) {
      for (auto& e : extra) add_param(std::move(e.first), std::move(e.second), origin::body);
      add_param(field, std::string(body.substr(start, end - start)), origin::body);
      if (is_file) add_param(field + ":bytes", std::to_string(end - start), origin::body);
    }
    field.clear();
    extra.clear();
    have_field = is_file = drop = false;
    // Skip the rest of the boundary line.
    cur.pos = at + 1;
    std::string_view rest;
    cur.line(rest);
  }
}

// ---------------------------------------------------------------- body

void refuse_request(int code, const char* reason, const char* message) {
  reply_reset();
  reply_set_status(code, reason);
  out_printf(_("<html>\n<head><title>%h</title></head>\n<body>\n<h1>%h</h1>\n<p>%h</p>\n</body>\n</html>\n"),
             reason, reason, message);
  reply_send();
  std::exit(0);
}

// The media type of CONTENT_TYPE: the text before any ';', trimmed, in
// lower case.
std::string media_type(const char* content_type) {
  std::string_view s(content_type ? content_type : "");
  std::size_t semi = s.find(';');
  if (semi != std::string_view::npos) s = s.substr(0, semi);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// CONTENT_LENGTH as a number: -1 when it is not a plain decimal number,
// -2 when it is one too large to represent.
long long content_length(const char* text) {
  if (!text) return 0;
  std::string_view s(text);
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  if (s.empty()) return 0;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return -1;
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  long long v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) return -2;
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return -1;
  return v;
}

}  // namespace

long long cgi_body_limit() {
  long long limit = 10LL * 1024 * 1024;
  // The diagnostic command answers without any database.
  if (g_command == "testcgi") return limit;
  std::string v = cgi_setting("max_body_size", nullptr);
  long long configured = 0;
  if (!v.empty() && std::from_chars(v.data(), v.data() + v.size(), configured).ec == std::errc() && configured > 0)
    limit = configured;
  // Room for the largest attachment and the form around it, whatever the
  // body setting says.
  // Without its row the attachment size has its default.
  std::string a = cgi_setting("max_attach_size", "102400");
  long long attach = 0;
  if (!a.empty() && std::from_chars(a.data(), a.data() + a.size(), attach).ec == std::errc() && attach > 0 &&
      attach < (1LL << 50))
    limit = std::max(limit, attach + 1024 * 1024);
  return limit;
}

void cgi_parse_query(const char* text) {
  if (text) parse_pairs(text, '&', origin::query);
}
void cgi_parse_urlencoded(std::string_view body) { parse_pairs(body, '&', origin::body); }
void cgi_parse_multipart(std::string_view body) { parse_multipart(body); }
void cgi_parse_cookies(const char* text) {
  if (text) parse_pairs(text, ';', origin::cookie);
}

void cgi_clear_params() {
  g_params = table{};
  g_cookies = table{};
  g_form = table{};
  g_body = table{};
  g_store.clear();
  g_param_count = 0;
}

namespace {
std::string g_body_start;
}  // namespace

void cgi_set_body_start(std::string bytes) { g_body_start = std::move(bytes); }

void cgi_init() {
  cgi_parse_query(std::getenv("QUERY_STRING"));

  const char* cl = std::getenv("CONTENT_LENGTH");
  std::string type = media_type(std::getenv("CONTENT_TYPE"));
  bool form = type == "application/x-www-form-urlencoded";
  bool multipart = type == "multipart/form-data";
  if (cl && (form || multipart)) {
    long long n = content_length(cl);
    if (n == -1) refuse_request(400, "Bad Request", _("The request has an invalid Content-Length."));
    if (n == -2 || n > cgi_body_limit())
      refuse_request(413, "Payload Too Large", _("The request body is larger than this server accepts."));
    if (n > 0) {
      std::string body;
      try {
        body.resize(static_cast<std::size_t>(n));
      } catch (const std::bad_alloc&) {
        std::exit(1);
      }
      std::size_t got = std::min(g_body_start.size(), body.size());
      std::memcpy(body.data(), g_body_start.data(), got);
      while (got < body.size()) {
        std::size_t r = std::fread(&body[got], 1, body.size() - got, stdin);
        if (r == 0) break;
        got += r;
      }
      if (got < body.size()) refuse_request(400, "Bad Request", _("The request body is shorter than announced."));
      if (form) cgi_parse_urlencoded(body);
      else cgi_parse_multipart(body);
    }
  }

  cgi_parse_cookies(std::getenv("HTTP_COOKIE"));
}

const char* query_param(const char* name, const char* dflt) {
  const std::string* v = g_params.find(name);
  return v ? v->c_str() : dflt;
}

std::size_t query_param_size(const char* name) {
  const std::string* v = g_params.find(name);
  return v ? v->size() : 0;
}

const char* cookie_param(const char* name, const char* dflt) {
  const std::string* v = g_cookies.find(name);
  return v ? v->c_str() : dflt;
}

const char* form_param(const char* name, const char* dflt) {
  const std::string* v = g_form.find(name);
  return v ? v->c_str() : dflt;
}

const char* post_param(const char* name) {
  const std::string* v = g_body.find(name);
  return v ? v->c_str() : nullptr;
}

void param_add(const std::string& name, const std::string& value) { add_param(name, value, origin::query); }

void param_set(const char* name, const char* value) {
  add_param(name ? name : "", value ? value : "", origin::query);
}

bool param_any(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!n) break;
    if (g_params.find(n)) return true;
  }
  return false;
}

bool param_all(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!n) break;
    if (!g_params.find(n)) return false;
  }
  return true;
}

bool param_is_secret(const char* name) {
  if (!name) return false;
  std::string_view n(name);
  if (n == "P" || n == "p" || n == "pw" || n == "n1" || n == "n2" || n == "csrf") return true;
  // The login and captcha cookies (<project>_login, <project>_captcha);
  // the suffix alone decides, so that they stay hidden also where the
  // project is not yet known.
  if (ends_with(n, "_login") || ends_with(n, "_captcha")) return true;
  return false;
}

const char* param_mask() { return "********"; }

void param_dump() {
  g_params.sort();
  for (const entry& e : g_params.rows) {
    if (param_is_secret(e.name->c_str()))
      out_printf("%h = %h  <br />\n", *e.name, param_mask());
    else
      out_printf("%h = %h  <br />\n", *e.name, *e.value);
  }
}
