// Abuse throttling through the real program run as CGI: an address pushed
// past the limit, the captcha with its signed pass and question, the
// honeypot and stopper, and the administrator's listing.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "support/harness.h"

namespace {

using cwtest::reply;
using cwtest::trim;
const auto enc = cwtest::form_encode;

// The value of the hidden field `name` in a page, or "".
std::string hidden(const std::string& body, const std::string& name) {
  std::string key = "name=\"" + name + "\" value=\"";
  std::size_t p = body.find(key);
  if (p == std::string::npos) return "";
  p += key.size();
  return body.substr(p, body.find('"', p) - p);
}

// Undoes the HTML escaping of an attribute value.
std::string unescape(std::string s) {
  for (auto [from, to] : {std::pair{"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}}) {
    for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, std::string(from).size(), to);
  }
  return s;
}

struct client {
  std::string addr = "10.1.1.1";  // "" sends no REMOTE_ADDR
  std::string cookie;             // Cookie header, or ""
};

class Throttle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db = dir.file("proj.db");
    // Anonymous visitors may read everything, so pages reach their throttle.
    sql("REPLACE INTO user(id,name,email,passwd,capabilities) VALUES('anonymous','Anonymous','','','jknor')");
  }

  std::string sql(const std::string& q) { return trim(cwtest::sqlite(db, q)); }
  void config(const std::string& name, const std::string& value) {
    sql("REPLACE INTO config(name,value) VALUES('" + name + "','" + value + "')");
  }

  reply request(const client& c, const std::string& page, const std::string& query, const std::string& body = "") {
    cwtest::page_request r;
    r.page = page;
    r.query = query;
    r.body = body;
    r.addr = c.addr;
    r.cookie = c.cookie;
    return cwtest::page(dir.path(), r);
  }
  reply get(const client& c, const std::string& page, const std::string& query = "") {
    return request(c, page, query);
  }
  reply post(const client& c, const std::string& page, const std::string& body) {
    return request(c, page, "", body);
  }

  std::string load(const std::string& addr) {
    return sql("SELECT load FROM access_load WHERE ipaddr='" + addr + "'");
  }

  cwtest::temp_dir dir;
  std::string db;
};

// No page that merely shows something throttles yet; the stopper is the one
// page that runs the full check, throttle_check(1, 1), after putting the
// address at twice the limit.
TEST_F(Throttle, AnAddressPastTheLimitIsRefusedOthersAndLoggedInUsersAreNot) {
  config("throttle", "10");
  client anon;
  reply r = get(anon, "stopper");
  EXPECT_EQ(r.status, 403) << r.raw;
  EXPECT_EQ(r.status_line, "Status: 403 Forbidden");
  EXPECT_EQ(r.header("Pragma"), "no-cache");
  EXPECT_NE(r.body.find("<title>proj: Access denied</title>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<div id=\"body\">\n"
                        "<p>Your access to this website has been temporarily suspended because\n"
                        "you are using it excessively.  You can retry your request later.</p>\n"
                        "</div>\n"),
            std::string::npos)
      << r.body;
  // 2L from the stopper, one more hit from the check (a second may pass
  // between the two and decay the 2L a hair).
  EXPECT_NEAR(std::stod(load(anon.addr)), 21.0, 0.01);

  // Another address is left alone.
  client other;
  other.addr = "10.1.1.2";
  EXPECT_EQ(load(other.addr), "");
  EXPECT_EQ(get(other, "about").status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM access_load"), "1");

  // A logged-in user from the refused address goes home: the stopper still
  // marks the address, but the check neither refuses nor counts the hit.
  reply u = get(anon, "stopper", "U=setup&P=setup-secret");
  EXPECT_EQ(u.status, 302) << u.raw;
  EXPECT_EQ(u.header("Location"), "/cgi-bin/cvswick/proj/index");
  EXPECT_EQ(load(anon.addr), "20.0");

  // Switching the throttle off lets everyone in and records nothing.
  config("throttle", "0");
  sql("DELETE FROM access_load");
  reply off = get(anon, "stopper");
  EXPECT_EQ(off.status, 302) << off.raw;
  EXPECT_EQ(off.header("Location"), "/cgi-bin/cvswick/proj/index");
  EXPECT_EQ(sql("SELECT count(*) FROM access_load"), "0");
}

TEST_F(Throttle, RequestsWithoutAnAddressShareOneLoad) {
  config("throttle", "3");
  client none;
  none.addr = "";
  for (int i = 0; i < 2; i++) EXPECT_EQ(get(none, "stopper").status, 403) << i;
  EXPECT_EQ(sql("SELECT ipaddr FROM access_load"), "*");
  EXPECT_NEAR(std::stod(load("*")), 7.0, 0.01);
  // A client with an address has a load of its own.
  client anon;
  EXPECT_EQ(get(anon, "stopper").status, 403);
  EXPECT_EQ(sql("SELECT ipaddr FROM access_load ORDER BY ipaddr"), "*\n10.1.1.1");
}

// Reads the question of the captcha page: q1, q2 and the signed token.
struct question {
  std::string q1, q2, qt;
  int answer() const { return std::stoi(q1) + std::stoi(q2); }
};

question ask(const reply& r) {
  question q{hidden(r.body, "q1"), hidden(r.body, "q2"), unescape(hidden(r.body, "qt"))};
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.find("Abbreviated Turing Test"), std::string::npos) << r.body;
  EXPECT_FALSE(q.q1.empty() || q.q2.empty() || q.qt.empty()) << r.body;
  return q;
}

