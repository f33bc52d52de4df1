// The repository browser, the check-in pages and the milestone editor
// over check-in tables filled directly, through the real program run as
// CGI: listings and their sort states, file histories, the check-in page,
// message edits keeping the ticket references in step, inspections, the
// milestone cycle and the anti-forgery and captcha rules of the editors.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "support/repo_site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
// Short name for the form encoding that messages need in a query or post body, where a bare &, #
// or space would be misread.
const auto enc = cwtest::form_encode;

long long now() { return static_cast<long long>(std::time(nullptr)); }
// Seconds since 1970 as decimal text, ready to be joined into an SQL statement.
std::string ago(long long seconds) { return std::to_string(now() - seconds); }
const long long kDay = 86400;

// Counts matches that do not overlap, since each search starts behind the last match: "aa" occurs
// once in "aaa". `what` must not be empty, or the search would never move on.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) n++;
  return n;
}

// The bytes of body between the first `from` and the next `to`.
std::string between(const std::string& body, const std::string& from, const std::string& to) {
  // The result begins with `from` itself and stops just before `to`, which is looked for behind
  // `from`. Without `from` it is empty; without `to` it runs to the end of the body.
  std::size_t a = body.find(from);
  if (a == std::string::npos) return "";
  std::size_t b = body.find(to, a + from.size());
  return body.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Fills the tables by hand, so check-in numbers, dates and file versions are known and can be
// written into the expected pages. Tests that need other dates or rights change the rows first and
// then ask for the page.
class RepoPages : public cwtest::repo_site_test {
 protected:
  // In these rows `milestone` is 0 for a check-in, 1 for a Release and 2 for an Event, and
  // `chngtype` is 0 for modified, 1 for added and 2 for removed. Check-in 2 holds two versions of
  // a.c, one with both counts 0, and a removal with unknown counts, so that one check-in covers
  // most forms of a file row.
  void SetUp() override {
    cwtest::repo_site_test::SetUp();
    // Check-ins 1-3, a Release (4) and a tag Event (5) in directory mod.
    sql("INSERT INTO chng(cn,date,branch,milestone,user,message,directory) VALUES"
        "(1," + ago(100 * kDay) + ",'',0,'alice','first import',NULL),"
        "(2," + ago(20 * kDay) + ",'',0,'bob','fix #3 in the parser',NULL),"
        "(3," + ago(3 * kDay) + ",'rel1',0,'carol','branch <work>',NULL),"
        "(4," + ago(10 * kDay) + ",'',1,'dave','Version 1.0 closes #3',NULL),"
        "(5," + ago(5 * kDay) + ",'',2,'erin','TAG_X','mod');"
        "INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES"
        "(1,'mod/a.c','1.1','',1,10,0),"
        "(1,'mod/b.h','1.1','',1,5,0),"
        "(2,'mod/a.c','1.2','1.1',0,3,1),"
        "(2,'mod/a.c','1.3','1.2',0,0,0),"
        "(2,'mod/b.h','1.2','1.1',2,NULL,NULL),"
        "(3,'mod/sub/c.txt','1.1.2.1','1.1',0,2,2);"
        "INSERT INTO file(isdir,base,dir,lastcn) VALUES"
        "(1,'mod','',3),(0,'a.c','mod',2),(0,'b.h','mod',2),(1,'sub','mod',3),(0,'c.txt','mod/sub',3);"
        "INSERT INTO ticket(tn,title) VALUES(3,'Parser <crash>'),(4,'Other ticket');"
        "INSERT INTO xref(tn,cn) VALUES(3,2),(3,4);");
    admin = login("setup", "setup-secret");
  }

  // A request with extra CGI variables (If-Modified-Since, a longer path).
  void anonymous_may(const std::string& caps) {
    // The old row is deleted first, so a test may call this twice to swap one set of rights for
    // another. `caps` holds one letter for each right and goes into the statement as it is.
    sql("DELETE FROM user WHERE id='anonymous'; INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','" +
        caps + "');");
  }

  // Logged in as setup. A copy carries the same session, and cookies added to the copy do not
  // touch this one.
  client admin;
};

// ---------------------------------------------------------------- dir

TEST_F(RepoPages, DirListsEntriesInFourColumnsWithTheParentFirst) {
  // Nine entries in mod/big: with the parent entry, ten in columns of three.
  std::string rows;
  // Seven files and two directories; they share check-in 3, so their dates cannot decide the
  // order.
  for (int i = 0; i < 7; i++) rows += "(0,'f" + std::to_string(i) + ".c','mod/big',3),";
  rows += "(1,'d1','mod/big',3),(1,'d2','mod/big',3)";
  sql("INSERT INTO file(isdir,base,dir,lastcn) VALUES" + rows + ";");
  // The slashes around the path are dropped: /mod/big/ finds the rows stored under mod/big.
  reply r = get(admin, "dir", "d=/mod/big/");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("Directory /mod/big/"), std::string::npos);
  std::string table = between(r.body, "<table width=\"100%\">", "</tr></table>");
  // Ten entries in four columns need three lines each, 10/4 rounded up, so the columns hold 3, 3,
  // 3 and 1. The first has the parent entry and then a directory, before the files.
  ASSERT_EQ(count_of(table, "<td valign=\"top\" width=\"25%\">"), 4u) << table;
  std::string first = between(table, "<td valign", "</td>");
  EXPECT_EQ(count_of(first, "<br>"), 3u) << first;
  EXPECT_NE(first.find("<a href=\"dir?d=mod\">..</a>"), std::string::npos) << first;
  EXPECT_NE(first.find("<a href=\"dir?d=mod/big/d1\">d1/</a>"), std::string::npos) << first;
  EXPECT_LT(first.find(".."), first.find("d1/"));
  EXPECT_EQ(count_of(table, "<br>"), 10u);
  // A file is marked removed when the repository does not have it.
  EXPECT_NE(table.find("<a href=\"rlog?f=mod/big/f0.c\">\n<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span></a>"),
            std::string::npos)
      << table;
  // Actions of a subdirectory; the top has only "Long".
  for (const char* action : {"href=\"dir\"", "href=\"dir?d=mod\"", "href=\"dirview?d=mod/big&amp;sc=1\"",
                             "timeline?x=1&amp;c=2&amp;dm=1&amp;px=mod/big"})
    EXPECT_NE(r.body.find(action), std::string::npos) << action;
  // Without d the top directory is listed; it has no parent, so no ".." entry may appear.
  reply top = get(admin, "dir");
  EXPECT_NE(top.body.find("href=\"dirview?sc=1\""), std::string::npos);
  EXPECT_EQ(top.body.find(">..</a>"), std::string::npos);
  EXPECT_NE(top.body.find("<a href=\"dir?d=mod\">mod/</a>"), std::string::npos);
}

