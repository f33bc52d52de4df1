// The timeline page and the RSS feeds through the real program as CGI:
// where the options come from (request, cookie, stored default, built-in),
// the cookie round trip, "Make Default", what a visitor with only the
// check-out right sees, and feeds that xmllint accepts, with their detail
// levels, links by right and conditional requests.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "support/harness.h"
#include "support/site.h"

namespace {

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Works on calendar fields instead of subtracting days_back * 86400 seconds, so a clock change in
// between does not move the result off midnight. mktime accepts a day of the month below 1: on the
// 5th with days_back 30, tm_mday becomes -25 and is carried into an earlier month. tm_isdst = -1
// makes mktime work out whether summer time held on that day.
long long local_midnight(long long days_back) {
  time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  tm.tm_mday -= static_cast<int>(days_back);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

// Seeds a site with at least one event of each kind the tests look for, each with its own marker
// text such as TRUNK-WORK, so that a plain text search tells whether a row was shown. Feed derives
// from this class and reads the same events as RSS.
class Timeline : public cwtest::site_test {
 protected:
  // The base set-up comes first because the inserts need the database it prepares.
  void SetUp() override {
    site_test::SetUp();
    now_ = static_cast<long long>(std::time(nullptr));
    // Ten minutes in the past leaves room for tests to add newer events, such as now_ - 100 or
    // now_ - 30, that are still not in the future. The later offsets, t - 1 to t - 7, fix the
    // order of the seeded rows.
    long long t = now_ - 600;
    // Check-ins 4 and 5 straddle the start of a 30-day range: one at local midnight, one a second
    // before it. The two tktchng rows share user and second on purpose, since such changes are
    // shown as one event. The wiki time is stored negated, as the table expects. An attachment
    // whose tn is a number belongs to a ticket, one with a name there to a wiki page.
    exec("INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');"
         "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"
         "(1," + n(t) + ",'',0,'ann','TRUNK-WORK'),(2," + n(t - 1) + ",'dev',0,'bob','BRANCH-WORK'),"
         "(3," + n(t - 2) + ",'',1,'cat','RELEASE-ONE'),"
         "(4," + n(local_midnight(30)) + ",'',0,'ann','FIRST-DAY'),"
         "(5," + n(local_midnight(30) - 1) + ",'',0,'ann','TOO-OLD');"
         "INSERT INTO ticket(tn,type,status,origtime,owner,title,description) VALUES"
         "(1,'code','new'," + n(t - 3) + ",'dan','TICKET-ONE','It <crashes>');"
         "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES"
         "(1,'eve'," + n(t - 4) + ",'status','new','fixed'),(1,'eve'," + n(t - 4) + ",'assignedto','','bob');"
         "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('WIKIPAGE'," + n(-(t - 5)) + ",0,'al','','x');"
         "INSERT INTO attachment(atn,tn,size,date,user,fname,description) VALUES"
         "(1,1,10," + n(t - 6) + ",'al','TICKET-FILE.txt','about it'),"
         "(2,'WikiPage',5," + n(t - 7) + ",'al','WIKI-FILE.png','a picture');");
  }
  static std::string n(long long v) { return std::to_string(v); }
  void exec(const std::string& q) { cwtest::sqlite(db, q); }
  // Key and value go into the SQL text as they are, so neither may hold a single quote. Tests call
  // this repeatedly for one key and rely on the last value being the one in effect.
  void set_config(const std::string& k, const std::string& v) {
    exec("REPLACE INTO config(name,value) VALUES('" + k + "','" + v + "')");
  }
  // Sets the rights of a visitor who is not logged in, which is what timeline() and Feed::feed()
  // send; the next request already runs with them.
  void anonymous_caps(const std::string& caps) { exec("UPDATE user SET capabilities='" + caps + "' WHERE id='anonymous'"); }
  // The part of the page above the options form.
  static std::string rows(const cwtest::reply& r) { return r.body.substr(0, r.body.find("<form method=\"GET\" action=\"timeline\">")); }
  // Uses a new client for each call, so nothing carries over from an earlier reply: a cookie set
  // by one request reaches the next one only if the test passes it in.
  cwtest::reply timeline(const std::string& query, const std::string& cookie = "") {
    cwtest::site_client c;
    c.cookie = cookie;
    return get(c, "timeline", query);
  }

  // Read once in SetUp, so that the times a test adds later keep a fixed distance from the seeded
  // ones.
  long long now_ = 0;
};

// With no query, no cookie and no stored timeline_format, only the built-in values are left.
// FIRST-DAY present and TOO-OLD absent shows that the 30 days are counted from a local midnight
// and not from the current time of day.
TEST_F(Timeline, BuiltInDefaults) {
  cwtest::reply r = timeline("");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The search is limited to the rows because the options form below them has labels of its own
  // that could match.
  std::string shown = rows(r);
  for (const char* s : {"TRUNK-WORK", "BRANCH-WORK", "RELEASE-ONE", "FIRST-DAY", "TICKET-ONE", "Fixed ticket"})
    EXPECT_TRUE(has(shown, s)) << s;
  // Wiki edits, attachments and reassignments are off by default. The assignment belongs to the
  // same event as "Fixed ticket", so the row is there while that part of its text is left out.
  for (const char* s : {"TOO-OLD", "WIKIPAGE", "TICKET-FILE", "Assign to"}) EXPECT_FALSE(has(shown, s)) << s;
  EXPECT_TRUE(has(shown, "class=\"bkgnd1\">")) << "days divided";
  EXPECT_TRUE(has(r.body, "name=\"d\" value=\"30\""));
  EXPECT_FALSE(r.has_header("Set-Cookie"));
}

TEST_F(Timeline, RequestOverCookieOverStoredDefault) {
  // The last digit is the number of days, 7, and the second is c, here 3: trunk check-ins without
  // those on branches. MakeDefaultNeedsAnAdministratorAndTheToken shows the same layout being
  // written.
  set_config("timeline_format", "0311027");
  // As the results show, c=1 gives branch check-ins, c=2 both sorts and c=3 the trunk. Options are
  // settled one by one: "c=1" alone still takes its 7 days from the stored default. With x=1 the
  // request counts as a submitted form, so the missing c in the last case means off and does not
  // fall back to the cookie's c=2. The cookie value is a query string encoded once more:
  // d%3D3%26c%3D1 reads d=3&c=1.
  struct {
    std::string query, cookie;
    bool trunk, branch;
    const char* days;
  } cases[] = {
      {"", "", true, false, "7"},                                            // the stored default
      {"c=1", "", false, true, "7"},                                         // the request over it
      {"", "proj_timeline=d%3D3%26c%3D1%26m%3D1%26s%3D1%26dt%3D1", false, true, "3"},  // the cookie
      {"c=2&d=4", "proj_timeline=d%3D3%26c%3D1", true, true, "4"},            // the request over the cookie
      {"x=1&d=5", "proj_timeline=d%3D3%26c%3D2", false, false, "5"},          // a submitted form alone
  };
  for (const auto& c : cases) {
    cwtest::reply r = timeline(c.query, c.cookie);
    std::string shown = rows(r);
    EXPECT_EQ(has(shown, "TRUNK-WORK"), c.trunk) << c.query << " / " << c.cookie;
    EXPECT_EQ(has(shown, "BRANCH-WORK"), c.branch) << c.query << " / " << c.cookie;
    // The form repeats the number of days in effect, which shows the chosen value without any
    // event near the edge of the range.
    EXPECT_TRUE(has(r.body, std::string("name=\"d\" value=\"") + c.days + "\"")) << c.query << " / " << c.cookie;
  }
  // Only the nine option names come from the cookie.
  cwtest::reply r = timeline("", "proj_timeline=c%3D2%26debug1%3D1%26px%3Dnothing%26e%3D2001-1-1");
  // "<p>SELECT" is what debug1=1 in a request prints, as RowsOfEveryKind checks, so its absence
  // shows that the cookie's debug1 was ignored.
  EXPECT_FALSE(has(r.body, "<p>SELECT")) << "debug1 from the cookie";
  // Either option would have hidden this row: the message does not begin with "nothing", and an
  // end day in 2001 lies before all seeded events.
  EXPECT_TRUE(has(rows(r), "TRUNK-WORK")) << "px or e from the cookie";
}

TEST_F(Timeline, CookieRoundTrip) {
  // px=src goes along to show that a request option outside the nine is left out of the cookie.
  cwtest::reply r = timeline("x=1&c=3&m=1&s=2&dt=1&d=12&px=src");
  ASSERT_EQ(r.status, 200);
  std::string sc = r.header("Set-Cookie");
  // rfind with position 0 can match only at the start of the string, so this is a prefix test; the
  // same form is used further down.
  ASSERT_EQ(sc.rfind("proj_timeline=", 0), 0u) << sc;
  EXPECT_TRUE(has(sc, "expires=")) << sc;
  // Cuts off the attributes after the first semicolon, which leaves the name=value pair a browser
  // would send back.
  std::string cookie = sc.substr(0, sc.find(';'));
  // All nine options are written in a fixed order, and those the form did not send appear as 0.
  // Without these zeros, a stored default could switch a, w, t or dm on again for a visitor who
  // had turned them off.
  EXPECT_EQ(cookie, "proj_timeline=d%3D12%26m%3D1%26c%3D3%26s%3D2%26a%3D0%26w%3D0%26t%3D0%26dm%3D0%26dt%3D1");

  r = timeline("", cookie);
  std::string shown = rows(r);
  EXPECT_TRUE(has(shown, "TRUNK-WORK"));
  EXPECT_FALSE(has(shown, "BRANCH-WORK"));
  EXPECT_TRUE(has(r.body, "name=\"d\" value=\"12\""));
  // The s option comes back as the checked one of its group, so the form shows the state it was
  // submitted with.
  EXPECT_TRUE(has(r.body, "name=\"s\" id=\"s2\" accesskey=\"S\" value=\"2\" checked"));
  EXPECT_FALSE(r.has_header("Set-Cookie")) << "only a submitted form sets it";

  // A lifetime of 0 turns the cookie off altogether, even for a submitted form.
  set_config("timeline_cookie_life", "0");
  EXPECT_FALSE(timeline("x=1&c=3").has_header("Set-Cookie"));
  // This number does not fit in 32 bits; the reply must still carry an expiry date.
  set_config("timeline_cookie_life", "99999999999");
  EXPECT_TRUE(has(timeline("x=1&c=3").header("Set-Cookie"), "expires=")) << "a huge lifetime is clamped";
}

// The fields of the first form in body that posts to action, as a browser
// would send them (hidden fields and the named submit button).
std::string posted_fields(const std::string& body, const std::string& action) {
  std::size_t b = body.find("<form method=\"POST\" action=\"" + action + "\">");
  // The empty string makes the caller's search for the set field fail, so a page without the form
  // cannot pass unnoticed.
  if (b == std::string::npos) return "";
  std::string form = body.substr(b, body.find("</form>", b) - b);
  std::string out;
  // Matches inputs with exactly these three attributes in this order; an input with an id or
  // another type is passed over.
  std::regex input("<input type=\"(hidden|submit)\" name=\"([^\"]*)\" value=\"([^\"]*)\">");
  // The iterator refers to form and input without copying the text, so both must outlive the loop.
  for (std::sregex_iterator it(form.begin(), form.end(), input), end; it != end; ++it)
    out += (out.empty() ? "" : "&") + (*it)[2].str() + "=" + cwtest::form_encode((*it)[3].str());
  return out;
}

// Storing a default needs three things together: an administrator, a POST and the token made for
// this form. The test leaves out one at a time, checks that nothing was stored, and then presses
// the real button.
TEST_F(Timeline, MakeDefaultNeedsAnAdministratorAndTheToken) {
  // Already holds the set field, so the same text serves as a link and as a post and the attempts
  // differ only in method, user and token.
  const std::string form = "x=1&c=3&m=0&s=2&dt=1&d=14&set=Make+Default";
  // group_concat gives one result even when there is no row, compared here as an empty string. It
  // would join two rows with a comma, so a duplicate entry would fail the comparisons too.
  auto stored = [&] { return sql("SELECT group_concat(value) FROM config WHERE name='timeline_format'"); };
  // A visitor without capability a.
  EXPECT_EQ(post(cwtest::site_client(), "timeline", form).status, 200);
  EXPECT_EQ(stored(), "");
  // The options form is a GET without the token; "Make Default" is a form
  // of its own that posts the options shown with the token.
  cwtest::site_client admin = login("setup", "setup-secret");
  cwtest::reply r = get(admin, "timeline", form);
  EXPECT_EQ(stored(), "") << "a link changes nothing";
  std::size_t options = r.body.find("<form method=\"GET\" action=\"timeline\">");
  ASSERT_NE(options, std::string::npos) << r.body;
  // Cut down to the options form alone, because the separate "Make Default" form on the same page
  // does hold a token.
  std::string options_form = r.body.substr(options, r.body.find("</form>", options) - options);
  // The fields of a GET form end up in the address, where a token would be kept in histories and
  // logs.
  EXPECT_FALSE(has(options_form, "csrf")) << options_form;
  EXPECT_FALSE(has(options_form, "Make Default"));
  std::string make_default = posted_fields(r.body, "timeline");
  ASSERT_TRUE(has(make_default, "set=" + cwtest::form_encode("Make Default"))) << r.body;
  std::string token = csrf_of(r);
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(has(make_default, "csrf=" + token));

  // The token on a link, a post without it, and another form's token
  // change nothing.
  get(admin, "timeline", form + "&csrf=" + token);
  post(admin, "timeline", form);
  post(admin, "timeline", form + "&csrf=" + csrf(admin, "useredit"));
  EXPECT_EQ(stored(), "");

  // The button posts the options the page shows.
  r = post(admin, "timeline", make_default);
  EXPECT_EQ(r.status, 200);
  // The second digit is c=3 and the last two are d=14: the days stand at the end without padding,
  // so they may take more than one digit.
  EXPECT_EQ(stored(), "03020214");
  // Everyone without options or cookie now gets it.
  r = timeline("");
  EXPECT_TRUE(has(rows(r), "TRUNK-WORK"));
  EXPECT_FALSE(has(rows(r), "BRANCH-WORK"));
  // m=0 in the stored options hides the milestones, so RELEASE-ONE and its label are gone from the
  // rows.
  EXPECT_FALSE(has(rows(r), "Milestone"));
  EXPECT_TRUE(has(r.body, "name=\"d\" value=\"14\""));
  EXPECT_FALSE(has(r.body, "Make Default")) << "offered to administrators only";
}

// The query asks for everything, so any kind of row missing from the page is missing because of
// the visitor's rights and not because of an option.
TEST_F(Timeline, CheckOutOnlyVisitor) {
  anonymous_caps("o");
  cwtest::reply r = timeline("x=1&c=2&m=1&s=3&a=1&w=1&t=1&dt=1");
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string shown = rows(r);
  EXPECT_TRUE(has(shown, "TRUNK-WORK"));
  EXPECT_TRUE(has(shown, "RELEASE-ONE"));
  for (const char* s : {"TICKET-ONE", "Fixed ticket", "WIKIPAGE", "TICKET-FILE", "WIKI-FILE"})
    EXPECT_FALSE(has(shown, s)) << s;
  EXPECT_FALSE(has(r.body, "Ticket options"));
  // Options the visitor cannot change travel as hidden fields. s and a are set to 0 whatever was
  // asked (3 and 1 here), while w keeps the requested 1 although no wiki row is shown.
  EXPECT_TRUE(has(r.body, "<input type=\"hidden\" name=\"s\" value=\"0\">"));
  EXPECT_TRUE(has(r.body, "<input type=\"hidden\" name=\"a\" value=\"0\">"));
  EXPECT_TRUE(has(r.body, "<input type=\"hidden\" name=\"w\" value=\"1\">"));
  EXPECT_TRUE(has(r.body, "Check-in options"));

  // With no capability at all the visitor is sent to the login page instead of getting an empty
  // timeline.
  anonymous_caps("");
  r = timeline("");
  EXPECT_EQ(r.status, 302);
  EXPECT_TRUE(has(r.header("Location"), "login")) << r.header("Location");
}

TEST_F(Timeline, RowsOfEveryKind) {
  anonymous_caps("ojr");
  cwtest::reply r = timeline("x=1&c=2&m=1&s=2&a=1&w=1&t=1&dm=1&dt=1");
  std::string shown = rows(r);
  // Two tktchng rows become one line because they share ticket, user and second: the status change
  // gives "Fixed ticket" and "was new", the other row adds "Assign to bob".
  EXPECT_TRUE(has(shown, "Fixed ticket <a href=\"tktview?tn=1\">#1</a>, was new. Assign to bob. (By eve)")) << shown;
  EXPECT_TRUE(has(shown, "class=\"bkgnd2\">RELEASE-ONE</td>")) << "Release divider";
  EXPECT_TRUE(has(shown, "class=\"bkgnd5\">\nCheck-in")) << "branch shading";
  EXPECT_TRUE(has(shown, "<a href=\"wiki?p=WIKIPAGE\">WIKIPAGE</a> edited by al")) << shown;
  EXPECT_TRUE(has(shown, "10 bytes <a href=\"attach_get/1/TICKET-FILE.txt\">TICKET-FILE.txt</a>"));
  // The attachment's tn is a page name here, so the link goes to the wiki page; the file above it
  // has tn 1 and belongs to the ticket.
  EXPECT_TRUE(has(shown, "Attachment to <em><a href=\"wiki?p=WikiPage\">WikiPage</a></em>: ")) << shown;

  r = timeline("debug1=1");
  EXPECT_TRUE(has(r.body, "<p>SELECT   date AS 'time'"));
  // A prefix right after 99 characters is a quote: still one valid query.
  r = timeline("px=" + std::string(99, 'a') + "%27%20OR%201%3D1%20--");
  EXPECT_EQ(r.status, 200) << r.raw;
  // The prefix decodes to 99 letters followed by ' OR 1=1 --. If the quote ended the SQL string,
  // the condition would hold for every check-in and this row would appear.
  EXPECT_FALSE(has(rows(r), "TRUNK-WORK"));
  // The prefix filter applies to check-ins and not to milestones, so this row also proves that the
  // query ran and returned something.
  EXPECT_TRUE(has(rows(r), "RELEASE-ONE"));
}

TEST_F(Timeline, ChineseBuildDatesAndStatusNames) {
  // 已修复 (fixed) is a finished state; 审核 (review) is neither.
  exec("INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES"
       "(1,'eve'," + n(now_ - 100) + ",'status','new','\xe5\xb7\xb2\xe4\xbf\xae\xe5\xa4\x8d'),"
       "(1,'eve'," + n(now_ - 90) + ",'status','new','\xe5\xae\xa1\xe6\xa0\xb8')");
  // Built by hand because this request runs another program than the get() helper. REQUEST_URI has
  // to be SCRIPT_NAME followed by PATH_INFO, as a web server would pass them.
  std::map<std::string, std::string> env{{"PATH_INFO", "/proj/timeline"},
                                         {"REQUEST_URI", "/cgi-bin/cvswick/proj/timeline"},
                                         {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                         {"HTTP_HOST", "localhost"},
                                         {"REMOTE_ADDR", "10.0.0.1"},
                                         {"REQUEST_METHOD", "GET"},
                                         {"QUERY_STRING", "s=2"}};
  cwtest::run_options opt;
  opt.program = CVSWICK_CHS_BIN;
  opt.env = env;
  cwtest::reply r = cwtest::parse_reply(cwtest::run({"cgi", dir.path()}, opt).out);
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string shown = rows(r);
  EXPECT_TRUE(has(shown, "class=\"bkgnd1\">\xe6\x98\x9f\xe6\x9c\x9f")) << "Chinese weekday";
  std::size_t fixed = shown.find("\xe5\xb7\xb2\xe4\xbf\xae\xe5\xa4\x8d");
  std::size_t review = shown.find("\xe5\xae\xa1\xe6\xa0\xb8");
  // Both positions are used below: from each name the search goes backwards to the nearest icon
  // cell, so an icon in a neighbouring row cannot decide the result.
  ASSERT_NE(fixed, std::string::npos);
  ASSERT_NE(review, std::string::npos);
  // Icons: the check mark for the finished state, the diamond for the other.
  EXPECT_TRUE(has(shown.substr(shown.rfind("width=30>", fixed), fixed - shown.rfind("width=30>", fixed)), "&radic;"));
  EXPECT_FALSE(has(shown.substr(shown.rfind("width=30>", review), review - shown.rfind("width=30>", review)), "&radic;"));
  // The form writes the end day in the Chinese form (which the parser reads).
  std::size_t e = r.body.find("name=\"e\" value=\"");
  ASSERT_NE(e, std::string::npos);
  // Looks at just the 60 bytes from the start of this field, since the same characters may stand
  // in dates elsewhere on the page.
  EXPECT_TRUE(has(r.body.substr(e, 60), "\xe6\x9c\x88-")) << r.body.substr(e, 60);
}

// ---------------------------------------------------------------- feeds

std::string xmllint_errors(const cwtest::temp_dir& dir, const std::string& xml) {
  // Lies in the test's own directory and is overwritten by each call, so a test can check several
  // feeds in turn.
  std::string path = dir.file("feed.xml");
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "cannot write";
  std::fwrite(xml.data(), 1, xml.size(), f);
  std::fclose(f);
  // xmllint reports on standard error, which popen does not capture; the redirection brings the
  // messages into the test output.
  std::string cmd = "xmllint --noout '" + path + "' 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  std::size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, k);
  int rc = pclose(p);
  // An empty string means well-formed. A missing xmllint also gives a non-zero status from the
  // shell, so the check then fails instead of passing silently.
  return rc == 0 ? std::string() : "xmllint: " + out;
}

// Requests the same seeded events as timeline.rss. It builds the CGI environment itself, so that a
// test can add request headers or choose the other program.
class Feed : public Timeline {
 protected:
  cwtest::reply feed(const std::string& query, const std::map<std::string, std::string>& extra = {},
                     const std::string& program = CVSWICK_BIN) {
    std::map<std::string, std::string> env{{"PATH_INFO", "/proj/timeline.rss"},
                                           {"REQUEST_URI", "/cgi-bin/cvswick/proj/timeline.rss"},
                                           {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                           {"HTTP_HOST", "localhost"},
                                           {"REMOTE_ADDR", "10.0.0.1"},
                                           {"REQUEST_METHOD", "GET"},
                                           {"QUERY_STRING", query}};
    // Assignment by key lets extra replace one of the defaults above as well as add a variable
    // such as HTTP_IF_MODIFIED_SINCE.
    for (const auto& e : extra) env[e.first] = e.second;
    cwtest::run_options opt;
    opt.program = program;
    opt.env = env;
    cwtest::run_result rr = cwtest::run({"cgi", dir.path()}, opt);
    cwtest::reply r = cwtest::parse_reply(rr.out);
    r.exit_code = rr.exit_code;
    return r;
  }
  // Returns the item around the first occurrence of title_part, without its closing tag, or an
  // empty string if the text does not occur. The text must stand inside an item: before the first
  // one, the backward search finds no start and substr throws.
  static std::string item_of(const std::string& body, const std::string& title_part) {
    std::size_t at = body.find(title_part);
    if (at == std::string::npos) return "";
    std::size_t b = body.rfind("<item>", at), e = body.find("</item>", at);
    return body.substr(b, e - b);
  }
};

TEST_F(Feed, ValidDocumentsWhateverTheTextsHold) {
  set_config("timeline_format", "1213332");
  set_config("rss_detail_level", "9");
  // One message combines markup, both kinds of quotes, two control characters that XML does not
  // allow and two bytes that are not UTF-8. The remark's new value begins with its old value,
  // which is what makes it count as appended.
  exec("INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(10," + n(now_ - 60) +
       ",'a&b',0,'x<y','Fix <b>bold</b> & \"quotes\" '' " + std::string("\x01\x1b") + " \xff\xfe end');"
       "UPDATE ticket SET title='<script>alert(1)</script>';"
       "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES"
       "(1,'eve'," + n(now_ - 30) + ",'remarks','Old words','Old words and new ones')");
  cwtest::reply r = feed("");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.header("Content-Type").rfind("text/xml", 0), 0u);
  EXPECT_EQ(xmllint_errors(dir, r.body), "") << r.body;
  EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">", 0), 0u);
  EXPECT_TRUE(has(r.body, "<language>en</language>"));
  // Titles are escaped once.
  EXPECT_TRUE(has(r.body, "<title>Check-in [10] on branch a&amp;b: Fix &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quotes&quot; '"))
      << r.body;
  EXPECT_TRUE(has(r.body, " end  (By x&lt;y)</title>")) << r.body;
  // Links are absolute; check-in links need r.
  EXPECT_TRUE(has(r.body, "<link>http://localhost/cgi-bin/cvswick/proj/chngview?cn=10</link>"));
  // An appended remark shows only what was appended.
  std::string remark = item_of(r.body, "<title>Changes to ticket #1");
  // A description is HTML carried inside XML, so the ticket title is escaped twice: <script>
  // becomes &lt;script&gt; for the HTML and &amp;lt;script&amp;gt; for the XML. The <i> around it
  // is real markup and is escaped once.
  EXPECT_TRUE(has(remark, "Appended to #1 &lt;i&gt;&amp;lt;script&amp;gt;")) << remark;
  // "Old words and new ones" less the old "Old words" leaves " and new ones", with its leading
  // space.
  EXPECT_TRUE(has(remark, "&lt;br&gt; and new ones")) << remark;
  EXPECT_FALSE(has(remark, "Old words")) << remark;

  cwtest::reply chs = feed("", {}, CVSWICK_CHS_BIN);
  EXPECT_EQ(xmllint_errors(dir, chs.body), "") << chs.body;
  EXPECT_TRUE(has(chs.body, "<language>zh-cn</language>"));

  // Checks only that the declared encoding follows the setting.
  set_config("charset", "ISO-8859-1");
  EXPECT_TRUE(has(feed("").body, "encoding=\"ISO-8859-1\""));
}

// Texts from the repository may hold anything: the two non-characters that
// XML forbids (U+FFFE, U+FFFF) are replaced like broken bytes, while the
// characters around them, from every length of UTF-8, are kept.
TEST_F(Feed, CharactersXmlForbidsAreReplaced) {
  struct {
    const char* bytes;  // in the message
    const char* shown;  // in the item
  } cases[] = {
      {"\xef\xbf\xbe", "\xef\xbf\xbd"},  // U+FFFE
      {"\xef\xbf\xbf", "\xef\xbf\xbd"},  // U+FFFF
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // U+FFFD itself
      {"\xee\x80\x80", "\xee\x80\x80"},  // U+E000, the first after the surrogates
      {"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string hex;
    for (const char* p = c.bytes; *p; ++p) {
      char b[3];
      // The cast keeps bytes above 7f from turning negative where char is signed; \xef would
      // otherwise print as ffffffef and be cut to "ff". Three characters hold two digits and the
      // terminator.
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*p));
      hex += b;
    }
    // A hexadecimal literal carries the exact bytes through the SQL text, for example x'efbfbe'
    // for the first case. The words on both sides let the test see that nothing next to the
    // character was lost.
    exec("UPDATE chng SET message='odd '||x'" + hex + "'||' end' WHERE cn=1");
    cwtest::reply r = feed("");
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(xmllint_errors(dir, r.body), "") << hex;
    EXPECT_TRUE(has(r.body, std::string("odd ") + c.shown + " end")) << hex;
  }
}

