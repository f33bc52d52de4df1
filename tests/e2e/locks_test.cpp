// Writers and the database lock through the real program: a long read no
// longer holds off writers; a write that still finds the database locked
// when the busy time-out ends shows its form again with what was typed;
// and many clients editing and appending to one ticket at once through
// `server` lose no remark.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/net.h"
#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// A sqlite3 process that runs the statements and then keeps its
// transaction open until the object goes (it signals when it holds it).
class lock_holder {
 public:
  lock_holder(const cwtest::temp_dir& dir, const std::string& db, const std::vector<std::string>& statements)
      : ready_(dir.file("holding")) {
    std::vector<std::string> argv{"/usr/bin/sqlite3", db};
    argv.insert(argv.end(), statements.begin(), statements.end());
    argv.push_back(".shell touch '" + ready_ + "'; sleep 120");
    proc_ = std::make_unique<cwtest::background>(argv);
    auto t = cwtest::clock_type::now();
    struct stat st {};
    while (stat(ready_.c_str(), &st) != 0 && cwtest::seconds_since(t) < 30 && proc_->alive())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holding_ = stat(ready_.c_str(), &st) == 0;
  }
  bool holding() const { return holding_; }

 private:
  std::string ready_;
  std::unique_ptr<cwtest::background> proc_;
  bool holding_ = false;
};

class Locks : public cwtest::site_test {
 protected:
  std::string sql(const std::string& q) { return cwtest::trim(cwtest::sqlite(db, q)); }
  // A complete edit form for ticket tn from its stored values, with changes.
  std::string edit_body(const client& c, int tn, const std::map<std::string, std::string>& changes) {
    static const std::vector<std::pair<std::string, std::string>> fields = {
        {"y", "type"},     {"s", "status"},   {"d", "derivedfrom"}, {"v", "version"}, {"a", "assignedto"},
        {"e", "severity"}, {"p", "priority"}, {"m", "subsystem"},   {"w", "owner"},   {"t", "title"},
        {"c", "description"}, {"r", "remarks"}, {"n", "contact"},
    };
    std::string body = "tn=" + std::to_string(tn) + "&submit=Apply";
    for (const auto& [param, column] : fields) {
      auto it = changes.find(param);
      std::string v = it != changes.end() ? it->second
                                          : sql("SELECT " + column + " FROM ticket WHERE tn=" + std::to_string(tn));
      body += "&" + param + "=" + enc(v);
    }
    return body + "&csrf=" + csrf(c, "tktedit", "tn=" + std::to_string(tn));
  }
};

// With the write-ahead log a reader in the middle of a long read (a slow
// report) does not stop a new ticket, a wiki page or a login.
TEST_F(Locks, AnOpenReadDoesNotHoldOffWriters) {
  client s = login("setup", "setup-secret");
  std::string ticket = "t=Written+while+read&d=Text&submit=Submit&csrf=" + csrf(s, "tktnew");
  std::string wiki = "p=ReadLock&x=Wiki+text&submit=1&csrf=" + csrf(s, "wikiedit", "p=ReadLock");
  lock_holder reader(dir, db, {"BEGIN;", "SELECT count(*) FROM ticket;"});
  ASSERT_TRUE(reader.holding());
  EXPECT_EQ(post(s, "tktnew", ticket).status, 302);
  EXPECT_EQ(post(s, "wikiedit", wiki).status, 302);
  login("setup", "setup-secret");
  EXPECT_EQ(sql("SELECT title FROM ticket;"), "Written while read");
  EXPECT_EQ(sql("SELECT text FROM wiki WHERE name='ReadLock';"), "Wiki text");
  EXPECT_EQ(sql("SELECT count(*) FROM cookie;"), "2");
}

