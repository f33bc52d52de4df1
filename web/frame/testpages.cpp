// The diagnostic pages: the environment test page (also the whole reply of
// the testcgi command), a form test, a cookie setter, an endless loop for
// trying the request limit, and the empty wikidiff page.
#include <unistd.h>

#include <cstring>
#include <string>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/dispatch.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"

extern char** environ;

namespace {

const char kMask[] = "********";

bool is_pair_separator(char c) { return c == '?' || c == '&' || c == ';' || c == ' '; }

// Masks the value of every name=value pair whose name is a secret (as in
// the parameter dump), wherever such pairs stand in a query string, a
// request URI, a referrer or a cookie header.
std::string mask_pairs(const std::string& v) {
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    bool start = i == 0 || is_pair_separator(v[i - 1]);
    if (start) {
      std::size_t eq = i;
      while (eq < v.size() && v[eq] != '=' && !is_pair_separator(v[eq])) ++eq;
      if (eq < v.size() && v[eq] == '=' && param_is_secret(v.substr(i, eq - i).c_str())) {
        std::size_t end = eq + 1;
        while (end < v.size() && v[end] != '&' && v[end] != ';') ++end;
        out.append(v, i, eq + 1 - i);
        out += kMask;
        i = end;
        continue;
      }
    }
    out.push_back(v[i++]);
  }
  return out;
}

std::string masked_env_entry(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  if (!eq) return entry;
  std::string name(entry, eq);
  for (const char* word : {"PASSWORD", "SECRET", "TOKEN", "AUTHORIZATION"})
    if (name.find(word) != std::string::npos) return name + "=" + kMask;
  return name + "=" + mask_pairs(eq + 1);
}

}  // namespace

void test_page_body() {
  out_printf(_("<html>\n<head><title>Test Page</title></head>\n<body bgcolor=\"white\">\n<h1>Test Page</h1>\n"));
  param_dump();
  out_printf(_("<h2>Environment variables:</h2>\n<p>\n"));
  for (char** e = environ; e && *e; ++e) out_printf("%h <br />\n", masked_env_entry(*e));
  char cwd[1000];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  out_printf(_("</p>\n<h2>Working directory and user id</h2>\n<p>\npwd = %h<br />\nuid = %d<br />\n"
               "euid = %d<br />\nargc = %d<br />\n"),
             cwd, static_cast<int>(getuid()), static_cast<int>(geteuid()), static_cast<int>(g_argv.size()));
  for (std::size_t i = 0; i < g_argv.size(); ++i)
    out_printf("argv[%d] = %h<br />\n", static_cast<int>(i), g_argv[i]);
  out_printf("</p>\n</body></html>\n");
}

void page_test() {
  test_page_body();
}

void page_test2() {
  reply_redirect("test");
}

void page_formtest1() {
  out_printf("<html>\n<body bgcolor=\"white\">\n<h1>%h</h1>\n", _("Parameters:"));
  param_dump();
  out_printf("<h1>%h</h1>\n", _("New Form:"));
  out_printf("<form method=\"POST\" action=\"formtest1\" enctype=\"multipart/form-data\">\n");
  out_printf("<table>\n");
  out_printf("<tr><td align=\"right\">x =</td><td><input type=\"text\" name=\"x\" size=\"30\"></td></tr>\n");
  out_printf("<tr><td align=\"right\">y =</td><td><input type=\"text\" name=\"y\" size=\"30\"></td></tr>\n");
  out_printf("<tr><td align=\"right\">f1 =</td><td><input type=\"file\" name=\"f1\"></td></tr>\n");
  out_printf("<tr><td align=\"right\">f2 =</td><td><input type=\"file\" name=\"f2\"></td></tr>\n");
  out_printf("<tr><td></td><td><input type=\"submit\" value=\"%h\"></td></tr>\n", _("Submit"));
  out_printf("</table>\n</form>\n</body>\n</html>\n");
}

// Setting a cookie for a logged-in administrator is a change made in his
// name (it could replace his login cookie), so it needs the anti-forgery
// token; without it the page asks for confirmation.  Credentials on a URL
// never set a cookie: their token is known to whoever wrote the link, and
// the cookie would land in the browser that follows it, for every project
// and program on the host.
void page_setcookie() {
  const char* name = query_param("name", "C_NAME");
  const char* value = query_param("value", "C_VALUE");
  bool url_credentials = form_param("U") && form_param("P");
  if (url_credentials || (!g_user.login_token.empty() && !csrf_check())) {
    out_printf("<html>\n<body bgcolor=\"white\">\n<h1>%h</h1>\n", _("Set a Cookie"));
    out_printf("<form method=\"POST\" action=\"setcookie\">\n");
    csrf_field("setcookie");
    out_printf("%h <input type=\"text\" name=\"name\" value=\"%h\" size=\"30\"><br />\n", _("Name:"), name);
    out_printf("%h <input type=\"text\" name=\"value\" value=\"%h\" size=\"30\"><br />\n", _("Value:"), value);
    out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n</body>\n</html>\n", _("Set Cookie"));
    return;
  }
  reply_set_cookie(name, value, "/", 0);
  reply_redirect("");
}

void page_endlessloop() {
  for (;;) sleep(5);
}

void page_wikidiff() {}