TEST_F(Feed, DetailLevels) {
  std::string long_message;
  // Gives 410 characters ending in word59, long enough to be cut at level 5; word59 is therefore
  // found only when the whole message is there.
  for (int i = 0; i < 60; ++i) long_message += "word" + std::to_string(i) + " ";
  exec("UPDATE chng SET message='" + long_message + "' WHERE cn=1");
  // The stored level is an upper limit that rss can lower: 9 with rss=6 is cut, while 5 with
  // rss=20 stays cut. With rss=0 the description element remains but is empty, and the missing
  // word59 shows that the title is shortened too.
  struct {
    const char* level;
    const char* query;
    bool description, cut, full;
  } cases[] = {
      {"9", "rss=0", false, false, false},   // titles only
      {"9", "", true, false, true},
      {"5", "", true, true, false},
      {"5", "rss=20", true, true, false},    // never raised
      {"9", "rss=6", true, true, false},
  };
  for (const auto& c : cases) {
    set_config("rss_detail_level", c.level);
    cwtest::reply r = feed(c.query);
    EXPECT_EQ(xmllint_errors(dir, r.body), "");
    std::string item = item_of(r.body, "<title>Check-in [1]:");
    ASSERT_FALSE(item.empty()) << r.body;
    std::string label = std::string(c.level) + " " + c.query;
    EXPECT_EQ(has(item, "<description></description>"), !c.description) << label << item;
    EXPECT_EQ(has(item, " [...]</description>"), c.cut) << label << item;
    EXPECT_EQ(has(item, "word59"), c.full) << label << item;
  }
}

