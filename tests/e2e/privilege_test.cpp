// An attacker's view of users, logins and the user editor, through the
// real program run as CGI: what an administrator without Setup rights can
// reach, which requests change state without the login's anti-forgery
// token, and what a login cookie is worth elsewhere.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using cwtest::trim;
const auto enc = cwtest::form_encode;

using client = cwtest::site_client;

class Privilege : public cwtest::site_test {
 protected:
  static std::string field(const reply& r) { return csrf_of(r); }

  // A user made through the editor, then given exactly these letters.
  void make_user(const std::string& id, const std::string& caps, const std::string& pw) {
    client s = login("setup", "setup-secret");
    std::string body = "id=" + enc(id) + "&nm=" + enc(id) + "&em=&pw=" + enc(pw) + "&submit=Apply&csrf=" +
                       csrf(s, "useredit", "id=" + enc(id));
    reply r = post(s, "useredit", body);
    ASSERT_EQ(r.status, 302) << r.body;
    sql("UPDATE user SET capabilities='" + caps + "' WHERE id='" + id + "';");
  }
};

// ---------------------------------------------------------------- useredit

TEST_F(Privilege, AnAdminWithoutSetupCannotReachSetupUsersOrTheSetupLetter) {
  make_user("adm", "ainoprw", "adm-pw");
  make_user("boss", "s", "boss-pw");  // Setup stored alone still protects
  client a = login("adm", "adm-pw");
  std::string t = csrf(a, "useredit");
  ASSERT_FALSE(t.empty());
  std::string setup_before = sql("SELECT * FROM user WHERE id IN ('setup','boss') ORDER BY id;");

  struct attack {
    const char* what;
    std::string body;
  };
  const attack attacks[] = {
      {"edit", "id=setup&nm=Owned&em=&pw=&aa=on&submit=Apply"},
      {"demote", "id=boss&nm=boss&em=&pw=&ar=on&submit=Apply"},
      {"new password", "id=boss&nm=boss&em=&pw=owned&as=on&aa=on&submit=Apply"},
      {"delete", "id=setup&nm=&em=&pw=&delete2=1"},
      {"delete the other one", "id=boss&nm=&em=&pw=&delete2=Delete"},
  };
  for (const attack& x : attacks) {
    post(a, "useredit", x.body + "&csrf=" + t);
    get(a, "useredit", x.body + "&csrf=" + t);  // the same as a link
    EXPECT_EQ(sql("SELECT * FROM user WHERE id IN ('setup','boss') ORDER BY id;"), setup_before) << x.what;
  }
  EXPECT_EQ(logged_in_as(login("boss", "boss-pw")), "boss");

  // The Setup letter is granted to nobody, the admin included, whatever
  // the other boxes say.
  post(a, "useredit", "id=adm&nm=adm&em=&pw=&as=on&aa=on&submit=Apply&csrf=" + t);
  post(a, "useredit", "id=eve&nm=eve&em=&pw=eve-pw&as=on&submit=Apply&csrf=" + t);
  EXPECT_EQ(sql("SELECT id || ':' || capabilities FROM user WHERE id IN ('adm','eve') ORDER BY id;"),
            "adm:ainoprw\neve:");
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE capabilities LIKE '%s%';"), "2");
}

TEST_F(Privilege, LookalikeIdsNeverReachTheSetupAccount) {
  make_user("adm", "ainoprw", "adm-pw");
  client a = login("adm", "adm-pw");
  std::string t = csrf(a, "useredit");
  std::string before = sql("SELECT * FROM user WHERE id='setup';");
  for (const char* id : {"setup ", " setup", "setup%00x", "SETUP", "Setup", "setup%0a"}) {
    post(a, "useredit", std::string("id=") + id + "&nm=&em=&pw=&delete2=1&csrf=" + t);
    post(a, "useredit", std::string("id=") + id + "&nm=x&em=&pw=pw1234&aa=on&submit=Apply&csrf=" + t);
  }
  EXPECT_EQ(sql("SELECT * FROM user WHERE id='setup';"), before);
  // A lookalike account is an account of its own, with its own letters.
  client fake = login("SETUP", "pw1234");
  EXPECT_EQ(logged_in_as(fake), "SETUP");
  EXPECT_EQ(get(fake, "test").status, 302);  // the Setup-only page
}

