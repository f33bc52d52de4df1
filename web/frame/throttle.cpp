// Per-address request load, the throttle decision, the penalty and the
// spam check of anonymous edits.
#include "frame/throttle.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/failure.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

// Counts the page hits of visitors who are not logged in, per address, in the access_load table
// and turns the count into one of three outcomes: serve, captcha or denial. throttle_check drives
// it: it reads the address's row, lets throttle_hit compute the decayed load plus one, writes the
// result back in the same transaction and then acts on what throttle_decide returns. throttle_hit
// and throttle_decide touch neither database nor clock, so their results depend on their arguments
// alone. throttle_penalize raises the same stored load by half the limit. A limit of 0 or less
// switches both the counting and the penalty off.
long long now_seconds() { return static_cast<long long>(clock_now()); }

// The start of a number: leading blanks and one '+' are skipped, as the C
// library's conversions do (std::from_chars accepts neither).
const char* number_start(const char* text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) text++;
  // A '+' before '-' stays in place, so "+-5" fails to parse and gives the default; skipping it
  // would make the text read as -5.
  if (*text == '+' && text[1] != '-') text++;
  return text;
}

bool captcha_enabled() { return config_get_int("enable_captcha", 0) != 0; }

// Runs the read and the write of one load update as one transaction so
// that concurrent hits from one address are all counted; inside a
// transaction that the caller already holds, nothing is started.
class load_transaction {
 public:
  // SQLite's autocommit flag is non-zero when no transaction is open, and just then this object
  // starts and owns one. The immediate begin takes the write lock before the row is read, so two
  // processes cannot both read load 7 and both store 8.
  load_transaction() : own_(sqlite3_get_autocommit(db_open()) != 0) {
    if (own_) db_begin_immediate();
  }
  // Leaving the scope early commits as well; there is no rollback path. After an explicit commit()
  // own_ is false, so this second call does nothing.
  ~load_transaction() { commit(); }
  void commit() {
    if (own_) db_commit();
    own_ = false;
  }
  // A copy would carry own_ along and commit the same transaction a second time.
  load_transaction(const load_transaction&) = delete;
  load_transaction& operator=(const load_transaction&) = delete;

 private:
  bool own_;
};

throttle_row read_row(const std::string& addr) {
  throttle_row row;
  db_result r = db_query("SELECT load, lastaccess, captcha FROM access_load WHERE ipaddr='%q'", addr);
  if (r.rows() == 0 || r.ncols < 3) return row;
  const std::string& load = r.at(0, 0);
  const std::string& last = r.at(0, 1);
  const std::string& cap = r.at(0, 2);
  // A row without load or lastaccess counts as absent, so throttle_hit starts that address again
  // at load 1.
  if (load.empty() || last.empty()) return row;
  row.present = true;
  row.load = throttle_parse_real(load.c_str(), 0);
  row.lastaccess = throttle_parse_int(last.c_str(), 0);
  // The column is an integer; NULL reads back as the empty text.
  row.captcha_null = cap.empty();
  row.captcha = throttle_parse_int(cap.c_str(), 0);
  return row;
}

// The stored load, not decayed (0 without a row).
double stored_load(const std::string& addr) {
  std::string v;
  if (!db_short_query(&v, "SELECT load FROM access_load WHERE ipaddr='%q'", addr)) return 0;
  return throttle_parse_real(v.c_str(), 0);
}

[[noreturn]] void deny_page() {
  if (failure_not_html())
    failure_reply(403, "Forbidden", _("Your access to this website has been temporarily suspended because you are "
                                      "using it excessively.  You can retry your request later."));
  reply_reset();
  page_standard_menu(nullptr, nullptr);
  page_header(_("Access denied"));
  out_printf(_("<p>Your access to this website has been temporarily suspended because\n"
               "you are using it excessively.  You can retry your request later.</p>\n"));
  page_footer();
  // Asks caches not to keep the refusal, since the same address is served again once its load has
  // decayed.
  reply_add_header("Pragma: no-cache\r\n");
  reply_set_status(403, "Forbidden");
  reply_send_and_exit();
}

}  // namespace

// Reads the leading number and ignores what follows it, so "12abc" gives 12. A value too large or
// too small for a double gives dflt. The words "inf" and "nan" do parse, which is why
// throttle_limit tests its result for being finite.
double throttle_parse_real(const char* text, double dflt) {
  if (!text) return dflt;
  const char* p = number_start(text);
  const char* end = p + std::char_traits<char>::length(p);
  double v = 0;
  auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return dflt;
  if (ec != std::errc() || ptr == p) return dflt;
  return v;
}

long long throttle_parse_int(const char* text, long long dflt) {
  if (!text) return dflt;
  const char* p = number_start(text);
  const char* end = p + std::char_traits<char>::length(p);
  long long v = 0;
  auto [ptr, ec] = std::from_chars(p, end, v, 10);
  if (ec != std::errc() || ptr == p) return dflt;
  return v;
}