TEST_F(RepoPages, BrowsePagesNeedCheckOutAndSetTheBrowseCookie) {
  client anon;
  for (const char* page : {"dir", "dirview", "rlog", "fileview", "getfile", "filediff"}) {
    // One query carries the parameters of all six pages, so a redirect cannot come from a missing
    // one. The login address in Location tells a lack of rights from a failure, which leads to the
    // index.
    reply r = get(anon, page, "d=mod&f=mod/a.c&v=1.1&v1=1.1&v2=1.2");
    EXPECT_EQ(r.status, 302) << page;
    EXPECT_NE(r.header("Location").find("login"), std::string::npos) << page;
  }
  reply r = get(admin, "dirview", "d=mod&sc=1");
  std::string cookie = r.header("Set-Cookie");
  // sc=1 in the request is what stores the choice; the plain dir request further down sets no
  // cookie.
  EXPECT_EQ(cookie.rfind("proj_browse_url=dirview;", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("expires="), std::string::npos);
  EXPECT_FALSE(get(admin, "dir", "d=mod").has_header("Set-Cookie"));
  // A cookie life of 0 turns the storing off, even with sc=1.
  sql("INSERT INTO config VALUES('browse_url_cookie_life','0');");
  EXPECT_FALSE(get(admin, "dir", "sc=1").has_header("Set-Cookie"));
  // The stored choice is where other pages link "Browse".
  client with = admin;
  // Added behind the session cookie in the same header, so the request is still logged in.
  with.cookie += "; proj_browse_url=dirview";
  EXPECT_NE(get(with, "rlog", "f=mod/a.c").body.find("<a href=\"dirview\">Browse</a>"), std::string::npos);
}

TEST_F(RepoPages, OtherBackEndsTakeLivenessFromTheHistoryAndOfferNoCvsHints) {
  // With this setting, whether a file is live is read from the `chngtype` of its newest change and
  // not from a CVS repository.
  sql("INSERT INTO config VALUES('scm','git');");
  reply r = get(admin, "dir", "d=mod");
  ASSERT_EQ(r.status, 200) << r.body;
  // a.c's newest change modified it; b.h's newest change removed it.
  EXPECT_NE(r.body.find("<a href=\"rlog?f=mod/a.c\">\n<span class=\"icon i-file\" role=\"img\" aria-label=\"File\">&bull;</span>"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("<a href=\"rlog?f=mod/b.h\">\n<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span>"), std::string::npos);
  reply c = get(admin, "chngview", "cn=2");
  // The tag hints are cvs commands, so they are left out for git, while the patch set is still
  // offered.
  EXPECT_EQ(c.body.find("taghints?cn=2"), std::string::npos);
  EXPECT_NE(c.body.find("patchset?cn=2"), std::string::npos);
}

// ---------------------------------------------------------------- dirview

TEST_F(RepoPages, DirviewSortStates) {
  // sub/ (3 days), a.c (20 days, bob), b.h (100 days, alice), z.c (400 days, zed).
  sql("INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(6," + ago(400 * kDay) +
      ",'',0,'zed','old one');"
      "INSERT INTO filechng(cn,filename,vers,prevvers,chngtype) VALUES(6,'mod/z.c','1.1','',1);"
      "INSERT INTO file(isdir,base,dir,lastcn) VALUES(0,'z.c','mod',6);"
      "UPDATE file SET lastcn=1 WHERE base='b.h';");
  // Each query with the order it must give. The default is newest first, and `o=d` works like
  // `o=date`. By user, b.h (alice) comes before a.c (bob) and z.c (zed); by message, "first
  // import" comes before "fix #3". The directory leads both lists, so it is not sorted by carol,
  // who made its last check-in. An unknown column, or desc without a column, gives the default
  // order.
  struct sort_case {
    const char* query;
    const char* order;  // the entries as listed
  } cases[] = {
      {"d=mod", "sub/ a.c b.h z.c"},          {"d=mod&o=date", "sub/ a.c b.h z.c"},
      {"d=mod&o=d&desc", "z.c b.h a.c sub/"}, {"d=mod&o=file&desc", "z.c sub/ b.h a.c"},
      {"d=mod&o=file", "a.c b.h sub/ z.c"},   {"d=mod&o=user", "sub/ b.h a.c z.c"},
      {"d=mod&o=msg", "sub/ b.h a.c z.c"},    {"d=mod&o=xyz", "sub/ a.c b.h z.c"},
      {"d=mod&desc", "sub/ a.c b.h z.c"},
  };
  for (const auto& c : cases) {
    reply r = get(admin, "dirview", c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    // The map is sorted by position in the page, so walking it yields the names in the order they
    // are listed. A name that is not found is left out, and the comparison then fails.
    std::map<std::size_t, std::string> by_pos;
    for (const char* name : {"sub/", "a.c", "b.h", "z.c"}) {
      std::size_t p = r.body.find(std::string("\">") + name + "</a></td>");
      if (p != std::string::npos) by_pos[p] = name;
    }
    std::string listed;
    for (auto& kv : by_pos) listed += (listed.empty() ? "" : " ") + kv.second;
    EXPECT_EQ(listed, c.order) << c.query;
  }
  // Header states: plain column, ascending sort column, descending one.
  reply plain = get(admin, "dirview", "d=mod");
  EXPECT_NE(plain.body.find("<th align=\"left\"><a\n    href=\"dirview?d=mod&o=date\">Age</a></th>"),
            std::string::npos);
  // The link in a header leads to the next state. Once the column is sorted, it adds desc; from
  // the descending state it drops both parameters and returns to the default order.
  reply asc = get(admin, "dirview", "d=mod&o=date");
  EXPECT_NE(asc.body.find("<th align=\"left\" class=\"bkgnd1\"><a\n"
                          "    href=\"dirview?d=mod&o=date&desc\">Age</a></th>"),
            std::string::npos);
  reply desc = get(admin, "dirview", "d=mod&o=date&desc");
  EXPECT_NE(desc.body.find("<th align=\"left\" class=\"bkgnd1\">\n"
                           "  <a href=\"dirview?d=mod\">Age</a></th>"),
            std::string::npos);
  // The sort parameters travel with the directory links.
  EXPECT_NE(desc.body.find("<a href=\"dirview?d=mod/sub&o=date&desc\">sub/</a>"), std::string::npos);
  // The parent of mod is the top, so d is empty, but the sort parameters still go along.
  EXPECT_NE(desc.body.find("<a href=\"dirview?d=&o=date&desc\">..</a>"), std::string::npos);
}

// Check-in 2 has two rows for a.c, 1.2 and 1.3. A listing that joined the tables without care
// would show the file twice, or show it with the older version.
TEST_F(RepoPages, DirviewListsEachFileOnceWithItsNewestVersion) {
  reply r = get(admin, "dirview", "d=mod");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(count_of(r.body, ">a.c</a></td>"), 1u) << r.body;
  EXPECT_NE(r.body.find("<a href=\"fileview?f=mod/a.c&v=1.3\">\n1.3</a>"), std::string::npos) << r.body;
  // b.h was removed by its newest change; the message carries its check-in.
  EXPECT_NE(r.body.find("<a href=\"rlog?f=mod/b.h\">\n<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span>"), std::string::npos);
  std::string row = between(r.body, ">a.c</a></td>", "</tr>");
  // 20 days are 2.86 weeks, shown as the whole number 2.
  EXPECT_NE(row.find("2 weeks"), std::string::npos) << row;
  // A #3 in the message becomes a link to the ticket, inside the row of the file.
  EXPECT_NE(row.find("<a href=\"chngview?cn=2\">[2]</a> fix <a href=\"tktview?tn=3\">#3</a> in the parser"),
            std::string::npos)
      << row;
  // The directory's age comes from its `lastcn`, check-in 3. That was dated before the request was
  // made, so three full days have always passed.
  EXPECT_NE(r.body.find("<td valign=\"middle\" width=\"10%\">3 days</td>"), std::string::npos);
}

// ---------------------------------------------------------------- rlog

TEST_F(RepoPages, RlogShowsHistoryWithDiffLinksAndOptionalReleases) {
  // The leading slash is optional: /mod/a.c finds the rows of mod/a.c, and the links carry the
  // path without it.
  reply r = get(admin, "rlog", "f=/mod/a.c");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("History for /mod/a.c"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"filediff?f=mod/a.c&v1=1.2&v2=1.3\">\n(diff)</a>"), std::string::npos);
  EXPECT_NE(r.body.find("<a href=\"filediff?f=mod/a.c&v1=1.1&v2=1.2\">\n(diff)</a>"), std::string::npos);
  EXPECT_EQ(count_of(r.body, "(diff)</a>"), 2u);  // 1.1 was added: nothing before it
  // The second of three rows is shaded; the actions stand in their own list.
  EXPECT_EQ(count_of(r.body, "<tr class=\"bkgnd4\">"), 1u);
  EXPECT_EQ(count_of(r.body, "<nav class=\"actions\""), 1u);
  // Milestones stay out of the history until sms=1 asks for them.
  EXPECT_EQ(r.body.find("Milestone\n"), std::string::npos);
  EXPECT_NE(r.body.find("href=\"rlog?f=mod%2Fa.c&amp;sms=1\""), std::string::npos);
  EXPECT_NE(r.body.find("href=\"dir?d=/mod\""), std::string::npos);  // the Directory action

  // The Release is 10 days old and the versions of a.c are 20 and 100 days old, so by date it must
  // stand above both.
  reply ms = get(admin, "rlog", "f=mod/a.c&sms=1");
  // The Release is listed among the versions by date; the Event is not.
  std::string release = between(ms.body, "<span class=\"icon i-box\" role=\"img\" aria-label=\"Milestone\">&curren;</span>", "</tr>");
  EXPECT_NE(release.find("Milestone\n"), std::string::npos) << ms.body;
  EXPECT_NE(release.find("Version 1.0 closes"), std::string::npos) << release;
  EXPECT_EQ(ms.body.find("TAG_X"), std::string::npos);
  EXPECT_LT(ms.body.find("Version 1.0"), ms.body.find("first import"));
  EXPECT_LT(ms.body.find("Version 1.0"), ms.body.find("in the parser"));  // ten days old: the newest

  reply branch = get(admin, "rlog", "f=mod/sub/c.txt");
  EXPECT_NE(branch.body.find("    on branch rel1:\n"), std::string::npos);
  EXPECT_NE(branch.body.find("branch &lt;work&gt;"), std::string::npos);  // the message is markup, escaped

  // An unknown file gets a page that says so, not a redirect.
  reply none = get(admin, "rlog", "f=nowhere.c");
  EXPECT_NE(none.body.find("<tr><td>Nothing is known about this file</td></tr>"), std::string::npos);
  EXPECT_NE(none.body.find("href=\"dir?d=\""), std::string::npos);  // a top-level file's directory
}

TEST_F(RepoPages, FilediffNeedsAllThreeParameters) {
  for (const char* q : {"f=mod/a.c&v1=1.1", "v1=1.1&v2=1.2", "f=mod/a.c&v2=1.2"}) {
    reply r = get(admin, "filediff", q);
    EXPECT_EQ(r.status, 302) << q;
    EXPECT_NE(r.header("Location").find("index"), std::string::npos) << q;
  }
  // A long version name is cut to its first and last four characters: 0123456789abcdef becomes
  // 0123..cdef, while 1.2 stays whole.
  reply r = get(admin, "filediff", "f=mod/a.c&v1=0123456789abcdef&v2=1.2");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Difference in mod/a.c versions 0123..cdef and 1.2"), std::string::npos);
  EXPECT_NE(r.body.find("href=\"rlog?f=mod/a.c\""), std::string::npos);
}

// ---------------------------------------------------------------- chngview

TEST_F(RepoPages, ChngviewShowsFilesByChangeTypeTicketsAndInspections) {
  // An inspection time of 86400 is one day after the start of 1970, so the page must print
  // 1970-Jan-02 00:00:00. The < in the result checks the escaping.
  sql("INSERT INTO inspect(cn,inspecttime,inspector,result) VALUES(2,86400,'ivan','looks <fine>');");
  reply r = get(admin, "chngview", "cn=2");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("Check-in [2]"), std::string::npos);
  // Modified with counts, modified with both counts 0, removed.
  EXPECT_NE(r.body.find("<a href=\"fileview?f=mod/a.c&v=1.1\">1.1</a>\n"
                        "  <a href=\"filediff?f=mod/a.c&v1=1.1&v2=1.2\">-&gt;</a>\n"
                        "  <a href=\"fileview?f=mod/a.c&v=1.2\">1.2</a>\n</td>\n"
                        "<td>&nbsp;&nbsp;&nbsp\n3 inserted, 1 deleted\n</td>"),
            std::string::npos)
      << r.body;
  // With both counts 0 the cell is still there but empty. This differs from unknown counts, where
  // the cell is missing altogether.
  EXPECT_NE(r.body.find("<a href=\"fileview?f=mod/a.c&v=1.3\">1.3</a>\n</td>\n<td>&nbsp;&nbsp;&nbsp\n</td>"),
            std::string::npos);
  // A removed file shows the version it had before, taken from `prevvers`, as the version that
  // records the removal has no contents to view.
  EXPECT_NE(r.body.find("<td>\n  <a href=\"fileview?f=mod/b.h&v=1.1\">\n  1.1</a>-&gt;removed\n</td>\n</tr>"),
            std::string::npos);
  EXPECT_NE(r.body.find("Parser &lt;crash&gt;"), std::string::npos);
  EXPECT_NE(r.body.find("tktview?tn=3"), std::string::npos);
  EXPECT_NE(r.body.find("1970-Jan-02 00:00:00 (UTC) by ivan: looks &lt;fine&gt;<br>"), std::string::npos);
  for (const char* action : {"inspect?cn=2", "patchset?cn=2", "chngedit?cn=2", "taghints?cn=2"})
    EXPECT_NE(r.body.find(std::string("href=\"") + action + "\" rel=\"nofollow\""), std::string::npos) << action;

  reply added = get(admin, "chngview", "cn=1");
  EXPECT_NE(added.body.find("added-&gt;<a href=\"fileview?f=mod/a.c&v=1.1\">\n  1.1</a>"), std::string::npos);
  // No tickets: the row is closed all the same.
  EXPECT_NE(added.body.find("Tickets:</td><td colspan=2>\n</td></tr>\n<tr><td align=\"right\" valign=\"top\">"
                            "Inspections:"),
            std::string::npos)
      << added.body;

  // Either count unknown: no count cell at all.
  sql("UPDATE filechng SET ndel=NULL WHERE cn=3;");
  // `nins` is still 2 here: one unknown count is enough to drop the whole cell.
  reply unknown = get(admin, "chngview", "cn=3");
  EXPECT_NE(unknown.body.find("v=1.1.2.1\">1.1.2.1</a>\n</td>\n</tr>"), std::string::npos) << unknown.body;
  EXPECT_EQ(unknown.body.find("inserted"), std::string::npos);

  // An Event is shown by the same page, but under the title Milestone and with its directory as a
  // link. It changed no files, so neither a patch set nor an inspection is offered.
  reply ms = get(admin, "chngview", "cn=5");
  EXPECT_NE(ms.body.find("Milestone [5]"), std::string::npos);
  EXPECT_NE(ms.body.find("<td>Event</td>"), std::string::npos);
  EXPECT_NE(ms.body.find("<a href=\"dir?d=mod\">mod</a>"), std::string::npos);
  EXPECT_EQ(ms.body.find("patchset?cn=5"), std::string::npos);
  EXPECT_EQ(ms.body.find("inspect?cn=5"), std::string::npos);
  EXPECT_NE(get(admin, "chngview", "cn=4").body.find("<td>Release</td>"), std::string::npos);

  reply missing = get(admin, "chngview", "cn=99");
  EXPECT_EQ(missing.status, 302);
  EXPECT_EQ(get(admin, "taghints", "cn=99").status, 302);
}

// The right r opens a check-in, but file histories and patches need o. So the file name stays as
// plain text without its link, and the actions this reader may not use are not shown.
TEST_F(RepoPages, ReadersWithoutCheckOutSeeNamesOnly) {
  anonymous_may("r");
  client anon;
  reply r = get(anon, "chngview", "cn=2");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("<tr><td>mod/a.c\n"), std::string::npos);
  EXPECT_EQ(r.body.find("rlog?f="), std::string::npos);
  EXPECT_EQ(r.body.find("patchset?cn=2"), std::string::npos);
  EXPECT_EQ(r.body.find("chngedit?cn=2"), std::string::npos);
  // Writing needs w and i; reading a check-in needs r.
  for (const char* page : {"patchset", "chngedit", "inspect", "msnew", "msedit"}) {
    // Check-in 2 exists, so being sent to the login can only come from the missing rights.
    reply w = get(anon, page, "cn=2");
    EXPECT_EQ(w.status, 302) << page;
    EXPECT_NE(w.header("Location").find("login"), std::string::npos) << page;
  }
  // This replaces r with o: the right to check out does not include the right to read check-ins.
  anonymous_may("o");
  for (const char* page : {"chngview", "taghints"}) {
    reply v = get(anon, page, "cn=2");
    EXPECT_NE(v.header("Location").find("login"), std::string::npos) << page;
  }
}

