#include "frame/page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/throttle.h"
#include "support/harness.h"

namespace {

// Starts from a fresh visitor_t so that no capability is left from an earlier call. The letters
// index caps by their distance from 'a', so j sets entry 9, and anything but a lower-case letter
// would index out of range.
void set_visitor(const char* letters, bool anonymous, const char* id = nullptr, const char* token = "") {
  g_user = visitor_t{};
  for (const char* p = letters; *p; p++) g_user.caps[*p - 'a'] = true;
  g_user.anonymous = anonymous;
  g_user.id = id ? id : (anonymous ? "anonymous" : "bob");
  g_user.login_token = token;
}

struct item {
  std::string url, label;
  bool operator==(const item& o) const { return url == o.url && label == o.label; }
};
// Lets GoogleTest print a mismatching menu as readable pairs.
std::ostream& operator<<(std::ostream& os, const item& i) { return os << "(" << i.url << ", " << i.label << ")"; }

// The part of a written header from the opening tag of the navigation
// list of that class to its end ("" when there is none).
std::string nav_block(const std::string& html, const char* cls) {
  std::size_t a = html.find(std::string("<nav class=\"") + cls + "\"");
  if (a == std::string::npos) return "";
  return html.substr(a, html.find("</nav>", a) - a);
}

// The items of the main menu (or of the action row), in the order written.
std::vector<item> menu_items(const std::string& html, const char* cls = "menu") {
  std::vector<item> out;
  std::string block = nav_block(html, cls);
  static const std::regex re("<li><a href=\"([^\"]*)\"(?: rel=\"nofollow\")?(?: aria-current=\"page\")?>([^<]*)</a></li>");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1], (*it)[2]});
  return out;
}