double throttle_limit() {
  double l = throttle_parse_real(config_get("throttle", "0").c_str(), 0);
  // An infinite or NaN setting is turned into 0, which callers take as throttling switched off.
  return std::isfinite(l) ? l : 0;
}

std::string throttle_address() {
  const char* addr = cgi_env("REMOTE_ADDR");
  if (!addr || !*addr) return "*";
  return addr;
}

// The stored load shrinks by e^(-rate * seconds) and the hit adds 1: load 10 from 3600 s ago
// becomes about 5 + 1 = 6. With limit 100, a load of 99.5 hit again at once gives 100.5 and is
// raised to 200, so about an hour without hits must pass before it is back near the limit. A
// decayed load still above the limit is raised to 200 again by the next hit.
throttle_step throttle_hit(const throttle_row& row, long long now, double limit, bool captcha) {
  throttle_step s;
  s.allowance = throttle_captcha_allowance;
  if (!row.present) {
    s.load = 1;
  } else {
    double old = row.load;
    // If the clock has gone back behind lastaccess, the elapsed time becomes 0; a negative one
    // would make the load grow.
    long long t = std::min(row.lastaccess, now);
    double load = old * std::exp(-throttle_decay_rate * static_cast<double>(now - t)) + 1;
    // Crossing the limit doubles the penalty at once.
    if (load > limit && load < 2 * limit) load = 2 * limit;
    // The allowance counts down only from the second hit above the limit. The crossing hit stores
    // 5, because the old load was not above the limit yet, and the next ones store 4, 3, 2, 1 and
    // 0. A NULL column also starts from 5.
    if (load > limit && old > limit && captcha && !row.captcha_null) s.allowance = row.captcha - 1;
    s.load = load;
  }
  // A load equal to the limit is already over, although the doubling above needs a load beyond it.
  s.over = s.load >= limit;
  return s;
}

// With the captcha enabled, a visitor who is over or forced gets the question until the allowance
// reaches 0, and is then refused if deny is set; without deny the question keeps coming. With the
// captcha disabled, deny alone separates refusal from service, and the caller learns of the
// overload from throttle_check's result.
throttle_action throttle_decide(bool captcha, bool over, bool force_captcha, long long allowance, bool deny) {
  if (captcha && (over || force_captcha)) {
    if (allowance <= 0 && deny) return throttle_action::deny;
    return throttle_action::captcha;
  }
  if (!captcha && over && deny) return throttle_action::deny;
  return throttle_action::serve;
}

// Returns only when the page is to be served. True comes back just when the captcha is disabled,
// the load is over and deny is false, because the other over-limit cases end in the denial page or
// the redirect. With no limit configured, force_captcha has no effect either.
bool throttle_check(bool deny, bool force_captcha) {
  if (!g_user.anonymous) return false;
  double limit = throttle_limit();
  if (!(limit > 0)) return false;
  bool captcha = captcha_enabled();
  long long now = now_seconds();

  // A bad or missing pass gives expiry 0 and fails this test. A valid one skips the counting and
  // is renewed, so the day runs from the latest checked visit.
  if (captcha && captcha_cookie_expiry(cookie_param(captcha_cookie_name().c_str())) > now) {
    captcha_pass_set();
    return false;
  }

  std::string addr = throttle_address();
  throttle_step step;
  {
    load_transaction tx;
    step = throttle_hit(read_row(addr), now, limit, captcha);
    db_execute("REPLACE INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('%q',%g,%lld,%lld)",
               addr, step.load, now, step.allowance);
    // Committed before the decision is acted on, because denial and redirect end the process and
    // the hit must be stored by then.
    tx.commit();
  }

  switch (throttle_decide(captcha, step.over, force_captcha, step.allowance, deny)) {
    case throttle_action::deny:
      deny_page();
    case throttle_action::captcha: {
      const char* uri = cgi_env("REQUEST_URI");
      reply_redirect(
          text_printf("captcha?nxp=%T", uri && *uri ? uri_without_credentials(uri) : std::string("index")).c_str());
    }
    case throttle_action::serve:
      break;
  }
  return step.over;
}

// Adds to the load as stored, without decaying it first: with limit 100, a stored 60 becomes 110
// and the address is over. The REPLACE leaves out the captcha column, which therefore falls back
// to its default.
void throttle_penalize() {
  double limit = throttle_limit();
  if (limit > 0) {
    std::string addr = throttle_address();
    load_transaction tx;
    double load = limit / 2 + stored_load(addr);
    db_execute("REPLACE INTO access_load(ipaddr,load,lastaccess) VALUES('%q',%g,%lld)", addr, load,
               now_seconds());
    tx.commit();
  }
  // Runs even with throttling off. With a valid pass left in place, throttle_check would return
  // before looking at the raised load.
  captcha_pass_clear();
}

