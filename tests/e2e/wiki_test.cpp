// Wiki pages through the real program run as CGI: the editor's forced
// preview, locking, home pages, time travel, the raw text's 304 rule, the
// delete choices by role and the built-in pages.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

class Wiki : public cwtest::site_test {
 protected:
  void SetUp() override {
    cwtest::site_test::SetUp();
    sql("INSERT INTO user(id,name,passwd,capabilities) SELECT 'alice','Alice',passwd,'jk' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,passwd,capabilities) SELECT 'bob','Bob',passwd,'jk' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,passwd,capabilities) SELECT 'dora','Dora',passwd,'djk' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,passwd,capabilities) SELECT 'admin','Admin',passwd,'ajk' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,passwd,capabilities) SELECT 'root','Root',passwd,'sjk' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','jk');");
  }
  void version(const std::string& name, long long t, const std::string& who, const std::string& text,
               const std::string& ip = "10.9.9.9", int locked = 0) {
    sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('" + name + "'," + std::to_string(-t) + "," +
        std::to_string(locked) + ",'" + who + "','" + ip + "','" + text + "');");
  }
  reply edit(const client& c, const std::string& fields) {
    std::string token = csrf(c, "wikiedit", "p=WikiIndex");
    return post(c, "wikiedit", fields + (token.empty() ? "" : "&csrf=" + token));
  }
  std::string versions(const std::string& name) {
    return sql("SELECT count(*) FROM wiki WHERE name='" + name + "'");
  }
  client anon;
  long long now = static_cast<long long>(std::time(nullptr));
};