// The URLs of the menu items marked as the current page.
std::vector<std::string> current_items(const std::string& html) {
  std::vector<std::string> out;
  std::string block = nav_block(html, "menu");
  static const std::regex re("<a href=\"([^\"]*)\" aria-current=\"page\">");
  for (auto it = std::sregex_iterator(block.begin(), block.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}
std::vector<std::string> labels(const std::vector<item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.label);
  return out;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_command = "cgi";
    g_project_name = "proj";
    g_base_url = "http://example.org/cgi/proj";
    g_page_name = "index";
    db_path_ = dir_.file("proj.db");
    // Creates an empty database file; the tables come from the statements below.
    std::fclose(std::fopen(db_path_.c_str(), "w"));
    db_detail::set_path(db_path_);
    db_execute(
        "CREATE TABLE config(name text primary key, value text);"
        "CREATE TABLE wiki(name text, invtime int, locked boolean, who text, ipaddr text, text clob);"
        "INSERT INTO wiki VALUES('CvswickLogin',-1,0,'setup','','Help text');");
    // Each case runs in a child with its own connection.
    db_close();
    // Configuration values are cached in the process, so those read from the previous test's
    // database have to be dropped.
    config_drop_cache();
    reply_reset();
    set_visitor("", true);
  }
  void TearDown() override {
    db_close();
    db_detail::set_path("");
    g_user = visitor_t{};
  }
  void set_config(const char* name, const std::string& value) {
    db_execute("REPLACE INTO config(name,value) VALUES(%Q,%Q)", name, value);
    config_drop_cache();
  }
  // Runs fn in a child (menus and parameters are process state) with the
  // configuration of the previous case removed.
  cwtest::run_result run(const std::function<void()>& fn) {
    return cwtest::in_child([&] {
      // The project_secret row has to survive: AntiForgeryToken takes a token from one child and
      // checks it in later ones, and a new secret would make it fail.
      db_execute("DELETE FROM config WHERE name<>'project_secret'");
      config_drop_cache();
      fn();
    });
  }
  // Writes a header and footer in a child and returns the whole reply.
  std::string header_reply(const std::function<void()>& setup) {
    auto r = run([&] {
      // Runs first because page_header writes the menus and login state collected so far; entries
      // added later would miss the page.
      setup();
      page_header("Title");
      page_footer();
      reply_send();
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  cwtest::temp_dir dir_;
  std::string db_path_;
};

}  // namespace

// The comparison is exact, order included, and the expected lists are sorted by label. Honeypot
// needs an anonymous visitor and a positive limit, so x and -1 leave it out, and so does a login.
// A positive limit also brings in Home for an anonymous visitor without capabilities.
TEST_F(PageTest, StandardMenuByCapabilities) {
  struct {
    const char* caps;
    bool anonymous;
    const char* throttle;
    std::vector<item> expected;
  } cases[] = {
      {"r", true, "", {{"index", "Home"}, {"login", "Login"}, {"reportlist", "Reports"}, {"search", "Search"},
                       {"timeline", "Timeline"}}},
      {"r", true, "1", {{"honeypot", "Honeypot"}, {"index", "Home"}, {"login", "Login"},
                        {"reportlist", "Reports"}, {"search", "Search"}, {"timeline", "Timeline"}}},
      {"r", false, "1", {{"index", "Home"}, {"login", "Logout"}, {"reportlist", "Reports"},
                         {"search", "Search"}, {"timeline", "Timeline"}}},
      {"r", true, "x", {{"index", "Home"}, {"login", "Login"}, {"reportlist", "Reports"}, {"search", "Search"},
                        {"timeline", "Timeline"}}},
      // The limit is a real number, as the throttle reads it: 0.5 turns throttling on.
      {"", true, "0.5", {{"honeypot", "Honeypot"}, {"index", "Home"}, {"login", "Login"}}},
      {"", true, "-1", {{"login", "Login"}}},
      {"", true, "", {{"login", "Login"}}},
      {"", true, "1", {{"honeypot", "Honeypot"}, {"index", "Home"}, {"login", "Login"}}},
      {"w", true, "", {{"login", "Login"}}},  // Users needs a login
      {"adijknopqrsw", false, "",
       {{"dir", "Browse"}, {"index", "Home"}, {"login", "Logout"}, {"msnew", "Milestone"},
        {"reportlist", "Reports"}, {"search", "Search"}, {"setup", "Setup"}, {"tktnew", "Ticket"},
        {"timeline", "Timeline"}, {"userlist", "Users"}, {"wiki", "Wiki"}}},
      {"o", true, "", {{"dir", "Browse"}, {"index", "Home"}, {"login", "Login"}, {"search", "Search"},
                       {"timeline", "Timeline"}}},
  };
  for (const auto& c : cases) {
    std::string out = header_reply([&] {
      if (*c.throttle) set_config("throttle", c.throttle);
      set_visitor(c.caps, c.anonymous);
      // The throttling layer tells the menu whether throttling is on.
      g_page_throttling_on = [] { return throttle_limit() > 0; };
      page_standard_menu(nullptr, nullptr);
    });
    EXPECT_EQ(menu_items(out), c.expected) << "caps " << c.caps << " anonymous " << c.anonymous;
  }
}

// The second argument of page_standard_menu replaces the URL of Search, and default_browse_url
// that of Browse. The visitor needs capability o, since Browse is not offered with r alone.
TEST_F(PageTest, StandardMenuSearchUrlAndBrowseChoice) {
  std::string out = header_reply([&] {
    set_config("default_browse_url", "dirview");
    set_visitor("o", true);
    page_standard_menu(nullptr, "search?t=1");
  });
  auto items = menu_items(out);
  EXPECT_NE(std::find(items.begin(), items.end(), item{"search?t=1", "Search"}), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), item{"dirview", "Browse"}), items.end());
}

