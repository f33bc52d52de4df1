// Login, logout, password changes, the user editor and the home page,
// through the real program run as CGI.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using cwtest::trim;
// A short name for the form encoder, used wherever a value may hold characters that have a meaning
// in a query or form body.
const auto enc = cwtest::form_encode;

using client = cwtest::site_client;

// Helpers for tests that act as several visitors of one project. Each visitor is a client value
// holding address, agent and cookie, so copying a client and altering one of them gives a second
// visitor with the same cookie.
class Site : public cwtest::site_test {
 protected:
  // Asks for the login page as `c` and searches for the sentence shown to logged-in visitors. The
  // words "current logged in" must stay spelled as the program prints them, or each check for an
  // anonymous visitor would pass without testing anything.
  bool logged_in(const client& c) {
    reply r = get(c, "login");
    return r.body.find("You are current logged in as") != std::string::npos;
  }

  // Creates a user through the editor, as setup would. Each letter in `caps` ticks one box, so
  // "rw" adds &ar=on&aw=on. It logs setup in first, so it is no help in a test that counts cookie
  // rows. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void add_user(const std::string& id, const std::string& caps, const std::string& pw) {
    client s = login("setup", "setup-secret");
    std::string t = csrf(s, "useredit");
    std::string body = "id=" + enc(id) + "&nm=" + enc(id + " Name") + "&em=&pw=" + enc(pw) +
                       "&submit=Apply&csrf=" + t;
    for (char ch : caps) body += std::string("&a") + ch + "=on";
    reply r = post(s, "useredit", body);
    ASSERT_EQ(r.status, 302) << r.body;
  }
};

TEST_F(Site, LoginSetsCookieStoredOnlyAsKeyedHash) {
  client c = login("setup", "setup-secret");
  // The cookie has the form name=token; the token is what follows the first equals sign.
  std::string token = c.cookie.substr(c.cookie.find('=') + 1);
  EXPECT_GE(token.size(), 22u);
  std::string stored = sql("SELECT cookie, user, ipaddr, agent FROM cookie;");
  // Whoever reads the database must not find a value there that works as a cookie, so the token
  // the browser holds may not appear in the row.
  EXPECT_EQ(stored.find(token), std::string::npos) << stored;
  EXPECT_NE(stored.find("|setup|10.0.0.1|TestBrowser/1.0"), std::string::npos) << stored;
  EXPECT_TRUE(logged_in(c));
  // The page frame sends the referrer policy.
  EXPECT_EQ(get(c, "login").header("Referrer-Policy"), "same-origin");
}

TEST_F(Site, LoginIsBoundToAddressAndAgent) {
  client c = login("setup", "setup-secret");
  // Both copies carry the valid cookie and differ from the owner in one property each, so a
  // refusal can only come from that property.
  client other_addr = c;
  other_addr.addr = "10.0.0.2";
  client other_agent = c;
  other_agent.agent = "OtherBrowser/2.0";
  EXPECT_TRUE(logged_in(c));
  EXPECT_FALSE(logged_in(other_addr));
  EXPECT_FALSE(logged_in(other_agent));
}

TEST_F(Site, CookieOnlyFromCookieHeader) {
  client c = login("setup", "setup-secret");
  client no_cookie;
  // The value is a working token. Sent as a query parameter and then as a form field, it must
  // still leave the visitor anonymous.
  std::string value = c.cookie.substr(c.cookie.find('=') + 1);
  reply r = get(no_cookie, "login", "proj_login=" + value);
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
  r = post(no_cookie, "login", "proj_login=" + value);
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
}

TEST_F(Site, ExpiredLoginIsAnonymous) {
  client c = login("setup", "setup-secret");
  // Moves the expiry one second into the past, which ends the login without any waiting.
  sql("UPDATE cookie SET expires=" + std::to_string(time(nullptr) - 1) + ";");
  EXPECT_FALSE(logged_in(c));
}

