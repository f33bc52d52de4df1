// The login, logout and password-change page (`login` and `logout`).
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "frame/api_token.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

// Answers every failed password with the same delay, so guessing is slow.
void failure_delay() { sleep(1); }

const char* forged_message() {
  return _("<p><span class=\"error\">\n"
           "This request did not come from this site's own form, so nothing was changed.\n"
           "Please try again.\n"
           "</span></p>\n");
}

[[noreturn]] void redirect_next() {
  reply_redirect(safe_redirect_target(uri_without_credentials(form_param("nxp", "index")).c_str()).c_str());
}

void logout() {
  std::string name = login_cookie_name();
  reply_expire_cookie(name.c_str(), "/");
  const char* c = cookie_param(name.c_str());
  if (c && *c) db_execute("DELETE FROM cookie WHERE cookie='%q'", login_token_key(c));
  redirect_next();
}

// Returns the message to show, or exits with a redirect.
std::string change_password(const char* old_pw, const char* n1, const char* n2) {
  std::string stored;
  db_short_query(&stored, "SELECT passwd FROM user WHERE id='%q'", g_user.id);
  const char* wrong_old =
      _("<p><span class=\"error\">\n"
        "You entered an incorrect old password while attempting to change\n"
        "your password.  Your password is unchanged.\n"
        "</span></p>\n");
  if (!password_matches(old_pw, stored)) {
    failure_delay();
    return wrong_old;
  }
  if (std::string(n1) != n2) {
    return _("<p><span class=\"error\">\n"
             "The two copies of your new passwords do not match.\n"
             "Your password is unchanged.\n"
             "</span></p>\n");
  }
  // An empty password would let anyone in as this user.
  if (!*n1) {
    return _("<p><span class=\"error\">\n"
             "The new password may not be empty.\n"
             "Your password is unchanged.\n"
             "</span></p>\n");
  }
  std::string hash;
  if (!password_hash(n1, &hash)) {
    return _("<p><span class=\"error\">\n"
             "The new password could not be encrypted.\n"
             "Your password is unchanged.\n"
             "</span></p>\n");
  }
  // The check above ran outside a transaction (it may wait a second); the
  // write happens only if nobody changed the password in between.
  db_begin_immediate();
  std::string current;
  db_short_query(&current, "SELECT passwd FROM user WHERE id='%q'", g_user.id);
  if (current != stored) {
    db_execute("ROLLBACK;");
    return wrong_old;
  }
  db_execute("UPDATE user SET passwd='%q' WHERE id='%q'", hash, g_user.id);
  // The user's other logins end with the old password; this one stays.
  db_execute("DELETE FROM cookie WHERE user='%q' AND cookie<>'%q'", g_user.id,
             login_token_key(g_user.login_token));
  db_execute("COMMIT;");
  if (scm_backend.export_users && !scm_backend.export_users(nullptr)) {
    return _("<p><span class=\"error\">\n"
             "Your password was changed, but the repository's password\n"
             "files could not be updated.\n"
             "</span></p>\n");
  }
  reply_redirect("index");
}

// Logs the visitor in as u and redirects; returns the message to show
// when the database stayed busy and no login was stored.
std::string login(const char* u) {
  std::string token = login_token_new();
  long long now = static_cast<long long>(clock_now());
  try {
    db_busy_scope busy;
    db_execute_immediate(db_printf(
        "DELETE FROM cookie WHERE expires<=%lld;"
        "INSERT INTO cookie(cookie,user,expires,ipaddr,agent)  VALUES('%q','%q',%lld,'%q','%q');",
        now, login_token_key(token), u, now + 86400, client_address(), client_agent()));
  } catch (const db_busy&) {
    reply_set_status(503, "Service Unavailable");
    return text_printf("<p><span class=\"error\">\n%h\n</span></p>\n", db_busy_message());
  }
  reply_set_cookie(login_cookie_name().c_str(), token.c_str(), "/", 0);
  redirect_next();
}

}  // namespace