TEST_F(Wiki, ChangesArePreviewedBeforeTheyCanBeSaved) {
  client a = login("alice", "setup-secret");
  reply r = get(a, "wikiedit", "p=PlanPage");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(contains(r.body, "Submit Changes As Shown"));
  EXPECT_TRUE(contains(r.body, "<a name=\"formatting\"></a>"));
  std::string text = "See WikiIndex and #1\r\n|a|b|\r\n  \r\n";
  r = post(a, "wikiedit", "p=PlanPage&x=" + enc(text) + "&preview=1&csrf=" + csrf_of(r));
  EXPECT_TRUE(contains(r.body, "name=\"submit\" value=\"Submit Changes As Shown\""));
  EXPECT_TRUE(contains(r.body, "The following is what the page will look like:"));
  EXPECT_TRUE(contains(r.body, "<a href=\"wiki?p=WikiIndex\">WikiIndex</a>"));
  // Without the token nothing is saved.
  r = post(a, "wikiedit", "p=PlanPage&x=" + enc(text) + "&submit=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(versions("PlanPage"), "0");
  r = post(a, "wikiedit", "p=PlanPage&x=" + enc(text) + "&submit=1&csrf=" + csrf_of(r));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(sql("SELECT who || ':' || ipaddr || ':' || locked || ':' || text FROM wiki WHERE name='PlanPage'"),
            "alice:10.0.0.1:0:See WikiIndex and #1\n|a|b|");
  // A second save in the same second lands one step newer; an unchanged
  // text adds nothing.
  r = post(a, "wikiedit", "p=PlanPage&x=two&submit=1&csrf=" + csrf(a, "wikiedit", "p=PlanPage"));
  r = post(a, "wikiedit", "p=PlanPage&x=three&submit=1&csrf=" + csrf(a, "wikiedit", "p=PlanPage"));
  r = post(a, "wikiedit", "p=PlanPage&x=three&submit=1&csrf=" + csrf(a, "wikiedit", "p=PlanPage"));
  EXPECT_EQ(sql("SELECT group_concat(text, ',') FROM (SELECT text FROM wiki WHERE name='PlanPage' ORDER BY invtime)"),
            "three,two,See WikiIndex and #1\n|a|b|");
}

TEST_F(Wiki, LockingCoversEveryVersion) {
  version("TeamPage", now - 100, "bob", "old");
  version("TeamPage", now - 50, "bob", "new");
  client ad = login("admin", "setup-secret");
  reply r = get(ad, "wikiedit", "p=TeamPage");
  EXPECT_TRUE(contains(r.body, "value=\"Lock Page\""));
  r = post(ad, "wikiedit", "p=TeamPage&lock=1&csrf=" + csrf_of(r));
  EXPECT_EQ(sql("SELECT group_concat(locked) FROM wiki WHERE name='TeamPage'"), "1,1");
  client b = login("bob", "setup-secret");
  r = get(b, "wikiedit", "p=TeamPage");
  EXPECT_EQ(r.status, 302);
  EXPECT_TRUE(contains(r.header("Location"), "wiki?p=TeamPage"));
  EXPECT_FALSE(contains(get(b, "wiki", "p=TeamPage").body, "wikiedit?p=TeamPage"));
  r = post(ad, "wikiedit", "p=TeamPage&lock=1&csrf=" + csrf(ad, "wikiedit", "p=TeamPage"));
  EXPECT_EQ(sql("SELECT group_concat(locked) FROM wiki WHERE name='TeamPage'"), "0,0");
}

TEST_F(Wiki, LockButtonKeepsTheStateItNames) {
  version("TeamPage", now - 100, "bob", "old");
  client ad = login("admin", "setup-secret");
  // Both editors were opened on the unlocked page; the first locks it, the
  // second's "Lock Page" must not unlock it again (and the other way round).
  struct step {
    const char* before;
    const char* button;
    const char* after;
  } steps[] = {{"1", "Lock Page", "1"}, {"0", "Unlock Page", "0"}, {"0", "Lock Page", "1"}, {"1", "Unlock Page", "0"}};
  for (const step& s : steps) {
    std::string token = csrf(ad, "wikiedit", "p=TeamPage");
    sql(std::string("UPDATE wiki SET locked=") + s.before + " WHERE name='TeamPage'");
    post(ad, "wikiedit", "p=TeamPage&lock=" + enc(s.button) + "&csrf=" + token);
    EXPECT_EQ(sql("SELECT group_concat(locked) FROM wiki WHERE name='TeamPage'"), s.after) << s.before << s.button;
  }
}

TEST_F(Wiki, PageLockedWhileASaveWaitsIsNotUnlockedByIt) {
  version("RacePage", now - 100, "bob", "old");
  client a = login("alice", "setup-secret");
  std::string token = csrf(a, "wikiedit", "p=RacePage");
  // Another writer holds the database while Alice's save, having found the
  // page unlocked, waits for it; meanwhile the page gets locked.
  std::thread other([&] {
    cwtest::sqlite(db, "BEGIN IMMEDIATE;\n.shell sleep 1.5\nUPDATE wiki SET locked=1 WHERE name='RacePage';\nCOMMIT;\n");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  reply saved = post(a, "wikiedit", "p=RacePage&x=mine&submit=1&csrf=" + token);
  other.join();
  EXPECT_EQ(saved.status, 302) << saved.body;
  EXPECT_EQ(sql("SELECT count(*) FROM wiki WHERE name='RacePage' AND who='alice'"), "0");
  EXPECT_EQ(sql("SELECT group_concat(locked) FROM wiki WHERE name='RacePage'"), "1");
}

TEST_F(Wiki, HomePagesAndPageNames) {
  version("alice", now - 100, "alice", "Alice writes here");
  // An invalid name shows WikiIndex; a home page needs its user and a page.
  EXPECT_TRUE(contains(get(anon, "wiki", "p=lowercase").body, "Welcome to the project wiki"));
  EXPECT_TRUE(contains(get(anon, "wiki", "p=alice").body, "Alice writes here"));
  EXPECT_TRUE(contains(get(anon, "wiki", "p=bob").body, "Welcome to the project wiki"));
  client b = login("bob", "setup-secret");
  EXPECT_TRUE(contains(get(b, "wiki", "p=bob").body, "You haven't written anything on your home page..."));
  // Bob's save aimed at Alice's page changes neither her page nor WikiIndex.
  std::string index_before = versions("WikiIndex");
  reply r = post(b, "wikiedit", "p=alice&x=defaced&submit=1&csrf=" + csrf(b, "wikiedit", "p=bob"));
  EXPECT_EQ(versions("alice"), "1");
  EXPECT_EQ(versions("WikiIndex"), index_before);
  // The owner and administrators edit it.
  client a = login("alice", "setup-secret");
  r = post(a, "wikiedit", "p=alice&x=mine&submit=1&csrf=" + csrf(a, "wikiedit", "p=alice"));
  EXPECT_EQ(r.status, 302);
  client ad = login("admin", "setup-secret");
  r = post(ad, "wikiedit", "p=alice&x=fixed&submit=1&csrf=" + csrf(ad, "wikiedit", "p=alice"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT text FROM wiki WHERE name='alice' ORDER BY invtime LIMIT 1"), "fixed");
}

TEST_F(Wiki, TimeTravelHistoryAndDiff) {
  version("TravelPage", 1000000, "bob", "first See OtherPage");
  version("TravelPage", 2000000, "bob", "second See OtherPage");
  reply r = get(anon, "wiki", "p=TravelPage&t=1500000");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(contains(r.body, "first See"));
  EXPECT_TRUE(contains(r.body, "href=\"wiki?p=OtherPage&amp;t=1500000\"")) << r.body;
  EXPECT_TRUE(contains(r.body, "Page History"));
  EXPECT_TRUE(contains(r.body, "<a href=\"wiki?p=TravelPage&amp;t=2000000\">"));
  EXPECT_TRUE(contains(r.body, "Turn Off History"));
  EXPECT_FALSE(contains(r.body, ">Edit</a>"));  // no editing in the past
  // A time parameter is a number or nothing.
  r = get(anon, "wiki", "p=TravelPage&t=" + enc("1500000\"><script>"));
  EXPECT_FALSE(contains(r.body, "<script>"));
  // The diff of the newest version; the first version has none to offer.
  r = get(anon, "wiki", "p=TravelPage&t=2000000&diff=1");
  EXPECT_TRUE(contains(r.body, "<pre>")) << r.body;
  EXPECT_TRUE(contains(r.body, "second"));
  EXPECT_TRUE(contains(r.body, ">No-Diff</a>"));
  r = get(anon, "wiki", "p=TravelPage&t=1000000&diff=1");
  EXPECT_TRUE(contains(r.body, "first See"));
  EXPECT_FALSE(contains(r.body, ">Diff</a>"));
}

TEST_F(Wiki, VisitorOverTheLimitSeesOnlyThePresent) {
  version("TravelPage", 1000000, "bob", "first");
  version("TravelPage", 2000000, "bob", "second");
  sql("REPLACE INTO config(name,value) VALUES('throttle','2');");
  reply r;
  for (int i = 0; i < 4; ++i) r = get(anon, "wiki", "p=TravelPage&t=1500000&diff=1");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(contains(r.body, "second"));
  EXPECT_FALSE(contains(r.body, "<pre>"));
  for (const char* action : {">History</a>", ">Text</a>", ">Diff</a>", ">Edit</a>"})
    EXPECT_FALSE(contains(r.body, action)) << action;
  // A logged-in user is never throttled.
  client b = login("bob", "setup-secret");
  EXPECT_TRUE(contains(get(b, "wiki", "p=TravelPage&t=1500000").body, "first"));
}

TEST_F(Wiki, RawTextAnswers304OnlyOnTheExactTime) {
  version("RawPage", 1000000, "bob", "raw *text*");
  auto raw = [&](const std::string& t, const std::string& since) {
    std::map<std::string, std::string> env = {{"PATH_INFO", "/proj/wiki.txt"},
                                              {"QUERY_STRING", "p=RawPage&t=" + t},
                                              {"REQUEST_URI", "/cgi-bin/cvswick/proj/wiki.txt"},
                                              {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                              {"HTTP_HOST", "localhost"},
                                              {"REMOTE_ADDR", "10.0.0.1"},
                                              {"HTTP_IF_MODIFIED_SINCE", since}};
    return cwtest::cgi(dir.path(), env);
  };
  const std::string later = "Mon, 01 Jan 2001 00:00:00 GMT";
  reply r = raw("1000000", later);
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.header("Last-Modified"), "Mon, 12 Jan 1970 13:46:40 GMT");
  r = raw("1500000", later);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "raw *text*");
  EXPECT_FALSE(r.has_header("Last-Modified"));
  r = raw("1000000", "Thu, 01 Jan 1970 00:00:01 GMT");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "raw *text*");
}

TEST_F(Wiki, DeleteChoicesByRole) {
  version("DelPage", now - 30000, "bob", "by bob, old", "10.1.1.1");
  version("DelPage", now - 2000, "anonymous", "anonymous, recent", "10.2.2.2");
  version("DelPage", now - 1000, "dora", "dora, recent", "10.2.2.2");
  version("SpamPage", now - 1500, "anonymous", "spam", "10.2.2.2");
  client d = login("dora", "setup-secret");
  client rt = login("root", "setup-secret");
  // Setup rights on the middle version: every choice.
  std::string mid = std::to_string(now - 2000);
  reply r = get(rt, "wikidel", "p=DelPage&t=" + mid);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(contains(r.body, "name=\"all\" value=\"All\""));
  EXPECT_TRUE(contains(r.body, "name=\"after\""));
  EXPECT_TRUE(contains(r.body, "Delete 2 historical version(s) from"));
  EXPECT_TRUE(contains(r.body, "name=\"one\""));
  EXPECT_TRUE(contains(r.body, "name=\"similar\""));
  // The Delete right on the same version: only One and Similar.
  r = get(d, "wikidel", "p=DelPage&t=" + mid);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(contains(r.body, "name=\"all\""));
  EXPECT_FALSE(contains(r.body, "name=\"after\""));
  EXPECT_TRUE(contains(r.body, "name=\"one\""));
  EXPECT_TRUE(contains(r.body, "name=\"similar\""));
  // Bob may not delete another's version; anonymous visitors go to the login.
  client b = login("bob", "setup-secret");
  EXPECT_EQ(get(b, "wikidel", "p=DelPage&t=" + mid).status, 302);
  EXPECT_EQ(get(anon, "wikidel", "p=DelPage&t=" + mid).status, 302);
  // "All" by Dora removes only the recent anonymous and own versions.
  r = post(d, "wikidodel", "p=DelPage&t2=" + mid + "&all=1&csrf=" + csrf_of(get(d, "wikidel", "p=DelPage")));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT group_concat(who) FROM wiki WHERE name='DelPage'"), "bob");
  // "Similar" by root removes the changes of that address on every page.
  version("DelPage", now - 900, "anonymous", "again", "10.2.2.2");
  r = post(rt, "wikidodel",
           "p=DelPage&t2=" + std::to_string(now - 900) + "&similar=1&ip=10.2.2.2&csrf=" +
               csrf_of(get(rt, "wikidel", "p=DelPage")));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(versions("SpamPage"), "0");
  EXPECT_EQ(sql("SELECT group_concat(who) FROM wiki WHERE name='DelPage'"), "bob");
  // Without the token nothing happens.
  r = post(rt, "wikidodel", "p=DelPage&t2=" + std::to_string(now - 30000) + "&all=1");
  EXPECT_EQ(versions("DelPage"), "1");
  // A locked page is not offered "All", and a request for it deletes nothing.
  version("LockedPage", now - 200, "anonymous", "a", "10.3.3.3", 1);
  version("LockedPage", now - 100, "anonymous", "b", "10.3.3.3", 1);
  for (const client* c : {&rt, &d}) {
    r = get(*c, "wikidel", "p=LockedPage");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(contains(r.body, "name=\"all\""));
    r = post(*c, "wikidodel", "p=LockedPage&t2=" + std::to_string(now - 100) + "&all=1&csrf=" + csrf_of(r));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(versions("LockedPage"), "2");
  }
}

TEST_F(Wiki, DeleteIgnoresTimesOutOfRange) {
  version("KeepPage", now - 100, "anonymous", "keep", "10.2.2.2");
  version("KeepPage", now - 50, "anonymous", "keep too", "10.2.2.2");
  client rt = login("root", "setup-secret");
  std::string token = csrf_of(get(rt, "wikidel", "p=KeepPage"));
  for (const char* t2 : {"9223372036854775807", "-9223372036854775808", "-100", "0", "x"}) {
    for (const char* choice : {"one=1", "similar=1&ip=10.2.2.2", "after=1"}) {
      reply r = post(rt, "wikidodel", std::string("p=KeepPage&t2=") + t2 + "&" + choice + "&csrf=" + token);
      EXPECT_EQ(r.status, 302) << t2 << " " << choice << r.body;
      EXPECT_TRUE(contains(r.header("Location"), "login")) << t2 << " " << choice << r.header("Location");
    }
  }
  EXPECT_EQ(versions("KeepPage"), "2");
}

TEST_F(Wiki, NewestVersionIsShownEvenWhenDatedAhead) {
  // Saves in one second date each one a step after the one before; a burst
  // of them has put the newest version a minute ahead of the clock.
  version("BurstPage", now - 100, "bob", "first");
  version("BurstPage", now + 60, "bob", "burst");
  client a = login("alice", "setup-secret");
  reply r = post(a, "wikiedit", "p=BurstPage&x=mine&submit=1&csrf=" + csrf(a, "wikiedit", "p=BurstPage"));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(sql("SELECT -invtime FROM wiki WHERE name='BurstPage' AND text='mine'"), std::to_string(now + 61));
  // The page, its text and its delete choice all name the version saved.
  r = get(a, "wiki", "p=BurstPage");
  EXPECT_TRUE(contains(r.body, "mine</div>")) << r.body;
  EXPECT_FALSE(contains(r.body, "burst")) << r.body;
  EXPECT_EQ(get(a, "wiki.txt", "p=BurstPage").body, "mine");
  r = get(a, "wikidel", "p=BurstPage");
  EXPECT_TRUE(contains(r.body, "name=\"t2\" value=\"" + std::to_string(now + 61) + "\"")) << r.body;
  // A time given still travels: the version in effect then.
  EXPECT_EQ(get(a, "wiki.txt", "p=BurstPage&t=" + std::to_string(now)).body, "first");
}

TEST_F(Wiki, TableOfContentsAndHints) {
  version("ZedPage", 1000, "bob", "z");
  version("ZedPage", 5000, "bob", "z2");
  version("AbcPage", 3000, "bob", "a");
  reply r = get(anon, "wikitoc");
  ASSERT_EQ(r.status, 200);
  EXPECT_LT(r.body.find(">AbcPage</a>"), r.body.find(">ZedPage</a>"));
  r = get(anon, "wikitoc", "mtime=1&desc=1");
  // The built-in pages are newer than both; ZedPage changed last of the two.
  EXPECT_LT(r.body.find(">ZedPage</a>"), r.body.find(">AbcPage</a>"));
  r = get(anon, "wikitoc", "ctime=1");
  EXPECT_LT(r.body.find(">ZedPage</a>"), r.body.find(">AbcPage</a>"));
  r = get(anon, "wikihints");
  EXPECT_TRUE(contains(r.body, "Wiki Formatting Hints"));
  EXPECT_TRUE(contains(r.body, "href=\"wiki?p=FormattingWikiPages\">Help</a>"));
}

// Every help page that the page frame, the user and abuse pages and the
// setup pages link to.
const char* const k_help_pages[] = {
    "CvswickAdmin", "CvswickAdminAbuse", "CvswickAdminAttachment", "CvswickAdminBackup", "CvswickAdminCommands",
    "CvswickAdminFilter",
    "CvswickAdminHomePage", "CvswickAdminInterface", "CvswickAdminLog", "CvswickAdminMarkup",
    "CvswickAdminNewTicket", "CvswickAdminNotification", "CvswickAdminRepository", "CvswickAdminStyle",
    "CvswickAdminSubsystem", "CvswickAdminTicketState", "CvswickAdminTicketType", "CvswickAdminUserDatabase",
    "CvswickAdminUserField", "CvswickAdminUsers", "CvswickAttachment", "CvswickBrowse", "CvswickCheckin",
    "CvswickDocumentation", "CvswickFileHistory", "CvswickFileview", "CvswickInspection", "CvswickLogin",
    "CvswickMilestone", "CvswickReport", "CvswickSearch", "CvswickTicket", "CvswickTimeline", "CvswickWiki",
    "FormattingWikiPages",
    // and the rest of the wiki's own pages
    "CamelCase", "ChrootJailForCvswick", "CreatingNewWiki", "CvsRepositorySplitting", "DeleteWiki",
    "FrequentlyAskedQuestions", "LocalizationOfCvswick", "MultipleCvsRepositories", "WhatIsWiki",
    "WikiDocumentation", "WikiIndex", "WikiPageNames"};

TEST_F(Wiki, SeedInstallsTheBuiltInPagesOnce) {
  std::string names;
  for (const char* n : k_help_pages) names += std::string(names.empty() ? "" : ",") + "'" + n + "'";
  EXPECT_EQ(sql("SELECT count(DISTINCT name) FROM wiki"), std::to_string(std::size(k_help_pages)));
  EXPECT_EQ(sql("SELECT count(*) FROM wiki WHERE name IN (" + names + ")"), std::to_string(std::size(k_help_pages)));
  EXPECT_EQ(sql("SELECT group_concat(name) FROM wiki WHERE who<>'setup' OR ipaddr<>'' OR locked<>(name<>'WikiIndex')"),
            "");
  EXPECT_EQ(sql("SELECT count(*) FROM wiki WHERE length(text)<300"), "0");
  cwtest::run_options opt;
  opt.cwd = dir.path();
  auto run = cwtest::run({"wikiinit", dir.path(), "proj"}, opt);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(sql("SELECT count(*) FROM wiki"), std::to_string(std::size(k_help_pages)));
  // A local change of a seeded page brings the built-in text back, locked.
  version("CvswickWiki", now + 100, "admin", "local text", "", 0);
  run = cwtest::run({"wikiinit", dir.path(), "proj"}, opt);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(sql("SELECT who || ':' || locked || ':' || (-invtime>" + std::to_string(now + 100) +
                ") FROM wiki WHERE name='CvswickWiki' ORDER BY invtime LIMIT 1"),
            "setup:1:1");
  // The help link of a page leads to its page.
  client s = login("root", "setup-secret");
  EXPECT_TRUE(contains(get(s, "wiki", "p=CvswickAdmin").body, "Administering CVSWick"));
}

}  // namespace
