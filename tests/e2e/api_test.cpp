// The JSON API end to end, against the real program: API tokens made,
// used and revoked; tickets created, read, changed and remarked with their
// history; wiki pages saved and read; the rights, the anti-forgery rule and
// every error in JSON with its status; and the API and the pages leaving
// the same ticket after the same changes.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
using json = nlohmann::json;

class Api : public cwtest::site_test {
 protected:
  // One API request: GET with the query, or POST of form fields; headers
  // as CGI variables (HTTP_AUTHORIZATION, HTTP_X_CSRF_TOKEN).
  reply call(const client& c, const std::string& path, const std::string& body = "", bool post = false,
             const std::map<std::string, std::string>& headers = {}, const std::string& query = "") {
    std::map<std::string, std::string> env{
        {"PATH_INFO", "/proj/api/" + path},
        {"REQUEST_URI", "/cgi-bin/cvswick/proj/api/" + path + (query.empty() ? "" : "?" + query)},
        {"SCRIPT_NAME", "/cgi-bin/cvswick"},
        {"HTTP_HOST", "localhost"},
        {"HTTP_USER_AGENT", c.agent},
        {"REMOTE_ADDR", c.addr},
    };
    if (!query.empty()) env["QUERY_STRING"] = query;
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    if (post || !body.empty()) {
      env["REQUEST_METHOD"] = "POST";
      env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    }
    for (const auto& [k, v] : headers) env[k] = v;
    return cwtest::cgi(dir.path(), env, body);
  }
  static json body_of(const reply& r) {
    EXPECT_EQ(r.header("Content-Type").rfind("application/json", 0), 0u) << r.raw;
    return json::parse(r.body, nullptr, false);
  }
  // A token made by a logged-in client through the API.
  std::string make_token(const client& c, const std::string& name = "laptop") {
    std::string csrf = body_of(call(c, "whoami"))["csrf"];
    reply r = call(c, "token", "name=" + name, true, {{"HTTP_X_CSRF_TOKEN", csrf}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return body_of(r)["token"];
  }
  static std::map<std::string, std::string> bearer(const std::string& token) {
    return {{"HTTP_AUTHORIZATION", "Bearer " + token}};
  }
};

TEST_F(Api, TokensAreMadeByALoginUsedInsteadOfItAndRevoked) {
  client admin = login("setup", "setup-secret");
  // Without the anti-forgery header a cookie makes no token.
  reply r = call(admin, "token", "name=x", true);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(body_of(r)["status"], 403);
  std::string token = make_token(admin);
  ASSERT_EQ(token.rfind("cwt_", 0), 0u);
  // Stored as a keyed hash, never as it is.
  EXPECT_EQ(sql("SELECT count(*) FROM apitoken WHERE hash LIKE '%" + token.substr(4, 10) + "%'"), "0");
  EXPECT_EQ(sql("SELECT user || '|' || name FROM apitoken"), "setup|laptop");

  json me = body_of(call(client(), "whoami", "", false, bearer(token)));
  EXPECT_EQ(me["user"], "setup");
  EXPECT_EQ(me["anonymous"], false);
  EXPECT_FALSE(me.contains("csrf"));
  json list = body_of(call(admin, "tokens"));
  ASSERT_EQ(list["tokens"].size(), 1u);
  EXPECT_FALSE(list["tokens"][0].contains("token"));
  // A token makes no further token.
  EXPECT_EQ(call(client(), "token", "name=y", true, bearer(token)).status, 403);

  int id = list["tokens"][0]["id"];
  r = call(client(), "token/" + std::to_string(id) + "/revoke", "x=1", true, bearer(token));
  EXPECT_EQ(r.status, 200) << r.raw;
  r = call(client(), "whoami", "", false, bearer(token));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(body_of(r)["error"], "The API token is not valid.");
  EXPECT_EQ(call(client(), "whoami", "", false, bearer("cwt_made-up")).status, 401);
}

TEST_F(Api, TicketsAreCreatedReadChangedAndRemarkedWithTheirHistory) {
  std::string token = make_token(login("setup", "setup-secret"));
  auto auth = bearer(token);
  reply r = call(client(), "ticket", "title=Parser+crash&description=It+crashes.&severity=2", true, auth);
  ASSERT_EQ(r.status, 201) << r.raw;
  json t = body_of(r);
  int tn = t["tn"];
  EXPECT_EQ(t["fields"]["title"], "Parser crash");
  EXPECT_EQ(t["fields"]["owner"], "setup");
  EXPECT_EQ(sql("SELECT title || '|' || severity FROM ticket WHERE tn=" + std::to_string(tn)), "Parser crash|2");

  std::string path = "ticket/" + std::to_string(tn);
  r = call(client(), path, "status=active&priority=4", true, auth);
  ASSERT_EQ(r.status, 200) << r.raw;
  r = call(client(), path + "/remark", "text=Looked+at+it.", true, auth);
  ASSERT_EQ(r.status, 200) << r.raw;
  t = body_of(call(client(), path, "", false, auth));
  EXPECT_EQ(t["fields"]["status"], "active");
  EXPECT_NE(t["fields"]["remarks"].get<std::string>().find("Looked at it."), std::string::npos);
  ASSERT_EQ(t["history"].size(), 3u);
  EXPECT_EQ(t["history"][0]["field"], "status");
  EXPECT_EQ(t["history"][0]["old"], "new");
  EXPECT_EQ(t["history"][0]["new"], "active");
  EXPECT_EQ(t["history"][2]["field"], "remarks");
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng WHERE tn=" + std::to_string(tn)), "3");

  // Errors, each a JSON object with its status; nothing changes.
  std::string before = cwtest::sqlite(db, ".dump");
  struct bad {
    std::string path, body;
    bool post;
    int status;
  } bads[] = {
      {"ticket", "description=No+title", true, 400},
      {"ticket", "title=No+description", true, 400},
      {"ticket/999", "status=closed", true, 404},
      {"ticket/999", "", false, 404},
      {path, "nosuchfield=1&status=closed", true, 200},  // unknown names are not fields: ignored...
      {path + "/remark", "text=", true, 400},
      {"ticket/abc", "", false, 404},
      {"nosuch", "", false, 404},
      {"tickets", "", true, 405},
      {"tickets", "", false, 200},
  };
  for (const bad& b : bads) {
    reply e = call(client(), b.path, b.body, b.post, auth);
    EXPECT_EQ(e.status, b.status) << b.path << " " << b.body << "\n" << e.raw;
    json j = body_of(e);
    if (b.status >= 400) {
      EXPECT_EQ(j["status"], b.status) << b.path;
      EXPECT_TRUE(j["error"].is_string()) << b.path;
    }
  }
  // ...but the status change of that request was made.
  EXPECT_EQ(sql("SELECT status FROM ticket WHERE tn=" + std::to_string(tn)), "closed");
  EXPECT_NE(cwtest::sqlite(db, ".dump"), before);
}

TEST_F(Api, RightsAndTheAntiForgeryRuleAreThePagesOnes) {
  sql("INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description,contact)"
      " VALUES(1,'code','new',1000,1000,'setup','A ticket','Text','me@example.org');"
      "INSERT INTO user(id,name,passwd,capabilities) SELECT 'reader','Reader',passwd,'r' FROM user WHERE id='setup';");
  // Nobody logged in, no rights: told so, in JSON.
  reply r = call(client(), "ticket/1");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(body_of(r)["status"], 401);
  // A reader reads, without the contact, and changes nothing.
  client reader = login("reader", "setup-secret");
  std::string token = make_token(reader);
  json t = body_of(call(client(), "ticket/1", "", false, bearer(token)));
  EXPECT_EQ(t["fields"]["title"], "A ticket");
  EXPECT_FALSE(t["fields"].contains("contact"));
  r = call(client(), "ticket/1", "status=closed", true, bearer(token));
  EXPECT_EQ(r.status, 403);
  // A writer with the cookie: the change needs the anti-forgery header.
  client admin = login("setup", "setup-secret");
  r = call(admin, "ticket/1", "status=closed", true);
  EXPECT_EQ(r.status, 403);
  std::string csrf = body_of(call(admin, "whoami"))["csrf"];
  r = call(admin, "ticket/1", "status=closed", true, {{"HTTP_X_CSRF_TOKEN", csrf + "x"}});
  EXPECT_EQ(r.status, 403);
  // From another site, even with the header.
  r = call(admin, "ticket/1", "status=closed", true, {{"HTTP_X_CSRF_TOKEN", csrf}, {"HTTP_ORIGIN", "http://evil.example"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(sql("SELECT status FROM ticket WHERE tn=1"), "new");
  r = call(admin, "ticket/1", "status=closed", true, {{"HTTP_X_CSRF_TOKEN", csrf}});
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(sql("SELECT status FROM ticket WHERE tn=1"), "closed");
  // A GET changes nothing, whatever it carries.
  r = call(admin, "ticket/1", "", false, bearer(token), "status=open");
  EXPECT_EQ(sql("SELECT status FROM ticket WHERE tn=1"), "closed");
}

TEST_F(Api, WikiPagesAreSavedReadAndListed) {
  sql("INSERT INTO user(id,name,passwd,capabilities) SELECT 'writer','Writer',passwd,'jk' FROM user WHERE id='setup';"
      "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('FixedPage',-1000,1,'setup','1.1.1.1','locked text');");
  std::string token = make_token(login("writer", "setup-secret"));
  reply r = call(client(), "wiki/ApiPage", "text=Written+by+the+API.", true, bearer(token));
  ASSERT_EQ(r.status, 200) << r.raw;
  json p = body_of(call(client(), "wiki/ApiPage", "", false, bearer(token)));
  EXPECT_EQ(p["text"], "Written by the API.");
  EXPECT_EQ(p["who"], "writer");
  json list = body_of(call(client(), "wiki", "", false, bearer(token)));
  bool listed = false;
  for (const json& e : list["pages"]) listed = listed || e["name"] == "ApiPage";
  EXPECT_TRUE(listed);
  // A locked page and a name that is no page name are refused.
  EXPECT_EQ(call(client(), "wiki/FixedPage", "text=changed", true, bearer(token)).status, 403);
  EXPECT_EQ(sql("SELECT text FROM wiki WHERE name='FixedPage' ORDER BY invtime LIMIT 1"), "locked text");
  EXPECT_EQ(call(client(), "wiki/not_a_page", "text=x", true, bearer(token)).status, 400);
  EXPECT_EQ(call(client(), "wiki/NoSuchPage", "", false, bearer(token)).status, 404);
}

// The same changes through the pages and through the API leave the same
// ticket: the same values and the same history (the remark's heading
// carries the time of the change, so it is compared without it).
TEST_F(Api, TheApiAndThePagesLeaveTheSameTicket) {
  client admin = login("setup", "setup-secret");
  std::string token = make_token(admin);
  // Through the pages.
  reply r = post(admin, "tktnew",
                 "t=Same+ticket&y=code&d=Described.&r=3&p=2&submit=Submit&csrf=" + csrf(admin, "tktnew"));
  ASSERT_EQ(r.status, 302) << r.raw;
  std::string page_tn = sql("SELECT max(tn) FROM ticket");
  reply form = get(admin, "tktedit", "tn=" + page_tn);
  std::string body = "tn=" + page_tn + "&seen=0&submit=Apply&csrf=" + csrf_of(form);
  for (const char* kv : {"t=Same+ticket", "c=Described.", "r=", "s=active", "y=code", "e=3", "a=", "m=",
                         "v=1.0", "d=", "p=2", "w=setup", "n="})
    body += std::string("&") + kv;
  r = post(admin, "tktedit", body);
  ASSERT_EQ(r.status, 302) << r.raw;
  r = post(admin, "tktappend", "tn=" + page_tn + "&r=A+remark.&submit=Apply&csrf=" + csrf(admin, "tktappend", "tn=" + page_tn));
  ASSERT_EQ(r.status, 302) << r.raw;
  // Through the API.
  r = call(client(), "ticket", "title=Same+ticket&type=code&description=Described.&severity=3&priority=2", true,
           bearer(token));
  ASSERT_EQ(r.status, 201) << r.raw;
  std::string api_tn = std::to_string(body_of(r)["tn"].get<int>());
  ASSERT_EQ(call(client(), "ticket/" + api_tn, "status=active&version=1.0", true, bearer(token)).status, 200);
  ASSERT_EQ(call(client(), "ticket/" + api_tn + "/remark", "text=A+remark.", true, bearer(token)).status, 200);

  auto values = [&](const std::string& tn) {
    std::string v = sql("SELECT type, status, derivedfrom, version, assignedto, severity, priority, subsystem, owner,"
                        " title, description, contact, extra1 FROM ticket WHERE tn=" + tn);
    std::string remarks = sql("SELECT remarks FROM ticket WHERE tn=" + tn);
    return v + "\n" + std::regex_replace(remarks, std::regex("_[^_]* by "), "_ by ");
  };
  auto history = [&](const std::string& tn) {
    std::string h = sql("SELECT user, fieldid, oldval, newval FROM tktchng WHERE tn=" + tn + " ORDER BY ROWID");
    return std::regex_replace(h, std::regex("_[^_]* by "), "_ by ");
  };
  EXPECT_EQ(values(api_tn), values(page_tn));
  EXPECT_EQ(history(api_tn), history(page_tn));
  EXPECT_NE(history(page_tn).find("status|new|active"), std::string::npos) << history(page_tn);
}

// The timeline with the page's options and a check-in with its files, as
// a reader of the repository sees them.
TEST_F(Api, TheTimelineAndACheckIn) {
  sql("INSERT INTO chng(cn,date,branch,milestone,user,message,directory)"
      " VALUES(1,strftime('%s','now')-3600,'',0,'dev','Fix #1 in the parser','src');"
      "INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES(1,'src/parse.c','1.2','1.1',0,3,1);"
      "INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description)"
      " VALUES(1,'code','new',1000,1000,'setup','A ticket','Text');"
      "INSERT INTO xref(tn,cn) VALUES(1,1);");
  std::string token = make_token(login("setup", "setup-secret"));
  json c = body_of(call(client(), "checkin/1", "", false, bearer(token)));
  EXPECT_EQ(c["message"], "Fix #1 in the parser");
  ASSERT_EQ(c["files"].size(), 1u);
  EXPECT_EQ(c["files"][0]["file"], "src/parse.c");
  EXPECT_EQ(c["files"][0]["previous"], "1.1");
  EXPECT_EQ(c["tickets"], json::array({1}));
  EXPECT_EQ(call(client(), "checkin/2", "", false, bearer(token)).status, 404);

  json t = body_of(call(client(), "timeline", "", false, bearer(token), "d=2&c=2&s=0"));
  bool found = false;
  for (const json& e : t["events"]) found = found || (e["type"] == 1 && e["text"] == "Fix #1 in the parser");
  EXPECT_TRUE(found) << t.dump();
  // Without check-ins (c=0) the row is not asked for.
  t = body_of(call(client(), "timeline", "", false, bearer(token), "d=2&c=0&s=0"));
  for (const json& e : t["events"]) EXPECT_NE(e["type"], 1) << e.dump();
  // A visitor without r and o reads no timeline.
  EXPECT_EQ(call(client(), "timeline").status, 401);
}

// The login page's own view makes and revokes tokens, each with the
// form's token; a made token is shown once and works in the API.
TEST_F(Api, TheLoginPageMakesAndRevokesTokens) {
  client admin = login("setup", "setup-secret");
  EXPECT_NE(get(admin, "login").body.find("login?tokens=1"), std::string::npos);
  std::string csrf_value = csrf(admin, "login", "tokens=1");
  // Without the form's token nothing is made.
  post(admin, "login", "tokens=1&tokname=x&tokmake=Make+Token");
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name='apitoken'"), "0");
  reply r = post(admin, "login", "tokens=1&tokname=script&tokmake=Make+Token&csrf=" + csrf_value);
  std::smatch m;
  std::string body = r.body;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<code>(cwt_[^<]+)</code>"))) << body;
  std::string token = m[1];
  EXPECT_EQ(body_of(call(client(), "whoami", "", false, bearer(token)))["user"], "setup");
  // Shown once: the next view lists the token by name only.
  std::string again = get(admin, "login", "tokens=1").body;
  EXPECT_EQ(again.find(token), std::string::npos);
  EXPECT_NE(again.find("script"), std::string::npos);
  std::string id = sql("SELECT id FROM apitoken");
  post(admin, "login", "tokens=1&tokdrop=" + id + "&csrf=" + csrf_value);
  EXPECT_EQ(sql("SELECT count(*) FROM apitoken"), "0");
  EXPECT_EQ(call(client(), "whoami", "", false, bearer(token)).status, 401);
}

// A report format's rows, run under the report viewer's guard: a reader
// without w gets no contact addresses; a report that fails is a JSON error.
TEST_F(Api, AReportGivesItsRowsAsTheViewerRunsIt) {
  sql("INSERT INTO ticket(tn,type,status,origtime,changetime,owner,title,description,contact) VALUES"
      " (1,'code','new',1000,1000,'setup','First','Text','a@example.org'),"
      " (2,'code','closed',1000,1000,'setup','Second','Text','b@example.org');"
      "INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES"
      " (50,'setup','Open ones','','SELECT tn AS ''#'', title AS ''Title'', contact AS ''Contact'', 1 AS ''_hidden'' "
      "FROM ticket WHERE status=''new'' ORDER BY tn'),"
      " (51,'setup','Broken','','SELECT nosuch FROM ticket');"
      "INSERT INTO user(id,name,passwd,capabilities) SELECT 'reader','Reader',passwd,'r' FROM user WHERE id='setup';");
  std::string admin_token = make_token(login("setup", "setup-secret"));
  json rows = body_of(call(client(), "report/50", "", false, bearer(admin_token)))["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["#"], "1");
  EXPECT_EQ(rows[0]["Title"], "First");
  EXPECT_EQ(rows[0]["Contact"], "a@example.org");
  EXPECT_FALSE(rows[0].contains("_hidden"));
  std::string reader_token = make_token(login("reader", "setup-secret"));
  rows = body_of(call(client(), "report/50", "", false, bearer(reader_token)))["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]["Contact"].is_null()) << rows.dump();
  reply r = call(client(), "report/51", "", false, bearer(admin_token));
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(body_of(r)["error"].get<std::string>().find("nosuch"), std::string::npos);
  EXPECT_EQ(call(client(), "report/99", "", false, bearer(admin_token)).status, 404);
}

}  // namespace
