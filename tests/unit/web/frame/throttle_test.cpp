// The load arithmetic, the decision table, the signed captcha values and
// throttle_check / throttle_penalize / spam_check against a real database.
#include "frame/throttle.h"

#include "content/spam_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/harness.h"

namespace {

// Whole seconds, the unit of lastaccess and of the expiry times below. The clock can tick between
// seeding a row and the request that reads it, so tests that depend on elapsed time allow some
// slack.
long long now_s() { return static_cast<long long>(std::time(nullptr)); }

// ---------------------------------------------------------------- arithmetic

TEST(ThrottleLoad, TenHitsOneSecondApartAreServedTheEleventhDoubles) {
  // Ten hits one second apart add up to the sum of exp(-0.00019254 * i) for i from 0 to 9, about
  // 9.991, hence the bounds 9.99 and 10. The eleventh hit would make it about 10.99, which is over
  // the limit.
  const double L = 10;
  throttle_row row;
  long long t = 1000000;
  throttle_step s;
  for (int i = 1; i <= 11; i++, t++) {
    s = throttle_hit(row, t, L, false);
    if (i == 10) {
      EXPECT_LT(s.load, 10.0);
      EXPECT_GT(s.load, 9.99);
      EXPECT_FALSE(s.over);
    }
    // Feeds the result back as the stored row, so the next hit decays this load by one second and
    // then adds 1.
    row.present = true;
    row.load = s.load;
    row.lastaccess = t;
    row.captcha_null = false;
    row.captcha = s.allowance;
  }
  // The load jumps to exactly twice the limit. Doubling the computed 10.99 would give about 21.98
  // instead.
  EXPECT_DOUBLE_EQ(s.load, 20.0);
  EXPECT_TRUE(s.over);
}

// Each case is one hit at time 5000 on a row last touched dt seconds earlier. The load decays,
// gains 1, and is raised to twice the limit if it is above the limit but still below twice the
// limit: 9.5 + 1 = 10.5 becomes 20, while 20 + 1 stays 21 and 9 + 1 = 10 is not over.
TEST(ThrottleLoad, Table) {
  struct row_case {
    const char* what;
    bool present;
    double load;
    long long dt;  // now - lastaccess
    double limit;
    double expect;
  } cases[] = {
      {"first hit", false, 0, 0, 10, 1},
      {"an hour halves the load", true, 10, 3600, 10, 10 * std::exp(-0.00019254 * 3600) + 1},
      {"9.5 and a hit at once is doubled", true, 9.5, 0, 10, 20},
      {"already twice the limit is not doubled again", true, 20, 0, 10, 21},
      {"exactly the limit is not doubled", true, 9, 0, 10, 10},
      {"a last access in the future counts as now", true, 3, -500, 10, 4},
  };
  for (const auto& c : cases) {
    throttle_row row;
    row.present = c.present;
    row.load = c.load;
    // A dt of -500 puts the last access at 5500, after the hit. Without a clamp to now, the
    // negative age would make the load grow; the expected 3 + 1 = 4 shows that no decay or growth
    // is applied.
    row.lastaccess = 5000 - c.dt;
    throttle_step s = throttle_hit(row, 5000, c.limit, false);
    EXPECT_NEAR(s.load, c.expect, 1e-9) << c.what;
  }
  // The decay constant gives a half-life of one hour.
  EXPECT_NEAR(std::exp(-throttle_decay_rate * 3600), 0.5, 0.001);
  // The initialisers are present, load, lastaccess, captcha_null and captcha, in that order.
  // Taking away the 1 added by the hit leaves the decayed load, about 5.
  throttle_row ten{true, 10, 0, true, 0};
  EXPECT_NEAR(throttle_hit(ten, 3600, 10, false).load - 1, 5.0, 0.01);
}

// The allowance goes down by one only if the stored load was above the limit, the new load still
// is, captcha is on and an allowance is stored. Otherwise the hit hands out the full
// throttle_captcha_allowance.
TEST(ThrottleLoad, CaptchaAllowanceCountsDownOnlyWhileOverWithCaptcha) {
  throttle_row over{true, 20, 100, false, 3};
  EXPECT_EQ(throttle_hit(over, 100, 10, true).allowance, 2);
  EXPECT_EQ(throttle_hit(over, 100, 10, false).allowance, throttle_captcha_allowance);
  throttle_row null_allowance{true, 20, 100, true, 0};
  EXPECT_EQ(throttle_hit(null_allowance, 100, 10, true).allowance, throttle_captcha_allowance);
  // The old load was below the limit: crossing it starts a fresh allowance.
  throttle_row crossing{true, 9.5, 100, false, 1};
  EXPECT_EQ(throttle_hit(crossing, 100, 10, true).allowance, throttle_captcha_allowance);
  // A default row stands for an address without a stored entry.
  throttle_row none;
  EXPECT_EQ(throttle_hit(none, 100, 10, true).allowance, throttle_captcha_allowance);
  // Over before, but decayed below the limit since: a fresh allowance.
  throttle_row decayed{true, 20, 100, false, 2};
  // Three hours are three half-lives: 20 falls to about 2.5, and the hit makes it 3.5, under the
  // limit of 10.
  throttle_step s = throttle_hit(decayed, 100 + 3 * 3600, 10, true);
  EXPECT_LT(s.load, 10.0);
  EXPECT_EQ(s.allowance, throttle_captcha_allowance);
  // Exactly at the limit before is not over it.
  throttle_row at_limit{true, 10, 100, false, 2};
  // The hit takes the load from 10 to 11, so this is the crossing itself and the stored 2 is
  // replaced, not lowered to 1.
  EXPECT_EQ(throttle_hit(at_limit, 100, 10, true).allowance, throttle_captcha_allowance);
}

// ---------------------------------------------------------------- decisions

TEST(ThrottleDecide, Table) {
  using A = throttle_action;
  // The fields follow the argument order of throttle_decide. Without captcha, force has no effect,
  // so a forced check under the limit is still served; with captcha, force counts the same as
  // being over the limit.
  struct decision_case {
    bool captcha, over, force;
    long long allowance;
    bool deny;
    A expect;
  } cases[] = {
      // captcha off: only an over-limit denying check refuses
      {false, false, false, 5, true, A::serve},
      {false, true, false, 5, true, A::deny},
      {false, true, false, 5, false, A::serve},
      {false, false, true, 5, true, A::serve},
      {false, true, true, 0, true, A::deny},
      // captcha on: over or forced goes to the captcha ...
      {true, false, false, 5, true, A::serve},
      {true, true, false, 5, true, A::captcha},
      {true, false, true, 5, true, A::captcha},
      {true, true, false, 1, true, A::captcha},
      // ... until the allowance is used up on a denying check
      {true, true, false, 0, true, A::deny},
      {true, true, false, -3, true, A::deny},
      {true, false, true, 0, true, A::deny},
      {true, true, false, 0, false, A::captcha},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(throttle_decide(c.captcha, c.over, c.force, c.allowance, c.deny), c.expect)
        << "captcha=" << c.captcha << " over=" << c.over << " force=" << c.force
        << " allowance=" << c.allowance << " deny=" << c.deny;
  }
}

// ---------------------------------------------------------------- numbers

TEST(ThrottleNumbers, ParsingIsLenientLikeTheCLibraryButLocaleFree) {
  // Leading blanks and a plus sign are accepted and parsing stops at the first character that
  // doesn't fit. The second argument comes back when no number can be read at all, null included.
  EXPECT_DOUBLE_EQ(throttle_parse_real("9.5", -1), 9.5);
  EXPECT_DOUBLE_EQ(throttle_parse_real("  12abc", -1), 12);
  EXPECT_DOUBLE_EQ(throttle_parse_real("+3", -1), 3);
  EXPECT_DOUBLE_EQ(throttle_parse_real("", -1), -1);
  EXPECT_DOUBLE_EQ(throttle_parse_real("x", -1), -1);
  EXPECT_DOUBLE_EQ(throttle_parse_real(nullptr, -1), -1);
  EXPECT_EQ(throttle_parse_int(" 7", 0), 7);
  EXPECT_EQ(throttle_parse_int("-1", 0), -1);
  EXPECT_EQ(throttle_parse_int("7.9", 0), 7);
  // A number too large for the type gives the fallback 5, not the largest representable value.
  EXPECT_EQ(throttle_parse_int("99999999999999999999", 5), 5);
}

// Builds a German locale (decimal comma) for the duration of a test.
bool use_decimal_comma_locale(const std::string& dir) {
  // The locale is compiled into the test's own directory, so the machine needs only the localedef
  // tool and the de_DE source. Where that fails, the function returns false and the caller skips
  // the test.
  std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  // LOCPATH has to be set before setlocale, which looks there for the compiled locale.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Runs in a child because setlocale and LOCPATH change the whole process and would alter number
// formatting for later tests.
TEST(ThrottleNumbers, LoadsAreWrittenAndReadTheSameUnderADecimalCommaLocale) {
  cwtest::temp_dir dir;
  auto r = cwtest::in_child([&] {
    if (!use_decimal_comma_locale(dir.path())) {
      std::printf("skip");
      return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", 9.5);
    std::printf("libc=%s ", buf);  // shows the locale took effect
    std::printf("sql=%s ", db_printf("%g", 9.5).c_str());
    // Doubling gives the whole number 19, so the %g used for printing can't put a decimal comma in
    // the output. Had parsing stopped at the point, the result would be 18.
    std::printf("parse=%g", throttle_parse_real("9.5", 0) * 2);
  });
  if (r.out == "skip") GTEST_SKIP() << "no de_DE locale could be built";
  EXPECT_EQ(r.out, "libc=9,5 sql=9.5 parse=19") << r.err;
}

// ---------------------------------------------------------------- database

// A project database with the tables this module reads.
class ThrottleDb : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture, so loads and settings don't carry over. The database is named
  // p.db to go with the project name p set in request().
  cwtest::temp_dir dir;

  // The config table starts empty, so a test sees only the settings it stores itself.
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("p.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE config(name text primary key, value text);"
                           "CREATE TABLE access_load(ipaddr text primary key, lastaccess int,"
                           " load real, captcha int);"
                           "CREATE TABLE user(id text primary key, name text, email text,"
                           " passwd text, capabilities text);"
                           "CREATE TABLE cookie(cookie char(32) primary key, user text,"
                           " expires int, ipaddr varchar(32), agent text);"
                           "CREATE TABLE wiki(name text, invtime int, locked bool, who text,"
                           " ipaddr text, text clob);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  // Opens and closes its own connection, so no handle stays open in the parent across the child
  // started by request() and the change is committed before that child reads it.
  void sql(const std::string& s) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("p.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, s.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }

  std::string value(const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("p.db").c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string out = "<none>";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      // The text belongs to the statement, so it is copied into out before sqlite3_finalize
      // releases it.
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "<null>";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // REPLACE works through the primary key on name, so a second call for the same name overrides
  // the first. The value goes into the SQL literal as it is and must not contain a single quote.
  void config(const char* name, const std::string& v) {
    sql("REPLACE INTO config(name,value) VALUES('" + std::string(name) + "','" + v + "')");
  }

  // Runs fn as one request from addr (null: no REMOTE_ADDR) in a child.
  cwtest::run_result request(const char* addr, const std::function<void()>& fn, const char* cookie = nullptr,
                             const char* query = nullptr) {
    // The environment, the working directory and globals such as g_project_name and g_user are
    // changed in the child only, so requests affect each other only through the database and other
    // files in dir.
    return cwtest::in_child([&] {
      if (chdir(dir.path().c_str()) != 0) std::_Exit(3);
      g_project_name = "p";
      g_command = "cgi";
      // An absent value is unset explicitly; otherwise a variable inherited from the shell running
      // the tests would reach the request.
      if (addr) setenv("REMOTE_ADDR", addr, 1);
      else unsetenv("REMOTE_ADDR");
      if (cookie) setenv("HTTP_COOKIE", cookie, 1);
      else unsetenv("HTTP_COOKIE");
      setenv("REQUEST_METHOD", "GET", 1);
      // The captcha test looks for this address, percent-encoded, in the redirect.
      setenv("REQUEST_URI", "/cgi/p/wiki?p=A&b=1", 1);
      if (query) setenv("QUERY_STRING", query, 1);
      else unsetenv("QUERY_STRING");
      // Comes after the whole environment is in place and before fn, which runs as the body of the
      // request.
      cgi_init();
      fn();
    });
  }

  // The marker is printed only if throttle_check returns. When the check answers with a denial
  // itself, the output holds the reply and no "[over=", which is how the tests tell the two apart.
  cwtest::run_result check(const char* addr, bool deny, bool force, const char* cookie = nullptr) {
    return request(addr, [&] { std::printf("[over=%d]", throttle_check(deny, force) ? 1 : 0); }, cookie);
  }
};

// The stored 9.5 plus this hit is 10.5, over the limit of 10, so 20 is written even though the
// request is refused. The second check takes it to about 21, still over, but with deny off
// throttle_check returns true.
TEST_F(ThrottleDb, OverTheLimitWithoutCaptchaIsDenied) {
  config("throttle", "10");
  long long now = now_s();
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('1.2.3.4',9.5," + std::to_string(now) + ",NULL)");
  auto r = check("1.2.3.4", true, false);
  EXPECT_NE(r.out.find("Status: 403"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Your access to this website has been temporarily suspended"), std::string::npos);
  EXPECT_EQ(r.out.find("[over="), std::string::npos);
  EXPECT_EQ(value("SELECT load FROM access_load WHERE ipaddr='1.2.3.4'"), "20.0");
  // A non-denying check only reports it.
  r = check("1.2.3.4", false, false);
  EXPECT_EQ(r.out, "[over=1]") << r.out;
}

TEST_F(ThrottleDb, BelowTheLimitIsServedAndTheHitRecorded) {
  config("throttle", "10");
  long long then = now_s() - 3600;
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('1.2.3.4',10," + std::to_string(then) + ",NULL)");
  auto r = check("1.2.3.4", true, true);
  EXPECT_EQ(r.out, "[over=0]") << r.err;
  double load = std::stod(value("SELECT load FROM access_load WHERE ipaddr='1.2.3.4'"));
  EXPECT_NEAR(load, 6.0, 0.05);
  EXPECT_GE(std::stoll(value("SELECT lastaccess FROM access_load WHERE ipaddr='1.2.3.4'")), then + 3600);
  // A hit that stays under the limit stores the full allowance of 5 in place of NULL.
  EXPECT_EQ(value("SELECT captcha FROM access_load WHERE ipaddr='1.2.3.4'"), "5");
}

// A load of 100 with allowance 0 would be refused by any active check. The first round stores no
// throttle setting at all; the others store zero, a negative number and text that isn't a number,
// and each of them turns throttling off.
TEST_F(ThrottleDb, OffOrLoggedInIsNeverThrottled) {
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('1.2.3.4',100," + std::to_string(now_s()) + ",0)");
  for (const char* limit : {"", "0", "-5", "abc"}) {
    if (*limit) config("throttle", limit);
    auto r = check("1.2.3.4", true, true);
    EXPECT_EQ(r.out, "[over=0]") << "throttle=" << limit;
  }
  config("throttle", "10");
  config("enable_captcha", "1");
  // The user is set inside the child, after cgi_init and before the checks, since g_user in the
  // parent isn't shared with it.
  auto r = request("1.2.3.4", [] {
    g_user.anonymous = false;
    g_user.id = "alice";
    std::printf("[over=%d]", throttle_check(true, true) ? 1 : 0);
    std::string msg;
    std::printf("[spam=%d]", spam_check("", "http://a.example/ http://b.example/", &msg) ? 1 : 0);
  });
  EXPECT_EQ(r.out, "[over=0][spam=0]") << r.out;
  // Still exactly 100: a request that isn't throttled records no hit and applies no decay.
  EXPECT_EQ(value("SELECT load FROM access_load WHERE ipaddr='1.2.3.4'"), "100.0");
}

// Requests without REMOTE_ADDR are stored under the address '*'. Three hits give a load of 3 or
// just below it, depending on clock ticks, which is not over the limit of 3; the fourth makes it
// about 4 and is refused.
TEST_F(ThrottleDb, WithoutAnAddressAllRequestsShareOneLoad) {
  config("throttle", "3");
  for (int i = 0; i < 3; i++) check(nullptr, false, false);
  EXPECT_EQ(value("SELECT count(*) FROM access_load"), "1");
  EXPECT_GT(std::stod(value("SELECT load FROM access_load WHERE ipaddr='*'")), 2.99);
  auto r = check(nullptr, true, false);
  EXPECT_NE(r.out.find("Status: 403"), std::string::npos) << r.out;
}

TEST_F(ThrottleDb, CaptchaRedirectsUntilTheAllowanceIsUsedUp) {
  config("throttle", "10");
  config("enable_captcha", "1");
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('5.6.7.8',9.5," + std::to_string(now_s()) + ",NULL)");
  auto r = check("5.6.7.8", true, false);
  EXPECT_NE(r.out.find("Status: 302"), std::string::npos) << r.out;
  // The characters ?, = and & of the request address are encoded. Left as they are, the & would
  // end the nxp parameter and b=1 would be lost on the way back from the captcha.
  EXPECT_NE(r.out.find("captcha?nxp=/cgi/p/wiki%3Fp%3DA%26b%3D1\r\n"), std::string::npos) << r.out;
  // The crossing hit replaces the stored NULL with the full 5 and doesn't use one up.
  EXPECT_EQ(value("SELECT captcha FROM access_load WHERE ipaddr='5.6.7.8'"), "5");
  // Each further hit over the limit lowers the stored value before the decision is made. Hits
  // leaving 4, 3, 2 and 1 still redirect; the next one leaves 0 and is denied.
  for (int left = 4; left >= 1; left--) {
    r = check("5.6.7.8", true, false);
    EXPECT_NE(r.out.find("Status: 302"), std::string::npos) << left;
    EXPECT_EQ(value("SELECT captcha FROM access_load WHERE ipaddr='5.6.7.8'"), std::to_string(left));
  }
  r = check("5.6.7.8", true, false);
  EXPECT_NE(r.out.find("Status: 403"), std::string::npos) << r.out;
  // Forced captcha for someone under the limit.
  r = check("9.9.9.9", true, true);
  EXPECT_NE(r.out.find("captcha?nxp="), std::string::npos) << r.out;
}

// With a load of 50 and an allowance of 3, a request without a valid pass gets a redirect, so
// "[over=0]" can only come from the cookie being accepted.
TEST_F(ThrottleDb, OnlyASignedPassCookieSkipsTheCheck) {
  config("throttle", "10");
  config("enable_captcha", "1");
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('5.6.7.8',50," + std::to_string(now_s()) + ",3)");
  // The pass is computed inside a child that shares the project secret.
  auto made = request("5.6.7.8", [] { std::printf("%s", captcha_cookie_value(now_s() + 100).c_str()); });
  ASSERT_NE(made.out.find(':'), std::string::npos) << made.err;
  std::string good = "p_captcha=" + made.out;
  auto r = check("5.6.7.8", true, false, good.c_str());
  EXPECT_NE(r.out.find("[over=0]"), std::string::npos) << r.out;
  EXPECT_EQ(value("SELECT captcha FROM access_load WHERE ipaddr='5.6.7.8'"), "3");  // no hit recorded

  // The pass has the form expiry:signature. The parts are split here so they can be recombined
  // wrongly: an expiry with no signature, a later expiry under the old signature, a signature of
  // zeros of the right length, and an empty signature.
  std::string expiry = made.out.substr(0, made.out.find(':'));
  std::string sig = made.out.substr(made.out.find(':') + 1);
  std::string later = std::to_string(std::stoll(expiry) + 86400);
  for (std::string forged : {std::string("p_captcha=") + std::to_string(now_s() + 86400),
                             "p_captcha=" + later + ":" + sig,
                             "p_captcha=" + expiry + ":" + std::string(sig.size(), '0'),
                             "p_captcha=" + expiry + ":"}) {
    // Every refused cookie uses up one unit of the allowance. Without this reset the third forgery
    // would bring it to 0 and get a 403 instead of the expected redirect.
    sql("UPDATE access_load SET captcha=3");
    r = check("5.6.7.8", true, false, forged.c_str());
    EXPECT_NE(r.out.find("Status: 302"), std::string::npos) << forged << "\n" << r.out;
  }
  // A signed but expired pass does not count either.
  auto old = request("5.6.7.8", [] { std::printf("%s", captcha_cookie_value(now_s() - 1).c_str()); });
  // The last forgery left the allowance at 2, so this hit lowers it to 1 and still gets the
  // redirect.
  r = check("5.6.7.8", true, false, ("p_captcha=" + old.out).c_str());
  EXPECT_NE(r.out.find("Status: 302"), std::string::npos) << r.out;
}

// Each printf prints 1 when its check holds, and the final comparison expects ones throughout, so
// the position of a 0 names the check that failed. All of it runs in one child, with the same
// project until the name is changed at the end.
TEST_F(ThrottleDb, SignedValuesRoundTripAndRefuseTampering) {
  auto r = request("1.1.1.1", [] {
    long long now = now_s();
    std::string v = captcha_cookie_value(now + 50);
    std::printf("%d", captcha_cookie_expiry(v.c_str()) == now + 50);
    // A leading plus or blank reads as the same number, yet the value is refused: the cookie text
    // has to match exactly what was issued. An expiry of 0 means no valid pass.
    std::printf("%d", captcha_cookie_expiry(("+" + v).c_str()) == 0);
    std::printf("%d", captcha_cookie_expiry((" " + v).c_str()) == 0);
    std::printf("%d", captcha_cookie_expiry("0") == 0);
    std::printf("%d", captcha_cookie_expiry(nullptr) == 0);
    std::printf(" ");
    std::string t = captcha_question_token(3, 4, now);
    std::printf("%d", captcha_question_valid("3", "4", t.c_str(), now));
    std::printf("%d", !captcha_question_valid("3", "5", t.c_str(), now));
    // Swapping the numbers keeps the sum at 7 but no longer fits the token, which is bound to the
    // operands in their order.
    std::printf("%d", !captcha_question_valid("4", "3", t.c_str(), now));
    std::printf("%d", !captcha_question_valid("03", "4", (t + "x").c_str(), now));
    std::printf("%d", !captcha_question_valid("3", "4", nullptr, now));
    // One second beyond captcha_question_seconds the token has run out; the next check shows that
    // one issued an hour ahead of now is refused too.
    std::printf("%d", !captcha_question_valid("3", "4", t.c_str(), now + captcha_question_seconds + 1));
    std::string future = captcha_question_token(3, 4, now + 3600);
    std::printf("%d", !captcha_question_valid("3", "4", future.c_str(), now));
    // A pass signature is not a question signature and vice versa.
    std::string pass = captcha_cookie_value(now);
    std::printf("%d", !captcha_question_valid("3", "4", pass.c_str(), now));
    // Another project's secret signs differently.
    g_project_name = "q";
    std::printf("%d", captcha_cookie_expiry(v.c_str()) == 0);
  });
  EXPECT_EQ(r.out, "11111 111111111") << r.err;
}

TEST_F(ThrottleDb, TheRightAnswerToASignedQuestionSetsADayLongPass) {
  auto tok = request("1.1.1.1", [] { std::printf("%s", captcha_question_token(3, 4, now_s()).c_str()); });
  std::string t = tok.out;
  // Colons in the token are percent-encoded for the query string. The replacement contains no
  // colon, so the search ends once the last one is gone.
  for (std::size_t p; (p = t.find(':')) != std::string::npos;) t.replace(p, 1, "%3A");
  // Taken before the request, so the expiry must lie between this time plus 86400 and the time
  // after the request plus 86400.
  long long before = now_s();
  std::string q = "a=7&q1=3&q2=4&qt=" + t + "&nxp=/cgi/p/wiki";
  auto r = request("1.1.1.1", [] { page_captcha(); }, nullptr, q.c_str());
  EXPECT_NE(r.out.find("Status: 302"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/cgi/p/wiki\r\n"), std::string::npos) << r.out;
  std::size_t at = r.out.find("Set-Cookie: p_captcha=");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The searched text is 22 characters long, so the substring starts at the expiry, and stoll
  // stops at the first character that isn't a digit.
  long long expiry = std::stoll(r.out.substr(at + 22));
  EXPECT_GE(expiry, before + 86400);
  EXPECT_LE(expiry, now_s() + 86400);
  // The answer 8 to the same question is wrong: a new question, no pass.
  q = "a=8&q1=3&q2=4&qt=" + t;
  // A wrong answer leaves a page in the reply buffer, so reply_send is needed to get it into the
  // output. The right answer above redirects without that call.
  r = request("1.1.1.1", [] {
    page_captcha();
    reply_send();
  }, nullptr, q.c_str());
  EXPECT_EQ(r.out.find("Set-Cookie"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("What is <tt>"), std::string::npos) << r.out;
}

// The penalty adds 10 / 2 = 5 to the stored 4 without decaying it first: the last access at time
// 100 is decades back, and a decayed load would have left only 5. An address without a row starts
// from 0 and ends at 5.
TEST_F(ThrottleDb, PenaltyAddsHalfTheLimitAndClearsThePass) {
  config("throttle", "10");
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('1.2.3.4',4,100,3)");
  auto r = request("1.2.3.4", [] {
    throttle_penalize();
    reply_send();
  });
  EXPECT_EQ(value("SELECT load FROM access_load WHERE ipaddr='1.2.3.4'"), "9.0");
  EXPECT_EQ(value("SELECT captcha FROM access_load WHERE ipaddr='1.2.3.4'"), "<null>");
  EXPECT_GE(std::stoll(value("SELECT lastaccess FROM access_load WHERE ipaddr='1.2.3.4'")), now_s() - 5);
  // The cookie value 0 is one that captcha_cookie_expiry reads as no pass, so a visitor who had
  // solved the captcha is subject to the throttle again.
  EXPECT_NE(r.out.find("Set-Cookie: p_captcha=0;"), std::string::npos) << r.out;
  request("4.4.4.4", [] { throttle_penalize(); });
  EXPECT_EQ(value("SELECT load FROM access_load WHERE ipaddr='4.4.4.4'"), "5.0");
  // With throttling off nothing is stored, but the pass is still cleared.
  config("throttle", "0");
  r = request("5.5.5.5", [] {
    throttle_penalize();
    reply_send();
  });
  EXPECT_EQ(value("SELECT count(*) FROM access_load WHERE ipaddr='5.5.5.5'"), "0");
  EXPECT_NE(r.out.find("Set-Cookie: p_captcha=0;"), std::string::npos) << r.out;
}

// Reaching the maximum is already too many: three new links are refused with a limit of 3, two
// pass. The mailto address counts as a link as well.
TEST_F(ThrottleDb, SpamCheckCountsNewExternalLinks) {
  config("throttle", "10");
  config("max_links_per_edit", "3");
  auto r = request("1.2.3.4", [] {
    std::string msg;
    const char* three = "see http://a.example/x and https://b.example/ or ftp://c.example/f";
    const char* two = "see http://a.example/x and mailto:someone@example.com";
    bool refused = spam_check("", three, &msg);
    std::printf("[%d:%s]", refused ? 1 : 0, msg.c_str());
    // Cleared so that the next output shows only what the following call writes; a check that
    // passes must leave the message empty.
    msg.clear();
    refused = spam_check("", two, &msg);
    std::printf("[%d:%s]", refused ? 1 : 0, msg.c_str());
    // Links already in the old text are not new.
    std::printf("[%d]", spam_check(three, (std::string(three) + " http://d.example/").c_str(), &msg) ? 1 : 0);
    // The scan starts a URL at any 'f', 'h' or 'm', even inside a word,
    // and skips the whole URL once counted.
    for (const char* t : {"hhhttp://x.example/ fmhttp://y.example/", "http://a.example/http://b.example/",
                          "xftp://a.example/ (mailto:a@b.example) www.c.example http:/ https:/"}) {
      // The three texts give 2, 1 and 2. In the first, a URL is found in each word despite the
      // extra letters before it; in the second, the inner address belongs to the first URL; in the
      // last, only the ftp and mailto links count, not the bare www name or the schemes with a
      // single slash.
      std::printf("[%d]", count_external_links(t));
    }
  });
  EXPECT_EQ(r.out, "[1:Too many external links for one edit!][0:][0][2][1][2]") << r.err;
  // The refused edit penalised the address.
  EXPECT_EQ(value("SELECT load FROM access_load WHERE ipaddr='1.2.3.4'"), "5.0");
}

// With a maximum score of 15, both keywords together are refused and one alone passes. Quotes
// around the keywords and an apostrophe earlier in the text don't hide them.
TEST_F(ThrottleDb, SpamCheckScoresForbiddenKeywords) {
  config("throttle", "10");
  config("keywords", "casino pills");
  config("keywords_max_score", "15");
  config("max_links_per_edit", "1");
  auto r = request("1.2.3.4", [] {
    std::string msg;
    bool refused = spam_check("", "Cheap casino and pills here", &msg);
    std::printf("[%d:%s]", refused ? 1 : 0, msg.c_str());
    msg.clear();
    refused = spam_check("", "one casino only", &msg);
    std::printf("[%d:%s]", refused ? 1 : 0, msg.c_str());
    std::printf("[%d]", spam_check("", "it's a quote: 'casino' 'pills'", &msg) ? 1 : 0);
    // The keywords are scored before the links are counted.
    msg.clear();
    // This text breaks both rules, as one link reaches the limit of 1, so the message shows which
    // rule is applied first. The next text has the link alone and gets the link message.
    spam_check("", "casino pills http://a.example/", &msg);
    std::printf("[%s]", msg.c_str());
    msg.clear();
    spam_check("", "only http://a.example/", &msg);
    std::printf("[%s]", msg.c_str());
  });
  EXPECT_EQ(r.out, "[1:Forbidden keywords!][0:][1][Forbidden keywords!][Too many external links for one edit!]")
      << r.err;
}

}  // namespace