TEST_F(PageTest, StandardMenuKeepsAndMarksCurrentPage) {
  // Every page shows the same items in the same places; the current one
  // is marked, nothing moves.
  const std::vector<std::string> all{"Home", "Login", "Reports", "Search", "Timeline"};
  struct { const char* current; std::vector<std::string> marked; } cases[] = {
      {"timeline", {"timeline"}},
      {"index", {"index"}},
      {"reportlist", {"reportlist"}},
      {"nosuchpage", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) {
    std::string out = header_reply([&] {
      set_visitor("r", true);
      page_standard_menu(c.current, nullptr);
    });
    EXPECT_EQ(labels(menu_items(out)), all) << (c.current ? c.current : "null");
    EXPECT_EQ(current_items(out), c.marked) << (c.current ? c.current : "null");
  }
  // Items added after the standard ones, and a replaced URL, keep their
  // places; the mark follows the URL.
  std::string out = header_reply([&] {
    set_visitor("r", true);
    page_standard_menu("reportlist", nullptr);
    page_add_menu("extra", "Extra");
    page_replace_menu("search?x=1", "Search");
  });
  EXPECT_EQ(menu_items(out), (std::vector<item>{{"extra", "Extra"}, {"index", "Home"}, {"login", "Login"},
                                                {"reportlist", "Reports"}, {"search?x=1", "Search"},
                                                {"timeline", "Timeline"}}));
  EXPECT_EQ(current_items(out), std::vector<std::string>{"reportlist"});
}

TEST_F(PageTest, ActionRowIsItsOwnListOfNofollowLinks) {
  std::string out = header_reply([&] {
    set_visitor("r", true);
    page_standard_menu("timeline", nullptr);
    page_add_action("tktedit?tn=1&x=2", "Edit");
    page_add_action("tkthistory?tn=1", "History");
    page_add_action("attach_add?tn=1", "Attach");
  });
  EXPECT_EQ(menu_items(out, "actions"), (std::vector<item>{{"attach_add?tn=1", "Attach"},
                                                           {"tktedit?tn=1&amp;x=2", "Edit"},
                                                           {"tkthistory?tn=1", "History"}}));
  std::string actions = nav_block(out, "actions");
  EXPECT_NE(actions.find("<li><a href=\"tkthistory?tn=1\" rel=\"nofollow\">History</a></li>"), std::string::npos)
      << actions;
  EXPECT_EQ(actions.find("aria-current"), std::string::npos) << "the current page is marked in the menu only";
  // Neither list holds the other's items.
  EXPECT_EQ(nav_block(out, "menu").find("Edit"), std::string::npos);
  EXPECT_EQ(actions.find("Timeline"), std::string::npos);
}

// A leading digit acts as a sort key and is not shown: 1Bottom first comes before the A entry
// because '1' sorts before 'A', and prints as Bottom first.
TEST_F(PageTest, MenuSortKeysAndEscaping) {
  std::string out = header_reply([&] {
    page_add_menu("z", "Zebra");
    page_add_menu("b", "1Bottom first");
    page_add_menu("a?x=1&y=2", "A <b>");
    page_add_menu("c", "apple");  // lower case sorts after upper case
  });
  EXPECT_EQ(menu_items(out), (std::vector<item>{{"b", "Bottom first"}, {"a?x=1&amp;y=2", "A &lt;b&gt;"},
                                                {"z", "Zebra"}, {"c", "apple"}}));
}

TEST_F(PageTest, EmptyMenuAndNoActionRow) {
  std::string out = header_reply([] {});
  EXPECT_EQ(out.find("<nav"), std::string::npos);
  EXPECT_NE(out.find("</div>\n</header>\n<main>\n<div id=\"body\">\n"), std::string::npos) << out;
}

TEST_F(PageTest, HeaderSearchBoxForVisitorsWhoMaySearch) {
  struct { const char* caps; bool shown; } cases[] = {
      {"j", true}, {"r", true}, {"o", true}, {"", false}, {"nw", false},
  };
  for (const auto& c : cases) {
    std::string out = header_reply([&] {
      set_visitor(c.caps, true);
      page_standard_menu(nullptr, nullptr);
    });
    bool shown = out.find("<form class=\"find\" method=\"get\" action=\"search\" role=\"search\">\n"
                          "<label for=\"find-s\" class=\"visually-hidden\">Search this project</label>\n"
                          "<input type=\"search\" id=\"find-s\" name=\"s\"") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << c.caps;
  }
}

TEST_F(PageTest, HeaderTemplateExpansion) {
  g_project_name = "P<&>";
  struct { const char* tmpl; const char* title; const char* expected; } cases[] = {
      {"%N: %T 100%", "T\"1\"", "P&lt;&amp;&gt;: T&quot;1&quot; 100%"},
      {"%B/x", "", "http://example.org/cgi/proj/x"},
      {"v%V", "", "v2.0.1"},
      {"50%% %%N", "", "50% %N"},
      {"%x%y %", "", "%x%y %"},
      {"%%%", "", "%%"},
      {"%%%T", "t", "%t"},
      {"", "t", ""},
      {"no codes", "t", "no codes"},
      {"<head>%S</head>", "", "<head><link rel=\"stylesheet\" href=\"http://example.org/cgi/proj/style.css?v=2.0.1\"></head>"},
      {"%%S", "", "%S"},
  };
  for (const auto& c : cases) {
    reply_reset();
    header_template_expand(c.tmpl, c.title);
    EXPECT_EQ(reply_take_body(), c.expected) << c.tmpl;
  }
}

TEST_F(PageTest, HeaderAndFooterTemplates) {
  // Built in.
  std::string out = header_reply([] {});
  EXPECT_NE(out.find("<title>proj: Title</title>"), std::string::npos);
  EXPECT_NE(out.find("href=\"http://example.org/cgi/proj/timeline.rss\""), std::string::npos);
  EXPECT_NE(out.find("</div>\n</main>\n<footer id=\"footer\">\n<a href=\"about\">CVSWick version 2.0.1</a>\n"
                     "</footer>\n</body></html>\n"),
            std::string::npos);
  EXPECT_NE(out.find("Referrer-Policy: same-origin\r\n"), std::string::npos);
  // A standards-mode document for phones and screen readers, with the
  // stylesheet linked once, a skip link and the title as the one heading.
  const std::string link = "<link rel=\"stylesheet\" href=\"http://example.org/cgi/proj/style.css?v=2.0.1\">";
  std::string body = out.substr(out.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" + link + "\n",
                       0),
            0u)
      << body;
  EXPECT_EQ(body.find(link), body.rfind(link));
  EXPECT_NE(body.find("<a class=\"skip\" href=\"#body\">Skip to the page content</a>\n<header class=\"bar\">"),
            std::string::npos);
  EXPECT_NE(body.find("<h1>proj - Title</h1>"), std::string::npos);
  EXPECT_EQ(body.find("<h1"), body.rfind("<h1"));

  // From files, and the path itself when the file cannot be read.
  dir_.write("head.html", "<head>%N %T</head>");
  dir_.write("empty.html", "");
  struct { std::string header, footer, body_start, body_end; } cases[] = {
      {"/nonexistent", "", "/nonexistent\n" + link + "\n<a class=\"skip\"", "</body></html>\n"},
      {dir_.file("head.html"), "/nonexistent", "<head>proj Title</head>\n" + link + "\n<a", "</main>\n/nonexistent"},
      {"literal %T", "end %T.", "literal Title\n" + link + "\n<a", "</main>\nend ."},
      {dir_.file("empty.html"), dir_.file("empty.html"), "\n" + link + "\n<a", "</main>\n"},
      // A header of its own that names the stylesheet gets it only there.
      {"<html><head>%S<title>%T</title></head><body>", "", "<html><head>" + link + "<title>Title</title></head><body>\n<a class",
       "</body></html>\n"},
  };
  for (const auto& c : cases) {
    out = header_reply([&] {
      set_config("header", c.header);
      set_config("footer", c.footer);
    });
    body = out.substr(out.find("\r\n\r\n") + 4);
    EXPECT_EQ(body.compare(0, c.body_start.size(), c.body_start), 0) << c.header << "\n" << body;
    EXPECT_EQ(body.find(link), body.rfind(link)) << c.header;
    ASSERT_GE(body.size(), c.body_end.size());
    EXPECT_EQ(body.substr(body.size() - c.body_end.size()), c.body_end) << c.footer;
  }
}

