// A test fixture for end-to-end tests of logged-in visitors: a fresh
// project "proj" (setup password "setup-secret"), browser-like clients with
// an address, a User-Agent and the login cookie they hold, and helpers that
// log in, read a page's anti-forgery field and tell who a client is.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"

namespace cwtest {

struct site_client {
  std::string addr = "10.0.0.1";
  std::string agent = "TestBrowser/1.0";
  std::string cookie;  // the Cookie header: "proj_login=<value>" or ""
};

class site_test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = init_project(dir.path(), "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db = dir.file("proj.db");
  }

  reply request(const site_client& c, const std::string& page, const std::string& query,
                const std::string& body = "") {
    return cwtest::page(dir.path(), {page, query, body, c.addr, c.agent, c.cookie, program});
  }
  reply get(const site_client& c, const std::string& page, const std::string& query = "") {
    return request(c, page, query);
  }
  reply post(const site_client& c, const std::string& page, const std::string& body,
             const std::string& query = "") {
    return request(c, page, query, body);
  }

  // Logs in through the login form and returns the client holding the cookie.
  site_client login(const std::string& user, const std::string& pw, site_client c = site_client()) {
    reply r = post(c, "login", "u=" + form_encode(user) + "&p=" + form_encode(pw) + "&in=Login");
    EXPECT_EQ(r.status, 302) << r.raw;
    std::string sc = r.header("Set-Cookie");
    EXPECT_EQ(sc.rfind("proj_login=", 0), 0u) << sc;
    c.cookie = sc.substr(0, sc.find(';'));
    return c;
  }

  // The value of a page's anti-forgery field, or "".
  static std::string csrf_of(const reply& r) {
    const std::string mark = "name=\"csrf\" value=\"";
    std::size_t p = r.body.find(mark);
    if (p == std::string::npos) return "";
    p += mark.size();
    return r.body.substr(p, r.body.find('"', p) - p);
  }
  std::string csrf(const site_client& c, const std::string& page, const std::string& query = "") {
    return csrf_of(get(c, page, query));
  }

  // The user id the login page names for this client, or "".
  std::string logged_in_as(const site_client& c) {
    reply r = get(c, "login");
    const std::string mark = "You are current logged in as <b>";
    std::size_t p = r.body.find(mark);
    if (p == std::string::npos) return "";
    p += mark.size();
    return r.body.substr(p, r.body.find('<', p) - p);
  }

  std::string sql(const std::string& q) { return trim(sqlite(db, q)); }

  temp_dir dir;
  std::string db;
  std::string program = CVSWICK_BIN;  // the binary every request runs
};

}  // namespace cwtest
