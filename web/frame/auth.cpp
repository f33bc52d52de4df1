// Users, login and capabilities: identification of the visitor.
#include "frame/auth.h"

visitor_t g_user;

void auth_load_user() { g_user = visitor_t(); }
void auth_redirect_to_login() { __builtin_trap(); }
std::string login_cookie_name() { return std::string(); }
std::string token_encode(const unsigned char*, std::size_t) { return std::string(); }
std::string token_decode(const std::string&) { return std::string(); }
