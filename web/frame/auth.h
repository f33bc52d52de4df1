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
  bool has(char c) const { return c >= 'a' && c <= 'z' && caps[c - 'a']; }
};
extern visitor_t g_user;

void auth_load_user();
[[noreturn]] void auth_redirect_to_login();
std::string login_cookie_name();
std::string token_encode(const unsigned char* bytes, std::size_t n);
std::string token_decode(const std::string& text);

// Pages.
void page_login();
void page_userlist();
void page_useredit();
void page_index();
