// Users, login and capabilities.
#pragma once

#include <string>

// The current visitor, reset by every auth_load_user.
struct visitor_t {
  std::string id = "anonymous";
  std::string name = "anonymous";
  bool anonymous = true;
  bool caps[26] = {};            // capability letters a..z
  bool ticket_linkinfo = false;  // link-information settings of the renderer
  bool checkin_linkinfo = false;
  bool nofollow_link = false;
  std::string login_token;       // the login cookie's value when logged in
                                 // (for U/P credentials: a keyed hash of the account)
  bool has(char c) const { return c >= 'a' && c <= 'z' && caps[c - 'a']; }
};
extern visitor_t g_user;

void auth_load_user();
[[noreturn]] void auth_redirect_to_login();
std::string login_cookie_name();
std::string token_encode(const unsigned char* bytes, std::size_t n);
std::string token_decode(const std::string& text);

// Capability letters.  The three tables are deliberately separate:
// letters of the "anonymous" row (a and s give nothing), letters of a
// logged-in user (a and s imply the administrative set), and the letters
// the user editor stores (check boxes with their implications, written in
// the order a d i j k n o p q r s w).
void caps_grant_anonymous(bool* caps, const char* letters);
void caps_grant_user(bool* caps, const char* letters);
std::string caps_for_storage(const bool* checked);

// A user id that may be stored: letters, digits and "._@-", 1 to 32 bytes.
bool user_id_valid(const std::string& id);

// Passwords: crypt(3) hashes.  New hashes use the strongest method of the
// C library's crypt (yescrypt, else SHA-512 crypt); stored traditional DES
// hashes are still verified and replaced at the next login.
// A bare two-character salt, which no password matches (a user without one).
std::string password_random_salt();
// A new hash with a random salt; false when crypt fails.
bool password_hash(const std::string& password, std::string* hash);
// Whether a stored hash is a traditional DES one (to be replaced).
bool password_hash_is_old(const std::string& stored);
bool password_matches(const std::string& password, const std::string& stored);
// True when the user exists with a non-empty hash that the password matches.
bool password_check_user(const std::string& id, const std::string& password);
// After a successful login: replaces the user's DES hash by a new one of
// the same (just checked) password, in one transaction.  True when the
// hash was replaced.
bool password_upgrade_user(const std::string& id, const std::string& password);

// Login tokens: 16 random bytes, token_encode'd (22 characters).  The
// cookie table stores login_token_key of the token, never the token.
std::string login_token_new();
bool login_token_wellformed(const std::string& token);
std::string login_token_key(const std::string& token);
// REMOTE_ADDR or "0.0.0.0"; HTTP_USER_AGENT or "Unknown".
const char* client_address();
const char* client_agent();

// Pages.
void page_login();
void page_userlist();
void page_useredit();
void page_index();
