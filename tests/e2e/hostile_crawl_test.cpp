// Every stored text of a project holds the same hostile text: a quote, an
// apostrophe and an unknown tag.  A crawl follows every link of the pages
// an administrator and an anonymous reader reach from the home page, and no
// HTML page may carry the tag as markup or the quote inside a tag, where it
// would end an attribute.  The repository is a real CVS, Git or Subversion
// repository with a directory, a file and (where the tool allows it) an
// author, a branch and a tag named with the hostile text.  Over the same
// project every POST form and action link the administrator reaches is sent
// without its anti-forgery token, and the database must stay as it was; and
// every page he reaches is asked for by visitors with one right each, who
// must see only the kinds of data that right reads.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/cvs_fixture.h"
#include "support/repo_fixture.h"
#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

// The hostile text.  Each stored copy is followed by the mark of its kind
// of data: T tickets and what belongs to them (read with r), K a ticket's
// contact, old or new (read with w by a logged-in user), R report
// formats (r; a wiki page that embeds a report shows its title), C
// check-ins, milestones and the repository's names (r or o), W wiki pages
// (j), X the rest.
const std::string kHostile = "Q\"Z'<x-evil>";
std::string mark(const std::string& kind) { return "zz" + kind + "mark"; }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string entity_decode(std::string s) {
  s = replace_all(s, "&lt;", "<");
  s = replace_all(s, "&gt;", ">");
  s = replace_all(s, "&quot;", "\"");
  s = replace_all(s, "&#39;", "'");
  return replace_all(s, "&amp;", "&");
}

// The links of a page that stay in the project, as "page?query".
std::vector<std::string> links_of(const std::string& body) {
  std::vector<std::string> out;
  const std::string mark = "href=\"";
  for (std::size_t p = 0; (p = body.find(mark, p)) != std::string::npos;) {
    p += mark.size();
    std::size_t e = body.find('"', p);
    if (e == std::string::npos) break;
    std::string url = entity_decode(body.substr(p, e - p));
    p = e;
    if (std::size_t h = url.find('#'); h != std::string::npos) url.resize(h);
    for (const char* prefix : {"http://localhost/cgi-bin/cvswick/proj/", "/cgi-bin/cvswick/proj/"})
      if (url.rfind(prefix, 0) == 0) url = url.substr(std::string(prefix).size());
    if (url.empty() || url[0] == '/' || url.find(':') < url.find('?')) continue;
    out.push_back(url);
  }
  return out;
}