TEST_F(Site, WrongPasswordWaitsAndStaysAnonymous) {
  // The steady clock does not jump when the system time is set. Only a lower bound is checked, so
  // a slow machine cannot fail the test.
  auto t0 = std::chrono::steady_clock::now();
  reply r = post(client(), "login", "u=setup&p=wrong&in=Login");
  auto dt = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(dt, std::chrono::milliseconds(950));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("You entered an incorrect username and/or password"), std::string::npos);
  EXPECT_FALSE(r.has_header("Set-Cookie"));
  EXPECT_EQ(sql("SELECT count(*) FROM cookie;"), "0");
  // "anonymous" never logs in, even with a password stored for it.
  sql("INSERT INTO user(id,name,passwd,capabilities) SELECT 'anonymous','a',passwd,'as' FROM user WHERE id='setup';");
  // The row inserted above copies the stored password of setup, so the password sent here is the
  // one that belongs to it. The refusal therefore comes from the name, not from a mismatch.
  r = post(client(), "login", "u=anonymous&p=setup-secret&in=Login");
  EXPECT_FALSE(r.has_header("Set-Cookie"));
  r = get(client(), "login", "U=anonymous&P=setup-secret");
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
}

TEST_F(Site, CredentialsOnAnyUrl) {
  // No cookie is sent, so the login shown on this page rests on U and P in the query alone.
  reply r = get(client(), "login", "U=setup&P=setup-secret");
  EXPECT_NE(r.body.find("You are current logged in as <b>setup</b>"), std::string::npos);
  r = get(client(), "login", "U=setup&P=wrong");
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
  // Credentials come from the URL or the form, never from cookies (which a
  // neighbouring site may be able to set).
  client c;
  c.cookie = "U=setup; P=setup-secret";
  r = get(c, "login");
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
}

TEST_F(Site, RedirectAfterLoginStaysOnSite) {
  // The value of nxp is percent-encoded; %2F stands for a slash, so the Location expected below is
  // the decoded path.
  reply r = post(client(), "login", "u=setup&p=setup-secret&nxp=%2Fcgi-bin%2Fcvswick%2Fproj%2Ftimeline");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("Location"), "/cgi-bin/cvswick/proj/timeline");
  // The first target is an absolute URL, the second starts with two slashes, which a browser reads
  // as another host under the same scheme. A check for "http:" alone would let the second one
  // through.
  for (const char* evil : {"http%3A%2F%2Fevil.example%2F", "%2F%2Fevil.example%2F"}) {
    r = post(client(), "login", std::string("u=setup&p=setup-secret&nxp=") + evil);
    // The login itself still succeeds; only the target of the redirect is replaced.
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location").find("evil.example"), std::string::npos) << r.header("Location");
  }
}

TEST_F(Site, LogoutNeedsTokenThenForgets) {
  client c = login("setup", "setup-secret");
  reply r = post(c, "login", "out=Logout");  // forged: no token
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(logged_in(c));
  EXPECT_EQ(sql("SELECT count(*) FROM cookie;"), "1");

  // The token is read from the login page as this client sees it, which is what separates a real
  // logout from the forged one above.
  r = post(c, "login", "out=Logout&csrf=" + csrf(c, "login"));
  EXPECT_EQ(r.status, 302);
  std::string sc = r.header("Set-Cookie");
  // An empty value with an expiry date makes the browser drop its cookie.
  EXPECT_EQ(sc.rfind("proj_login=;", 0), 0u) << sc;
  EXPECT_NE(sc.find("expires="), std::string::npos) << sc;
  EXPECT_EQ(sql("SELECT count(*) FROM cookie;"), "0");
  // The client still sends its old cookie here, so this shows that deleting the row ends the login
  // even if the browser keeps the cookie.
  EXPECT_FALSE(logged_in(c));
}

TEST_F(Site, PasswordChange) {
  client c = login("setup", "setup-secret");
  std::string before = sql("SELECT passwd FROM user WHERE id='setup';");
  std::string t = csrf(c, "login");

  reply r = post(c, "login", "p=setup-secret&n1=new-pw&n2=new-pw");  // forged
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='setup';"), before);

  r = post(c, "login", "p=wrong&n1=new-pw&n2=new-pw&csrf=" + t);
  EXPECT_NE(r.body.find("incorrect old password"), std::string::npos);
  r = post(c, "login", "p=setup-secret&n1=new-pw&n2=other&csrf=" + t);
  EXPECT_NE(r.body.find("do not match"), std::string::npos);
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='setup';"), before);

  r = post(c, "login", "p=setup-secret&n1=new-pw&n2=new-pw&csrf=" + t);
  EXPECT_EQ(r.status, 302);
  std::string after = sql("SELECT passwd FROM user WHERE id='setup';");
  EXPECT_NE(after, before);
  EXPECT_EQ(after.rfind("$y$", 0), 0u) << after;
  login("setup", "new-pw");
}

