// Reports through the real program run as CGI: saving formats with their
// checks, the owner rule, the viewer's sort cycle, hidden columns, cell
// markers, raw output and the report embedded in a wiki page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The href of the first link whose text is `label`, with &amp; decoded.
std::string link_of(const std::string& body, const std::string& label) {
  std::size_t e = body.find("\">" + label + "</a>");
  if (e == std::string::npos) return "";
  std::size_t b = body.rfind("href=\"", e);
  std::string url = body.substr(b + 6, e - b - 6);
  for (std::size_t p; (p = url.find("&amp;")) != std::string::npos;) url.replace(p, 5, "&");
  return url;
}

class Report : public cwtest::site_test {
 protected:
  void SetUp() override {
    cwtest::site_test::SetUp();
    // Users sharing the setup password; anonymous may read tickets.
    sql("INSERT INTO user(id,name,passwd,capabilities) SELECT 'bob','Bob',passwd,'jqr' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,passwd,capabilities) SELECT 'carol','Carol',passwd,'jkqrw' FROM user WHERE id='setup';"
        "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','jr');"
        "INSERT INTO ticket(tn,type,status,origtime,changetime,title,description,contact) VALUES"
        " (1,'code','new',1000,1000,'beta','first <b>desc</b>','a@x'),"
        " (2,'doc','fixed',2000,2000,'alpha','second','b@x'),"
        " (3,'code','closed',3000,3000,'gamma','third','c@x');");
  }
  int add_report(const std::string& title, const std::string& sqlcode, const std::string& owner = "",
                 const std::string& cols = "") {
    auto q = [](const std::string& s) {
      std::string o = "'";
      for (char c : s) o += c == '\'' ? std::string("''") : std::string(1, c);
      return o + "'";
    };
    return std::stoi(sql("INSERT INTO reportfmt(owner,title,cols,sqlcode) VALUES(" + q(owner) + "," + q(title) + "," +
                         q(cols) + "," + q(sqlcode) + "); SELECT last_insert_rowid();"));
  }
  // Posts the editor form as client c; returns the reply.
  reply save(const client& c, const std::string& fields) {
    std::string token = csrf(c, "rptnew");
    return post(c, "rptedit", fields + "&csrf=" + token);
  }
  client anon;
};