class HostileCrawl : public cwtest::site_test {
 protected:
  // Imports a repository of the back end with the hostile names, then
  // stores the hostile text everywhere else.
  void use(const std::string& kind) {
    std::string root;
    if (kind == "cvs") {
      cwtest::cvs_repo repo = cwtest::make_cvs_repository(dir);
      auto add = cwtest::cvs_shell(repo,
                                   "set -e; cd mod; mkdir \"$1\"; printf 'a\\nb\\n' > \"$1/$2\";"
                                   " cvs -Q add \"$1\"; cvs -Q add \"$1/$2\"; cvs -Q commit -m \"$3\" \"$1\";"
                                   " printf 'c\\n' >> \"$1/$2\"; cvs -Q commit -m \"$3 again\" \"$1\"",
                                   {"D" + kHostile + mark("C"), "F" + kHostile + mark("C") + ".c", "Message " + kHostile + mark("C")});
      ASSERT_EQ(add.exit_code, 0) << add.out << add.err;
      root = repo.root;
    } else if (kind == "git") {
      root = dir.file("git/.git");
      const char* script =
          "set -e; git init -q -b master \"$1\"; cd \"$1\"; git config user.email e@x;"
          " git config user.name \"$2\"; mkdir \"D$2\"; printf 'a\\nb\\n' > \"D$2/F$2.c\"; git add -A;"
          " git commit -q -m \"Message $2 #1\"; git checkout -q -b \"b$2\"; printf 'c\\n' >> \"D$2/F$2.c\";"
          " git commit -q -am \"Again $2\"; git tag -a -m \"Tag $2\" \"t$2\"; git checkout -q master;"
          " git tag \"l$2\"; chmod -R a+rX \"$1\"";
      int code = 0;
      std::string out = cwtest::tool({"/bin/sh", "-c", script, "sh", dir.file("git"), kHostile + mark("C")}, "", &code);
      ASSERT_EQ(code, 0) << out;
    } else {
      root = dir.file("svn");
      const char* script =
          "set -e; svnadmin create \"$1\"; svn -q co \"file://$1\" \"$1.wc\"; cd \"$1.wc\";"
          " mkdir -p \"trunk/D$2\"; printf 'a\\nb\\n' > \"trunk/D$2/F$2.c\"; svn -q add trunk;"
          " svn -q ci --username \"$2\" -m \"Message $2 #1\"; printf 'c\\n' >> \"trunk/D$2/F$2.c\";"
          " svn -q ci --username \"$2\" -m \"Again $2\";"
          " svn -q cp --username \"$2\" \"file://$1/trunk\" \"file://$1/branches/b$2\" --parents -m \"Branch $2\";"
          " chmod -R a+rX \"$1\"";
      int code = 0;
      std::string out = cwtest::tool({"/bin/sh", "-c", script, "sh", root, kHostile + mark("C")}, "", &code);
      ASSERT_EQ(code, 0) << out;
    }
    sql("UPDATE config SET value='" + replace_all(root, "'", "''") + "' WHERE name='cvsroot';"
        "REPLACE INTO config(name,value) VALUES('scm','" + kind + "');");
    auto upd = cwtest::run({"update", dir.path(), "proj"}, cwtest::run_options());
    ASSERT_EQ(upd.exit_code, 0) << upd.out << upd.err;
    ASSERT_NE(sql("SELECT count(*) FROM filechng WHERE filename GLOB '*x-evil*'"), "0");

    std::string script = R"(
      UPDATE chng SET message = message || ' @IN:C@ #1';
      INSERT INTO chng(cn,date,branch,milestone,user,directory,message) VALUES
        (100, strftime('%s','now')-3600, '', 1, @H:C@, '', 'Release @IN:C@'),
        (101, strftime('%s','now')-7200, '', 2, @H:C@, '', @H:C@);
      INSERT INTO inspect(cn,inspecttime,inspector,ticket,result) VALUES(1, strftime('%s','now')-100, @H:C@, 1, @H:C@);
      INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,assignedto,severity,priority,
                         subsystem,owner,title,contact,extra1,extra2,description,remarks) VALUES
        (1, @H:T@, 'new', strftime('%s','now')-5000, strftime('%s','now')-100, NULL, @H:T@, @H:T@, 1, @H:T@, @H:T@, @H:T@, @H:T@, @H:K@, @H:T@, @H:T@,
         'Description @IN:T@ [1]', 'Remarks @IN:T@'),
        (2, 'code', @H:T@, strftime('%s','now')-4000, strftime('%s','now')-50, 1, @H:T@, 'setup', 2, '1', @H:T@, 'setup',
         'Second @IN:T@', 'a@x', NULL, NULL, 'Second @IN:T@', '');
      INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES
        (1, @H:T@, strftime('%s','now')-200, 'status', 'new', @H:T@),
        (1, @H:T@, strftime('%s','now')-200, 'assignedto', '', @H:T@),
        (1, @H:T@, strftime('%s','now')-150, 'title', 'Old', @H:T@),
        (1, @H:T@, strftime('%s','now')-140, 'description', '', @H:T@),
        (1, @H:T@, strftime('%s','now')-130, 'remarks', 'Remarks', 'Remarks @IN:T@ and more words'),
        (1, @H:T@, strftime('%s','now')-120, 'contact', '', @H:K@),
        (1, @H:T@, strftime('%s','now')-110, 'extra1', '', @H:T@),
        (2, @H:T@, strftime('%s','now')-60, 'status', @H:T@, 'fixed');
      INSERT INTO xref(tn,cn) VALUES(1,1),(1,100),(2,101);
      INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES
        ('HostilePage', -(strftime('%s','now')-400), 0, @H:W@, @H:W@, 'First @IN:W@'),
        ('HostilePage', -(strftime('%s','now')-300), 0, @H:W@, @H:W@, 'Text @IN:W@ [1] #1 {evil: @IN:W@} {report: 10}');
      INSERT INTO attachment(atn,tn,size,date,user,mime,fname,description,content) VALUES
        (1, 1, 1, strftime('%s','now')-90, @H:T@, @H:T@, @H:T@, @H:T@, x'41'),
        (2, 'HostilePage', 1, strftime('%s','now')-80, @H:W@, 'text/plain', @H:W@, @H:W@, x'42');
      INSERT INTO user(id,name,email,capabilities) VALUES('evil', @H:X@, @H:X@, 'jr');
      INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(10, 'setup', @H:R@, '#ffffff @IN:R@',
        'SELECT tn AS ''#'', title, wiki(title) AS w, ' || quote(@H:R@) || ' AS "Q""Z<x-evil>" FROM ticket');
      INSERT INTO tool(name,perms,object,command,description) VALUES
        (@H:X@, 'r', 'ticket', 'echo hi', @H:X@), ('WikiTool', 'j', 'wiki', 'echo hi', @H:X@);
      INSERT INTO markup(markup,type,formatter,description) VALUES('evil', 0, '<b>%k</b>', @H:X@ || ' {evil}');
      INSERT INTO enums(type,idx,name,value,color) VALUES
        ('status', 99, @H:T@, @H:T@, '#ffffff'), ('type', 99, @H:T@, @H:T@, ''), ('subsys', 99, @H:T@, @H:T@, '');
      REPLACE INTO config(name,value) VALUES('extra1_name', @H:T@), ('extra2_name', 'Second');
      REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','jor');
      UPDATE user SET capabilities=capabilities || 'jk' WHERE id='setup';
    )";
    // @H:k@ is the text as a literal, @IN:k@ the text inside a longer
    // literal, each followed by the mark of its kind k of data.
    for (const char* k : {"T", "K", "C", "W", "R", "X"}) {
      script = replace_all(script, std::string("@IN:") + k + "@", "Q\"Z''<x-evil> " + mark(k));
      script = replace_all(script, std::string("@H:") + k + "@", "'Q\"Z''<x-evil> " + mark(k) + "'");
    }
    sql(script);
  }

  // Fetches the pages reachable from the seeds as client c, at most limit
  // of them, and hands each reply to visit; links that carry the
  // anti-forgery token (actions) and logout are not followed.
  void crawl(const client& c, std::size_t limit, const std::function<void(const std::string&, const reply&)>& visit) {
    std::deque<std::string> queue{"index",          "timeline?d=3650", "reportlist",   "wikitoc",
                                  "dir",            "tktview?tn=1",    "tktview?tn=2", "tkthistory?tn=1",
                                  "wiki?p=HostilePage", "rptview?rn=10", "search?s=" + cwtest::form_encode(kHostile),
                                  "search?s=evil",  "setup"};
    std::set<std::string> seen(queue.begin(), queue.end());
    std::map<std::string, int> per_page;
    std::size_t fetched = 0;
    while (!queue.empty() && fetched < limit) {
      std::string url = queue.front();
      queue.pop_front();
      ++fetched;
      reply r = fetch(c, url);
      visit(url, r);
      if (r.status != 200 || r.header("Content-Type").rfind("text/html", 0) != 0) continue;
      for (const std::string& link : links_of(r.body)) {
        std::string name = link.substr(0, link.find('?'));
        if (name == "logout" || link.find("csrf=") != std::string::npos) continue;
        if (name.rfind("attach_get", 0) == 0 || name.rfind("setup_attach", 0) == 0) name = "attachment";
        if (!seen.insert(link).second) continue;
        if (++per_page[name] > 12) continue;
        queue.push_back(link);
      }
    }
  }
  // GET of "page?query"; the page part is decoded, as a web server does
  // for PATH_INFO.
  reply fetch(const client& c, const std::string& url) {
    std::size_t q = url.find('?');
    return get(c, percent_decode(url.substr(0, q)), q == std::string::npos ? "" : url.substr(q + 1));
  }

  // The faults in one HTML page: the hostile tag as markup, or its quote
  // inside a tag.  Counts the escaped hostile texts in *seen.
  static void check_page(const std::string& url, const reply& r, std::vector<std::string>* faults, int* seen) {
    if (r.status >= 500 || r.status == 0) faults->push_back(url + ": status " + std::to_string(r.status));
    if (r.status != 200 || r.header("Content-Type").rfind("text/html", 0) != 0) return;
    const std::string& b = r.body;
    std::string low = lower(b);
    for (std::size_t p = 0; (p = low.find("<x-evil", p)) != std::string::npos; ++p)
      faults->push_back(url + ": a tag at " + b.substr(p > 60 ? p - 60 : 0, 120));
    for (std::size_t p = 0; (p = b.find("Q\"Z", p)) != std::string::npos; ++p) {
      std::size_t open = b.rfind('<', p), close = b.rfind('>', p);
      if (open != std::string::npos && (close == std::string::npos || open > close))
        faults->push_back(url + ": a quote in a tag: " + b.substr(open, std::min<std::size_t>(120, p - open + 20)));
    }
    for (std::size_t p = 0; (p = b.find("&lt;x-evil&gt;", p)) != std::string::npos; ++p) ++*seen;
  }

  // Crawls as an administrator and as an anonymous reader.
  void crawl_all() {
    client admin = login("setup", "setup-secret");
    client anon;
    for (const client* c : {&admin, &anon}) {
      int seen = 0;
      std::vector<std::string> faults;
      crawl(*c, 320, [&](const std::string& url, const reply& r) { check_page(url, r, &faults, &seen); });
      std::string all;
      for (const std::string& f : faults) all += f + "\n";
      EXPECT_TRUE(faults.empty()) << (c == &admin ? "setup:\n" : "anonymous:\n") << all;
      // The hostile text was really shown, escaped, on many pages.
      EXPECT_GT(seen, 30) << (c == &admin ? "setup" : "anonymous");
    }
  }

  // The project's whole state: a dump of its database.
  std::string state() { return cwtest::sqlite(db, ".dump"); }
};