// cvs takes the newest revisions no later than the date given with -D, so a tag for the state
// before a check-in must name an earlier second. A check-in at 86400 gives 86399, which is
// 23:59:59 on the first of January.
TEST_F(RepoPages, TaghintsNamesTheSecondBeforeTheCheckIn) {
  sql("UPDATE chng SET date=86400 WHERE cn=2;");
  reply r = get(admin, "taghints", "cn=2");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("cvs rtag -D '1970-01-01 23:59:59 UTC' <i>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("cvs rtag -b -D '1970-01-01 23:59:59 UTC' <i>"), std::string::npos);
  EXPECT_NE(r.body.find("href=\"chngview?cn=2\""), std::string::npos);
}

// ---------------------------------------------------------------- patchset

TEST_F(RepoPages, PatchsetOffersItsFileNameAndAnswers304) {
  // This date is 2001-09-09 01:46:40 UTC, the second on which the cases below turn.
  sql("UPDATE chng SET date=1000000000 WHERE cn=2;");
  reply r = get(admin, "patchset", "cn=2");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_EQ(r.header("Content-disposition"), "attachment; filename=\"proj_patchset_2.diff\"");
  EXPECT_TRUE(r.has_header("Expires"));
  // The answer is 304 when the date sent is the check-in's second or later. One second earlier,
  // 01:46:39, brings the full patch.
  struct since_case {
    const char* since;
    int status;
  } cases[] = {
      {"Sun, 09 Sep 2001 01:46:40 GMT", 304},  // the check-in's own second
      {"Mon, 10 Sep 2001 00:00:00 GMT", 304},
      {"Sun, 09 Sep 2001 01:46:39 GMT", 200},
  };
  for (const auto& c : cases) {
    reply x = get_env(admin, "patchset", "cn=2", {{"HTTP_IF_MODIFIED_SINCE", c.since}});
    EXPECT_EQ(x.status, c.status) << c.since;
    if (c.status == 304) {
      EXPECT_EQ(x.body, "");
    }
  }
  // A missing check-in is an empty patch.
  reply missing = get_env(admin, "patchset", "cn=77", {{"HTTP_IF_MODIFIED_SINCE", "Mon, 10 Sep 2001 00:00:00 GMT"}});
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, "");
}

