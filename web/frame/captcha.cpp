// The captcha with its signed pass cookie and question token, the
// honeypot and the stopper it leads to.
#include <charconv>
#include <ctime>
#include <string>
#include <system_error>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/throttle.h"

namespace {

long long now_seconds() { return static_cast<long long>(clock_now()); }

// A whole decimal number without sign, blanks or anything after it.
bool parse_exact(const char* begin, const char* end, long long* out) {
  if (begin == end || *begin < '0' || *begin > '9') return false;
  auto [ptr, ec] = std::from_chars(begin, end, *out, 10);
  return ec == std::errc() && ptr == end;
}

// "<number>:<signature>" split into its parts; false when malformed.
bool split_signed(const char* value, long long* number, std::string* signature) {
  if (!value) return false;
  std::string v(value);
  std::size_t colon = v.find(':');
  if (colon == std::string::npos) return false;
  if (!parse_exact(v.data(), v.data() + colon, number)) return false;
  *signature = v.substr(colon + 1);
  return !signature->empty();
}

std::string pass_signature(long long expiry) {
  return keyed_hash("captcha-pass:" + std::to_string(expiry) + ":" + g_project_name);
}

// A question is signed for the address it was asked of.
std::string question_signature(long long q1, long long q2, long long issued) {
  return keyed_hash("captcha-question:" + std::to_string(q1) + ":" + std::to_string(q2) + ":" +
                    std::to_string(issued) + ":" + g_project_name + ":" + throttle_address());
}

// A number of the request within [lo, hi]; false (the answer is wrong)
// for anything else, so that no sum of them can overflow.
bool request_number(const char* text, long long lo, long long hi, long long* out) {
  if (!text) return false;
  const char* p = text;
  bool neg = *p == '-';
  if (neg) ++p;
  long long v = 0;
  if (!parse_exact(p, p + std::char_traits<char>::length(p), &v)) return false;
  if (neg) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A number 1..5 drawn evenly from the system's random source.
int draw_operand() {
  for (;;) {
    unsigned char b = static_cast<unsigned char>(random_bytes(1)[0]);
    if (b < 255) return b % 5 + 1;  // 255 = 51 * 5: no value is favoured
  }
}

}  // namespace

std::string captcha_cookie_name() { return g_project_name + "_captcha"; }

std::string captcha_cookie_value(long long expiry) {
  return std::to_string(expiry) + ":" + pass_signature(expiry);
}

long long captcha_cookie_expiry(const char* value) {
  long long expiry = 0;
  std::string sig;
  if (!split_signed(value, &expiry, &sig)) return 0;
  if (!equal_constant_time(sig, pass_signature(expiry))) return 0;
  return expiry;
}

std::string captcha_question_token(int q1, int q2, long long issued) {
  return std::to_string(issued) + ":" + question_signature(q1, q2, issued);
}

bool captcha_question_valid(const char* q1, const char* q2, const char* token, long long now) {
  long long a = 0, b = 0, issued = 0;
  std::string sig;
  if (!q1 || !q2) return false;
  if (!parse_exact(q1, q1 + std::char_traits<char>::length(q1), &a)) return false;
  if (!parse_exact(q2, q2 + std::char_traits<char>::length(q2), &b)) return false;
  if (!split_signed(token, &issued, &sig)) return false;
  if (!equal_constant_time(sig, question_signature(a, b, issued))) return false;
  // Stale, or issued in the future beyond a little clock skew.
  if (issued > now + 60 || now - issued > captcha_question_seconds) return false;
  return true;
}

bool captcha_question_spend(const char* token, long long now) {
  long long issued = 0;
  std::string sig;
  if (!split_signed(token, &issued, &sig)) return false;
  db_begin_immediate();
  // The questions answered in the last hour, made on first use.
  db_execute(
      "CREATE TABLE IF NOT EXISTS captcha_spent(token text primary key, expires int);"
      "CREATE INDEX IF NOT EXISTS captcha_spent_idx1 ON captcha_spent(expires);"
      "DELETE FROM captcha_spent WHERE expires<%lld;",
      now);
  bool fresh = !db_exists("SELECT 1 FROM captcha_spent WHERE token='%q'", sig);
  if (fresh)
    db_execute("INSERT INTO captcha_spent(token,expires) VALUES('%q',%lld)", sig,
               issued + captcha_question_seconds + 60);
  db_commit();
  return fresh;
}

void captcha_pass_set() {
  reply_set_cookie(captcha_cookie_name().c_str(),
                   captcha_cookie_value(now_seconds() + captcha_pass_seconds).c_str(), nullptr, 0);
}

void captcha_pass_clear() { reply_set_cookie(captcha_cookie_name().c_str(), "0", nullptr, 0); }

void page_captcha() {
  long long now = now_seconds();
  const char* q1 = form_param("q1", "-1");
  const char* q2 = form_param("q2", "-1");
  // Operands and answer are small numbers; others are no answer at all.
  long long answer = 0, a = 0, b = 0;
  bool numbers = request_number(form_param("a", "0"), -1000000, 1000000, &answer) &&
                 request_number(q1, -1000000, 1000000, &a) && request_number(q2, -1000000, 1000000, &b);
  // The question is ours only when its token signs q1, q2, a recent issue
  // time and the visitor's address, so a client cannot pick a question of
  // its own; and each question passes once.
  if (numbers && answer == a + b && captcha_question_valid(q1, q2, form_param("qt"), now) &&
      captcha_question_spend(form_param("qt"), now)) {
    captcha_pass_set();
    reply_redirect(safe_redirect_target(uri_without_credentials(form_param("nxp", "index")).c_str()).c_str());
  }

  // The question is asked of the visitor as an anonymous one.
  g_user = visitor_t{};
  page_standard_menu(nullptr, nullptr);
  page_add_help("CvswickAdminAbuse");
  page_header(_("Abbreviated Turing Test"));
  int x = draw_operand();
  int y = draw_operand();
  out_printf(_("In order to continue, you must show you're a human. Please answer\n"
               "the following mathematical skill testing question (and ensure cookies\n"
               "are enabled):\n"
               "<p>\n"
               "<form action=\"captcha\" method=\"POST\">\n"
               "<label for=\"f-a\">What is <tt>%d + %d</tt>?</label>\n"
               "<input type=\"text\" id=\"f-a\" name=\"a\" value=\"\" size=4>\n"
               "<span class=\"small\">Hint: %d</span>\n"
               "<input type=\"hidden\" name=\"q1\" value=\"%d\">\n"
               "<input type=\"hidden\" name=\"q2\" value=\"%d\">\n"),
             x, y, x + y, x, y);
  out_printf("<input type=\"hidden\" name=\"qt\" value=\"%h\">\n", captcha_question_token(x, y, now));
  if (const char* nxp = form_param("nxp")) {
    out_printf("<input type=\"hidden\" name=\"nxp\" value=\"%h\">\n", uri_without_credentials(nxp));
  }
  out_printf(_("</p>\n<p>\n<input type=\"submit\" name=\"in\" value=\"Submit\"></td>\n</p>\n</form>\n"));
  page_footer();
}

void page_honeypot() {
  if (!g_user.anonymous) reply_redirect("index");
  page_add_action("stopper", _("I am a spider"));
  page_add_action("index", _("I am human"));
  page_add_help("CvswickAdminAbuse");
  page_header(_("Honey Pot"));
  out_printf(_("<p>This page is a trap for web spiders and other robots that ignore\n"
               "the robots.txt file and follow every link.  If you are a human who\n"
               "came here by accident, please click the \"I am human\" link above\n"
               "to return to the main page.  Clicking \"I am a spider\" suspends\n"
               "access to this website from your address for about an hour.</p>\n"));
  page_footer();
}

void page_stopper() {
  double limit = throttle_limit();
  if (limit > 0) {
    db_execute("REPLACE INTO access_load(ipaddr,load,lastaccess) VALUES('%q',%g,%lld)", throttle_address(),
               2 * limit, now_seconds());
    throttle_check(true, true);
  }
  reply_redirect("index");
}