TEST_F(Throttle, TheCaptchaPageAsksInTheseWords) {
  client anon;
  reply r = get(anon, "captcha", "nxp=" + enc("/cgi-bin/cvswick/proj/about"));
  question q = ask(r);
  EXPECT_NE(r.body.find("<title>proj: Abbreviated Turing Test</title>"), std::string::npos);
  std::string expect =
      "<div id=\"body\">\n"
      "In order to continue, you must show you're a human. Please answer\n"
      "the following mathematical skill testing question (and ensure cookies\n"
      "are enabled):\n"
      "<p>\n"
      "<form action=\"captcha\" method=\"POST\">\n"
      "<label for=\"f-a\">What is <tt>" + q.q1 + " + " + q.q2 + "</tt>?</label>\n"
      "<input type=\"text\" id=\"f-a\" name=\"a\" value=\"\" size=4>\n"
      "<span class=\"small\">Hint: " + std::to_string(q.answer()) + "</span>\n"
      "<input type=\"hidden\" name=\"q1\" value=\"" + q.q1 + "\">\n"
      "<input type=\"hidden\" name=\"q2\" value=\"" + q.q2 + "\">\n";
  EXPECT_NE(r.body.find(expect), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<input type=\"hidden\" name=\"nxp\" value=\"/cgi-bin/cvswick/proj/about\">\n"
                        "</p>\n<p>\n<input type=\"submit\" name=\"in\" value=\"Submit\"></td>\n</p>\n"
                        "</form>\n</div>\n"),
            std::string::npos)
      << r.body;
  // Without a target there is no hidden nxp.
  reply plain = get(anon, "captcha");
  EXPECT_EQ(plain.body.find("name=\"nxp\""), std::string::npos) << plain.body;
}

