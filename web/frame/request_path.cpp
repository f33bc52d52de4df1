// The pieces of a request's path and host that dispatch reads: the back
// end named by the program, project and page names, the Host header and
// the base URL (see dispatch.h).
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/dispatch.h"

std::string scm_from_program(const char* argv0, std::string* prefix) {
  const char* p = argv0 ? argv0 : "";
  if (const char* slash = std::strrchr(p, '/')) p = slash + 1;
  std::string name(p);
  std::size_t w = name.find("wick");
  if (w != std::string::npos) name.erase(w);
  if (prefix) *prefix = name;
  if (scm_known(name)) return name;
  return "";
}

bool is_plain_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string sanitize_host(const char* host) {
  if (!host) return "";
  std::string h(host);
  if (h.empty() || h.size() > 255) return "";
  std::size_t i = 0;
  if (h[0] == '[') {
    // An IPv6 address literal.
    std::size_t close = h.find(']');
    if (close == std::string::npos || close == 1) return "";
    for (std::size_t k = 1; k < close; ++k) {
      unsigned char c = h[k];
      if (!(std::isxdigit(c) || c == ':' || c == '.')) return "";
    }
    i = close + 1;
  } else {
    while (i < h.size() && h[i] != ':') {
      unsigned char c = h[i];
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_';
      if (!ok) return "";
      ++i;
    }
    if (i == 0) return "";
  }
  if (i == h.size()) return h;
  if (h[i] != ':') return "";
  std::size_t digits = h.size() - i - 1;
  if (digits == 0 || digits > 5) return "";
  for (std::size_t k = i + 1; k < h.size(); ++k)
    if (h[k] < '0' || h[k] > '9') return "";
  return h;
}

path_parts split_path_info(const char* path_info, bool fixed_project) {
  path_parts r;
  const char* p = path_info ? path_info : "";
  while (*p == '/') ++p;
  r.stripped = p;
  if (!fixed_project) {
    const char* e = std::strchr(p, '/');
    std::string first = e ? std::string(p, e) : std::string(p);
    r.project = first;
    if (first.empty()) {
      r.result = path_parts::empty_project;
      return r;
    }
    p = e ? e : p + first.size();
    if (!*p) {
      // "/proj" alone: the home page, reached by a URL whose relative
      // links would all miss the project.
      r.result = is_plain_name(first) ? path_parts::project_only : path_parts::bad_project;
      return r;
    }
    while (*p == '/') ++p;
  }
  const char* e = std::strchr(p, '/');
  if (e) {
    r.page.assign(p, e);
    r.extra = std::string(e + 1);
  } else {
    r.page = p;
  }
  if (!fixed_project && !is_plain_name(r.project)) r.result = path_parts::bad_project;
  return r;
}

std::string uri_path(const char* request_uri) {
  std::string u = request_uri ? request_uri : "";
  std::size_t q = u.find_first_of("?#");
  if (q != std::string::npos) u.erase(q);
  return u;
}

namespace {
int hexval(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::size_t strip_decoded_suffix(const std::string& raw, const std::string& decoded) {
  // Walks both texts from their ends; a '%' followed by two hex digits is
  // always an escape, so the raw text splits into its pieces unambiguously.
  std::size_t i = raw.size(), j = decoded.size();
  while (j > 0) {
    if (i == 0) return std::string::npos;
    char c;
    if (i >= 3 && raw[i - 3] == '%' && hexval(raw[i - 2]) >= 0 && hexval(raw[i - 1]) >= 0) {
      c = static_cast<char>(hexval(raw[i - 2]) * 16 + hexval(raw[i - 1]));
      i -= 3;
    } else {
      c = raw[i - 1];
      i -= 1;
    }
    if (c != decoded[j - 1]) return std::string::npos;
    --j;
  }
  return i;
}

namespace {

void trim_trailing_slashes(std::string& s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
}

// The request path without its extra path (which ends it, encoded).
std::string path_without_extra(const std::string& path, const std::optional<std::string>& extra) {
  std::string p = path;
  if (!extra) return p;
  std::size_t keep = strip_decoded_suffix(p, *extra);
  if (keep != std::string::npos && keep > 0 && p[keep - 1] != '/') keep = std::string::npos;
  if (keep == std::string::npos) {
    // The server handed a path that does not end in the extra path as we
    // know it: drop as many segments as the extra path has.
    std::size_t segs = 1;
    for (char c : *extra)
      if (c == '/') ++segs;
    keep = p.size();
    while (segs-- > 0 && keep > 0) {
      std::size_t s = p.rfind('/', keep - 1);
      keep = s == std::string::npos ? 0 : s;  // the segment and the '/' before it
    }
  }
  p.erase(keep);
  trim_trailing_slashes(p);
  return p;
}

}  // namespace

std::optional<std::string> canonical_base_url(const std::string& setting) {
  std::string url = setting;
  std::size_t rest;
  if (url.rfind("https://", 0) == 0) rest = 8;
  else if (url.rfind("http://", 0) == 0) rest = 7;
  else return std::nullopt;
  for (unsigned char c : url)
    if (c <= ' ' || c >= 0x7f || std::strchr("\"'<>\\`?#{}|^", c)) return std::nullopt;
  std::size_t host_end = url.find('/', rest);
  std::string host = url.substr(rest, host_end == std::string::npos ? std::string::npos : host_end - rest);
  if (host.empty() || sanitize_host(host.c_str()) != host) return std::nullopt;
  trim_trailing_slashes(url);
  return url;
}

std::string compute_base_url(const char* https, const char* host, const char* request_uri,
                             const std::optional<std::string>& extra) {
  std::string scheme = (https && std::strcmp(https, "on") == 0) ? "https" : "http";
  std::string path = path_without_extra(uri_path(request_uri ? request_uri : "/"), extra);
  std::size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  trim_trailing_slashes(path);
  return scheme + "://" + sanitize_host(host) + path;
}

void request_project_early() {
  if (g_project_given) return;
  const char* pi = cgi_env("PATH_INFO");
  path_parts parts = split_path_info(pi ? pi : "", false);
  bool named = parts.result != path_parts::empty_project && parts.result != path_parts::bad_project;
  g_project_name = named ? parts.project : std::string();
}