// Each item names its subject in its title (even with titles only) and
// carries its own permalink as guid, so that a feed reader neither shows
// bare numbers nor merges the several events of one ticket.
TEST_F(Feed, ItemsNameTheirSubjectAndCarryTheirOwnPermalink) {
  set_config("timeline_format", "1213332");
  std::string long_message = "Parser rewrite:";
  for (int i = 0; i < 40; ++i) long_message += " step" + std::to_string(i);
  // The line break and the runs of spaces in the second message test that a title is put on one
  // line: it must come out as "Split the lexer".
  exec("UPDATE chng SET message='" + long_message + "\nsecond line' WHERE cn=1;"
       "UPDATE chng SET message='Split\n  the   lexer' WHERE cn=2;"
       "INSERT INTO inspect(cn,inspecttime,inspector,result) VALUES(1," + n(now_ - 100) + ",'ivy','Looks right');");
  // Titles must be the same at the stored detail level and with titles only, where nothing else
  // names the subject.
  for (const char* query : {"", "rss=0"}) {
    cwtest::reply r = feed(query);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(xmllint_errors(dir, r.body), "") << r.body;
    for (const char* title : {"<title>Check-in [1]: Parser rewrite: step0 step1 ",
                              "<title>Check-in [2] on branch dev: Split the lexer  (By bob)</title>",
                              "<title>Milestone [3]: RELEASE-ONE </title>",
                              "<title>Create ticket #1: TICKET-ONE  (By dan)</title>",
                              "<title>Fixed ticket #1, was new. Assign to bob. &quot;TICKET-ONE&quot;  (By eve)</title>",
                              "<title>Attachment to ticket #1: TICKET-ONE (by al)</title>",
                              "<title>Inspection of [1]: Looks right  (By ivy)</title>"})
      EXPECT_TRUE(has(r.body, title)) << query << " " << title << "\n" << r.body;
    std::string first = item_of(r.body, "<title>Check-in [1]:");
    // The title is cut out of the item first, because the description may hold the later steps or
    // the second line.
    std::string title = first.substr(first.find("<title>"), first.find("</title>") - first.find("<title>"));
    EXPECT_TRUE(has(title, " [...]")) << title;
    EXPECT_FALSE(has(title, "step39")) << title;
    EXPECT_FALSE(has(title, "second line")) << title;
    // One guid per linked item, the item's link itself for a check-in, and
    // no two alike.
    std::vector<std::string> guids;
    for (std::size_t at = r.body.find("<item>"); at != std::string::npos; at = r.body.find("<item>", at + 1)) {
      std::string item = r.body.substr(at, r.body.find("</item>", at) - at);
      std::size_t l = item.find("<link>");
      std::size_t g = item.find("<guid isPermaLink=\"true\">");
      // An item has both a link and a guid or neither; one without a link is skipped below.
      EXPECT_EQ(l == std::string::npos, g == std::string::npos) << item;
      if (g == std::string::npos) continue;
      // 6 is the length of the opening link tag, and 25 below that of the opening guid tag with
      // its attribute.
      std::string link = item.substr(l + 6, item.find("</link>") - l - 6);
      std::string guid = item.substr(g + 25, item.find("</guid>") - g - 25);
      // Creation, change and attachment of ticket 1 all link to the same page, so a guid may
      // continue after the link to tell them apart, but it has to begin with it.
      EXPECT_EQ(guid.rfind(link, 0), 0u) << item;
      if (has(item, "<title>Check-in [1]:")) {
        EXPECT_EQ(guid, link);
      }
      guids.push_back(guid);
    }
    // Without a minimum, a feed with no guids at all would pass the comparison for duplicates.
    EXPECT_GE(guids.size(), 7u);
    // adjacent_find compares neighbours only, so equal guids have to be sorted next to each other
    // first.
    std::sort(guids.begin(), guids.end());
    EXPECT_EQ(std::adjacent_find(guids.begin(), guids.end()), guids.end()) << r.body;
  }
}