// Another writer holds the database past the 10-second busy time-out:
// each form comes back with the visitor's entries and says that nothing
// was saved, and nothing was.
TEST_F(Locks, AWriteThatMeetsABusyDatabaseShowsItsFormAgain) {
  client s = login("setup", "setup-secret");
  ASSERT_EQ(post(s, "tktnew", "t=Existing&d=Text&submit=Submit&csrf=" + csrf(s, "tktnew")).status, 302);
  struct write_case {
    const char* page;
    std::string body;
    bool logged_in;
    std::vector<std::string> shown;  // texts the form shows again
  };
  std::vector<write_case> cases = {
      {"tktnew", "t=Busy+title&d=Busy+description&submit=Submit&csrf=" + csrf(s, "tktnew"), true,
       {"value=\"Busy title\"", ">Busy description</textarea>"}},
      {"tktedit", edit_body(s, 1, {{"t", "Edited title"}, {"r", "Edited remarks"}}), true,
       {"value=\"Edited title\"", ">Edited remarks</textarea>"}},
      {"tktappend", "tn=1&r=Appended+words&submit=Apply&csrf=" + csrf(s, "tktappend", "tn=1"), true,
       {">Appended words</textarea>"}},
      {"wikiedit", "p=BusyPage&x=Wiki+words&submit=1&csrf=" + csrf(s, "wikiedit", "p=BusyPage"), true,
       {">Wiki words</textarea>"}},
      {"login", "u=setup&p=setup-secret&in=Login", false, {"name=\"u\" size=30 value=\"setup\""}},
  };
  std::string before = sql("SELECT count(*), group_concat(title), group_concat(remarks) FROM ticket;") + "/" +
                       sql("SELECT count(*) FROM wiki; SELECT count(*) FROM cookie; SELECT count(*) FROM tktchng;");

  std::vector<reply> replies(cases.size());
  {
    lock_holder writer(dir, db, {"BEGIN IMMEDIATE;"});
    ASSERT_TRUE(writer.holding());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); i++)
      threads.emplace_back([&, i] { replies[i] = post(cases[i].logged_in ? s : client(), cases[i].page, cases[i].body); });
    for (auto& t : threads) t.join();
  }
  for (std::size_t i = 0; i < cases.size(); i++) {
    const reply& r = replies[i];
    SCOPED_TRACE(cases[i].page);
    EXPECT_EQ(r.status, 503) << r.raw;
    EXPECT_FALSE(has(r.body, "Database Error")) << r.body;
    EXPECT_TRUE(has(r.body, "nothing was saved")) << r.body;
    EXPECT_TRUE(has(r.body, "<form")) << r.body;
    for (const std::string& text : cases[i].shown) EXPECT_TRUE(has(r.body, text)) << text << "\n" << r.body;
    EXPECT_FALSE(r.has_header("Set-Cookie")) << r.raw;
  }
  EXPECT_EQ(sql("SELECT count(*), group_concat(title), group_concat(remarks) FROM ticket;") + "/" +
                sql("SELECT count(*) FROM wiki; SELECT count(*) FROM cookie; SELECT count(*) FROM tktchng;"),
            before);
  // Once the other writer is done, the same form saves.
  EXPECT_EQ(post(s, "tktappend", cases[2].body).status, 302);
}

// ---------------------------------------------------------------- many clients

