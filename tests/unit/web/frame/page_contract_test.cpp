// The page table's contracts, walked row by row against the real program:
// every page refuses a visitor without its right, where its contract says;
// every state-changing page asked by GET, or posted without its token,
// leaves the project as it was; and no page outside the state-changing
// rows accepts even a posted form with a token.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/api.h"
#include "frame/auth.h"
#include "frame/crypto.h"
#include "frame/dispatch.h"
#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

const char* const kAllLetters = "adijknopqrsw";

bool grants(const std::string& letters, char c) {
  bool caps[26] = {};
  caps_grant_user(caps, letters.c_str());
  return caps[c - 'a'];
}

// The most rights a user can hold without any of the letters of
// `withheld` (the letters that imply one of them are left out too).
std::string rights_without(const char* withheld) {
  std::string held;
  for (const char* p = kAllLetters; *p; ++p) {
    std::string more = held + *p;
    bool implies = false;
    for (const char* w = withheld; *w; ++w) implies = implies || grants(more, *w);
    if (!implies) held = more;
  }
  return held;
}

// The query every page is asked with: the parameters its forms and links
// send (a ticket, a wiki page, a report, a check-in, a user, a tool, the
// buttons that save or delete), so that a page that wrongly writes on a
// GET or without the token has all it needs to do it.
const std::string kEveryParameter =
    "tn=1&cn=1&rn=1&atn=1&id=someone&nm=Some+One&em=a%40b&pw=pw1&p=HomePage&x=Changed+text&t=Changed+title"
    "&y=code&s=open&w=setup&r=A+remark&c=text&d=dir&m=Message&u=setup&v=1.1&f=file&n1=x1&n2=x1"
    "&submit=Submit&ok=OK&del1=1&del2=1&delete=1&delete2=1&update=1&set=1&reset=1&lock=1&all=1&one=1"
    "&log=%2Ftmp%2Fx.log&notify=true&header=h&footer=f&sz=9&cl=3&ttl=5&rdl=2&e=subsys&idx=1&asgnto=setup"
    "&name=C&value=V&out=1&in=1&k=1&bkup=1&rrh2=1&wpw=no&br=b&seen=0";

class PageContracts : public cwtest::site_test {
 protected:
  void SetUp() override {
    site_test::SetUp();
    // One object of each kind for the pages to act on.
    sql("INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description)"
        " VALUES(1,'code','new',1000,1000,'setup','A ticket','Text');"
        "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('HomePage',-1000,0,'setup','1.2.3.4','Home');"
        "INSERT INTO chng(cn,date,branch,milestone,user,message,directory)"
        " VALUES(1,1000,'',0,'setup','A check-in','');");
  }

  std::string state() { return cwtest::sqlite(db, ".dump"); }

  // A user holding exactly `caps` (as stored), logged in.
  client user_with(const std::string& caps) {
    std::string id = "u" + std::to_string(++users_);
    sql("INSERT INTO user(id,name,passwd,capabilities) SELECT '" + id + "','" + id + "',passwd,'" + caps +
        "' FROM user WHERE id='setup';");
    return login(id, "setup-secret");
  }

  // The anti-forgery token a form posted to `page` carries for client c,
  // made as the program makes it from the project's key and the login, so
  // that even pages that show no form can be sent a right token.
  std::string token_for(const client& c, const std::string& page) {
    std::string sent = c.cookie.substr(c.cookie.find('=') + 1), login;  // the cookie is URL-encoded
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i] == '%' && i + 2 < sent.size()) {
        login += static_cast<char>(std::stoi(sent.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        login += sent[i];
      }
    }
    std::string secret = sql("SELECT value FROM config WHERE name='project_secret'");
    std::string receiver = page == "logout" ? "login" : page == "msnew" ? "msedit" : page == "rptnew" ? "rptedit" : page;
    return hmac_hex(secret, "csrf:" + receiver + ":" + login);
  }

  int users_ = 0;
};

// Where a refused visitor was sent, as the contract names it.
bool refused_as(const reply& r, page_refusal refusal) {
  if (r.status != 302) return false;
  std::string to = r.header("Location");
  auto ends_with = [&](const std::string& tail) {
    return to.size() >= tail.size() && to.compare(to.size() - tail.size(), tail.size(), tail) == 0;
  };
  switch (refusal) {
    case page_refusal::login:
      return to.find("/login?nxp=") != std::string::npos;
    case page_refusal::setup:
      return ends_with("/setup");
    case page_refusal::index:
      return ends_with("/index");
    case page_refusal::index_rss:
      return ends_with("/index.rss");
  }
  return false;
}