// Rights decide about the link and not just about the item: r is needed for ticket and check-in
// links, j for wiki links. With o alone the feed is still valid but has none of the three.
TEST_F(Feed, LinksFollowRights) {
  set_config("timeline_format", "0000302");
  set_config("rss_detail_level", "9");
  struct {
    const char* caps;
    bool ticket_link, wiki_link, checkin_link;
  } cases[] = {{"ojr", true, true, true}, {"o", false, false, false}, {"oj", false, true, false}};
  for (const auto& c : cases) {
    anonymous_caps(c.caps);
    set_config("timeline_format", "0210302");
    cwtest::reply r = feed("");
    EXPECT_EQ(xmllint_errors(dir, r.body), "");
    EXPECT_EQ(has(r.body, "<link>http://localhost/cgi-bin/cvswick/proj/tktview?tn=1</link>"), c.ticket_link) << c.caps;
    EXPECT_EQ(has(r.body, "<link>http://localhost/cgi-bin/cvswick/proj/wiki?p=WikiPage</link>"), c.wiki_link) << c.caps;
    EXPECT_EQ(has(r.body, "proj/chngview?cn=1</link>"), c.checkin_link) << c.caps;
  }
  anonymous_caps("");
  cwtest::reply r = feed("");
  EXPECT_EQ(r.status, 302);
  // Without any right the feed address leads to another feed, index.rss, and not to the login page
  // as timeline does, so a feed reader still receives XML.
  EXPECT_TRUE(has(r.header("Location"), "index.rss"));
}