// ---------------------------------------------------------------- chngedit

TEST_F(RepoPages, ChngeditMovesTicketReferencesWithTheMessage) {
  // The token belongs to the session, so it serves all the posts of this test.
  std::string t = csrf(admin, "chngedit", "cn=2");
  ASSERT_FALSE(t.empty());
  reply form = get(admin, "chngedit", "cn=2");
  // HTML drops a line end right after the opening tag of a textarea, so the message begins with
  // "fix" when the form is shown.
  EXPECT_NE(form.body.find("<textarea id=\"f-m\" name=\"m\" rows=\"8\" cols=\"80\" wrap=\"virtual\">\nfix #3 in the parser\n"),
            std::string::npos);
  reply r = post(admin, "chngedit", "cn=2&m=" + enc("now fixes #4.") + "&ok=OK&csrf=" + t);
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.header("Location").find("chngview?cn=2"), std::string::npos);
  EXPECT_EQ(sql("SELECT message FROM chng WHERE cn=2;"), "now fixes #4.");
  // Check-in 2 moved from ticket 3 to ticket 4, following its new message. The row 3:4 belongs to
  // the Release and must stay.
  EXPECT_EQ(sql("SELECT tn || ':' || cn FROM xref ORDER BY tn, cn;"), "3:4\n4:2");

  // Without the token nothing changes and the form comes back.
  reply forged = post(admin, "chngedit", "cn=2&m=owned&ok=OK");
  // A saved form answers with a redirect, so 200 means the form was shown again.
  EXPECT_EQ(forged.status, 200);
  EXPECT_NE(forged.body.find("name=\"csrf\""), std::string::npos);
  EXPECT_EQ(sql("SELECT message FROM chng WHERE cn=2;"), "now fixes #4.");

  // A number without a row: an empty form, and saving creates nothing.
  reply empty = get(admin, "chngedit", "cn=50");
  EXPECT_NE(empty.body.find("wrap=\"virtual\">\n\n</textarea>"), std::string::npos);
  // The message names an existing ticket, so a reference would appear if the text were read
  // without first checking that the check-in exists.
  post(admin, "chngedit", "cn=50&m=" + enc("ghost #3") + "&ok=OK&csrf=" + t);
  EXPECT_EQ(sql("SELECT count(*) FROM chng WHERE cn=50;"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM xref WHERE cn=50;"), "0");

  // A milestone's number shows the milestone editor.
  reply ms = get(admin, "chngedit", "cn=4");
  // Check-in 4 is a Release; the form posts to msedit, so its type, time and branch can be edited
  // too.
  EXPECT_NE(ms.body.find("Edit Milestone"), std::string::npos);
  EXPECT_NE(ms.body.find("<form action=\"msedit\" method=\"POST\">"), std::string::npos);
  EXPECT_EQ(get(admin, "chngedit", "cn=0").status, 302);
  // Cancel leads away without saving, even with a valid token and a new message in the request.
  EXPECT_EQ(post(admin, "chngedit", "cn=2&can=Cancel&m=x&csrf=" + t).status, 302);
  EXPECT_EQ(sql("SELECT message FROM chng WHERE cn=2;"), "now fixes #4.");
}

// ---------------------------------------------------------------- inspect

TEST_F(RepoPages, InspectRecordsAReportOnExistingCheckInsOnly) {
  std::string t = csrf(admin, "inspect", "cn=2");
  ASSERT_FALSE(t.empty());
  // Taken before the post, so the stored time cannot be smaller.
  long long before = now();
  reply r = post(admin, "inspect", "cn=2&r=" + enc("all good") + "&ok=OK&csrf=" + t);
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.header("Location").find("chngview?cn=2"), std::string::npos);
  std::string row = sql("SELECT cn, inspector, result, inspecttime FROM inspect;");
  // The columns come joined by |, with the time selected last. Cutting at the last | splits the
  // row into a fixed part, 2|setup|all good, and the time checked below.
  EXPECT_EQ(row.substr(0, row.rfind('|')), "2|setup|all good");
  EXPECT_GE(std::stoll(row.substr(row.rfind('|') + 1)), before);
  // Each request has one reason to be refused: no such check-in, a milestone's number, no token,
  // Cancel pressed, or no report. The count must stay at the one row saved above.
  const std::string refused[] = {"cn=99&r=x&ok=OK&csrf=" + t, "cn=4&r=x&ok=OK&csrf=" + t, "cn=2&r=x&ok=OK",
                                 "cn=2&r=x&can=Cancel&csrf=" + t, "cn=2&ok=OK&csrf=" + t};
  for (const std::string& body : refused)
    post(admin, "inspect", body);
  EXPECT_EQ(sql("SELECT count(*) FROM inspect;"), "1");
}