TEST_F(Throttle, PassingTheCaptchaLetsTheVisitorContinue) {
  config("throttle", "10");
  config("enable_captcha", "1");
  client anon;
  // The stopper puts the address over the limit and sends it to the captcha.
  reply s = get(anon, "stopper");
  ASSERT_EQ(s.status, 302) << s.raw;
  EXPECT_NE(s.header("Location").find("captcha?nxp="), std::string::npos) << s.header("Location");

  question q = ask(get(anon, "captcha", "nxp=" + enc("/cgi-bin/cvswick/proj/about")));
  int x = std::stoi(q.q1), y = std::stoi(q.q2);
  EXPECT_TRUE(x >= 1 && x <= 5 && y >= 1 && y <= 5);

  // A wrong answer shows a new question and sets no pass.
  reply wrong = post(anon, "captcha",
                     "a=" + std::to_string(q.answer() + 1) + "&q1=" + q.q1 + "&q2=" + q.q2 + "&qt=" + enc(q.qt));
  ask(wrong);
  EXPECT_EQ(wrong.header("Set-Cookie"), "");

  reply ok = post(anon, "captcha",
                  "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 + "&qt=" + enc(q.qt) +
                      "&nxp=" + enc("/cgi-bin/cvswick/proj/about"));
  ASSERT_EQ(ok.status, 302) << ok.raw;
  EXPECT_NE(ok.header("Location").find("/cgi-bin/cvswick/proj/about"), std::string::npos) << ok.header("Location");
  std::string sc = ok.header("Set-Cookie");
  ASSERT_EQ(sc.rfind("proj_captcha=", 0), 0u) << sc;
  EXPECT_EQ(sc.find("expires="), std::string::npos) << sc;  // a browser-session cookie
  client passed = anon;
  passed.cookie = sc.substr(0, sc.find(';'));

  // With the pass the stopper's check lets the visitor through (to index)
  // and the pass is refreshed; without it the visitor is sent back.
  reply again = get(passed, "stopper");
  EXPECT_EQ(again.status, 302);
  EXPECT_EQ(again.header("Location").find("captcha"), std::string::npos) << again.header("Location");
  EXPECT_EQ(again.header("Set-Cookie").rfind("proj_captcha=", 0), 0u);
  EXPECT_NE(get(anon, "stopper").header("Location").find("captcha?nxp="), std::string::npos);
}