TEST_F(Privilege, TheAnonymousRowNeverGivesAdminOrSetup) {
  sql("INSERT INTO user(id,name,passwd,capabilities) SELECT 'anonymous','Anon',passwd,'adijknopqrsw' "
      "FROM user WHERE id='setup';");
  client anon;
  EXPECT_EQ(get(anon, "useredit").status, 302);
  EXPECT_EQ(get(anon, "test").status, 302);
  EXPECT_EQ(get(anon, "info_throttle").status, 302);
  // Its password opens nothing, by the form or on a URL.
  EXPECT_FALSE(post(anon, "login", "u=anonymous&p=setup-secret&in=Login").has_header("Set-Cookie"));
  EXPECT_EQ(get(anon, "useredit", "U=anonymous&P=setup-secret").status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM cookie;"), "0");
}

// ---------------------------------------------------------------- anti-forgery

TEST_F(Privilege, EveryTokenButTheLoginsOwnIsRefused) {
  make_user("adm", "ainoprw", "adm-pw");
  client a = login("adm", "adm-pw");
  client a2 = login("adm", "adm-pw", client{"10.0.0.9", "Other/1.0", ""});  // the same user elsewhere
  client s = login("setup", "setup-secret");
  std::string own = csrf(a, "useredit");
  std::string other_login = csrf(a2, "useredit");
  std::string other_user = csrf(s, "useredit");
  reply up = get(client(), "useredit", "U=adm&P=adm-pw");
  std::string url_token = field(up);
  ASSERT_FALSE(url_token.empty());
  ASSERT_NE(own, other_login);
  // An expired login's token.
  client old = login("adm", "adm-pw", client{"10.0.0.7", "Old/1.0", ""});
  std::string expired = csrf(old, "useredit");
  sql("UPDATE cookie SET expires=1 WHERE ipaddr='10.0.0.7';");
  // The login's own token, but of another page's form.
  std::string other_form = csrf(a, "tktnew");
  ASSERT_FALSE(other_form.empty());
  ASSERT_NE(other_form, own);

  const std::string save = "id=bob&nm=Bob&em=&pw=bob-pw&ar=on&submit=Apply";
  for (const std::string& tok : {std::string(), std::string("&csrf="), "&csrf=" + other_login,
                                 "&csrf=" + other_user, "&csrf=" + url_token, "&csrf=" + expired, "&csrf=" + other_form,
                                 "&csrf=" + own.substr(0, own.size() - 1), "&csrf=" + own + "x"}) {
    post(a, "useredit", save + tok);
    get(a, "useredit", save + tok);
    EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "0") << tok;
  }
  // A token in a cookie is not the form's token.
  client a_cookie = a;
  a_cookie.cookie += "; csrf=" + other_login;
  post(a_cookie, "useredit", save);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "0");
  // The login's own token on a link, or in the query string of a post, is
  // no form's either.
  EXPECT_EQ(get(a, "useredit", save + "&csrf=" + own).status, 200);
  post(a, "useredit", save, "csrf=" + own);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "0");
  // In the posted form it works.
  EXPECT_EQ(post(a, "useredit", save + "&csrf=" + own).status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "1");
}

TEST_F(Privilege, WrongUrlCredentialsDoNotLiftTheTokenCheckOfTheBrowsersLogin) {
  make_user("mallory", "r", "mallory-pw");
  client victim = login("setup", "setup-secret");
  // A link planted elsewhere: credentials that fail make the request
  // anonymous, and an anonymous visitor has no token to show.
  get(victim, "login", "U=x&P=y&out=Logout");
  EXPECT_EQ(logged_in_as(victim), "setup");
  reply r = get(victim, "login", "U=x&P=y&u=mallory&p=mallory-pw&in=Login");
  EXPECT_FALSE(r.has_header("Set-Cookie")) << r.raw;
  EXPECT_EQ(sql("SELECT count(*) FROM cookie WHERE user='mallory';"), "0");
}

TEST_F(Privilege, AnotherAccountsUrlCredentialsDoNotLogTheBrowserOutOrIn) {
  make_user("mallory", "r", "mallory-pw");
  // Mallory reads the token her own credentials earn.
  std::string t = field(get(client{"10.6.6.6", "Evil/1.0", ""}, "login", "U=mallory&P=mallory-pw"));
  ASSERT_FALSE(t.empty());
  client victim = login("setup", "setup-secret");
  get(victim, "login", "U=mallory&P=mallory-pw&out=Logout&csrf=" + t);
  EXPECT_EQ(logged_in_as(victim), "setup");
  reply r = get(victim, "login", "U=mallory&P=mallory-pw&u=mallory&p=mallory-pw&in=Login&csrf=" + t);
  EXPECT_FALSE(r.has_header("Set-Cookie")) << r.raw;
}

TEST_F(Privilege, SetcookieAndThrottleResetNeedTheToken) {
  client s = login("setup", "setup-secret");
  for (const std::string& tok : {std::string(), std::string("&csrf="), std::string("&csrf=abc")}) {
    reply r = get(s, "setcookie", "name=proj_login&value=x" + tok);
    EXPECT_FALSE(r.has_header("Set-Cookie")) << tok;
  }
  sql("INSERT INTO access_load(ipaddr,load,lastaccess) VALUES('1.2.3.4',1,1);");
  post(s, "info_throttle", "reset=1");
  post(s, "info_throttle", "reset=1&csrf=" + csrf(login("setup", "setup-secret", client{"10.0.0.3", "B/1", ""}), "info_throttle"));
  post(s, "info_throttle", "reset=1&csrf=" + csrf(s, "useredit"));
  get(s, "info_throttle", "reset=1&csrf=" + csrf(s, "info_throttle"));
  EXPECT_EQ(sql("SELECT count(*) FROM access_load WHERE ipaddr='1.2.3.4';"), "1");
}

// ---------------------------------------------------------------- cookies