TEST_F(Report, SavingChecksTheFormatInOrder) {
  client s = login("setup", "setup-secret");
  struct row {
    const char* title;
    const char* sql;
    const char* message;
  } rows[] = {
      {"T", "", "Please supply an SQL query statement"},
      {"  ", "SELECT 1", "Please supply a title"},
      {"T", "WITH x AS (SELECT 1) SELECT * FROM x", "The SQL must be a SELECT statement"},
      {"T", "PRAGMA table_info(ticket)", "The SQL must be a SELECT statement"},
      {"T", "select tn from ticket;", "Semi-colon detected! Only a single SQL statement is allowed"},
      {"T", "SELECT nosuch FROM ticket", "no such column: nosuch"},
      {"T", "SELECT fts3_tokenizer('simple')", "not authorized"},
  };
  for (const row& r : rows) {
    reply rep = save(s, std::string("rn=0&t=") + enc(r.title) + "&s=" + enc(r.sql) + "&k=");
    EXPECT_EQ(rep.status, 200) << r.sql;
    EXPECT_TRUE(contains(rep.body, std::string("<span class=\"error\"><b>") + r.message)) << r.sql << rep.body;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM reportfmt"), "5");
  // A quoted semicolon is fine; the new number is the inserted row's.
  sql("DELETE FROM reportfmt WHERE rn=5");
  reply ok = save(s, "rn=0&t=Quoted&s=" + enc("  Select ';' AS x FROM ticket") + "&k=");
  ASSERT_EQ(ok.status, 302) << ok.body;
  std::string rn = sql("SELECT max(rn) FROM reportfmt WHERE title='Quoted'");
  EXPECT_TRUE(contains(ok.header("Location"), "rptview?rn=" + rn)) << ok.header("Location");
  // Without the token the submitted SQL is not even run: the answer is the
  // forgery message, not the query's error.
  reply forged = post(s, "rptedit", "rn=0&t=T&s=" + enc("SELECT nosuch FROM ticket") + "&k=");
  EXPECT_EQ(forged.status, 200);
  EXPECT_TRUE(contains(forged.body, "did not come from this site's own form")) << forged.body;
  EXPECT_FALSE(contains(forged.body, "no such column")) << forged.body;
}

TEST_F(Report, OnlyOwnerOrAdministratorChangesOrDeletes) {
  int rn = add_report("Carol's", "SELECT tn AS '#' FROM ticket", "carol");
  client b = login("bob", "setup-secret");
  std::string id = std::to_string(rn);
  // Bob's delete and save requests only show the form.
  std::string token = csrf(b, "rptedit", "rn=" + id);
  EXPECT_EQ(post(b, "rptedit", "rn=" + id + "&del2=1&csrf=" + token).status, 200);
  reply r = post(b, "rptedit", "rn=" + id + "&t=Mine&s=" + enc("SELECT 1") + "&w=bob&csrf=" + token);
  EXPECT_TRUE(contains(r.body, "This report format is owned by carol.")) << r.body;
  EXPECT_EQ(sql("SELECT title || '|' || owner FROM reportfmt WHERE rn=" + id), "Carol's|carol");
  // A new format belongs to its creator whatever owner is posted.
  r = save(b, "rn=0&t=Bobs&s=" + enc("SELECT 1") + "&w=carol");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT owner FROM reportfmt WHERE title='Bobs'"), "bob");
  // The owner deletes, but not without the token.
  client c = login("carol", "setup-secret");
  r = post(c, "rptedit", "rn=" + id + "&del2=1");
  EXPECT_TRUE(contains(r.body, "Are You Sure?"));
  EXPECT_EQ(sql("SELECT count(*) FROM reportfmt WHERE rn=" + id), "1");
  r = post(c, "rptedit", "rn=" + id + "&del2=1&csrf=" + csrf_of(r));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM reportfmt WHERE rn=" + id), "0");
}

TEST_F(Report, ThreeClicksSortAscendingDescendingThenStored) {
  // The stored text ends in a comment: the ordering wrapper still works.
  int rn = add_report("Sorted", "SELECT tn AS '#', title AS 'Title' FROM ticket ORDER BY tn -- by number");
  std::string page = "rptview?rn=" + std::to_string(rn);
  // The first letters of the titles in the order shown.
  auto titles = [](const std::string& body) {
    std::vector<std::pair<std::size_t, char>> at;
    for (const char* t : {"alpha", "beta", "gamma"}) at.emplace_back(body.find(">" + std::string(t) + "<"), t[0]);
    std::sort(at.begin(), at.end());
    std::string out;
    for (auto& a : at) out += a.second;
    return out;
  };
  reply r = get(anon, "rptview", "rn=" + std::to_string(rn));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(titles(r.body), "bag");
  std::string url = link_of(r.body, "Title");
  EXPECT_EQ(url, page + "&order_by=2&order_dir=ASC");
  r = get(anon, "rptview", url.substr(url.find('?') + 1));
  EXPECT_EQ(titles(r.body), "abg");
  EXPECT_TRUE(contains(r.body, "<th class=\"bkgnd1\">"));
  url = link_of(r.body, "Title");
  EXPECT_EQ(url, page + "&order_by=2&order_dir=DESC");
  r = get(anon, "rptview", url.substr(url.find('?') + 1));
  EXPECT_EQ(titles(r.body), "gba");
  EXPECT_EQ(link_of(r.body, "Title"), page);
  // The raw link carries the ordering, rebuilt from the known parameters.
  r = get(anon, "rptview", "rn=" + std::to_string(rn) + "&order_by=2&order_dir=ASC&junk=%22%3E");
  EXPECT_TRUE(contains(r.body, "href=\"rptview?tablist=1&amp;rn=" + std::to_string(rn) +
                                   "&amp;order_by=2&amp;order_dir=ASC\" rel=\"nofollow\">Raw Data"))
      << r.body;
}

TEST_F(Report, HiddenColumnsReadAsNull) {
  int rn = add_report("Leak", "SELECT id, passwd, email, (SELECT max(value) FROM config) AS c FROM user WHERE id='setup'");
  int tn = add_report("Contact", "SELECT tn, contact FROM ticket WHERE tn=1");
  EXPECT_EQ(get(anon, "rptview", "tablist=1&rn=" + std::to_string(rn)).body,
            "id\tpasswd\temail\tc\nsetup\t\t\t\n");
  // The contact is for users who may write tickets.
  EXPECT_EQ(get(anon, "rptview", "tablist=1&rn=" + std::to_string(tn)).body, "tn\tcontact\n1\t\n");
  client c = login("carol", "setup-secret");
  EXPECT_EQ(get(c, "rptview", "tablist=1&rn=" + std::to_string(tn)).body, "tn\tcontact\n1\ta@x\n");
  // So are the contacts in the change history; the other changes stay.
  sql("INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES"
      " (1,'carol',1500,'contact','a@x','new@x'),(1,'carol',1600,'status','new','fixed');");
  int hn = add_report("Changes", "SELECT fieldid, oldval, newval FROM tktchng WHERE tn=1 ORDER BY chngtime");
  EXPECT_EQ(get(anon, "rptview", "tablist=1&rn=" + std::to_string(hn)).body,
            "fieldid\toldval\tnewval\ncontact\t\t\nstatus\tnew\tfixed\n");
  EXPECT_EQ(get(c, "rptview", "tablist=1&rn=" + std::to_string(hn)).body,
            "fieldid\toldval\tnewval\ncontact\ta@x\tnew@x\nstatus\tnew\tfixed\n");
}

TEST_F(Report, RawOutputKeepsOneLinePerRow) {
  sql("UPDATE ticket SET title='two' || char(9) || 'cells' || char(10) || 'and lines' WHERE tn=2;");
  int rn = add_report("Raw", "SELECT tn AS '#', wiki(title) AS 'T' FROM ticket WHERE tn<=2 ORDER BY tn");
  reply r = get(anon, "rptview", "tablist=1&rn=" + std::to_string(rn));
  EXPECT_EQ(r.header("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_EQ(r.body, "#\tT\n1\tbeta\n2\ttwo cells and lines\n");
  int none = add_report("None", "SELECT tn FROM ticket WHERE 0");
  EXPECT_EQ(get(anon, "rptview", "tablist=1&rn=" + std::to_string(none)).body, "");
}

TEST_F(Report, CellsRowsAndVariables) {
  sql("UPDATE ticket SET title='wiki_1:' || title WHERE tn=3;");
  int rn = add_report("Cells",
                      "SELECT '\"><x>' AS bgcolor, tn AS '#', wiki('*bold*') AS W, tkt(tn) AS K, title AS '<i>',"
                      " description AS '_Description' FROM ticket WHERE tn=aux('Num','3') OR status=option('State','SELECT name,"
                      " value FROM enums WHERE type=''status''') ORDER BY tn",
                      "", "#f2dcdc Active\nred\n<b>");
  client c = login("carol", "setup-secret");
  reply r = get(c, "rptview", "rn=" + std::to_string(rn));
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string& b = r.body;
  EXPECT_TRUE(contains(b, "<tr bgcolor=\"&quot;&gt;&lt;x&gt;\">")) << b;
  EXPECT_TRUE(contains(b, "&lt;i&gt;</a></th>"));
  EXPECT_TRUE(contains(b, "<b>bold</b>"));
  EXPECT_TRUE(contains(b, "href=\"tktview?tn=1,"));
  // Stored text cannot fake a marker.
  EXPECT_TRUE(contains(b, ">wiki_1:gamma<"));
  // The edit link stands before the description row.
  std::size_t edit = b.find("<a href=\"tktedit?tn=1," + std::to_string(rn) + "\">edit</a>");
  ASSERT_NE(edit, std::string::npos);
  EXPECT_LT(edit, b.find("first &lt;b&gt;desc"));
  EXPECT_TRUE(contains(b, "<th colspan=5>Description</th>"));
  // The variable form: a select for option(), a text field for aux().
  EXPECT_TRUE(contains(b, "State: <select name=\"State\" size=1>"));
  EXPECT_TRUE(contains(b, "<option value=\"new\" selected>New</option>"));
  EXPECT_TRUE(contains(b, "Num: <input type=\"text\" name=\"Num\" value=\"3\">"));
  EXPECT_TRUE(contains(b, "order_by=3&amp;order_dir=ASC&amp;Num=3&amp;State=new\">"));
  // The colour key escapes its text; a colour without label takes the next line.
  EXPECT_TRUE(contains(b, "<td bgcolor=\"#f2dcdc\">Active</td>\n<td bgcolor=\"red\">&lt;b&gt;</td>")) << b;
  // No rows still shows the header, the form and the notice.
  r = get(c, "rptview", "rn=" + std::to_string(rn) + "&State=none&Num=0");
  EXPECT_TRUE(contains(r.body, "<i>No records match the report criteria</i>"));
  EXPECT_TRUE(contains(r.body, "Num: <input"));
}

TEST_F(Report, EmbeddedReportInWikiPage) {
  int inner = add_report("Inner", "SELECT wiki('{report: 1}') AS 'Nested', tn AS '#' FROM ticket WHERE tn=1");
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('ReportPage',-1000,0,'setup','',"
      "'Before {rightreport: " + std::to_string(inner) + " Open tickets} after');");
  reply r = get(anon, "wiki", "p=ReportPage");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(contains(r.body, "summary=\"Inner\" align=\"right\">\n<caption><a href=\"rptview?rn=" +
                                   std::to_string(inner) + "\" rel=\"nofollow\" title=\"Inner\">Open tickets</a>"))
      << r.body;
  // The report inside the embedded report's cell writes nothing.
  EXPECT_FALSE(contains(r.body, "summary=\"Recently"));
}

TEST_F(Report, CellOfTheViewerMayEmbedAReport) {
  int inner = add_report("Inner", "SELECT title AS 'T' FROM ticket WHERE tn=2");
  int outer = add_report("Outer", "SELECT tn AS '#', wiki('{report: " + std::to_string(inner) +
                                      "}') AS 'R' FROM ticket ORDER BY tn");
  reply r = get(anon, "rptview", "rn=" + std::to_string(outer));
  ASSERT_EQ(r.status, 200) << r.body;
  // Each outer row holds the inner table, and every outer row is there.
  std::size_t n = 0;
  for (std::size_t p = 0; (p = r.body.find("summary=\"Inner\"", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(contains(r.body, "tktview?tn=3," + std::to_string(outer)));
}

TEST_F(Report, OrderingBeyondTheColumnsShowsTheStoredOrder) {
  int rn = add_report("Two", "SELECT tn AS '#', title AS 'Title' FROM ticket ORDER BY title");
  std::string id = std::to_string(rn);
  // A bookmark made when the report had more columns, or typed by hand.
  for (const char* order : {"3", "99", "2147483647"}) {
    SCOPED_TRACE(order);
    reply r = get(anon, "rptview", "rn=" + id + "&order_by=" + order + "&order_dir=ASC");
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 400);
    // The stored order (alpha, beta, gamma), no column marked as sorted,
    // and no ordering carried into the raw link.
    EXPECT_LT(r.body.find(">alpha<"), r.body.find(">beta<"));
    EXPECT_LT(r.body.find(">beta<"), r.body.find(">gamma<"));
    EXPECT_FALSE(contains(r.body, "class=\"bkgnd1\"><a"));
    EXPECT_TRUE(contains(r.body, "href=\"rptview?tablist=1&amp;rn=" + id + "\" rel=\"nofollow\">Raw Data"));
    r = get(anon, "rptview", "rn=" + id + "&tablist=1&order_by=" + order);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "#\tTitle\n2\talpha\n1\tbeta\n3\tgamma\n");
  }
  // The last real column still sorts.
  reply r = get(anon, "rptview", "rn=" + id + "&order_by=2&order_dir=DESC");
  EXPECT_LT(r.body.find(">gamma<"), r.body.find(">alpha<"));
}

TEST_F(Report, RequestSecretsStayOutOfReportSql) {
  // Everything a report could read of the request, joined into one cell.
  int rn = add_report("Echo", "SELECT cgi('csrf','-') || '|' || cgi('U','-') || '|' || cgi('P','-') || '|' ||"
                              " aux('csrf','-') || '|' || aux('P','-') || '|' || option('U','SELECT ''-''') || '|' ||"
                              " cgi('proj_login','-') || '|' || cgi('q','-') AS 'Seen' FROM ticket WHERE tn=1");
  const std::string hidden = "<td valign=\"top\">-|-|-|-|-|-|-|visible</td>";
  client s = login("setup", "setup-secret");
  std::string login_value = s.cookie.substr(s.cookie.find('=') + 1);

  // The preview of a page that embeds the report runs it in answer to a
  // POST carrying the editor's token.
  std::string token = csrf(s, "wikiedit", "p=EchoPage");
  ASSERT_FALSE(token.empty());
  reply r = post(s, "wikiedit", "p=EchoPage&x=" + enc("{report: " + std::to_string(rn) + "}") +
                                    "&preview=Preview&q=visible&csrf=" + token);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 400);
  EXPECT_TRUE(contains(r.body, hidden)) << r.body;
  // The token shows in the form's own field, never in the report's cell.
  EXPECT_FALSE(contains(r.body, "|" + token));

  // Credentials on the URL identify the visitor but stay out of the SQL;
  // the login cookie is no request parameter of the report either.
  r = get(s, "rptview", "rn=" + std::to_string(rn) + "&U=setup&P=setup-secret&csrf=" + token + "&q=visible");
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 400);
  EXPECT_TRUE(contains(r.body, hidden)) << r.body;
  EXPECT_FALSE(contains(r.body, "setup-secret"));
  EXPECT_FALSE(contains(r.body, login_value));
}

TEST_F(Report, OversizedValueIsStopped) {
  int big = add_report("Big", "SELECT length(zeroblob(100000000))");
  reply r = get(anon, "rptview", "rn=" + std::to_string(big));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(contains(r.body, "too big")) << r.body;
}

// A reader's view of a report that would run for hours is stopped after a
// few seconds (the minute is kept for those who write reports).
TEST_F(Report, AReadersRunawayReportStopsWithinSeconds) {
  int slow = add_report("Slow", "SELECT count(*) FROM reportfmt a, reportfmt b, reportfmt c, reportfmt d,"
                                " reportfmt e, reportfmt f, reportfmt g, reportfmt h, reportfmt i, reportfmt j,"
                                " reportfmt k, reportfmt l, reportfmt m, reportfmt n, reportfmt o");
  reply r = get(anon, "rptview", "rn=" + std::to_string(slow));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(contains(r.body, "The report ran for more than 5 seconds and was stopped")) << r.body;
}

TEST_F(Report, OversizedOptionChoicesAreStopped) {
  // 27 choices of a million bytes each: kept whole, they would pass any
  // limit on the page; the query is stopped instead.
  int big = add_report("Choices", "SELECT option('Pick', 'SELECT printf(''%.*c'', 1000000, ''x'')"
                                  " FROM ticket a, ticket b, ticket c') AS p");
  reply r = get(anon, "rptview", "rn=" + std::to_string(big));
  EXPECT_TRUE(contains(r.body, "option() query failed")) << r.body.substr(0, 400);
  EXPECT_TRUE(contains(r.body, "The choices of option() grew too large")) << r.body.substr(0, 400);
  EXPECT_LT(r.body.size(), 100000u);
  // A list of ordinary size is kept.
  int small = add_report("Few", "SELECT option('Pick', 'SELECT title FROM ticket ORDER BY title') AS p");
  r = get(anon, "rptview", "rn=" + std::to_string(small));
  EXPECT_TRUE(contains(r.body, "<option value=\"gamma\">gamma</option>")) << r.body;
}

TEST_F(Report, ListSqlAndUnknownNumbers) {
  int rn = add_report("Mine", "SELECT 1 AS one", "carol", "#ffffff Key");
  client c = login("carol", "setup-secret");
  reply r = get(c, "reportlist");
  ASSERT_EQ(r.status, 200);
  std::string id = std::to_string(rn);
  EXPECT_TRUE(contains(r.body, "<a href=\"rptview?rn=" + id + "\" rel=\"nofollow\">Mine</a>"));
  EXPECT_TRUE(contains(r.body, "(by <i>carol</i>)"));
  EXPECT_TRUE(contains(r.body, "[<a href=\"rptedit?rn=" + id + "\" rel=\"nofollow\">edit</a>]"));
  EXPECT_FALSE(contains(r.body, "[<a href=\"rptedit?rn=1\" rel=\"nofollow\">edit</a>]"));
  r = get(anon, "rptsql", "rn=" + id);
  EXPECT_TRUE(contains(r.body, "<pre>SELECT 1 AS one</pre>"));
  EXPECT_TRUE(contains(r.body, "<tr bgcolor=\"#ffffff\"><td>Key</td></tr>"));
  EXPECT_TRUE(contains(get(anon, "rptsql", "rn=99").body, "<p>Unknown report number: 99</p>"));
  EXPECT_EQ(get(anon, "rptview", "rn=99").status, 302);
  r = get(c, "rptedit", "rn=" + id + "&copy=1");
  EXPECT_TRUE(contains(r.body, "value=\"Copy Of Mine\""));
  EXPECT_TRUE(contains(r.body, "name=\"rn\" value=\"0\""));
}

}  // namespace