// One form of a page: where it posts and its fields, and its named submit
// buttons.
struct form {
  std::string action;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<std::pair<std::string, std::string>> buttons;
};

// The value of attribute name in the tag text, decoded; "" when absent.
std::string attribute(const std::string& tag, const std::string& name, bool* present = nullptr) {
  std::string low = lower(tag);
  for (std::size_t p = 0; (p = low.find(name + "=", p)) != std::string::npos; ++p) {
    if (p > 0 && !std::isspace(static_cast<unsigned char>(low[p - 1]))) continue;
    if (present) *present = true;
    std::size_t v = p + name.size() + 1;
    if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
      std::size_t e = tag.find(tag[v], v + 1);
      return entity_decode(tag.substr(v + 1, e - v - 1));
    }
    std::size_t e = tag.find_first_of(" >", v);
    return entity_decode(tag.substr(v, e - v));
  }
  if (present) *present = false;
  return "";
}

// The POST forms of a page.
std::vector<form> post_forms(const std::string& body) {
  std::vector<form> out;
  std::string low = lower(body);
  for (std::size_t p = 0; (p = low.find("<form", p)) != std::string::npos;) {
    std::size_t tag_end = low.find('>', p);
    std::size_t end = low.find("</form>", p);
    if (tag_end == std::string::npos || end == std::string::npos) break;
    std::string tag = body.substr(p, tag_end - p);
    p = end;
    if (lower(attribute(tag, "method")) != "post") continue;
    form f;
    f.action = attribute(tag, "action");
    for (std::size_t q = tag_end; q < end;) {
      std::size_t t = low.find('<', q);
      if (t == std::string::npos || t >= end) break;
      std::size_t te = low.find('>', t);
      std::string el = body.substr(t, te - t);
      std::string lel = lower(el);
      q = te;
      std::string name = attribute(el, "name");
      if (name.empty()) continue;
      if (lel.rfind("<input", 0) == 0) {
        std::string type = lower(attribute(el, "type"));
        bool checked = false;
        attribute(el, "checked", &checked);
        checked = checked || lel.find(" checked") != std::string::npos;
        if (type == "submit") {
          f.buttons.emplace_back(name, attribute(el, "value"));
        } else if ((type != "checkbox" && type != "radio") || checked) {
          f.fields.emplace_back(name, attribute(el, "value"));
        }
      } else if (lel.rfind("<textarea", 0) == 0) {
        std::size_t ce = low.find("</textarea>", te);
        f.fields.emplace_back(name, entity_decode(body.substr(te + 1, ce - te - 1)));
      } else if (lel.rfind("<select", 0) == 0) {
        std::size_t se = low.find("</select>", te);
        std::string options = body.substr(te, se - te), chosen, first;
        bool have_first = false;
        for (std::size_t o = 0; (o = lower(options).find("<option", o)) != std::string::npos; ++o) {
          std::string ot = options.substr(o, options.find('>', o) - o);
          if (!have_first) first = attribute(ot, "value"), have_first = true;
          if (lower(ot).find(" selected") != std::string::npos) chosen = attribute(ot, "value");
        }
        f.fields.emplace_back(name, chosen.empty() ? first : chosen);
      }
    }
    out.push_back(f);
  }
  return out;
}