// ---------------------------------------------------------------- milestones

TEST_F(RepoPages, MilestoneCycle) {
  client s = admin;
  // The token read from the msnew form is accepted by msedit, where that form is sent.
  std::string t = csrf(s, "msnew");
  ASSERT_FALSE(t.empty());
  reply form = get(s, "msnew");
  EXPECT_NE(form.body.find("Create New Milestone"), std::string::npos);
  // The branch list is made from the branches of existing check-ins; rel1 comes from check-in 3.
  EXPECT_NE(form.body.find("<option value=\"rel1\">rel1</option>"), std::string::npos) << form.body;

  reply made = post(s, "msedit", "t=" + enc("2024-03-05 10:20") + "&y=1&br=rel1&m=" +
                                     enc("\n\n  Release two  \nsee #4   \n\n") + "&csrf=" + t);
  ASSERT_EQ(made.status, 302) << made.body;
  std::string cn = sql("SELECT max(cn) FROM chng;");
  // The new number is one above the highest in use, 5 + 1.
  EXPECT_EQ(cn, "6");
  EXPECT_NE(made.header("Location").find("chngview?cn=6"), std::string::npos);
  // Blank lines around the message and spaces at the ends of lines are cut, but the indentation of
  // the first line is kept, so "  Release two  " becomes "  Release two".
  EXPECT_EQ(sql("SELECT milestone, user, branch, message FROM chng WHERE cn=6;"), "1|setup|rel1|  Release two\nsee #4");
  EXPECT_EQ(sql("SELECT count(*) FROM xref WHERE cn=6 AND tn=4;"), "1");
  // The time in the form is local. SQLite's utc modifier reads its text as local time and converts
  // it, so the test holds in every time zone; SQL gives 1 for a true comparison.
  EXPECT_EQ(sql("SELECT date=strftime('%s','2024-03-05 10:20','utc') FROM chng WHERE cn=6;"), "1");

  // Edited by another visitor: the user changes, the references follow.
  anonymous_may("iorw");
  std::string body = "cn=6&t=" + enc("2024-03-06 11:00:00") + "&y=2&br=&m=" + enc("Event now #3");
  // A fresh client has no session, and its form carries no token. The rights given to anonymous
  // above are what let it save.
  ASSERT_EQ(post(client(), "msedit", body).status, 302);
  EXPECT_EQ(sql("SELECT milestone, user, branch, message FROM chng WHERE cn=6;"), "2|anonymous||Event now #3");
  // The single row shows both halves of the update: the reference to ticket 4 is gone and the one
  // to ticket 3 was added.
  EXPECT_EQ(sql("SELECT tn FROM xref WHERE cn=6;"), "3");

  // The edit form shows the stored values.
  reply edit = get(s, "msedit", "cn=6");
  EXPECT_NE(edit.body.find("Edit Milestone"), std::string::npos);
  // The stored time comes back in local time as it was entered, with the month written as a name.
  EXPECT_NE(edit.body.find("name=\"t\" value=\"2024-Mar-06 11:00:00\""), std::string::npos) << edit.body;
  EXPECT_NE(edit.body.find("<option value=\"2\" selected>Event</option>"), std::string::npos);
  EXPECT_NE(edit.body.find("href=\"msedit?cn=6&amp;del1=1\""), std::string::npos);

  // Delete: a confirmation first, then the row and its references go.
  reply sure = post(s, "msedit", "cn=6&del1=Delete&csrf=" + t);
  EXPECT_EQ(sure.status, 200);
  EXPECT_NE(sure.body.find("You are about to delete all traces of milestone [6]"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM chng WHERE cn=6;"), "1");
  post(s, "msedit", "cn=6&del2=1");  // no token: nothing
  EXPECT_EQ(sql("SELECT count(*) FROM chng WHERE cn=6;"), "1");
  reply gone = post(s, "msedit", "cn=6&del2=1&csrf=" + t);
  EXPECT_EQ(gone.status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM chng WHERE cn=6;"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM xref WHERE cn=6;"), "0");
}

TEST_F(RepoPages, ACheckInIsNeverTurnedIntoOrDeletedAsAMilestone) {
  std::string t = csrf(admin, "msnew");
  // The whole row is kept, so a change to any of its columns shows up in the comparison below.
  std::string before = sql("SELECT * FROM chng WHERE cn=2;");
  // Both requests carry a valid token and the rights of setup, so what stops them is that number 2
  // is a check-in.
  post(admin, "msedit", "cn=2&t=" + enc("2024-01-01") + "&y=1&br=&m=hijacked&csrf=" + t);
  post(admin, "msedit", "cn=2&del2=1&csrf=" + t);
  EXPECT_EQ(sql("SELECT * FROM chng WHERE cn=2;"), before);
  EXPECT_EQ(sql("SELECT count(*) FROM xref WHERE cn=2;"), "1");
  // Its number opens a form for a new milestone, not the check-in.
  reply r = get(admin, "msedit", "cn=2");
  EXPECT_NE(r.body.find("Create New Milestone"), std::string::npos);
  // The form does not carry the number along, so saving it makes a new milestone and leaves
  // check-in 2 as it is.
  EXPECT_EQ(r.body.find("name=\"cn\" value=\"2\""), std::string::npos);
}

TEST_F(RepoPages, AnInvalidMilestoneFormComesBackWithTheInput) {
  std::string t = csrf(admin, "msnew");
  // Each case spoils one field: a time that cannot be read, type 0, which marks a check-in, a
  // message of blanks, and an empty time.
  struct bad {
    const char* t;
    const char* y;
    const char* m;
  } cases[] = {
      {"not a date", "1", "kept text"},
      {"2024-01-01", "0", "kept text"},
      {"2024-01-01", "1", "  \n "},
      {"", "2", "kept text"},
  };
  for (const auto& c : cases) {
    reply r = post(admin, "msedit",
                   std::string("t=") + enc(c.t) + "&y=" + c.y + "&br=rel1&m=" + enc(c.m) + "&csrf=" + t);
    EXPECT_EQ(r.status, 200) << c.t;
    EXPECT_NE(r.body.find("The milestone was not saved"), std::string::npos) << c.t;
    // The time is put back just as it was typed, even when it could not be read, so the user can
    // correct it.
    EXPECT_NE(r.body.find(std::string("name=\"t\" value=\"") + c.t + "\""), std::string::npos) << c.t;
    EXPECT_NE(r.body.find("<option value=\"rel1\" selected>rel1</option>"), std::string::npos) << c.t;
  }
  // The message goes back into a textarea, so its < must be escaped there as well.
  reply kept = post(admin, "msedit", "t=bad&y=1&br=&m=" + enc("kept <text>") + "&csrf=" + t);
  EXPECT_NE(kept.body.find(">kept &lt;text&gt;</textarea>"), std::string::npos);
  // Still the five rows of SetUp: none of the refused forms added one.
  EXPECT_EQ(sql("SELECT count(*) FROM chng;"), "5");
}

TEST_F(RepoPages, AnonymousWritersMeetTheCaptcha) {
  anonymous_may("iorw");
  // Both settings are stored before the first request of the new client, which must then meet the
  // captcha on each editor it opens.
  sql("INSERT INTO config VALUES('throttle','100'),('enable_captcha','1');");
  client anon;
  for (const char* page : {"msnew", "chngedit", "inspect"}) {
    // The rights i, o, r and w are given above, so this redirect is not the one to the login;
    // Location must name the captcha page, with the page to return to in nxp.
    reply r = get(anon, page, "cn=2");
    EXPECT_EQ(r.status, 302) << page;
    EXPECT_NE(r.header("Location").find("captcha?nxp="), std::string::npos) << page;
  }
  // Viewing pages are only counted.
  EXPECT_EQ(get(anon, "chngview", "cn=2").status, 200);
  EXPECT_EQ(get(anon, "dir").status, 200);
}

}  // namespace