TEST_F(Throttle, APassedCaptchaServesPagesOverTheLimit) {
  config("throttle", "10");
  config("enable_captcha", "1");
  client anon;
  question q = ask(get(anon, "captcha"));
  reply ok = post(anon, "captcha",
                  "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 + "&qt=" + enc(q.qt));
  ASSERT_EQ(ok.status, 302) << ok.raw;
  EXPECT_EQ(ok.header("Location"), "/cgi-bin/cvswick/proj/index");
  client passed = anon;
  passed.cookie = ok.header("Set-Cookie").substr(0, ok.header("Set-Cookie").find(';'));

  // Without the pass the over-limit address is sent to the captcha and
  // the hit is recorded with a fresh allowance.
  reply refused = get(anon, "stopper");
  EXPECT_EQ(refused.status, 302);
  EXPECT_NE(refused.header("Location").find("captcha?nxp="), std::string::npos);
  EXPECT_NEAR(std::stod(load("10.1.1.1")), 21.0, 0.01);
  EXPECT_EQ(sql("SELECT captcha FROM access_load WHERE ipaddr='10.1.1.1'"), "5");

  // With it the check returns before counting: the stopper's own row
  // (2L, no allowance) stays as written, and the pass is renewed.
  reply served = get(passed, "stopper");
  EXPECT_EQ(served.status, 302) << served.raw;
  EXPECT_EQ(served.header("Location"), "/cgi-bin/cvswick/proj/index");
  EXPECT_EQ(sql("SELECT load, quote(captcha) FROM access_load WHERE ipaddr='10.1.1.1'"), "20.0|NULL");
  EXPECT_EQ(served.header("Set-Cookie").rfind("proj_captcha=", 0), 0u) << served.raw;

  // The pass counts only while the captcha is enabled.
  config("enable_captcha", "0");
  EXPECT_EQ(get(passed, "stopper").status, 403);
}

TEST_F(Throttle, ForgedPassesAndTamperedQuestionsAreRefused) {
  config("throttle", "10");
  config("enable_captcha", "1");
  client anon;
  get(anon, "stopper");

  // A pass in the plain form "<time>" or with a made-up signature.
  for (std::string forged : {std::string("proj_captcha=4102444800"), "proj_captcha=4102444800:" + std::string(64, 'a')}) {
    client f = anon;
    f.cookie = forged;
    reply r = get(f, "stopper");
    EXPECT_NE(r.header("Location").find("captcha?nxp="), std::string::npos) << forged << "\n" << r.raw;
  }

  question q = ask(get(anon, "captcha"));
  std::string q1 = q.q1 == "5" ? "4" : std::to_string(std::stoi(q.q1) + 1);
  int answer = std::stoi(q1) + std::stoi(q.q2);
  struct attempt {
    const char* what;
    std::string body;
  } attempts[] = {
      {"a question of the client's own", "a=0&q1=0&q2=0"},
      {"no question at all", "a=-2"},
      {"a changed operand", "a=" + std::to_string(answer) + "&q1=" + q1 + "&q2=" + q.q2 + "&qt=" + enc(q.qt)},
      {"a changed token", "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 + "&qt=" +
                              enc(q.qt.substr(0, q.qt.size() - 1) + (q.qt.back() == '0' ? "1" : "0"))},
      {"a token without its time", "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 +
                                       "&qt=" + enc(q.qt.substr(q.qt.find(':')))},
  };
  for (const auto& a : attempts) {
    reply r = post(anon, "captcha", a.body);
    EXPECT_EQ(r.status, 200) << a.what << "\n" << r.raw;
    EXPECT_EQ(r.header("Set-Cookie"), "") << a.what;
    EXPECT_NE(r.body.find("Abbreviated Turing Test"), std::string::npos) << a.what;
  }

  // A stale question: its time is signed, so it cannot be refreshed.
  std::string old_time = std::to_string(std::stoll(q.qt.substr(0, q.qt.find(':'))) - 7200);
  reply stale = post(anon, "captcha", "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 +
                                           "&qt=" + enc(old_time + q.qt.substr(q.qt.find(':'))));
  EXPECT_EQ(stale.header("Set-Cookie"), "");

  // The right answer to a real question with a foreign target goes home.
  reply ok = post(anon, "captcha", "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 +
                                       "&qt=" + enc(q.qt) + "&nxp=" + enc("http://evil.example/x"));
  ASSERT_EQ(ok.status, 302) << ok.raw;
  EXPECT_EQ(ok.header("Location").find("evil.example"), std::string::npos) << ok.header("Location");
  EXPECT_NE(ok.header("Location").find("index"), std::string::npos) << ok.header("Location");
  EXPECT_EQ(ok.header("Set-Cookie").rfind("proj_captcha=", 0), 0u);
}

TEST_F(Throttle, TheHoneypotsSpiderLinkSuspendsTheAddress) {
  config("throttle", "10");
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('CvswickAdminAbuse',-1,0,'setup','','x')");
  client anon;
  reply h = get(anon, "honeypot");
  EXPECT_EQ(h.status, 200);
  EXPECT_NE(h.body.find("<title>proj: Honey Pot</title>"), std::string::npos);
  EXPECT_NE(h.body.find("<li><a href=\"stopper\" rel=\"nofollow\">I am a spider</a></li>"), std::string::npos) << h.body;
  EXPECT_NE(h.body.find("<li><a href=\"index\" rel=\"nofollow\">I am human</a></li>"), std::string::npos);
  EXPECT_NE(h.body.find("href=\"wiki?p=CvswickAdminAbuse\""), std::string::npos) << h.body;

  reply s = get(anon, "stopper");
  EXPECT_EQ(s.status, 403) << s.raw;
  EXPECT_GT(std::stod(load(anon.addr)), 20.0);

  // A logged-in visitor is sent home from the honeypot.
  reply in = get(anon, "honeypot", "U=setup&P=setup-secret");
  EXPECT_EQ(in.status, 302);
}

// A browser that follows every redirect: the honeypot's spider link, the
// captcha the check sends it to, and back to where it was once answered.
TEST_F(Throttle, AfterTheStopperTheCaptchaLeadsBack) {
  config("throttle", "10");
  config("enable_captcha", "1");
  client anon;
  reply h = get(anon, "honeypot");
  ASSERT_NE(h.body.find("href=\"stopper\""), std::string::npos) << h.body;

  reply s = get(anon, "stopper");
  ASSERT_EQ(s.status, 302) << s.raw;
  const std::string prefix = "/cgi-bin/cvswick/proj/captcha?nxp=";
  std::string to = s.header("Location");
  ASSERT_EQ(to.rfind(prefix, 0), 0u) << to;
  std::string nxp_query = to.substr(to.find('?') + 1);
  EXPECT_EQ(nxp_query, "nxp=/cgi-bin/cvswick/proj/stopper");

  // The question page carries the target on in a hidden field.
  reply page = get(anon, "captcha", nxp_query);
  question q = ask(page);
  std::string nxp = unescape(hidden(page.body, "nxp"));
  EXPECT_EQ(nxp, "/cgi-bin/cvswick/proj/stopper");
  reply ok = post(anon, "captcha", "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 +
                                       "&qt=" + enc(q.qt) + "&nxp=" + enc(nxp));
  ASSERT_EQ(ok.status, 302) << ok.raw;
  EXPECT_EQ(ok.header("Location"), "/cgi-bin/cvswick/proj/stopper");
  client passed = anon;
  passed.cookie = ok.header("Set-Cookie").substr(0, ok.header("Set-Cookie").find(';'));
  reply back = get(passed, "stopper");
  EXPECT_EQ(back.status, 302) << back.raw;
  EXPECT_EQ(back.header("Location"), "/cgi-bin/cvswick/proj/index");
}

TEST_F(Throttle, ListingSortsLimitsAndResetsWithTheToken) {
  config("throttle", "10");
  sql("INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('10.0.0.3',1.5,strftime('%s','now'),5);"
      "INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('10.0.0.1',7.25,strftime('%s','now')-100,4);"
      "INSERT INTO access_load(ipaddr,load,lastaccess,captcha) VALUES('10.0.0.2',30,strftime('%s','now')-200000,NULL);");
  client anon;
  reply r = get(anon, "info_throttle");
  EXPECT_EQ(r.status, 302) << "anonymous visitors go to the login page";
  EXPECT_NE(r.header("Location").find("login"), std::string::npos);

  client admin;
  admin.addr = "10.9.9.9";
  reply lg = post(admin, "login", "u=setup&p=setup-secret&in=Login");
  ASSERT_EQ(lg.status, 302) << lg.raw;
  admin.cookie = lg.header("Set-Cookie").substr(0, lg.header("Set-Cookie").find(';'));

  auto order = [&](const std::string& query) {
    reply p = get(admin, "info_throttle", query);
    EXPECT_EQ(p.status, 200) << p.raw;
    std::string seen;
    std::size_t at = 0;
    while ((at = p.body.find("<td>10.0.0.", at)) != std::string::npos) {
      seen += p.body[at + 11];
      at += 12;
    }
    return seen;
  };
  EXPECT_EQ(order(""), "213");  // by load, highest first
  EXPECT_EQ(order("ob=1"), "213");
  EXPECT_EQ(order("ob=2"), "123");  // by address
  EXPECT_EQ(order("ob=3"), "312");  // newest access first
  // Only the first character chooses one of the fixed orders.
  EXPECT_EQ(order("ob=" + enc("2 DESC; DROP TABLE access_load")), "123");
  EXPECT_EQ(order("ob=" + enc("load DESC")), "312");
  EXPECT_EQ(sql("SELECT count(*) FROM access_load"), "3");
  EXPECT_EQ(order("limit=1"), "2");
  EXPECT_EQ(order("limit=0"), "213");
  reply all = get(admin, "info_throttle", "limit=-1");
  EXPECT_NE(all.body.find("View Top 50"), std::string::npos);
  EXPECT_NE(all.body.find("<td>7.25</td>"), std::string::npos) << all.body;
  // The address, the last access in local time and the load as stored.
  std::string when = sql("SELECT datetime(lastaccess,'unixepoch','localtime') FROM access_load WHERE ipaddr='10.0.0.1'");
  EXPECT_NE(all.body.find("<tr><td>10.0.0.1</td><td>" + when + "</td><td>7.25</td></tr>"), std::string::npos)
      << all.body;
  for (const char* column : {"<a href=\"info_throttle?ob=2\">IP Address</a>", "<a href=\"info_throttle?ob=3\">Last Access</a>",
                             "<a href=\"info_throttle?ob=1\">Load</a>", "Contents of the ACCESS_LOAD table:",
                             "<title>proj: Throttle Results</title>", "<a href=\"setup\">Main Setup Menu</a>",
                             "<a href=\"info_throttle?limit=50\" rel=\"nofollow\">View Top 50</a>"}) {
    EXPECT_NE(all.body.find(column), std::string::npos) << column;
  }
  EXPECT_NE(get(admin, "info_throttle").body.find("View All"), std::string::npos);

  // A reset without the anti-forgery token changes nothing.
  reply forged = post(admin, "info_throttle", "reset=1");
  EXPECT_NE(forged.body.find("nothing was changed"), std::string::npos) << forged.raw;
  EXPECT_EQ(sql("SELECT count(*) FROM access_load"), "3");

  // The page's own reset form carries the token; the token on a link
  // changes nothing.
  reply page = get(admin, "info_throttle");
  EXPECT_NE(page.body.find("<form method=\"POST\" action=\"info_throttle\" id=\"reset\">"), std::string::npos)
      << page.body;
  const std::string mark = "name=\"csrf\" value=\"";
  std::size_t at = page.body.find(mark);
  ASSERT_NE(at, std::string::npos) << page.body;
  at += mark.size();
  std::string query = "reset=1&csrf=" + page.body.substr(at, page.body.find('"', at) - at);
  get(admin, "info_throttle", query);
  EXPECT_EQ(sql("SELECT count(*) FROM access_load"), "3");
  reply done = post(admin, "info_throttle", query);
  EXPECT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(sql("SELECT ipaddr FROM access_load ORDER BY ipaddr"), "10.0.0.1\n10.0.0.3");
}

}  // namespace