TEST_F(Feed, ConditionalRequestsAndTheEmptyChannels) {
  cwtest::reply r = feed("");
  std::string last = r.header("Last-Modified");
  ASSERT_FALSE(last.empty());
  EXPECT_TRUE(has(r.body, "<lastBuildDate>" + last + "</lastBuildDate>"));
  // Sending back the very date just received counts as unchanged, so equality is enough for 304; a
  // date before the newest event gets the full feed again.
  EXPECT_EQ(feed("", {{"HTTP_IF_MODIFIED_SINCE", last}}).status, 304);
  EXPECT_EQ(feed("", {{"HTTP_IF_MODIFIED_SINCE", "Thu, 01 Jan 2004 00:00:00 GMT"}}).status, 200);

  // Nothing in the range: a valid channel without items and build date.
  r = feed("e=2001-jan-1");
  EXPECT_EQ(xmllint_errors(dir, r.body), "");
  EXPECT_FALSE(has(r.body, "<item>"));
  EXPECT_FALSE(has(r.body, "lastBuildDate"));
  // Both dates come from the newest event shown, so without events there is none to give.
  EXPECT_FALSE(r.has_header("Last-Modified"));

  cwtest::site_client c;
  // This visitor still has the seeded rights, which shows that index.rss is the same empty channel
  // for everyone who asks and not a result of missing rights.
  r = get(c, "index.rss");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(xmllint_errors(dir, r.body), "");
  EXPECT_TRUE(has(r.body, "<title>proj - Unauthorized</title>"));
  EXPECT_TRUE(has(r.body, "<description>No content available</description>"));
  EXPECT_FALSE(has(r.body, "<item>"));
}

}  // namespace