TEST_F(PageContracts, EveryPageRefusesAVisitorWithoutItsRight) {
  // The anonymous visitor holds no right (logged-in users hold his rights
  // too); the rows that need a login are asked again below by an
  // anonymous visitor holding every right he may hold.
  client everything = user_with(kAllLetters);
  std::vector<const page_entry*> member_rows;
  int walked = 0;
  for (std::size_t i = 0; i < page_table_size; ++i) {
    const page_entry& e = page_table[i];
    const page_contract& c = e.contract;
    std::vector<client> refused;  // visitors that must be refused
    switch (c.access) {
      case page_access::none:
      case page_access::open:
      case page_access::rule:
        continue;
      case page_access::all_of:
        for (const char* w = c.caps; *w; ++w) refused.push_back(user_with(rights_without(std::string(1, *w).c_str())));
        break;
      case page_access::any_of:
        refused.push_back(user_with(rights_without(c.caps)));
        break;
      case page_access::login_all:
        member_rows.push_back(&e);
        for (const char* w = c.caps; *w; ++w) refused.push_back(user_with(rights_without(std::string(1, *w).c_str())));
        break;
    }
    ++walked;
    for (const client& v : refused) {
      std::string before = state();
      reply r = get(v, e.name, kEveryParameter);
      EXPECT_TRUE(refused_as(r, c.refusal)) << "page '" << e.name << "' " << r.status << " "
                                            << r.header("Location") << " for " << v.cookie;
      r = post(v, e.name, kEveryParameter);
      EXPECT_TRUE(refused_as(r, c.refusal)) << "posted page '" << e.name << "' " << r.status;
      EXPECT_EQ(state(), before) << "page '" << e.name << "' changed the project for a refused visitor";
    }
    // A visitor with every right is not turned away the same way.
    if (c.refusal == page_refusal::login || c.refusal == page_refusal::setup) {
      if (std::strcmp(e.name, "endlessloop") == 0) continue;  // ends only by its alarm
      reply r = get(everything, e.name, kEveryParameter);
      EXPECT_FALSE(refused_as(r, c.refusal)) << "page '" << e.name << "' refused a visitor with every right";
    }
  }
  EXPECT_GT(walked, 40);

  sql("REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','" + std::string(kAllLetters) + "');");
  ASSERT_FALSE(member_rows.empty());
  for (const page_entry* e : member_rows) {
    reply r = get(client(), e->name, kEveryParameter);
    EXPECT_TRUE(refused_as(r, e->contract.refusal)) << "page '" << e->name << "' served an anonymous visitor";
  }
}

// Search's rule: a visitor who may read none of what he asks for is sent
// to the login page.
TEST_F(PageContracts, SearchRefusesAVisitorWhoMayReadNoneOfTheKinds) {
  reply r = get(client(), "search", "s=ticket");  // the anonymous visitor holds no right
  EXPECT_TRUE(refused_as(r, page_refusal::login)) << r.status;
  client reader = user_with("r");
  EXPECT_TRUE(refused_as(get(reader, "search", "s=ticket&w=1"), page_refusal::login));
  EXPECT_EQ(get(reader, "search", "s=ticket&t=1").status, 200);
}

TEST_F(PageContracts, NoPageChangesTheProjectByGetOrWithoutItsToken) {
  client admin = login("setup", "setup-secret");
  std::vector<std::string> faults;
  int walked = 0;
  for (std::size_t i = 0; i < page_table_size; ++i) {
    const page_entry& e = page_table[i];
    if (std::strcmp(e.name, "endlessloop") == 0 || std::strcmp(e.name, "logout") == 0) continue;
    if (e.contract.changes_state) ++walked;
    std::string token = token_for(admin, e.name);
    std::string before = state();
    // A link with every parameter and the page's own token.
    reply r = get(admin, e.name, kEveryParameter + "&csrf=" + token);
    if (state() != before) faults.push_back(std::string(e.name) + " changed by a GET");
    // A posted form without the token.
    before = state();
    r = post(admin, e.name, kEveryParameter);
    if (r.status >= 500) faults.push_back(std::string(e.name) + ": status " + std::to_string(r.status));
    if (state() != before) faults.push_back(std::string(e.name) + " changed by a post without its token");
    // A page that does not change state takes nothing even from a posted
    // form that carries its right token.
    if (!e.contract.changes_state) {
      before = state();
      post(admin, e.name, kEveryParameter + "&csrf=" + token);
      if (state() != before) faults.push_back(std::string(e.name) + " changed by a post with its token");
    }
    // The administrator is still logged in (a post may not log him out).
    ASSERT_EQ(logged_in_as(admin), "setup") << "after " << e.name;
  }
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
  EXPECT_GT(walked, 30);
}

