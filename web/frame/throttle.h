// Abuse throttling, captcha and honeypot.
//
// Anonymous visitors carry a per-address load (table access_load) that
// grows by one per page view and decays with a half-life of about an hour.
// An address whose load reaches the configured limit is refused or, with
// the captcha enabled, sent to a small arithmetic question; a passed
// captcha is remembered in a signed cookie for a day.  Logged-in visitors
// are never throttled.
#pragma once

#include <string>

// Whether the visitor is over the limit.  May redirect to the captcha or
// show the 403 denial page and end the process (see throttle_decide).
// deny: refuse over-limit visitors; force_captcha: with the captcha
// enabled, every anonymous visitor without a pass must answer it.
bool throttle_check(bool deny, bool force_captcha);
// Adds half the limit to the visitor's load and clears the captcha pass.
void throttle_penalize();
// Sets the captcha cookie to a pass valid for a day / clears it ("0").
void captcha_pass_set();
void captcha_pass_clear();

void page_captcha();
void page_honeypot();
void page_stopper();
void page_info_throttle();

// ---------------------------------------------------------------- parts
// The pieces below are used by the functions above and by the tests.

// Decay factor per second of the load: e^(-0.00019254 t) halves in 3600 s.
inline constexpr double throttle_decay_rate = 0.00019254;
// Captcha answers a visitor may still give while over the limit.
inline constexpr int throttle_captcha_allowance = 5;
// How long a passed captcha counts, and how long a question stays valid.
inline constexpr long long captcha_pass_seconds = 86400;
inline constexpr long long captcha_question_seconds = 3600;

// The access_load row of an address as read from the database.
struct throttle_row {
  bool present = false;       // a row with load and lastaccess
  double load = 0;
  long long lastaccess = 0;
  bool captcha_null = true;   // the allowance column is NULL
  long long captcha = 0;
};

// One hit: the load and allowance to store, and whether it is over.
struct throttle_step {
  double load = 1;
  long long allowance = throttle_captcha_allowance;
  bool over = false;
};

// The new load after one hit at `now` with limit L (> 0).
throttle_step throttle_hit(const throttle_row& row, long long now, double limit, bool captcha_enabled);

enum class throttle_action { serve, captcha, deny };
// What a check does with a visitor after the hit has been recorded.
throttle_action throttle_decide(bool captcha_enabled, bool over, bool force_captcha,
                                long long allowance, bool deny);

// The configured limit (configuration `throttle`); <= 0 is off.
double throttle_limit();
// Key under which the visitor's address is kept: REMOTE_ADDR, or "*" for
// every request that arrives without one.
std::string throttle_address();

// Locale-independent number parsing: the leading number of text (like
// atof/atoll in the C locale), or dflt when there is none.
double throttle_parse_real(const char* text, double dflt);
long long throttle_parse_int(const char* text, long long dflt);


// Captcha cookie: name and a value "<expiry>:<signature>" whose signature
// is the project's keyed hash of the expiry and the project name.
std::string captcha_cookie_name();
std::string captcha_cookie_value(long long expiry);
// The expiry of a well-formed, correctly signed value, or 0.
long long captcha_cookie_expiry(const char* value);

// Captcha question token "<issued>:<signature>" binding q1, q2, the
// issue time and the visitor's address (throttle_address); valid while
// younger than captcha_question_seconds.
std::string captcha_question_token(int q1, int q2, long long issued);
bool captcha_question_valid(const char* q1, const char* q2, const char* token, long long now);
// Marks a question token as used; false when it was used before (a solved
// question passes once).
bool captcha_question_spend(const char* token, long long now);