// A solved question passes once, and only for the address it was asked of.
TEST_F(Throttle, ASolvedQuestionPassesOnceForItsAddress) {
  client anon;
  client other;
  other.addr = "10.2.2.2";
  question q = ask(get(anon, "captcha"));
  std::string answer = "a=" + std::to_string(q.answer()) + "&q1=" + q.q1 + "&q2=" + q.q2 + "&qt=" + enc(q.qt);
  reply elsewhere = post(other, "captcha", answer);
  EXPECT_EQ(elsewhere.status, 200) << elsewhere.raw;
  EXPECT_EQ(elsewhere.header("Set-Cookie"), "");
  reply first = post(anon, "captcha", answer);
  ASSERT_EQ(first.status, 302) << first.raw;
  EXPECT_EQ(first.header("Set-Cookie").rfind("proj_captcha=", 0), 0u);
  reply replay = post(anon, "captcha", answer);
  EXPECT_EQ(replay.status, 200) << replay.raw;
  EXPECT_EQ(replay.header("Set-Cookie"), "");
}

// Numbers at the ends of the range neither overflow the sum (a sanitizer
// build would end without a reply) nor pass.
TEST_F(Throttle, CaptchaNumbersOutOfRangeAreWrongAnswers) {
  for (const char* q : {"q1=-9223372036854775808&q2=-1&a=9223372036854775807",
                        "q1=9223372036854775807&q2=1&a=-9223372036854775808",
                        "q1=99999999999999999999&q2=1&a=0", "q1=--1&q2=2&a=1"}) {
    reply r = get(client(), "captcha", q);
    EXPECT_EQ(r.status, 200) << q << "\n" << r.raw;
    EXPECT_EQ(r.header("Set-Cookie"), "") << q;
    EXPECT_NE(r.body.find("Abbreviated Turing Test"), std::string::npos) << q;
  }
}
