// The anti-forgery token of a login, bound to the page that receives the
// form, and the checks a state-changing request must pass.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/dispatch.h"  // sanitize_host
#include "frame/page.h"
#include "frame/page_contract.h"

namespace {

// Pages that are one page under two names (the same handler) receive the
// same forms, so they share one name.
std::string receiving_page(const char* page) {
  static const char* const aliases[][2] = {{"logout", "login"}, {"msnew", "msedit"}, {"rptnew", "rptedit"}};
  std::string name = page ? page : "";
  for (const auto& a : aliases)
    if (name == a[0]) return a[1];
  return name;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The host and port of an absolute http or https URL ("" when it is not
// one): what follows "//" up to the next '/', '?' or '#'.
std::string_view url_authority(std::string_view url) {
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  std::string_view scheme = url.substr(0, colon);
  if (!equal_nocase(scheme, "http") && !equal_nocase(scheme, "https")) return {};
  std::string_view rest = url.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  rest = rest.substr(0, end);
  if (rest.find('@') != std::string_view::npos) return {};  // credentials in a URL: never a browser's own
  return rest;
}

// The request's Origin header, else its Referer, names this host (the
// Host the request was sent to).  The scheme is not compared: a proxy in
// front of the program may end TLS.  A request with neither header (or a
// browser that sends none) is decided by the token alone; "null" or a
// URL that is not http(s) is another site.
bool same_site_request() {
  const char* origin = std::getenv("HTTP_ORIGIN");
  const char* referer = std::getenv("HTTP_REFERER");
  const char* from = origin && *origin ? origin : referer && *referer ? referer : nullptr;
  if (!from) return true;
  std::string host = sanitize_host(std::getenv("HTTP_HOST"));
  std::string_view authority = url_authority(from);
  return !host.empty() && !authority.empty() && equal_nocase(authority, host);
}

bool is_post() {
  const char* method = std::getenv("REQUEST_METHOD");
  return method && std::strcmp(method, "POST") == 0;
}

}  // namespace

std::string csrf_token(const char* page) {
  if (g_user.login_token.empty()) return "";
  return keyed_hash("csrf:" + receiving_page(page) + ":" + g_user.login_token);
}

void csrf_field(const char* page) {
  if (g_user.login_token.empty()) return;
  out_printf("<input type=\"hidden\" name=\"csrf\" value=\"%h\">\n", csrf_token(page));
}

bool csrf_check_value(const char* given) {
  // Only a page whose contract says it changes state may change anything.
  if (request_contract_known() && !request_contract().changes_state) return false;
  // A link, an image or a redirect is a GET: it never changes anything.
  if (!is_post()) return false;
  if (!same_site_request()) return false;
  if (g_user.login_token.empty()) return true;
  if (!given) return false;
  return equal_constant_time(given, csrf_token(g_page_name.c_str()));
}

// A field of the posted form: neither the query string nor a cookie of
// that name is the form's.
bool csrf_check() { return csrf_check_value(post_param("csrf")); }