// Two empty new passwords are equal, so the comparison of n1 with n2 does not catch them and a
// separate rule has to.
TEST_F(Site, EmptyNewPasswordIsRefused) {
  client c = login("setup", "setup-secret");
  std::string before = sql("SELECT passwd FROM user WHERE id='setup';");
  std::string t = csrf(c, "login");
  // Only the old password filled in: both new fields come empty.
  reply r = post(c, "login", "p=setup-secret&n1=&n2=&csrf=" + t);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("The new password may not be empty."), std::string::npos) << r.body;
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='setup';"), before);
  // Nobody gets in with an empty password, by the form or by U and P.
  r = post(client(), "login", "u=setup&p=&in=Login");
  // The stored password is not empty, so an empty one has to fail like any wrong password.
  EXPECT_TRUE(r.header("Set-Cookie").empty());
  EXPECT_FALSE(logged_in(client()));
  r = get(client(), "login", "U=setup&P=");
  EXPECT_EQ(r.body.find("You are current logged in as"), std::string::npos);
  login("setup", "setup-secret");
}

// Credentials on a URL never travel on into a URL the program builds:
// not into the login page's next-page field, its links or a redirect.
TEST_F(Site, UrlCredentialsStayOutOfBuiltUrls) {
  cwtest::sqlite(db, "DELETE FROM user WHERE id='anonymous';");
  // A page for logged-in users only, reached with wrong credentials, sends
  // the browser to the login page with the page to return to.
  for (const std::string& q : {std::string("U=setup&P=wrong-secret&x=1"), std::string("x=1&P=wrong-secret&U=setup")}) {
    // The credentials stand once before and once after x=1, because cutting parameters out of a
    // query has to work at its start and at its end.
    reply r = get(client(), "userlist", q);
    ASSERT_EQ(r.status, 302) << q;
    std::string loc = r.header("Location");
    EXPECT_EQ(loc.find("wrong-secret"), std::string::npos) << loc;
    // Inside nxp the query is encoded once more: P= would show up as P%3D, and the harmless x=1
    // must survive as x%3D1.
    EXPECT_EQ(loc.find("P%3D"), std::string::npos) << loc;
    EXPECT_NE(loc.find("x%3D1"), std::string::npos) << loc;
  }
  // The login page itself: its "Not logged in" link and the next-page
  // field leave U and P out, also when they hide inside nxp.
  reply r = get(client(), "login",
                "U=setup&P=wrong-secret&nxp=" + enc("/cgi-bin/cvswick/proj/tktview?tn=1&U=setup&P=wrong-secret"));
  EXPECT_EQ(r.body.find("wrong-secret"), std::string::npos) << r.body;
  // Only U and P are removed; the rest of the return address has to stay, or the visitor would
  // lose the ticket he came for.
  EXPECT_NE(r.body.find("tktview?tn=1"), std::string::npos) << r.body;
  // Logging in from such a page returns to it without the credentials.
  r = post(client(), "login",
           "u=setup&p=setup-secret&in=Login&nxp=" + enc("/cgi-bin/cvswick/proj/tktview?tn=1&P=old"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("Location"), "/cgi-bin/cvswick/proj/tktview?tn=1");
  // The page to return to comes from the query or form, never a cookie.
  client c;
  c.cookie = "nxp=/cgi-bin/cvswick/proj/cookie-chosen";
  // The last argument is the query string. The cookie and the query name different pages, so the
  // Location tells which of them was used.
  r = post(c, "login", "u=setup&p=setup-secret&in=Login", "nxp=" + enc("/cgi-bin/cvswick/proj/timeline"));
  EXPECT_EQ(r.header("Location"), "/cgi-bin/cvswick/proj/timeline");
}

TEST_F(Site, PasswordChangeNeedsCapabilityP) {
  add_user("carol", "r", "carol-pw");
  client c = login("carol", "carol-pw");
  reply r = get(c, "login");
  EXPECT_EQ(r.body.find("Change Password"), std::string::npos);
  std::string before = sql("SELECT passwd FROM user WHERE id='carol';");
  // The page offers carol no password form, so the fields are posted by hand. The old password is
  // right and the new ones match, which leaves the missing letter p as the reason to refuse.
  post(c, "login", "p=carol-pw&n1=x&n2=x&csrf=" + csrf(c, "login"));
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='carol';"), before);
}

TEST_F(Site, SavingUserNeedsToken) {
  client s = login("setup", "setup-secret");
  reply r = post(s, "useredit", "id=bob&nm=Bob&em=&pw=x&ar=on&submit=Apply");
  // A save without a token gives a page instead of a redirect and writes no row; the same fields
  // with the token are stored by the next post.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "0");
  r = post(s, "useredit", "id=bob&nm=Bob&em=&pw=x&ar=on&submit=Apply&csrf=" + csrf(s, "useredit"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT capabilities FROM user WHERE id='bob';"), "r");
}

TEST_F(Site, EditorStoresImpliedLettersAndKeepsOtherColumns) {
  add_user("bob", "w", "bob-pw");
  // The editor adds the letters a chosen one implies: ticking w alone stores "nrw".
  EXPECT_EQ(sql("SELECT capabilities FROM user WHERE id='bob';"), "nrw");
  // The post below has no fields for notify and http. Values set here would be lost if saving
  // rebuilt the row from the form alone.
  sql("UPDATE user SET notify='n-val', http='h-val' WHERE id='bob';");
  std::string hash = sql("SELECT passwd FROM user WHERE id='bob';");

  client s = login("setup", "setup-secret");
  reply r = post(s, "useredit", "id=bob&nm=Robert&em=b%40x.org&pw=&ak=on&submit=Apply&csrf=" +
                                    csrf(s, "useredit", "id=bob"));
  EXPECT_EQ(r.status, 302);
  // The boxes replace the old letters instead of adding to them: "nrw" is gone, and k alone gives
  // "jk".
  EXPECT_EQ(sql("SELECT name, email, passwd, notify, http, capabilities FROM user WHERE id='bob';"),
            "Robert|b@x.org|" + hash + "|n-val|h-val|jk");
  login("bob", "bob-pw");  // the empty password field kept the password
}

// The real (statically linked) program hashes with yescrypt, and every
// character of a password counts: "alicepw1XYZ" is not "alicepw1".
TEST_F(Site, WholePasswordCountsInTheRealProgram) {
  EXPECT_EQ(sql("SELECT substr(passwd,1,3) FROM user WHERE id='setup';"), "$y$");  // from init
  add_user("alice", "r", "alicepw1");
  EXPECT_EQ(sql("SELECT substr(passwd,1,3) FROM user WHERE id='alice';"), "$y$");
  struct {
    const char* typed;
    bool ok;
  } cases[] = {{"alicepw1XYZ", false}, {"alicepw1", true}, {"alicepw", false}, {"Alicepw1", false}};
  for (const auto& c : cases) {
    reply r = post(client(), "login", "u=alice&p=" + enc(c.typed) + "&in=Login");
    EXPECT_EQ(r.has_header("Set-Cookie"), c.ok) << c.typed;
    r = get(client(), "login", "U=alice&P=" + enc(c.typed));
    EXPECT_EQ(r.body.find("You are current logged in as <b>alice</b>") != std::string::npos, c.ok) << c.typed;
  }
}

// A stored DES hash (as older databases and imported repository users
// hold) still logs in, and that login replaces it by a strong hash.
TEST_F(Site, OldDesHashIsReplacedAtLogin) {
  add_user("bob", "r", "unused");
  // crypt("bobpass1", "ab"), the traditional DES hash.
  const std::string des = "abWHRVMF.CZNo";
  sql("UPDATE user SET passwd='" + des + "' WHERE id='bob';");
  // Credentials on a URL identify the request but change nothing.
  reply r = get(client(), "login", "U=bob&P=bobpass1");
  EXPECT_NE(r.body.find("You are current logged in as <b>bob</b>"), std::string::npos);
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='bob';"), des);
  // A wrong password changes nothing either.
  post(client(), "login", "u=bob&p=bobpass2&in=Login");
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='bob';"), des);

  login("bob", "bobpass1");
  std::string now = sql("SELECT passwd FROM user WHERE id='bob';");
  EXPECT_EQ(now.rfind("$y$", 0), 0u) << now;
  // From now on the whole password counts (DES saw only 8 characters).
  r = post(client(), "login", "u=bob&p=bobpass1XYZ&in=Login");
  EXPECT_FALSE(r.has_header("Set-Cookie"));
  login("bob", "bobpass1");
  EXPECT_EQ(sql("SELECT passwd FROM user WHERE id='bob';"), now);  // replaced once
}

// "Add New User" never replaces an existing user: the form comes back
// with the typed values and a message.
TEST_F(Site, AddingATakenUserIdIsRefused) {
  add_user("bob", "r", "bob-pw");
  sql("UPDATE user SET email='bob@x.org' WHERE id='bob';");
  std::string before = sql("SELECT * FROM user WHERE id='bob';");
  client s = login("setup", "setup-secret");
  reply form = get(s, "useredit");
  EXPECT_NE(form.body.find("name=\"new\" value=\"1\""), std::string::npos) << form.body;
  reply r = post(s, "useredit",
                 "new=1&id=bob&nm=Typed+Name&em=typed%40y.org&pw=other-pw&ak=on&submit=Apply&csrf=" + csrf_of(form));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("A user with the ID &quot;bob&quot; already exists"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<title>proj: Add New User</title>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("name=\"id\" size=10 maxlength=32 value=\"bob\""), std::string::npos);
  EXPECT_NE(r.body.find("value=\"Typed Name\""), std::string::npos);
  EXPECT_NE(r.body.find("value=\"typed@y.org\""), std::string::npos);
  EXPECT_NE(r.body.find("name=\"ak\" checked"), std::string::npos);
  EXPECT_EQ(r.body.find("bob@x.org"), std::string::npos);  // nothing of the existing user shows
  EXPECT_EQ(sql("SELECT * FROM user WHERE id='bob';"), before);
  login("bob", "bob-pw");
  // The protected setup user is refused the same way for an admin.
  add_user("adm", "a", "adm-pw");
  client a = login("adm", "adm-pw");
  std::string setup_before = sql("SELECT * FROM user WHERE id='setup';");
  r = post(a, "useredit", "new=1&id=setup&nm=Owned&em=&pw=owned&aa=on&submit=Apply&csrf=" + csrf(a, "useredit"));
  EXPECT_NE(r.body.find("already exists"), std::string::npos);
  EXPECT_EQ(sql("SELECT * FROM user WHERE id='setup';"), setup_before);
  // A free ID is added from the same form.
  r = post(s, "useredit", "new=1&id=carol&nm=Carol&em=&pw=carol-pw&ar=on&submit=Apply&csrf=" + csrf_of(form));
  EXPECT_EQ(r.status, 302);
  login("carol", "carol-pw");
}

TEST_F(Site, BadUserIdsRefused) {
  client s = login("setup", "setup-secret");
  std::string t = csrf(s, "useredit");
  // A space, a quote and a semicolon are refused as characters; the last ID consists of plain
  // letters and is refused for its length of 33.
  for (std::string id : {std::string("a b"), std::string("x'y"), std::string("a;b"), std::string(33, 'u')}) {
    reply r = post(s, "useredit", "id=" + enc(id) + "&nm=&em=&pw=&submit=Apply&csrf=" + t);
    EXPECT_EQ(r.status, 200) << id;
    EXPECT_NE(r.body.find("A user ID must be"), std::string::npos) << id;
  }
  // The one row left is setup itself, so none of the four posts created a user.
  EXPECT_EQ(sql("SELECT count(*) FROM user;"), "1");
}

TEST_F(Site, SetupUserProtectedFromAdmin) {
  add_user("adm", "a", "adm-pw");
  // Selects all columns, so a change to any of them shows in the comparison at the end.
  std::string before = sql("SELECT * FROM user WHERE id='setup';");
  client a = login("adm", "adm-pw");

  reply r = get(a, "useredit", "id=setup");
  EXPECT_NE(r.body.find("User setup has Setup privileges and you only have Admin privileges"),
            std::string::npos);
  EXPECT_EQ(r.body.find("Apply Changes"), std::string::npos);
  EXPECT_EQ(r.body.find("Delete User"), std::string::npos);
  EXPECT_EQ(r.body.find("name=\"as\""), std::string::npos);

  // Forged posts with the admin's own valid token change nothing.
  std::string t = csrf(a, "useredit", "id=setup");
  // With an empty token the posts below would be refused for that reason, and the test would say
  // nothing about the protection of setup.
  ASSERT_FALSE(t.empty());
  post(a, "useredit", "id=setup&nm=Owned&em=&pw=owned&aa=on&submit=Apply&csrf=" + t);
  post(a, "useredit", "id=setup&nm=&em=&pw=&delete2=1&csrf=" + t);
  r = get(a, "useredit", "id=setup&delete=1");
  EXPECT_EQ(r.body.find("Are You Sure?"), std::string::npos);
  EXPECT_EQ(sql("SELECT * FROM user WHERE id='setup';"), before);

  // The admin cannot grant Setup either.
  post(a, "useredit", "id=eve&nm=&em=&pw=eve-pw&as=on&submit=Apply&csrf=" + t);
  // The brackets tell two cases apart: "[]" means that eve was created without letters, while an
  // empty result would mean that there is no such row.
  EXPECT_EQ(sql("SELECT '[' || capabilities || ']' FROM user WHERE id='eve';"), "[]");
}

TEST_F(Site, DeleteUser) {
  add_user("bob", "r", "bob-pw");
  // A setting that refers to bob; deleting him has to remove it too, or it would name a user who
  // no longer exists.
  sql("INSERT INTO config(name,value) VALUES('assignto','bob');");
  client s = login("setup", "setup-secret");
  // Deleting takes two steps: delete=1 only shows the question, and delete2 together with a token
  // removes the user.
  reply r = get(s, "useredit", "id=bob&delete=1");
  EXPECT_NE(r.body.find("Are You Sure?"), std::string::npos);
  r = post(s, "useredit", "id=bob&nm=&em=&pw=&delete2=1");  // forged
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "1");
  // The confirmation is asked again, now with the token.
  EXPECT_NE(r.body.find("<title>proj: Are You Sure?</title>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("name=\"csrf\""), std::string::npos);
  EXPECT_NE(r.body.find("name=\"delete2\""), std::string::npos);
  // The token comes from the confirmation page, as it would when the visitor presses its button.
  r = post(s, "useredit", "id=bob&nm=&em=&pw=&delete2=1&csrf=" + csrf(s, "useredit", "id=bob&delete=1"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='bob';"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM config WHERE name='assignto';"), "0");
}

TEST_F(Site, UserListNeedsLoginWithWrite) {
  reply r = get(client(), "userlist");
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.header("Location").find("login?nxp="), std::string::npos);
  // Gives anonymous the write letter, so the second refusal is about not being logged in and not
  // about a missing letter. The address is used again below, where setup sees it as a mail link.
  sql("INSERT INTO user(id,name,email,capabilities) VALUES('anonymous','Anon','anon@x.org','w');");
  r = get(client(), "userlist");
  EXPECT_EQ(r.status, 302);  // anonymous visitors never see the list
  client s = login("setup", "setup-secret");
  r = get(s, "userlist");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<a href=\"useredit?id=setup\">setup</a>"), std::string::npos);
  EXPECT_NE(r.body.find("(<a href=\"mailto:anon@x.org\">anon@x.org</a>)"), std::string::npos);
}