TEST_F(Privilege, ALoginCookieIsWorthNothingElsewhere) {
  client s = login("setup", "setup-secret");
  std::string value = s.cookie.substr(s.cookie.find('=') + 1);
  // In a query or form parameter.
  EXPECT_EQ(logged_in_as(client{s.addr, s.agent, ""}), "");
  EXPECT_EQ(get(client(), "login", "proj_login=" + value).body.find("logged in as"), std::string::npos);
  // Under another project's name, or as the second of two cookies.
  EXPECT_EQ(logged_in_as(client{s.addr, s.agent, "other_login=" + value}), "");
  EXPECT_EQ(logged_in_as(client{s.addr, s.agent, "proj_login=" + value + "; proj_login=bogus"}), "");
  // A copy of the stored key is not a cookie.
  std::string key = sql("SELECT cookie FROM cookie;");
  EXPECT_EQ(logged_in_as(client{s.addr, s.agent, "proj_login=" + key}), "");

  // Another project on the server does not accept it either.
  ASSERT_EQ(cwtest::init_project(dir.path(), "other").exit_code, 0);
  std::map<std::string, std::string> env{{"PATH_INFO", "/other/login"},
                                         {"REQUEST_URI", "/cgi-bin/cvswick/other/login"},
                                         {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                         {"HTTP_HOST", "localhost"},
                                         {"REMOTE_ADDR", s.addr},
                                         {"HTTP_USER_AGENT", s.agent},
                                         {"HTTP_COOKIE", "other_login=" + value}};
  reply r = cwtest::cgi(dir.path(), env);
  EXPECT_EQ(r.body.find("logged in as"), std::string::npos);
}

// Every project on a server shares the host's cookies, and other programs
// on the same host may set them too: a cookie must never stand in for a
// field of the editor's or the login page's forms.
TEST_F(Privilege, CookiesPlantedOnTheHostAreNotFormFields) {
  make_user("bob", "r", "bob-pw");
  make_user("mallory", "r", "mallory-pw");
  client victim = login("setup", "setup-secret");
  const std::string planted = "; pw=owned; aa=on; n1=owned; n2=owned";
  client planted_victim = victim;
  planted_victim.cookie += planted;

  // The administrator saves bob without a new password.
  reply r = post(planted_victim, "useredit",
                 "id=bob&nm=bob&em=&pw=&ar=on&submit=Apply&csrf=" + csrf(victim, "useredit", "id=bob"));
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(sql("SELECT capabilities FROM user WHERE id='bob';"), "r");
  EXPECT_EQ(logged_in_as(login("bob", "bob-pw")), "bob");

  // The administrator changes his own password.
  r = post(planted_victim, "login", "p=setup-secret&n1=mine-now&n2=mine-now&csrf=" + csrf(victim, "login"));
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(logged_in_as(login("setup", "mine-now")), "setup");

  // A visitor logs in with his own credentials.
  client fixed{"10.0.0.4", "TestBrowser/1.0", "u=mallory; p=mallory-pw"};
  r = post(fixed, "login", "u=bob&p=bob-pw&in=Login");
  EXPECT_EQ(sql("SELECT group_concat(user) FROM cookie WHERE ipaddr='10.0.0.4';"), "bob");

  // The token itself is a form field or link parameter, never a cookie.
  client token_cookie = victim;
  token_cookie.cookie += "; csrf=" + csrf(victim, "useredit");
  post(token_cookie, "useredit", "id=carol&nm=&em=&pw=&ar=on&submit=Apply");
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='carol';"), "0");
}

// The Setup user of another project on the server knows the token his own
// URL credentials earn; with it, setcookie would plant host-wide cookies in
// any browser that follows his link.
TEST_F(Privilege, UrlCredentialsDoNotSetCookiesInTheBrowser) {
  ASSERT_EQ(cwtest::init_project(dir.path(), "other", "mallory-pw").exit_code, 0);
  auto other = [&](const std::string& q) {
    std::map<std::string, std::string> env{{"PATH_INFO", "/other/setcookie"},
                                           {"REQUEST_URI", "/cgi-bin/cvswick/other/setcookie?" + q},
                                           {"QUERY_STRING", q},
                                           {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                           {"HTTP_HOST", "localhost"},
                                           {"REMOTE_ADDR", "10.0.0.1"},
                                           {"HTTP_USER_AGENT", "TestBrowser/1.0"}};
    return cwtest::cgi(dir.path(), env);
  };
  std::string t = field(other("U=setup&P=mallory-pw"));
  ASSERT_FALSE(t.empty());
  reply r = other("U=setup&P=mallory-pw&name=pw&value=owned&csrf=" + t);
  EXPECT_FALSE(r.has_header("Set-Cookie")) << r.raw;
  // A Setup user logged in by cookie still sets cookies with his token.
  client s = login("setup", "setup-secret");
  r = post(s, "setcookie", "name=x&value=y&csrf=" + csrf(s, "setcookie"));
  EXPECT_EQ(r.header("Set-Cookie").rfind("x=y", 0), 0u) << r.raw;
}

}  // namespace
