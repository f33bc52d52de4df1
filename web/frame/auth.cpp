// Users, login and capabilities: identification of the visitor, the login
// cookie, capability letters and password hashes.
#include "frame/auth.h"

#include <crypt.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"

// Identifies the visitor and what he may do. auth_load_user fills the global g_user, either from
// the parameters U and P checked against the stored password hash, or from a login cookie found by
// its keyed hash. The visitor starts as anonymous with the letters of the anonymous row, and a
// successful login adds the user's own. The other functions supply the parts: capability letters,
// crypt hashes with their upgrade, and the text form of random tokens. Until auth_load_user has
// run, g_user is an anonymous visitor without capabilities.
visitor_t g_user;

namespace {

const char kTokenAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";

int token_value(char c) {
  // strchr also finds the terminating zero byte, which would give 64, one past the six-bit range;
  // hence the test of c. Characters outside the alphabet count as 0, so decoding never fails.
  const char* p = std::strchr(kTokenAlphabet, c);
  return (c && p) ? static_cast<int>(p - kTokenAlphabet) : 0;
}

const char* env_or(const char* name, const char* dflt) {
  const char* v = cgi_env(name);
  return v ? v : dflt;
}

}  // namespace

// ---------------------------------------------------------------- letters

void caps_grant_anonymous(bool* caps, const char* letters) {
  // Null letters count as none. Bits are only set, never cleared, so grants add to what caps
  // already holds.
  for (const char* p = letters ? letters : ""; *p; p++) {
    switch (*p) {
      case 'd': case 'j': case 'n': case 'o': case 'p': case 'q': case 'r':
        caps[*p - 'a'] = true;
        break;
      case 'i': caps['i' - 'a'] = caps['o' - 'a'] = true; break;
      case 'k': caps['k' - 'a'] = caps['j' - 'a'] = true; break;
      case 'w': caps['w' - 'a'] = caps['r' - 'a'] = true; break;
      default: break;  // a, s and anything else give an anonymous visitor nothing
    }
  }
}

void caps_grant_user(bool* caps, const char* letters) {
  auto set = [caps](const char* which) {
    for (; *which; which++) caps[*which - 'a'] = true;
  };
  for (const char* p = letters ? letters : ""; *p; p++) {
    switch (*p) {
      // s adds s and d, then falls through to the set of a: "s" alone gives a, d, i, n, o, p, q,
      // r, s and w, but neither j nor k.
      case 's': set("sd"); [[fallthrough]];
      case 'a': set("ainopqrw"); break;
      case 'i': set("io"); break;
      case 'k': set("kj"); break;
      case 'w': set("wr"); break;
      case 'd': case 'j': case 'n': case 'o': case 'p': case 'q': case 'r':
        caps[*p - 'a'] = true;
        break;
      default: break;
    }
  }
}

// Works on a copy, so the caller's array stays as it was. The implications must run in this order,
// since each step may switch on a letter that a later one tests: s brings a, a brings p, w and i,
// w brings r and n, and i brings o. A lone s is thus stored as "ainoprsw".
std::string caps_for_storage(const bool* checked) {
  bool c[26] = {};
  for (int i = 0; i < 26; i++) c[i] = checked[i];
  auto on = [&c](char x) { return c[x - 'a']; };
  auto grant = [&c](char x) { c[x - 'a'] = true; };
  if (on('s')) grant('a');
  if (on('a')) { grant('p'); grant('w'); grant('i'); }
  if (on('w')) { grant('r'); grant('n'); }
  if (on('i')) grant('o');
  if (on('k')) grant('j');
  std::string out;
  for (const char* p = "adijknopqrsw"; *p; p++)
    if (on(*p)) out += *p;
  return out;
}

bool user_id_valid(const std::string& id) {
  if (id.empty() || id.size() > 32) return false;
  // The bytes are taken as unsigned because isalnum is undefined for negative values other than
  // EOF; the bound 0x80 shuts out letters that a locale might add.
  for (unsigned char ch : id) {
    if (std::isalnum(ch) && ch < 0x80) continue;
    if (ch == '.' || ch == '_' || ch == '@' || ch == '-') continue;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- passwords

namespace {

// crypt_r with a heap-allocated work area (it is tens of kilobytes).
bool crypt_text(const std::string& password, const std::string& setting, std::string* out) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* r = crypt_r(password.c_str(), setting.c_str(), data.get());
  // crypt_r may report failure by null or by a string starting with '*'. Such a string must not
  // pass for a hash, or it could be stored or compared as one.
  if (!r || !*r || *r == '*') return false;
  *out = r;
  return true;
}

// A setting for a new hash with the given method prefix ("$y$": yescrypt,
// "$6$": SHA-512 crypt) and the library's default cost; "" when the
// library does not offer the method.
std::string gensalt(const char* prefix) {
  std::string rnd = random_bytes(16);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn(prefix, 0, rnd.data(), static_cast<int>(rnd.size()), setting, sizeof setting))
    return "";
  if (std::strncmp(setting, prefix, std::strlen(prefix)) != 0) return "";
  return setting;
}

}  // namespace