TEST_F(Site, HomePageRules) {
  // No anonymous row: an anonymous visitor is sent to login.
  reply r = get(client(), "index");
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.header("Location").find("login?nxp=/cgi-bin/cvswick/proj/index"), std::string::npos)
      << r.header("Location");

  sql("INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','r');");
  r = get(client(), "index");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Search for keywords in Tickets\n"), std::string::npos);
  EXPECT_NE(r.body.find(">Login<"), std::string::npos);
  EXPECT_EQ(r.body.find(">Wiki<"), std::string::npos);

  client s = login("setup", "setup-secret");  // a i j k n o p r s w, plus r
  r = get(s, "index");
  EXPECT_NE(r.body.find("Search for keywords in Tickets, Check-ins, Wiki pages, and/or Filenames\n"),
            std::string::npos);
  EXPECT_NE(r.body.find("Log off or change password."), std::string::npos);
  EXPECT_NE(r.body.find("href=\"userlist\""), std::string::npos);

  // A locked HomePage is shown to wiki readers unless it is blank.
  sql("UPDATE user SET capabilities='rj' WHERE id='anonymous';");
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('HomePage',-100,1,'setup','',' \n\t');");
  r = get(client(), "index");
  EXPECT_NE(r.body.find("Main Index"), std::string::npos);
  EXPECT_NE(r.body.find("Search for keywords in Tickets and/or Wiki pages\n"), std::string::npos);
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('HomePage',-200,1,'setup','','Welcome here');");
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('HomePage',-300,0,'setup','','Unlocked newest');");
  r = get(client(), "index");
  EXPECT_EQ(r.body.find("Main Index"), std::string::npos);
  EXPECT_NE(r.body.find("Home Page"), std::string::npos);
  EXPECT_NE(r.body.find("href=\"mainmenu\""), std::string::npos);
  EXPECT_EQ(r.body.find("Unlocked newest"), std::string::npos);
  r = get(client(), "mainmenu");
  EXPECT_NE(r.body.find("Main Index"), std::string::npos);
  EXPECT_NE(r.body.find("href=\"index\">Home Page</a>"), std::string::npos);
}

}  // namespace