TEST_F(HostileCrawl, Cvs) {
  use("cvs");
  crawl_all();
}

// The Chinese pages have their own date and icon code.
TEST_F(HostileCrawl, CvsInChinese) {
  use("cvs");
  program = CVSWICK_CHS_BIN;
  crawl_all();
}

TEST_F(HostileCrawl, Git) {
  use("git");
  crawl_all();
}

TEST_F(HostileCrawl, Subversion) {
  use("svn");
  crawl_all();
}

// Every POST form an administrator reaches, sent without the anti-forgery
// token, or sent as a link (a GET) with its own token, changes nothing;
// and no link carries a token.
TEST_F(HostileCrawl, NoFormChangesAnythingWithoutTheTokenOrAsALink) {
  use("cvs");
  client admin = login("setup", "setup-secret");
  std::map<std::string, form> forms;  // one per action, field names and button
  std::set<std::string> token_links;  // links that carry a token: none may
  crawl(admin, 320, [&](const std::string&, const reply& r) {
    if (r.status != 200) return;
    for (const form& f : post_forms(r.body)) {
      if (f.action.empty() || f.action == "login") continue;  // a login needs no earlier visit
      std::vector<std::pair<std::string, std::string>> buttons = f.buttons;
      if (buttons.empty()) buttons.emplace_back("", "");
      for (const auto& b : buttons) {
        form one = f;
        one.buttons = {b};
        std::string key = f.action + "|" + b.first;
        for (const auto& kv : f.fields) key += "|" + kv.first;
        forms.emplace(key, one);
      }
    }
    for (const std::string& link : links_of(r.body))
      if (link.find("csrf=") != std::string::npos) token_links.insert(link);
  });
  ASSERT_GT(forms.size(), 40u);
  std::vector<std::string> faults;
  std::string before = state();
  for (const auto& [key, f] : forms) {
    std::string body;
    for (const auto& kv : f.fields)
      if (kv.first != "csrf") body += (body.empty() ? "" : "&") + cwtest::form_encode(kv.first) + "=" + cwtest::form_encode(kv.second);
    if (!f.buttons[0].first.empty())
      body += (body.empty() ? "" : "&") + cwtest::form_encode(f.buttons[0].first) + "=" +
              cwtest::form_encode(f.buttons[0].second);
    if (body.empty()) body = "x=1";
    std::size_t q = f.action.find('?');
    std::string page = percent_decode(f.action.substr(0, q));
    std::string query = q == std::string::npos ? "" : f.action.substr(q + 1);
    reply r = post(admin, page, body, query);
    if (r.status >= 500) faults.push_back(key + ": status " + std::to_string(r.status));
    std::string after = state();
    if (after != before) faults.push_back("form " + key + " [" + body.substr(0, 200) + "] changed the project");
    before = after;
    // The same form as a link, with the token the page gave it.
    for (const auto& kv : f.fields)
      if (kv.first == "csrf") body += "&csrf=" + cwtest::form_encode(kv.second);
    get(admin, page, query + (query.empty() ? "" : "&") + body);
    after = state();
    if (after != before) faults.push_back("link of form " + key + " [" + body.substr(0, 200) + "] changed the project");
    before = after;
  }
  for (const std::string& link : token_links) faults.push_back("link " + link + " carries a token");
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << forms.size() << " forms:\n" << all;
}