TEST_F(PageTest, LoginState) {
  std::string out = header_reply([] {
    param_add("nxp", "tktview?tn=1&x=<y>");
  });
  EXPECT_NE(out.find("<p class=\"login\"><a href=\"login?nxp=tktview%3Ftn%3D1%26x%3D%3Cy%3E\" title=\"Log in\">Not "
                     "logged in</a></p>\n"),
            std::string::npos)
      << out;
  // The spider trap stays a link for robots, hidden from people and
  // screen readers and out of the tab order.
  EXPECT_NE(out.find("<a href=\"honeypot\" class=\"hp\" tabindex=\"-1\" aria-hidden=\"true\">"
                     "<notatag arg=\"meaningless\"></a>\n"),
            std::string::npos);

  out = header_reply([] { set_visitor("r", false, "b&b"); });
  EXPECT_NE(out.find("<p class=\"login\"><a href=\"logout\" title=\"Logout b&amp;b\">Logged in</a> as\n"
                     "<a href=\"wiki?p=b%26b\">b&amp;b</a>\n</p>\n"),
            std::string::npos)
      << out;

  out = header_reply([] { set_visitor("s", false, "setup"); });
  EXPECT_NE(out.find("Logged in</a> as\nsetup\n</p>\n"), std::string::npos);
}