// The guard of the state-changing rows is real: the same posted forms,
// with their tokens, do change the project.
TEST_F(PageContracts, AStateChangingPageChangesTheProjectWithItsToken) {
  client admin = login("setup", "setup-secret");
  struct change {
    const char* page;
    const char* form_query;  // where the form with the token is shown
    const char* body;
    const char* check;       // SQL whose answer the change sets
    const char* expected;
  } changes[] = {
      {"tktappend", "tn=1", "tn=1&r=A+remark+here&submit=Append", "SELECT count(*) FROM tktchng WHERE tn=1", "1"},
      {"wikiedit", "p=HomePage", "p=HomePage&x=New+home+text&submit=Submit",
       "SELECT text FROM wiki WHERE name='HomePage' ORDER BY invtime LIMIT 1", "New home text"},
      {"setup_log", "", "log=%2Ftmp%2Fcontract.log", "SELECT value FROM config WHERE name='logfile'",
       "/tmp/contract.log"},
  };
  for (const change& ch : changes) {
    std::string token = csrf(admin, ch.page, ch.form_query);
    ASSERT_EQ(token, token_for(admin, ch.page)) << ch.page;
    reply r = post(admin, ch.page, std::string(ch.body) + "&csrf=" + token);
    EXPECT_LT(r.status, 400) << ch.page;
    EXPECT_EQ(sql(ch.check), ch.expected) << ch.page;
  }
}

// A failure answers in the kind of reply the page sends: an HTML page
// keeps its error page, a download or a text gets a plain-text message
// with an error status, never a page that a client would save as the
// file it asked for.
TEST_F(PageContracts, FailuresAnswerInTheKindOfReplyThePageSends) {
  client admin = login("setup", "setup-secret");
  struct row {
    const char* page;
    const char* query;
    int status;
    const char* type;  // the start of the Content-Type
    const char* body;  // a text the body holds
  } rows[] = {
      {"attach_get/0", "", 400, "text/plain", "No attachment specified\n"},
      {"attach_get/999", "", 400, "text/plain", "No attachment specified\n"},
      {"attach_add", "", 200, "text/html", "Oops!"},
  };
  for (const row& r : rows) {
    reply got = get(admin, r.page, r.query);
    EXPECT_EQ(got.status, r.status) << r.page;
    EXPECT_EQ(got.header("Content-Type").rfind(r.type, 0), 0u) << r.page << " " << got.header("Content-Type");
    EXPECT_NE(got.body.find(r.body), std::string::npos) << r.page << ": " << got.body;
    if (std::string(r.type) == "text/plain") {
      EXPECT_EQ(got.body.find('<'), std::string::npos) << got.body;
    }
  }

  // An anonymous visitor over the throttle's limit is refused a download
  // in text too.
  sql("REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','rj');"
      "REPLACE INTO config(name,value) VALUES('throttle','1');"
      "REPLACE INTO access_load(ipaddr,load,lastaccess) VALUES('10.0.0.9',1000,strftime('%s','now'));");
  client crawler;
  crawler.addr = "10.0.0.9";
  reply denied = get(crawler, "attach_get/1", "");
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(denied.header("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_NE(denied.body.find("suspended"), std::string::npos) << denied.body;
  reply page = get(crawler, "tktview", "tn=1");
  EXPECT_EQ(page.status, 403) << page.header("Location");
  EXPECT_NE(page.body.find("Access denied"), std::string::npos);  // a page keeps its HTML
}

// The JSON API's endpoints, walked from their table: a visitor without the
// endpoint's right is told so in JSON (401 without a login, 403 with one)
// and nothing changes; a GET of a state-changing endpoint changes nothing.
TEST_F(PageContracts, EveryApiEndpointRefusesAVisitorWithoutItsRight) {
  std::size_t n = 0;
  const api_endpoint* table = api_endpoints(&n);
  ASSERT_GT(n, 8u);
  for (std::size_t i = 0; i < n; ++i) {
    const api_endpoint& e = table[i];
    std::string path = std::string("api/") + e.resource;
    if (e.extra >= 1) path += "/1";
    if (e.extra == 2) path += std::string("/") + e.last;
    std::string body = e.post ? kEveryParameter : "";
    std::vector<std::pair<client, int>> refused;  // visitor, status
    const page_contract& c = e.contract;
    EXPECT_EQ(c.reply, reply_kind::json) << path;
    if (c.access == page_access::all_of || c.access == page_access::any_of) {
      refused.emplace_back(client(), 401);
      refused.emplace_back(user_with(rights_without(c.caps)), 403);
    } else if (c.access == page_access::login_all) {
      refused.emplace_back(client(), 401);
    }
    for (const auto& [v, status] : refused) {
      std::string before = state();
      reply r = request(v, path, "", body);
      EXPECT_EQ(r.status, status) << path << " " << r.raw;
      EXPECT_EQ(r.header("Content-Type").rfind("application/json", 0), 0u) << path;
      EXPECT_NE(r.body.find("\"status\":" + std::to_string(status)), std::string::npos) << r.body;
      EXPECT_EQ(state(), before) << path;
    }
    if (e.post) {
      client admin = login("setup", "setup-secret");
      std::string before = state();
      reply r = get(admin, path, kEveryParameter);  // a GET is no write, whatever it carries
      EXPECT_LT(r.status, 500) << path;
      EXPECT_EQ(state(), before) << path;
    }
  }
}

}  // namespace
