// Attacks on logins through the real program run as CGI: what a stolen or
// left-over login is worth after its account changes, and how fast
// passwords can be guessed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
const auto enc = cwtest::form_encode;

using client = cwtest::site_client;

class Security : public cwtest::site_test {
 protected:
  // Saves a user through the editor as the given administrator.
  void save_user(const client& admin, const std::string& id, const std::string& pw, const std::string& caps) {
    std::string body = "id=" + enc(id) + "&nm=" + enc(id) + "&em=&pw=" + enc(pw) + "&submit=Apply&csrf=" +
                       csrf(admin, "useredit", "id=" + enc(id));
    for (char ch : caps) body += std::string("&a") + ch + "=on";
    reply r = post(admin, "useredit", body);
    ASSERT_EQ(r.status, 302) << r.body;
  }
};

TEST_F(Security, LoginOfADeletedUserDoesNotReturnWithANewAccountOfThatName) {
  client s = login("setup", "setup-secret");
  save_user(s, "bob", "bob-pw", "r");
  client old_bob = login("bob", "bob-pw", client{"10.0.0.5", "OldBrowser/1.0", ""});
  ASSERT_EQ(logged_in_as(old_bob), "bob");

  reply r = post(s, "useredit", "id=bob&nm=&em=&pw=&delete2=1&csrf=" + csrf(s, "useredit", "id=bob&delete=1"));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(logged_in_as(old_bob), "");
  // Someone else gets the id later: the old login must not open it.
  save_user(s, "bob", "new-owner-pw", "ra");
  EXPECT_EQ(logged_in_as(old_bob), "");
}

TEST_F(Security, NewPasswordSetByAdministratorEndsTheUsersLogins) {
  client s = login("setup", "setup-secret");
  save_user(s, "bob", "bob-pw", "rp");
  client thief = login("bob", "bob-pw", client{"10.0.0.66", "Thief/1.0", ""});
  ASSERT_EQ(logged_in_as(thief), "bob");

  // Saving without a new password keeps the logins.
  save_user(s, "bob", "", "rp");
  EXPECT_EQ(logged_in_as(thief), "bob");
  // A new password ends them; the administrator's own login stays.
  save_user(s, "bob", "fresh-pw", "rp");
  EXPECT_EQ(logged_in_as(thief), "");
  EXPECT_EQ(logged_in_as(s), "setup");
  // An administrator giving himself a new password stays logged in.
  save_user(s, "setup", "other-secret", "as");
  EXPECT_EQ(logged_in_as(s), "setup");
  EXPECT_EQ(logged_in_as(login("setup", "other-secret")), "setup");
}

TEST_F(Security, OwnPasswordChangeEndsTheOtherLogins) {
  client s = login("setup", "setup-secret");
  save_user(s, "bob", "bob-pw", "rp");
  client bob = login("bob", "bob-pw");
  client thief = login("bob", "bob-pw", client{"10.0.0.66", "Thief/1.0", ""});
  ASSERT_EQ(logged_in_as(thief), "bob");

  reply r = post(bob, "login", "p=bob-pw&n1=new-pw&n2=new-pw&csrf=" + csrf(bob, "login"));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(logged_in_as(bob), "bob");
  EXPECT_EQ(logged_in_as(thief), "");
}

TEST_F(Security, WrongCredentialsOnAUrlAreAnsweredAsSlowlyAsOnTheLoginPage) {
  // Without the wait, U and P on any URL would let a robot try passwords
  // as fast as the server answers, around the login page's delay.
  for (const char* query : {"U=setup&P=guess", "U=nobody-here&P=guess"}) {
    auto t0 = std::chrono::steady_clock::now();
    reply r = get(client(), "index", query);
    auto dt = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(dt, std::chrono::milliseconds(950)) << query;
    EXPECT_EQ(r.body.find("Logged in</a> as"), std::string::npos) << query;
  }
  // The right password answers at once.
  auto t0 = std::chrono::steady_clock::now();
  reply r = get(client(), "login", "U=setup&P=setup-secret");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_NE(r.body.find("You are current logged in as <b>setup</b>"), std::string::npos);
}

}  // namespace