void page_login() {
  // The form's fields, never cookies of the same names: another program on
  // the host could otherwise choose the login or the new password.
  const char* u = form_param("u");
  const char* p = form_param("p");
  const char* n1 = form_param("n1");
  const char* n2 = form_param("n2");
  std::string message;
  // A logged-in visitor's state changes need the form's token; without it
  // the form is shown again and nothing changes.
  bool verified = csrf_check();
  // Credentials on a URL (U and P) identify that one request.  Logging in
  // and out act on the browser's login cookie instead, so such a request
  // may do neither: a failing pair would leave the visitor anonymous with
  // no token to show, and a working one brings the token of an account
  // the link's author knows.
  bool browser_verified = verified && !(form_param("U") && form_param("P"));

  // API tokens: made and revoked by the logged-in user himself (never by
  // credentials on a URL), each change with the form's token.
  std::string new_token;
  if (!g_user.anonymous && (post_param("tokmake") || post_param("tokdrop"))) {
    if (!browser_verified) {
      message = forged_message();
    } else if (post_param("tokmake")) {
      const char* name = post_param("tokname");
      new_token = api_token_create(g_user.id, name ? name : "", static_cast<long long>(clock_now())).second;
    } else {
      api_token_revoke(g_user.id, std::atoll(post_param("tokdrop")));
    }
  } else if (form_param("out")) {
    if (browser_verified) logout();
    message = forged_message();
  } else if (!g_user.anonymous && p && n1 && n2) {
    if (!g_user.has('p')) {
      message = _("<p><span class=\"error\">\n"
                  "You are not permitted to change your password.\n"
                  "</span></p>\n");
    } else if (!verified) {
      message = forged_message();
    } else {
      message = change_password(p, n1, n2);
    }
  } else if (u && p && std::string(u) != "anonymous") {
    if (!browser_verified) {
      message = forged_message();
    } else if (password_check_user(u, p)) {
      // A hash of the old kind gives way to a strong one; the repository's
      // password files follow (they keep working with the old one if not).
      // A busy database leaves that to the next login.
      bool upgraded = false;
      try {
        db_busy_scope busy;
        upgraded = password_upgrade_user(u, p);
      } catch (const db_busy&) {
        db_rollback();
      }
      if (upgraded && scm_backend.export_users) scm_backend.export_users(nullptr);
      message = login(u);
    } else {
      failure_delay();
      message = _("<p><span class=\"error\">\n"
                  "You entered an incorrect username and/or password\n"
                  "</span></p>\n");
    }
  }

  page_standard_menu("login", nullptr);
  page_add_help("CvswickLogin");
  page_header(_("Login/Logout"));
  out_printf("%s\n<form action=\"login\" method=\"POST\">\n", message);
  if (const char* nxp = form_param("nxp")) html_hidden("nxp", "", uri_without_credentials(nxp).c_str());
  if (!g_user.anonymous) csrf_field("login");
  out_printf(_("<table align=\"left\" hspace=\"10\">\n"
               "<tr><td align=\"right\"><label for=\"f-u\">User ID:</label></td>\n"
               "<td><input type=\"text\" id=\"f-u\" name=\"u\" size=30 value=\"%h\"></td></tr>\n"
               "<tr><td align=\"right\"><label for=\"f-p\">Password:</label></td>\n"
               "<td><input type=\"password\" id=\"f-p\" name=\"p\" size=30></td></tr>\n"
               "<tr><td></td><td><input type=\"submit\" name=\"in\" value=\"Login\"></td></tr>\n"
               "</table>\n"),
             u && p && !n1 ? u : "");
  if (g_user.anonymous) {
    out_printf(_("<p>To login\n"));
  } else {
    out_printf(_("<p>You are current logged in as <b>%h</b></p>\n"
                 "<p>To change your login to a different user\n"),
               g_user.id);
  }
  out_printf(_("enter the user-id and password at the left and press the\n"
               "\"Login\" button.  Your user name will be stored in a browser cookie.\n"
               "You must configure your web browser to accept cookies in order for\n"
               "the login to take.</p>\n"));
  if (db_exists("SELECT id FROM user WHERE id='anonymous'")) {
    out_printf(_("<p>This server is configured to allow limited access to users\n"
                 "who are not logged in.</p>\n"));
  }
  if (!g_user.anonymous) {
    out_printf(_("<br clear=\"both\"><hr>\n"
                 "<p>To log off the system (and delete your login cookie)\n"
                 " press the following button:<br>\n"
                 "<input type=\"submit\" name=\"out\" value=\"Logout\"></p>\n"));
  }
  out_printf("</form>\n");
  if (!g_user.anonymous && g_user.has('p')) {
    out_printf(_("<br clear=\"both\"><hr>\n"
                 "<p>To change your password, enter your old password and your\n"
                 "new password twice below, then press the \"Change Password\" button.</p>\n"
                 "<form action=\"login\" method=\"POST\">\n"));
    csrf_field("login");
    out_printf(_("<table>\n"
                 "<tr><td align=\"right\"><label for=\"f-op\">Old Password:</label></td>\n"
                 "<td><input type=\"password\" id=\"f-op\" name=\"p\" size=30></td></tr>\n"
                 "<tr><td align=\"right\"><label for=\"f-n1\">New Password:</label></td>\n"
                 "<td><input type=\"password\" id=\"f-n1\" name=\"n1\" size=30></td></tr>\n"
                 "<tr><td align=\"right\"><label for=\"f-n2\">Repeat New Password:</label></td>\n"
                 "<td><input type=\"password\" id=\"f-n2\" name=\"n2\" size=30></td></tr>\n"
                 "<tr><td></td>\n"
                 "<td><input type=\"submit\" value=\"Change Password\"></td></tr>\n"
                 "</table>\n"
                 "</form>\n"));
  }
  bool own_login = !g_user.anonymous && !(form_param("U") && form_param("P"));
  // The tokens are managed on the page's own view login?tokens=1.
  if (own_login && !form_param("tokens"))
    out_printf(_("<br clear=\"both\"><hr>\n<p><a href=\"login?tokens=1\">Your API tokens</a></p>\n"));
  if (own_login && form_param("tokens")) {
    out_printf(_("<br clear=\"both\"><hr>\n<h3>API Tokens</h3>\n"
                 "<p>A program that uses the JSON API of this server sends one of your API tokens\n"
                 "in place of your login.  Each token is shown once, when it is made.</p>\n"));
    if (!new_token.empty())
      out_printf(_("<p>Your new API token (copy it now, it is not shown again): <b><code>%h</code></b></p>\n"),
                 new_token);
    std::vector<api_token_info> tokens = api_tokens_of(g_user.id);
    if (!tokens.empty()) {
      out_printf("<table cellpadding=\"3\">\n");
      for (const api_token_info& t : tokens) {
        out_printf("<tr><td>%h</td><td>%h</td><td><form action=\"login\" method=\"POST\">\n",
                   t.name.empty() ? _("(no name)") : t.name.c_str(), time_text("%Y-%m-%d %H:%M", t.created, false));
        csrf_field("login");
        out_printf("<input type=\"hidden\" name=\"tokens\" value=\"1\">\n");
        out_printf("<input type=\"hidden\" name=\"tokdrop\" value=\"%lld\">\n"
                   "<input type=\"submit\" value=\"%h\"></form></td></tr>\n",
                   t.id, _("Revoke"));
      }
      out_printf("</table>\n");
    }
    out_printf("<form action=\"login\" method=\"POST\">\n");
    csrf_field("login");
    out_printf("<input type=\"hidden\" name=\"tokens\" value=\"1\">\n");
    out_printf(_("<p>Name of a new token: <input type=\"text\" name=\"tokname\" size=30>\n"
                 "<input type=\"submit\" name=\"tokmake\" value=\"Make Token\"></p>\n"));
    out_printf("</form>\n");
  }
  page_footer();
}