std::string password_random_salt() {
  static const char salt_chars[] =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string bytes = random_bytes(2);
  std::string salt;
  // 256 byte values fall evenly on the 64 characters, four on each, so the mask favours none.
  for (unsigned char b : bytes) salt += salt_chars[b & 63];
  return salt;
}

bool password_hash(const std::string& password, std::string* hash) {
  // The strongest method the library offers; every method's whole
  // password counts.
  for (const char* prefix : {"$y$", "$6$"}) {
    std::string setting = gensalt(prefix);
    std::string h;
    if (setting.empty() || !crypt_text(password, setting, &h)) continue;
    // A hash that lacks the requested prefix was made by some other method; it is dropped and the
    // next method tried.
    if (h.compare(0, std::strlen(prefix), prefix) != 0) continue;
    *hash = h;
    return true;
  }
  return false;
}

bool password_hash_is_old(const std::string& stored) {
  // The traditional DES hash: 13 characters without a method prefix.  It
  // looks only at the first 8 characters of a password.
  return stored.size() == 13 && stored[0] != '$';
}

bool password_matches(const std::string& password, const std::string& stored) {
  if (stored.empty()) return false;
  std::string h;
  // The stored hash serves as the setting: crypt reads method, cost and salt from its start, so
  // the right password reproduces the whole string. A bare two-character salt can never equal the
  // 13-character hash computed from it.
  if (!crypt_text(password, stored, &h)) return false;
  return equal_constant_time(h, stored);
}

bool password_check_user(const std::string& id, const std::string& password) {
  std::string stored;
  if (!db_short_query(&stored, "SELECT passwd FROM user WHERE id='%q'", id)) return false;
  return password_matches(password, stored);
}

bool password_upgrade_user(const std::string& id, const std::string& password) {
  std::string stored;
  if (!db_short_query(&stored, "SELECT passwd FROM user WHERE id='%q'", id)) return false;
  // Both the check and the new hash are computed before the transaction opens, so the slow hashing
  // does not hold the database. The price is that the row has to be read again below and compared
  // with the value checked here.
  if (!password_hash_is_old(stored) || !password_matches(password, stored)) return false;
  std::string hash;
  if (!password_hash(password, &hash)) return false;
  // Only if nobody changed the password since it was checked.
  db_begin_immediate();
  std::string current;
  db_short_query(&current, "SELECT passwd FROM user WHERE id='%q'", id);
  if (current != stored) {
    db_rollback();
    return false;
  }
  db_execute("UPDATE user SET passwd='%q' WHERE id='%q'", hash, id);
  db_commit();
  return true;
}

// ---------------------------------------------------------------- tokens

std::string token_encode(const unsigned char* in, std::size_t n) {
  std::string out;
  // Four characters for three bytes, rounded up, as no padding is written: 16 bytes give (64 + 2)
  // / 3 = 22 characters.
  out.reserve((n * 4 + 2) / 3);
  std::size_t i = 0;
  // Each three bytes are cut into four groups of six bits, highest first. The bytes 4D 61 6E give
  // 19, 22, 5 and 46, written as "JM5j".
  for (; i + 2 < n; i += 3) {
    out += kTokenAlphabet[in[i] >> 2];
    out += kTokenAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
    out += kTokenAlphabet[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
    out += kTokenAlphabet[in[i + 2] & 63];
  }
  // Two bytes left over become three characters and one byte becomes two; the unused low bits of
  // the last character are zero.
  if (n - i == 2) {
    out += kTokenAlphabet[in[i] >> 2];
    out += kTokenAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
    out += kTokenAlphabet[(in[i + 1] & 15) << 2];
  } else if (n - i == 1) {
    out += kTokenAlphabet[in[i] >> 2];
    out += kTokenAlphabet[(in[i] & 3) << 4];
  }
  return out;
}

std::string token_decode(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == '=') n--;
  std::string out;
  out.reserve(n * 3 / 4);
  std::size_t i = 0;
  for (; i + 3 < n; i += 4) {
    int a = token_value(text[i]), b = token_value(text[i + 1]);
    int c = token_value(text[i + 2]), d = token_value(text[i + 3]);
    out += static_cast<char>((a << 2) | (b >> 4));
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
    out += static_cast<char>(((c & 3) << 6) | d);
  }
  // Three characters left over hold two bytes and two hold one. A single one has only six bits,
  // less than a byte, and is dropped.
  if (n - i == 3) {
    int a = token_value(text[i]), b = token_value(text[i + 1]), c = token_value(text[i + 2]);
    out += static_cast<char>((a << 2) | (b >> 4));
    out += static_cast<char>(((b & 15) << 4) | (c >> 2));
  } else if (n - i == 2) {
    int a = token_value(text[i]), b = token_value(text[i + 1]);
    out += static_cast<char>((a << 2) | (b >> 4));
  }
  return out;
}