TEST_F(PageTest, TitleLink) {
  auto r = run([] {
    page_header_link("tktview?tn=1&a=b", "Ticket #%d <%s>", 1, "x");
    reply_send();
  });
  EXPECT_NE(r.out.find("<h1>proj -\n<a rel=\"nofollow\" href=\"tktview?tn=1&amp;a=b\">Ticket #1 "
                       "&lt;x&gt;</a></h1>\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PageTest, HelpItem) {
  // The item needs both capability j and an existing wiki page; SetUp creates only CvswickLogin.
  // The name with an apostrophe has to pass through the database lookup without breaking the
  // statement.
  struct { const char* caps; const char* page; bool shown; } cases[] = {
      {"j", "CvswickLogin", true},
      {"r", "CvswickLogin", false},
      {"j", "NoSuchPage", false},
      {"j", "O'Brien", false},
  };
  for (const auto& c : cases) {
    std::string out = header_reply([&] {
      set_visitor(c.caps, true);
      page_add_help(c.page);
    });
    auto items = menu_items(out);
    bool shown = !items.empty() && items[0] == item{std::string("wiki?p=") + c.page, "Help"};
    EXPECT_EQ(shown, c.shown) << c.caps << " " << c.page;
  }
}

TEST_F(PageTest, FatalError) {
  auto r = run([] {
    set_visitor("s", false, "setup");
    param_add("pw", "hunter2");
    param_add("tn", "12");
    out_printf("half-written page");
    page_add_action("useredit?delete=1", "Delete");
    page_fatal_error("No such ticket: #%d <%s>", 12, "x");
  });
  auto rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(rep.status, 200);
  EXPECT_EQ(rep.header("Pragma"), "no-cache");
  EXPECT_EQ(rep.body.find("half-written"), std::string::npos);
  EXPECT_EQ(rep.body.find("Delete"), std::string::npos);
  EXPECT_NE(rep.body.find("<h1>proj - Oops!</h1>"), std::string::npos);
  EXPECT_NE(rep.body.find("<p>The following error has occurred:</p>\n<blockquote>No such ticket: #12 "
                          "&lt;x&gt;</blockquote>\n<p>Query parameters:<p>\n"),
            std::string::npos)
      << rep.body;
  EXPECT_NE(rep.body.find("tn = 12"), std::string::npos);
  EXPECT_EQ(rep.body.find("hunter2"), std::string::npos);
  EXPECT_NE(rep.body.find("<li><a href=\"login\">Logout</a></li>"), std::string::npos);

  // Without Setup the parameters stay hidden; a status set before is kept.
  r = run([] {
    set_visitor("r", true);
    param_add("tn", "12");
    reply_set_status(404, "Not Found");
    page_fatal_error("gone");
  });
  rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(rep.status, 404);
  EXPECT_EQ(rep.body.find("Query parameters"), std::string::npos);
  EXPECT_EQ(rep.body.find("tn = 12"), std::string::npos);
}

TEST_F(PageTest, Icons) {
  struct { const char* name; const char* html; } cases[] = {
      // Coloured by class, named for screen readers.
      {"arrow", "<span class=\"icon i-arrow\" role=\"img\" aria-label=\"Change\">&rsaquo;</span>"},
      {"star", "<span class=\"icon i-star\" role=\"img\" aria-label=\"New\">&#42;</span>"},
      {"x", "<span class=\"icon i-x\" role=\"img\" aria-label=\"Open\">&times;</span>"},
      {"del", "<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span>"},
      {"dir", "<span class=\"icon i-dir\" role=\"img\" aria-label=\"Directory\">&raquo;</span>"},
      {"backup", "<span class=\"icon i-backup\" role=\"img\" aria-label=\"Up\">&laquo;</span>"},
      {"unknown", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    reply_reset();
    page_icon(c.name);
    EXPECT_EQ(reply_take_body(), c.html) << (c.name ? c.name : "null");
  }
}

TEST_F(PageTest, BrowseDefaultPage) {
  // The choice falls through in order: the current page if it is dir or dirview, then the cookie,
  // then default_browse_url, then dir. A cookie counts only if it matches one of the two names
  // exactly, so dirviewx gives way to the configured value.
  struct { const char* page; const char* cookie; const char* config; const char* expected; } cases[] = {
      {"dirview", nullptr, nullptr, "dirview"},
      {"dir", "dirview", nullptr, "dir"},
      {"index", "dirview", nullptr, "dirview"},
      {"index", "dir", "dirview", "dir"},
      {"index", "elsewhere", nullptr, "dir"},
      {"index", "dirviewx", "dirview", "dirview"},
      {"index", nullptr, nullptr, "dir"},
  };
  for (const auto& c : cases) {
    auto r = run([&] {
      g_page_name = c.page;
      if (c.cookie) param_add("proj_browse_url", c.cookie);
      if (c.config) set_config("default_browse_url", c.config);
      std::printf("%s", browse_default_page().c_str());
    });
    EXPECT_EQ(r.out, c.expected) << c.page << " " << (c.cookie ? c.cookie : "-");
  }
  // The cookie name carries the URL-encoded project name.
  auto r = run([&] {
    g_project_name = "my proj";
    param_add("my+proj_browse_url", "dirview");
    std::printf("%s", browse_default_page().c_str());
  });
  EXPECT_EQ(r.out, "dirview");
}

TEST_F(PageTest, AntiForgeryToken) {
  // Anonymous visitors carry no token; a same-site POST passes, a GET never.
  auto r = run([] {
    set_visitor("r", true);
    reply_reset();
    csrf_field("useredit");
    setenv("REQUEST_METHOD", "POST", 1);
    bool post = csrf_check();
    setenv("REQUEST_METHOD", "GET", 1);
    std::printf("%d%d[%s][%s]", post, csrf_check(), csrf_token("useredit").c_str(), reply_body().c_str());
  });
  EXPECT_EQ(r.out, "10[][]");

  // A login: the token depends on the login token and on the page that
  // receives the form (pages of one handler share it), and the field
  // carries it.
  r = run([] {
    set_visitor("r", false, "bob", "LOGINTOKEN-A");
    std::string a = csrf_token("useredit");
    set_visitor("r", false, "bob", "LOGINTOKEN-B");
    std::string b = csrf_token("useredit");
    set_visitor("r", false, "bob", "LOGINTOKEN-A");
    if (a.size() < 32 || a == b || a != csrf_token("useredit")) return;
    if (a == csrf_token("setup_toolsedit") || csrf_token("setup_toolsedit") == csrf_token("setup_tools")) return;
    if (csrf_token("rptnew") != csrf_token("rptedit") || csrf_token("login") != csrf_token("logout")) return;
    reply_reset();
    csrf_field("useredit");
    if (reply_take_body() != "<input type=\"hidden\" name=\"csrf\" value=\"" + a + "\">\n") return;
    std::printf("%s", a.c_str());
  });
  ASSERT_FALSE(r.out.empty()) << r.err;
  const std::string token = r.out;

  // Where the token comes from, how the request was sent and from where.
  struct {
    const char* method;
    std::string body, query, cookie;
    const char* origin;
    const char* referer;
    bool ok;
  } cases[] = {
      {"POST", "csrf=" + token, "", "", nullptr, nullptr, true},
      {"POST", "x=1&csrf=" + token, "", "", "http://localhost:8080", nullptr, true},
      {"POST", "csrf=" + token, "", "", nullptr, "http://LOCALHOST:8080/proj/useredit?id=bob", true},
      {"POST", "csrf=" + token, "", "", nullptr, "https://localhost:8080/proj/useredit", true},
      {"POST", "", "", "", nullptr, nullptr, false},
      {"POST", "csrf=", "", "", nullptr, nullptr, false},
      {"POST", "csrf=0000", "", "", nullptr, nullptr, false},
      {"POST", "csrf=" + token.substr(0, token.size() - 1), "", "", nullptr, nullptr, false},
      {"POST", "csrf=" + token + "0", "", "", nullptr, nullptr, false},
      // Only the posted body counts: not the query string, not a cookie.
      {"POST", "x=1", "csrf=" + token, "", nullptr, nullptr, false},
      {"POST", "x=1", "", "csrf=" + token, nullptr, nullptr, false},
      {"GET", "", "csrf=" + token, "", nullptr, nullptr, false},
      {"GET", "csrf=" + token, "", "", nullptr, nullptr, false},
      {"PUT", "csrf=" + token, "", "", nullptr, nullptr, false},
      // Another site's form, even with the right token.
      {"POST", "csrf=" + token, "", "", "http://evil.example", nullptr, false},
      {"POST", "csrf=" + token, "", "", "http://localhost:8081", nullptr, false},
      {"POST", "csrf=" + token, "", "", "null", nullptr, false},
      {"POST", "csrf=" + token, "", "", nullptr, "http://localhost:8080.evil.example/", false},
      {"POST", "csrf=" + token, "", "", nullptr, "http://localhost:8080@evil.example/", false},
      {"POST", "csrf=" + token, "", "", nullptr, "file:///proj/useredit", false},
      // The Origin decides over the Referer.
      {"POST", "csrf=" + token, "", "", "http://evil.example", "http://localhost:8080/proj/useredit", false},
  };
  for (const auto& c : cases) {
    r = run([&] {
      set_visitor("r", false, "bob", "LOGINTOKEN-A");
      g_page_name = "useredit";
      setenv("REQUEST_METHOD", c.method, 1);
      setenv("HTTP_HOST", "localhost:8080", 1);
      if (c.origin) setenv("HTTP_ORIGIN", c.origin, 1);
      if (c.referer) setenv("HTTP_REFERER", c.referer, 1);
      cgi_parse_urlencoded(c.body);
      cgi_parse_query(c.query.c_str());
      cgi_parse_cookies(c.cookie.c_str());
      std::printf("%d", csrf_check());
    });
    EXPECT_EQ(r.out, c.ok ? "1" : "0") << c.method << " body " << c.body << " query " << c.query << " cookie "
                                       << c.cookie << " origin " << (c.origin ? c.origin : "-") << " referer "
                                       << (c.referer ? c.referer : "-");
  }
  // The token of another page's form, and of another project (another
  // secret), do not pass.
  for (const char* page : {"setup_toolsedit", "useredit"}) {
    r = run([&] {
      set_config("project_secret", "another secret");
      set_visitor("r", false, "bob", "LOGINTOKEN-A");
      g_page_name = page;
      setenv("REQUEST_METHOD", "POST", 1);
      cgi_parse_urlencoded("csrf=" + token);
      std::printf("%d", csrf_check());
    });
    EXPECT_EQ(r.out, "0") << page;
  }
}