// A tiny browser for the edit form: the value of every field as the form
// shows it.
std::string unescape(const std::string& s) {
  static const std::vector<std::pair<std::string, std::string>> entities = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#039;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& [e, c] : entities) {
      if (s.compare(i, e.size(), e) == 0) {
        out += c;
        i += e.size();
        done = true;
        break;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

std::string attribute(const std::string& tag, const std::string& name) {
  std::string mark = " " + name + "=\"";
  std::size_t p = tag.find(mark);
  if (p == std::string::npos) return "";
  p += mark.size();
  return unescape(tag.substr(p, tag.find('"', p) - p));
}

// The fields of the page's form posting to `action` (text, hidden,
// textarea, select), with the changes applied, as a urlencoded body.
std::string form_body(const std::string& page, const std::string& action,
                      const std::map<std::string, std::string>& changes) {
  std::size_t from = page.find("<form action=\"" + action + "\"");
  if (from == std::string::npos) return "";
  std::string html = page.substr(from, page.find("</form>", from) - from);
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t p = 0;
  while ((p = html.find('<', p)) != std::string::npos) {
    std::size_t end = html.find('>', p);
    if (end == std::string::npos) break;
    std::string tag = html.substr(p, end - p + 1);
    if (tag.rfind("<input", 0) == 0) {
      std::string type = attribute(tag, "type");
      if (type == "text" || type == "hidden") fields.emplace_back(attribute(tag, "name"), attribute(tag, "value"));
    } else if (tag.rfind("<textarea", 0) == 0) {
      std::size_t close = html.find("</textarea>", end);
      fields.emplace_back(attribute(tag, "name"), unescape(html.substr(end + 1, close - end - 1)));
    } else if (tag.rfind("<select", 0) == 0) {
      std::string options = html.substr(end, html.find("</select>", end) - end);
      std::string value;
      std::size_t o = options.find(" selected");
      if (o != std::string::npos) {
        std::size_t start = options.rfind("<option", o);
        value = attribute(options.substr(start, o - start), "value");
      } else if ((o = options.find("<option")) != std::string::npos) {
        value = attribute(options.substr(o, options.find('>', o) - o + 1), "value");
      }
      fields.emplace_back(attribute(tag, "name"), value);
    }
    p = end;
  }
  std::string body;
  for (auto& [name, value] : fields) {
    auto it = changes.find(name);
    body += (body.empty() ? "" : "&") + name + "=" + enc(it == changes.end() ? value : it->second);
  }
  return body;
}

// Fifty clients at once through the built-in server: half append remarks,
// half edit the ticket's title and status from forms that go stale while
// the others write.  Every append the server acknowledged is still in the
// ticket's remarks at the end.
TEST_F(Locks, ConcurrentEditsAndAppendsLoseNoRemark) {
  int port = cwtest::free_port();
  cwtest::background server({CVSWICK_BIN, "server", std::to_string(port), dir.path()});
  ASSERT_TRUE(cwtest::wait_for_port(port, server));
  auto request = [&](const std::string& cookie, const std::string& path, const std::string& body) {
    std::string req = (body.empty() ? "GET " : "POST ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                      "User-Agent: LockTest/1.0\r\n";
    if (!cookie.empty()) req += "Cookie: " + cookie + "\r\n";
    if (!body.empty())
      req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n";
    return cwtest::parse_reply(cwtest::raw_request(port, req + "\r\n" + body, 60));
  };
  reply in = request("", "/proj/login", "u=setup&p=setup-secret&in=Login");
  ASSERT_EQ(in.status, 302) << in.raw;
  std::string cookie = in.header("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  auto token = [&](const std::string& path) { return csrf_of(request(cookie, path, "")); };
  ASSERT_EQ(request(cookie, "/proj/tktnew", "t=Shared&d=Text&submit=Submit&csrf=" + token("/proj/tktnew")).status,
            302);

  constexpr int k_clients = 25, k_rounds = 8;
  std::mutex m;
  std::set<std::string> acknowledged;
  std::atomic<int> edits{0}, failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < k_clients; c++) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < k_rounds; i++) {
        std::string marker = "note-" + std::to_string(c) + "-" + std::to_string(i);
        std::string csrf = token("/proj/tktappend?tn=1");
        reply r = request(cookie, "/proj/tktappend", "tn=1&r=" + marker + "&submit=Apply&csrf=" + csrf);
        if (r.status == 302) {
          std::lock_guard<std::mutex> g(m);
          acknowledged.insert(marker);
        } else {
          failures++;
        }
      }
    });
    threads.emplace_back([&, c] {
      for (int i = 0; i < k_rounds; i++) {
        reply form = request(cookie, "/proj/tktedit?tn=1", "");
        std::string body = form_body(form.body, "tktedit",
                                     {{"t", "Title " + std::to_string(c) + "-" + std::to_string(i)},
                                      {"s", i % 2 ? "active" : "review"}});
        // The form goes stale while the others write.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reply r = request(cookie, "/proj/tktedit", body + "&submit=Apply");
        if (r.status == 302) edits++;
        else failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(edits.load(), 0);
  std::string remarks = sql("SELECT remarks FROM ticket WHERE tn=1");
  int lost = 0;
  for (const std::string& marker : acknowledged)
    if (!has(remarks, marker + "\n") && remarks.compare(remarks.size() - marker.size(), marker.size(), marker) != 0)
      lost++;
  EXPECT_EQ(lost, 0) << remarks;
  EXPECT_EQ(acknowledged.size(), static_cast<std::size_t>(k_clients * k_rounds));
}

}  // namespace