bool login_token_wellformed(const std::string& token) {
  // 16 bytes always encode to 22 characters, so a text of another length cannot come from
  // login_token_new.
  if (token.size() != 22) return false;
  for (char c : token)
    if (!c || !std::strchr(kTokenAlphabet, c)) return false;
  return true;
}

std::string login_token_new() {
  std::string raw = random_bytes(16);
  return token_encode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// The prefix keeps login keys apart from the other uses of keyed_hash: the same text used as an
// API token is hashed with a different prefix.
std::string login_token_key(const std::string& token) { return keyed_hash("login:" + token); }

std::string login_cookie_name() { return g_project_name + "_login"; }

const char* client_address() { return env_or("REMOTE_ADDR", "0.0.0.0"); }
const char* client_agent() { return env_or("HTTP_USER_AGENT", "Unknown"); }

// ---------------------------------------------------------------- visitor

void auth_load_user() {
  // Starting from the defaults makes every early return below leave an anonymous visitor, with
  // nothing kept from an earlier call.
  g_user = visitor_t();

  std::string anon;
  if (db_short_query(&anon, "SELECT capabilities FROM user WHERE id='anonymous'"))
    caps_grant_anonymous(g_user.caps, anon.c_str());
  g_user.ticket_linkinfo = config_get_int("anon_ticket_linkinfo", 0) != 0;
  g_user.checkin_linkinfo = config_get_int("anon_checkin_linkinfo", 0) != 0;
  g_user.nofollow_link = config_get_int("nofollow_link", 0) != 0;

  std::string id;
  std::string token;
  // Credentials on a URL or in a form; never from a cookie, which a
  // neighbouring site may be able to set.
  const char* u = form_param("U");
  const char* p = form_param("P");
  // When both parameters are present they decide alone: if they fail, the visitor is anonymous
  // even with a valid login cookie.
  if (u && p) {
    // As on the login page, nobody logs in as "anonymous": its letters
    // apply only to visitors who are not logged in.
    std::string stored;
    if (std::strcmp(u, "anonymous") == 0 ||
        !db_short_query(&stored, "SELECT passwd FROM user WHERE id='%q'", u) ||
        !password_matches(p, stored)) {
      // As slow as a wrong password on the login page, so that credentials
      // on a URL are no faster way to guess passwords.
      sleep(1);
      reply_set_anonymous(true);
      return;
    }
    id = u;
    // No cookie: the anti-forgery token is derived from the account itself
    // (and changes with its password).
    token = keyed_hash("credentials:" + id + ":" + stored);
  } else {
    const char* c = cookie_param(login_cookie_name().c_str());
    // The cheap tests of the form come first, so a malformed cookie causes no query. A row counts
    // only while unexpired and for the same address and agent, so a changed browser identification
    // ends the login.
    if (!c || !*c || !login_token_wellformed(c) ||
        !db_short_query(&id,
                        "SELECT user FROM cookie WHERE cookie='%q'   AND ipaddr='%q'"
                        "   AND agent='%q'   AND expires>%lld",
                        login_token_key(c), client_address(), client_agent(),
                        static_cast<long long>(clock_now()))) {
      reply_set_anonymous(true);
      return;
    }
    token = c;
  }

  // A cookie row may name a user who no longer exists; without a user row the visitor stays
  // anonymous.
  db_result row = db_query("SELECT name, capabilities FROM user WHERE id='%q'", id);
  if (row.rows() == 0) {
    reply_set_anonymous(true);
    return;
  }
  g_user.anonymous = false;
  g_user.id = id;
  g_user.name = row.at(0, 0);
  g_user.login_token = token;
  // Added to the letters of the anonymous row set above: with "o" there and "w" here, the user has
  // o, r and w. Logging in therefore never takes a capability away.
  caps_grant_user(g_user.caps, row.at(0, 1).c_str());
  // These two replace the anonymous settings, with their own defaults; nofollow_link keeps the
  // value read above for both kinds of visitor.
  g_user.ticket_linkinfo = config_get_int("ticket_linkinfo", 1) != 0;
  g_user.checkin_linkinfo = config_get_int("checkin_linkinfo", 0) != 0;
  access_log_set(nullptr, g_user.id.c_str());
  reply_set_anonymous(false);
}

void auth_redirect_to_login() {
  const char* uri = cgi_env("REQUEST_URI");
  // The requested address goes along as nxp, stripped of U and P so that a password does not
  // reappear in the new URL.
  reply_redirect(text_printf("login?nxp=%T", uri ? uri_without_credentials(uri) : std::string("index")).c_str());
}
