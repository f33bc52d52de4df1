// The anti-forgery token of a login.
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/page.h"

std::string csrf_token() {
  if (g_user.login_token.empty()) return "";
  return keyed_hash("csrf:" + g_user.login_token);
}

void csrf_field() {
  if (g_user.login_token.empty()) return;
  out_printf("<input type=\"hidden\" name=\"csrf\" value=\"%h\">\n", csrf_token());
}

std::string csrf_query() {
  if (g_user.login_token.empty()) return "";
  return "csrf=" + csrf_token();
}

bool csrf_check() {
  if (g_user.login_token.empty()) return true;
  // A form field or link parameter: a cookie of that name is not the form's.
  const char* given = form_param("csrf");
  if (!given) return false;
  return equal_constant_time(given, csrf_token());
}