// Every page an administrator reaches, asked for by visitors who hold one
// right each, shows none of the data the other rights guard: not in the
// page, its headers, a feed, a raw text or a download.  (A text the visitor
// sent in the URL may come back, as in the login page's return address.)
TEST_F(HostileCrawl, EachRightShowsOnlyItsOwnKindOfData) {
  use("cvs");
  sql("UPDATE user SET capabilities='' WHERE id='anonymous';"
      "INSERT INTO user(id,name,passwd,capabilities) SELECT 'only' || c, 'Only ' || c, passwd, c FROM user,"
      " (SELECT 'r' AS c UNION ALL SELECT 'o' UNION ALL SELECT 'j') WHERE id='setup';");
  client admin = login("setup", "setup-secret");
  std::vector<std::string> urls;
  std::set<std::string> shown;  // the kinds the administrator saw
  crawl(admin, 320, [&](const std::string& url, const reply& r) {
    urls.push_back(url);
    for (const char* k : {"T", "K", "R", "C", "W"})
      if (r.raw.find(mark(k)) != std::string::npos) shown.insert(k);
  });
  ASSERT_GT(urls.size(), 200u);
  EXPECT_EQ(shown.size(), 5u) << [&] { std::string k; for (const auto& x : shown) k += x; return k; }();
  struct visitor {
    const char* right;
    std::vector<std::string> hidden;  // the kinds it may not see
  } visitors[] = {{"r", {"W", "K"}},
                  {"o", {"T", "K", "R", "W"}},
                  {"j", {"T", "K", "C"}},
                  {"", {"T", "K", "R", "C", "W"}},
                  {"anonymous rw", {"K", "W"}}};  // an anonymous visitor never reads contacts
  std::vector<std::string> faults;
  for (const visitor& v : visitors) {
    std::string right = v.right;
    client c;
    if (right.rfind("anonymous ", 0) == 0)
      sql("UPDATE user SET capabilities='" + right.substr(10) + "' WHERE id='anonymous';");
    else if (!right.empty())
      c = login("only" + right, "setup-secret");
    for (const std::string& url : urls) {
      reply r = fetch(c, url);
      for (const std::string& kind : v.hidden) {
        if (url.find(mark(kind)) != std::string::npos) continue;
        std::size_t at = r.raw.find(mark(kind));
        if (at != std::string::npos)
          faults.push_back(std::string("right '") + v.right + "', " + url + ": " + kind + " data: " +
                           r.raw.substr(at > 80 ? at - 80 : 0, 100));
      }
    }
  }
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << urls.size() << " pages:\n" << all;
}

}  // namespace
