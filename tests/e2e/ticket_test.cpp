// Tickets through the real program run as CGI: creation and its checks,
// the view, editing, appending, history, undo, deletion rights and the
// notification command; and parallel submissions through `server`.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/net.h"
#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

// Repeats whole strings, not bytes: 70 times a two-byte character gives 140 bytes but 70
// characters, which the title limit test relies on. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// An empty needle is found in any text, so a check through this helper means something only with a
// non-empty one.
bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The editable fields of the edit form and their ticket columns.
const std::vector<std::pair<std::string, std::string>> kEditFields = {
    {"y", "type"},      {"s", "status"},   {"d", "derivedfrom"}, {"v", "version"},  {"a", "assignedto"},
    {"e", "severity"},  {"p", "priority"}, {"m", "subsystem"},   {"w", "owner"},    {"t", "title"},
    {"c", "description"}, {"r", "remarks"}, {"n", "contact"},
};

// The tests send requests as a browser would and use sql() beside them, both to set up states that
// no form offers (old times, unknown values) and to check what was really stored.
class Tickets : public cwtest::site_test {
 protected:
  // The base class comes first because anonymous_caps() already writes to the project's database.
  // With "nr" a visitor who has not logged in can file tickets and view them, which many tests
  // here do.
  void SetUp() override {
    cwtest::site_test::SetUp();
    anonymous_caps("nr");
  }
  // Deleting before inserting makes this work whether or not the row exists. The capabilities go
  // into the SQL as they are, so they must hold no single quote.
  void anonymous_caps(const std::string& caps) {
    sql("DELETE FROM user WHERE id='anonymous'; INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','" +
        caps + "');");
  }
  // Single quotes in the value are doubled for SQL, since notification commands contain them: echo
  // '%n' is sent as echo ''%n'' and stored as written. The name is not escaped and must be plain.
  void set_config(const std::string& name, const std::string& value) {
    std::string quoted;
    for (char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql("REPLACE INTO config(name,value) VALUES('" + name + "','" + quoted + "');");
  }
  // A recording notification command: one line per run.
  std::string log_path() { return dir.file("notify.log"); }
  // With the default codes one run adds a line such as "1 1 3 setup": the ticket, the first and
  // last change record of the edit, and the user. The command appends, so the number of lines is
  // the number of notifications since recording began.
  void record_notifications(const std::string& codes = "%n %f %l %u") {
    set_config("notify", "echo " + codes + " >> '" + log_path() + "'");
  }
  // Before the first notification the log does not exist; the stream then fails to open and the
  // result is empty, so an empty result means that nothing was sent.
  std::vector<std::string> notifications() {
    std::ifstream in(log_path());
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  }

  // Goes through the user page as setup, so the account is made as the program makes it. Each
  // capability letter becomes a checkbox of its own: "wd" adds &aw=on&ad=on. The id enters the
  // password unencoded, so it must be plain text. The ASSERT leaves only this helper, not the
  // calling test.
  void add_user(const std::string& id, const std::string& caps) {
    client s = login("setup", "setup-secret");
    std::string body = "id=" + enc(id) + "&nm=" + enc(id) + "&em=" + enc(id + "@example.org") +
                       "&pw=pw-" + id + "&submit=Apply&csrf=" + csrf(s, "useredit");
    for (char ch : caps) body += std::string("&a") + ch + "=on";
    ASSERT_EQ(post(s, "useredit", body).status, 302);
  }
  // Relies on the password add_user() gives, "pw-" followed by the id, so the user must have been
  // added that way first.
  client user(const std::string& id) { return login(id, "pw-" + id); }

  // Files a ticket as c (anonymous visitors give a contact); returns its number.
  int file_ticket(const client& c, const std::string& title, const std::string& desc = "Some description") {
    std::string body = "t=" + enc(title) + "&d=" + enc(desc) + "&submit=Submit";
    // An empty cookie marks a client that has not logged in. Such a client must give contact
    // information, while a logged-in one must send the token of the entry form instead; without it
    // nothing is filed.
    if (c.cookie.empty()) body += "&c=me%40example.org";
    else body += "&csrf=" + csrf(c, "tktnew");
    reply r = post(c, "tktnew", body);
    EXPECT_EQ(r.status, 302) << r.body;
    std::string loc = r.header("Location");
    std::size_t p = loc.find("tn=");
    // The number is read from the redirect to the new ticket; stoi stops at the first character
    // that is no digit, so anything after the number does no harm. Without a redirect the result
    // is 0, which is no ticket's number.
    return p == std::string::npos ? 0 : std::stoi(loc.substr(p + 3));
  }

  // A complete edit form for ticket tn from its stored values, with changes.
  std::string edit_body(const client& c, int tn, const std::map<std::string, std::string>& changes,
                        const std::string& extra = "") {
    // The ticket number stays at the very start of the body because one test replaces these first
    // four characters, "tn=1", by "tn=1,4".
    std::string body = "tn=" + std::to_string(tn) + "&submit=Apply";
    // Every field is sent, changed or not, because an edit that lacks one is only redisplayed.
    // Unchanged values are read from the database now, so the body is a snapshot: built before
    // someone else's edit, it acts as a form that was opened before that edit.
    for (const auto& [param, column] : kEditFields) {
      auto it = changes.find(param);
      std::string v = it != changes.end()
                          ? it->second
                          : sql("SELECT " + column + " FROM ticket WHERE tn=" + std::to_string(tn) + ";");
      body += "&" + param + "=" + enc(v);
    }
    // The token follows all the fields, so a test can cut the body at "&csrf=" to get the same
    // edit without it.
    if (!c.cookie.empty()) body += "&csrf=" + csrf(c, "tktedit", "tn=" + std::to_string(tn));
    return body + extra;
  }
};

// ---------------------------------------------------------------- creation

TEST_F(Tickets, CreationCleansItsInput) {
  client anon;
  // The title loses the blanks at both ends. The description loses its leading blank lines, the
  // blanks at line ends and the carriage returns, but keeps the indentation of its first line with
  // text, since indented text is shown as code.
  int tn = file_ticket(anon, "  Crash on start  ", "\r\n \r\n  code line  \r\nsecond line \t\r\n\r\n  ");
  EXPECT_EQ(tn, 1);  // the first ticket of an empty database
  // "ticket 012" must be reduced to 12 and the severity "0004" to 4. The next ticket gives a
  // derived-from without digits, which is stored empty, and no severity, which becomes 1.
  reply r = post(anon, "tktnew", "t=Two&d=x&c=c&f=ticket+012&r=0004&submit=1");
  ASSERT_EQ(r.status, 302);
  post(anon, "tktnew", "t=Three&d=x&c=c&f=abc&submit=1");
  EXPECT_EQ(sql("SELECT title||'|'||description FROM ticket WHERE tn=1;"),
            "Crash on start|  code line\nsecond line");
  EXPECT_EQ(sql("SELECT tn, derivedfrom, severity, type, status, owner, contact FROM ticket WHERE tn>1 ORDER BY tn;"),
            "2|12|4|code|new|anonymous|c\n3||1|code|new|anonymous|c");
  // A derived-from number too large for a ticket links to no ticket (the
  // database keeps it as 1.0e+23, whose first digit is ticket 1).
  post(anon, "tktnew", "t=Four&d=x&c=c&f=99999999999999999999999&submit=1");
  std::string view = get(anon, "tktview", "tn=4").body;
  EXPECT_FALSE(has(view, "href=\"tktview?tn=1\"")) << view;
  // The counterpart of the check above: a real ticket number does give the link, so its absence
  // there was not because the view never prints one.
  post(anon, "tktnew", "t=Five&d=x&c=c&f=1&submit=1");
  EXPECT_TRUE(has(get(anon, "tktview", "tn=5").body, "href=\"tktview?tn=1\""));
  post(anon, "tktnew", "t=Six&d=x&c=c&f=0&submit=1");
  EXPECT_TRUE(has(get(anon, "tktview", "tn=6").body, "Derived From:</td><td class=\"val\"><b></b>"));
}

TEST_F(Tickets, ValidationMessagesInTheirOrder) {
  // The limit is 70 characters, not bytes. Seventy of the two-byte characters take 140 bytes and
  // must pass; 71 must fail just as 71 plain letters do.
  const std::string t70 = repeat("x", 70), t71 = repeat("x", 71);
  const std::string u70 = repeat("\xC3\xA9", 70), u71 = repeat("\xC3\xA9", 71);  // two bytes each
  const std::string too_long = "Please make the title no more than 70 characters long.";
  // "#NONE" as the message means that the form comes back with status 200 and without any of the
  // complaints, as a valid preview does. The rows with several mistakes settle which message wins:
  // a missing description goes before missing contact information, and both go before a title that
  // is too long.
  struct row {
    std::string title, desc, contact, button, message;  // message "" = created
  } rows[] = {
      {t70, "d", "c", "submit", ""},
      {u70, "d", "c", "submit", ""},
      {t71, "d", "c", "submit", too_long},
      {u71, "d", "c", "submit", too_long},
      {t71, "d", "c", "preview", too_long},
      {t71, "", "c", "submit", "Please enter a description."},
      {t71, "d", "", "submit", "Please enter your contact information."},
      {"", "d", "c", "submit", "Please enter a title."},
      {"T", "\n  \n\t\n", "c", "submit", "Please enter a description."},
      {"T", "", "", "submit", "Please enter a description."},
      {"T", "d", "", "submit", "Please enter your contact information."},
      {"T", "d", "c", "preview", "#NONE"},
  };
  client anon;
  int created = 0;
  for (const row& c : rows) {
    reply r = post(anon, "tktnew",
                   "t=" + enc(c.title) + "&d=" + enc(c.desc) + "&c=" + enc(c.contact) + "&" + c.button + "=1");
    // Names the row in every failure below, since all rows run through the same checks.
    SCOPED_TRACE(c.title.substr(0, 5) + " / " + c.desc + " / " + c.contact + " / " + c.button);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 302);
      created++;
    } else {
      EXPECT_EQ(r.status, 200);
      // At most one complaint may appear. Each text is wanted only if the row's message begins
      // with it: for "Please enter your contact information." that is false, false, true. The
      // second one fits both the missing title and the missing description, so the full message is
      // compared after the loop.
      for (const char* m : {"Please make the title", "Please enter a", "Please enter your"}) {
        bool want = c.message != "#NONE" && c.message.rfind(m, 0) == 0;
        EXPECT_EQ(has(r.body, m), want) << m;
      }
      if (c.message != "#NONE") {
        EXPECT_TRUE(has(r.body, c.message));
      }
    }
  }
  // Previews and refused submissions must leave no row behind, so only the rows answered with a
  // redirect count.
  EXPECT_EQ(sql("SELECT count(*) FROM ticket;"), std::to_string(created));

  // A type that no one chose is said so, not silently redisplayed.
  reply r = post(anon, "tktnew", "t=T&d=d&c=c&y=&submit=1");
  EXPECT_TRUE(has(r.body, "Please choose the type of the ticket.")) << r.body;
  // A logged-in user needs no contact; the form carries the token.
  client s = login("setup", "setup-secret");
  // Two tickets were created above, so this one must be number 3: refused and previewed
  // submissions use up no numbers.
  EXPECT_EQ(file_ticket(s, "By setup"), created + 1);
  EXPECT_EQ(sql("SELECT owner FROM ticket WHERE title='By setup';"), "setup");
  // Without the token nothing is filed.
  r = post(s, "tktnew", "t=Forged&d=d&submit=1");
  // A status of 200 instead of the redirect means that the form was shown again.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM ticket WHERE title='Forged';"), "0");
}

TEST_F(Tickets, EntryFormFieldsFollowCapabilitiesAndSettings) {
  // The first extra field has a name and a description and is offered on the entry form. The
  // second has only a name, so the form leaves it out, though a submitted value is still stored
  // and viewed. The description may carry simple markup such as bold text, but its script element
  // must not reach the page.
  set_config("extra1_name", "Platform");
  set_config("extra1_desc", "<b>Which</b> OS <script>x</script>");
  set_config("extra2_name", "Build");
  sql("INSERT INTO enums(type,idx,name,value) VALUES('extra1',1,'lin','Linux'),('extra1',2,'win','Windows');");
  client anon;
  reply f = get(anon, "tktnew");
  EXPECT_TRUE(has(f.body, "name=\"c\""));
  EXPECT_FALSE(has(f.body, "name=\"w\""));   // no assignee without w
  EXPECT_TRUE(has(f.body, "name=\"x1\""));
  EXPECT_FALSE(has(f.body, "name=\"x2\""));  // a name but no description
  EXPECT_TRUE(has(f.body, "<b>Which</b> OS"));
  EXPECT_FALSE(has(f.body, "<script>"));
  EXPECT_TRUE(has(f.body, "<option value=\"lin\" selected>Linux</option>"));

  // Assignee and subsystem from a visitor who is not shown them are ignored.
  set_config("assignto", "setup");
  // The visitor sends an assignee and a subsystem that the form did not offer. The stored assignee
  // is the configured "setup", not "intruder", and the subsystem stays empty, while both extra
  // fields are taken. The first is stored by its short name "win"; the view turns that into
  // "Windows".
  post(anon, "tktnew", "t=T&d=d&c=c&w=intruder&s=Unknown&x1=win&x2=7&submit=1");
  EXPECT_EQ(sql("SELECT assignedto||'|'||subsystem||'|'||extra1||'|'||extra2 FROM ticket WHERE tn=1;"),
            "setup||win|7");
  // The view shows the extra field without a description.
  reply v = get(anon, "tktview", "tn=1");
  EXPECT_TRUE(has(v.body, "Build:</td><td class=\"val\"><b>7</b>")) << v.body;
  // Enumerated fields show the names the forms list them by; a value the
  // list does not hold shows as it is stored.
  EXPECT_TRUE(has(v.body, "Platform:</td><td class=\"val\"><b>Windows</b>")) << v.body;
  EXPECT_TRUE(has(v.body, "Type:</td><td class=\"val\"><b>Code Defect</b>")) << v.body;
  EXPECT_TRUE(has(v.body, "Status:</td><td class=\"val\"><b>New</b>")) << v.body;
  // Written directly to the database so that the ticket holds a type and a status its lists do not
  // know.
  sql("UPDATE ticket SET type='gone', status='' WHERE tn=1;");
  v = get(anon, "tktview", "tn=1");
  EXPECT_TRUE(has(v.body, "Type:</td><td class=\"val\"><b>gone</b>")) << v.body;
  EXPECT_TRUE(has(v.body, "Status:</td><td class=\"val\"><b></b>")) << v.body;

  // The same form for a logged-in user with more rights: the contact field goes, and assignee and
  // subsystem appear.
  client s = login("setup", "setup-secret");
  f = get(s, "tktnew");
  EXPECT_FALSE(has(f.body, "name=\"c\""));
  EXPECT_TRUE(has(f.body, "name=\"w\""));
  EXPECT_TRUE(has(f.body, "name=\"s\""));
}

// ---------------------------------------------------------------- view

TEST_F(Tickets, ViewKeepsTheReportAndHidesTheContact) {
  client anon;
  file_ticket(anon, "First");
  // The first number is the ticket, the second the report the visitor came from. The links on the
  // page carry both along, so that the way back to report 3 is not lost.
  reply r = get(anon, "tktview", "tn=1,3");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(has(r.body, "href=\"rptview?rn=3\">Reports</a>")) << r.body;
  EXPECT_TRUE(has(r.body, "tkthistory?tn=1,3"));
  EXPECT_TRUE(has(r.body, "tktappend?tn=1,3"));
  EXPECT_FALSE(has(r.body, "me@example.org"));  // anonymous visitors never see it
  EXPECT_FALSE(has(r.body, "tktedit"));          // no w

  // The parameter is printed from its numbers only.
  r = get(anon, "tktview", "tn=1,3%22%3E%3Cscript%3E");
  EXPECT_TRUE(has(r.body, "tkthistory?tn=1,3\""));
  EXPECT_FALSE(has(r.body, "<script>"));

  // Zero, a negative number, a ticket that does not exist, text and no parameter at all are
  // answered alike, with a redirect to the index and no error page.
  for (const char* bad : {"tn=0", "tn=-4", "tn=99", "tn=abc", ""}) {
    reply b = get(anon, "tktview", bad);
    EXPECT_EQ(b.status, 302) << bad;
    EXPECT_TRUE(has(b.header("Location"), "/index")) << bad;
  }

  // Logging in is not enough to see the contact: a user with only r must not see it, while setup
  // gets it as a mail link.
  add_user("reader", "r");
  EXPECT_FALSE(has(get(user("reader"), "tktview", "tn=1").body, "me@example.org"));
  client s = login("setup", "setup-secret");
  r = get(s, "tktview", "tn=1,3");
  EXPECT_TRUE(has(r.body, "<a href=\"mailto:me%40example.org\">me@example.org</a>")) << r.body;
  EXPECT_TRUE(has(r.body, "tktedit?tn=1,3"));
  EXPECT_TRUE(has(r.body, "attach_add?tn=1"));
  // The attachment limit is a byte count: 3 GiB, or 4 GiB, still allow
  // attachments; 0 turns them off.
  for (auto [size, shown] : {std::pair<const char*, bool>{"3221225472", true}, {"4294967296", true}, {"0", false}}) {
    set_config("max_attach_size", size);
    EXPECT_EQ(has(get(s, "tktview", "tn=1").body, "attach_add?tn=1"), shown) << size;
    EXPECT_EQ(has(get(s, "tkthistory", "tn=1").body, "attach_add?tn=1"), shown) << size;
  }
}

TEST_F(Tickets, ViewListsDerivedTicketsAndRelatedCheckins) {
  client anon;
  file_ticket(anon, "Parent");
  post(anon, "tktnew", "t=Child&d=d&c=c&f=1&submit=1");
  // The milestone column sorts the rows: 10 and 11 hold 0 and belong under the check-ins, 20 holds
  // 1 and belongs under the milestones. The dates lie 100 seconds apart, so the order within the
  // list is certain.
  sql("INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"
      "(10,1000000000,'',0,'ann','Fix the crash'),(11,1000000100,'rel-1',0,'bob','Port it'),"
      "(20,1000000200,'',1,'ann','Release 1.0');"
      "INSERT INTO xref(tn,cn) VALUES(1,10),(1,11),(1,20);");
  reply r = get(anon, "tktview", "tn=1");
  std::string b = r.body;
  std::size_t derived = b.find("Derived Tickets:"), checkins = b.find("Related Check-ins:"),
              milestones = b.find("Related Milestones:");
  ASSERT_NE(derived, std::string::npos) << b;
  ASSERT_NE(checkins, std::string::npos);
  ASSERT_NE(milestones, std::string::npos);
  EXPECT_LT(checkins, milestones);
  EXPECT_TRUE(has(b.substr(derived), "Child"));
  // Newest check-in first; the branch is named.
  std::size_t c11 = b.find("Port it"), c10 = b.find("Fix the crash");
  // A smaller position in the page means higher up, so check-in 11, the later of the two, must
  // come before 10.
  EXPECT_LT(c11, c10);
  EXPECT_TRUE(has(b, "on branch rel-1"));
  EXPECT_TRUE(has(b, "(By bob)"));
  EXPECT_GT(b.find("Release 1.0"), milestones);
  EXPECT_TRUE(has(b, "Milestone <a"));
}

// ---------------------------------------------------------------- editing

TEST_F(Tickets, UnchangedSubmitWritesNothingAndNotifiesNobody) {
  client s = login("setup", "setup-secret");
  record_notifications();
  int tn = file_ticket(s, "Stable");
  ASSERT_EQ(notifications().size(), 1u);  // the creation
  // A change time of 5 is one the clock cannot give, so any write to it during the submission
  // would show below.
  sql("UPDATE ticket SET changetime=5 WHERE tn=1;");
  // Number 7 is an ordinary check-in and 8 a milestone, since its milestone value is not 0; the
  // form sends them in separate lists. 99 has no row and must be dropped, and the second 7 must
  // not give a second reference.
  sql("INSERT INTO chng(cn,date,milestone,user,message) VALUES(7,1,0,'u','m'),(8,1,3,'u','m');");
  reply r = post(s, "tktedit", edit_body(s, tn, {}, "&cl=7+99+7&ml=8"));
  EXPECT_EQ(r.status, 302) << r.body;
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng;"), "0");
  EXPECT_EQ(sql("SELECT changetime FROM ticket;"), "5");
  EXPECT_EQ(notifications().size(), 1u);
  // The lists are saved all the same; numbers that are no check-in go.
  EXPECT_EQ(sql("SELECT group_concat(cn) FROM (SELECT cn FROM xref WHERE tn=1 ORDER BY cn);"), "7,8");
  // One number written in several ways is one reference.
  post(s, "tktedit", edit_body(s, tn, {}, "&cl=07+7+007&ml=8+0008"));
  EXPECT_EQ(sql("SELECT group_concat(cn) FROM (SELECT cn FROM xref WHERE tn=1 ORDER BY cn);"), "7,8");
}

TEST_F(Tickets, ThreeFieldsGiveThreeRowsOneTimeOneNotification) {
  client s = login("setup", "setup-secret");
  record_notifications();
  int tn = file_ticket(s, "Old title");
  // All three changes go in one submission, and the blanks around the new title must be gone
  // before it is compared and recorded.
  reply r = post(s, "tktedit", edit_body(s, tn, {{"t", "  New title "}, {"s", "active"}, {"e", "3"}}));
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_TRUE(has(r.header("Location"), "tktview?tn=1"));
  EXPECT_EQ(sql("SELECT fieldid||':'||oldval||'>'||newval FROM tktchng ORDER BY ROWID;"),
            "status:new>active\nseverity:1>3\ntitle:Old title>New title");
  // The records of one edit share one time. Undo names an edit by its user and this time, so
  // records with different times could not be taken back together.
  EXPECT_EQ(sql("SELECT count(DISTINCT chngtime) FROM tktchng;"), "1");
  EXPECT_EQ(sql("SELECT changetime=(SELECT chngtime FROM tktchng LIMIT 1) FROM ticket;"), "1");
  auto lines = notifications();
  ASSERT_EQ(lines.size(), 2u);
  // One notification covers the whole edit. Its %f and %l are the first and last record: creation
  // writes no change records, so the three rows here are 1 to 3 and the line reads "1 1 3 setup".
  EXPECT_EQ(lines[1], "1 " + sql("SELECT min(ROWID) FROM tktchng;") + " " + sql("SELECT max(ROWID) FROM tktchng;") +
                          " setup");

  // Coming from a report, the edit returns there.
  r = post(s, "tktedit", edit_body(s, tn, {{"v", "2.0"}}).replace(0, 4, "tn=1,4"));
  EXPECT_TRUE(has(r.header("Location"), "rptview?rn=4")) << r.raw;
}

TEST_F(Tickets, IncompleteOrForgedEditOnlyRedisplays) {
  client s = login("setup", "setup-secret");
  int tn = file_ticket(s, "Keep");
  // A missing field (here the remarks) never saves.
  std::string body = edit_body(s, tn, {{"t", "Changed"}});
  std::string no_remarks = edit_body(s, tn, {{"t", "Changed"}});
  // Removes the text from "&r=" up to the next ampersand, that is the whole remarks parameter with
  // its value. An ampersand inside a value is encoded, so the next plain one starts the next
  // field.
  no_remarks.erase(no_remarks.find("&r="), no_remarks.find('&', no_remarks.find("&r=") + 1) - no_remarks.find("&r="));
  reply r = post(s, "tktedit", no_remarks);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r.body, "Edit Ticket #1"));
  // Without the token: the form again, nothing saved.
  std::string forged = body.substr(0, body.find("&csrf="));
  r = post(s, "tktedit", forged);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r.body, "did not come from this site"));
  EXPECT_EQ(sql("SELECT title FROM ticket;"), "Keep");
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng;"), "0");
}

// Two people edit at once: the later submission, made from a form shown
// before the other's changes, sets back only what it changed itself.
TEST_F(Tickets, AnEditFromAnOlderFormKeepsTheChangesMadeSince) {
  add_user("walt", "w");
  client s = login("setup", "setup-secret"), walt = user("walt");
  int tn = file_ticket(s, "Original");
  // The form carries a hidden value, "seen", that stands for the state of the ticket when it was
  // shown. The test copies it from the page, from the end of the mark to the closing quote, and
  // sends it back as a browser would.
  reply form = get(s, "tktedit", "tn=1");
  const std::string mark = "name=\"seen\" value=\"";
  std::size_t at = form.body.find(mark);
  ASSERT_NE(at, std::string::npos) << form.body;
  std::string seen = form.body.substr(at + mark.size(), form.body.find('"', at + mark.size()) - at - mark.size());
  // What the form shows now, with the status changed.
  std::string older = edit_body(s, tn, {{"s", "active"}}) + "&seen=" + seen;

  // Meanwhile walt renames the ticket and appends a remark.
  ASSERT_EQ(post(walt, "tktedit", edit_body(walt, tn, {{"t", "Renamed"}})).status, 302);
  ASSERT_EQ(post(walt, "tktappend", "tn=1&r=Seen+it&submit=1&csrf=" + csrf(walt, "tktappend", "tn=1")).status, 302);

  reply r = post(s, "tktedit", older);
  ASSERT_EQ(r.status, 302) << r.body;
  // The submitted body still holds the title "Original" and no remark. Both equal what the form
  // showed, so they count as untouched and walt's values stay; only the status differs from the
  // form and is written.
  EXPECT_EQ(sql("SELECT status, title, remarks LIKE '%Seen it' FROM ticket;"), "active|Renamed|1");
  EXPECT_EQ(sql("SELECT fieldid FROM tktchng WHERE user='setup';"), "status");

  // A field both changed takes the later submission's value.
  form = get(s, "tktedit", "tn=1");
  at = form.body.find(mark);
  seen = form.body.substr(at + mark.size(), form.body.find('"', at + mark.size()) - at - mark.size());
  // Now both change the title, starting from the same state. Walt's submission lands first and
  // setup's second, so "Mine" remains.
  older = edit_body(s, tn, {{"t", "Mine"}}) + "&seen=" + seen;
  post(walt, "tktedit", edit_body(walt, tn, {{"t", "Walt's"}}));
  post(s, "tktedit", older);
  EXPECT_EQ(sql("SELECT title FROM ticket;"), "Mine");
}

// Undo frees the record numbers of the edit it takes back, and the next
// change gets them again: a form shown before the undo still knows that
// the ticket changed since, and keeps both the undo and the new remark.
TEST_F(Tickets, AStaleFormKeepsAnUndoAndTheChangeThatReusedItsRecordNumber) {
  add_user("walt", "w");
  client s = login("setup", "setup-secret"), walt = user("walt");
  int tn = file_ticket(s, "Original");
  ASSERT_EQ(post(walt, "tktedit", edit_body(walt, tn, {{"t", "Walt's title"}})).status, 302);
  // Kept to prove below that the number is really used again; otherwise the test would not reach
  // the case it is meant for.
  std::string record = sql("SELECT max(ROWID) FROM tktchng;");
  reply form = get(s, "tktedit", "tn=1");
  const std::string mark = "name=\"seen\" value=\"";
  std::size_t at = form.body.find(mark);
  ASSERT_NE(at, std::string::npos) << form.body;
  std::string seen = form.body.substr(at + mark.size(), form.body.find('"', at + mark.size()) - at - mark.size());
  // This form shows walt's title, which is undone before it is submitted.
  std::string older = edit_body(s, tn, {{"s", "active"}}) + "&seen=" + seen;

  std::string when = sql("SELECT chngtime FROM tktchng WHERE user='walt';");
  std::string undo = "tn=1&u=walt&t=" + when;
  ASSERT_EQ(post(walt, "tktundo", undo + "&w=OK&csrf=" + csrf(walt, "tktundo", undo)).status, 302);
  ASSERT_EQ(post(walt, "tktappend", "tn=1&r=Seen+it&submit=1&csrf=" + csrf(walt, "tktappend", "tn=1")).status, 302);
  ASSERT_EQ(sql("SELECT max(ROWID) FROM tktchng;"), record);  // the number came back

  reply r = post(s, "tktedit", older);
  ASSERT_EQ(r.status, 302) << r.body;
  // The submitted title is walt's, but the form had shown just that, so it is no change and must
  // not bring back the undone title. The greatest record number is the same as when the form was
  // shown, so that number alone could not tell that the ticket has changed.
  EXPECT_EQ(sql("SELECT status, title, remarks LIKE '%Seen it' FROM ticket;"), "active|Original|1");
  EXPECT_EQ(sql("SELECT fieldid FROM tktchng WHERE user='setup';"), "status");
}

// A form whose remarks were changed while others appended keeps the
// appended entries after the submitted text.
TEST_F(Tickets, EditedRemarksKeepWhatWasAppendedMeanwhile) {
  add_user("walt", "w");
  client s = login("setup", "setup-secret"), walt = user("walt");
  int tn = file_ticket(s, "Remarks");
  ASSERT_EQ(post(s, "tktappend", "tn=1&r=First&submit=1&csrf=" + csrf(s, "tktappend", "tn=1")).status, 302);
  reply form = get(s, "tktedit", "tn=1");
  const std::string mark = "name=\"seen\" value=\"";
  std::size_t at = form.body.find(mark);
  std::string seen = form.body.substr(at + mark.size(), form.body.find('"', at + mark.size()) - at - mark.size());
  // The remarks as the form shows them. An append only adds at the end, so what lies beyond this
  // length later on is exactly the entry walt adds.
  std::string shown = sql("SELECT remarks FROM ticket;");
  std::string older = edit_body(s, tn, {{"r", "Rewritten"}}) + "&seen=" + seen;
  ASSERT_EQ(post(walt, "tktappend", "tn=1&r=Later+note&submit=1&csrf=" + csrf(walt, "tktappend", "tn=1")).status,
            302);
  std::string appended = sql("SELECT remarks FROM ticket;").substr(shown.size());
  ASSERT_EQ(post(s, "tktedit", older).status, 302);
  EXPECT_EQ(sql("SELECT remarks FROM ticket;"), "Rewritten" + appended);
  EXPECT_TRUE(has(appended, "Later note")) << appended;
}

// ---------------------------------------------------------------- append

TEST_F(Tickets, AppendSignsAndDatesEachEntry) {
  client s = login("setup", "setup-secret");
  int tn = file_ticket(s, "Remarks");
  record_notifications("%n %f %l");
  // The ticket parameter also names report 2, which must reappear in the redirect. The token comes
  // from the append form of the same ticket.
  auto append = [&](const std::string& text) {
    return post(s, "tktappend", "tn=1,2&r=" + enc(text) + "&submit=Apply&csrf=" + csrf(s, "tktappend", "tn=1"));
  };
  reply r = append("First note");
  ASSERT_EQ(r.status, 302) << r.body;
  EXPECT_TRUE(has(r.header("Location"), "tktview?tn=1,2"));
  std::string remarks = sql("SELECT remarks FROM ticket WHERE tn=1;");
  // The first entry starts directly with its signature; the separator line comes only between
  // entries.
  ASSERT_EQ(remarks.rfind("_", 0), 0u) << remarks;
  EXPECT_TRUE(has(remarks, " by setup:_ {linebreak}\nFirst note")) << remarks;
  EXPECT_FALSE(has(remarks, "----"));
  // Text that begins with blanks is set off by an empty line instead of the {linebreak} mark, so
  // its indentation survives. This is also the second entry, so the separator must now stand
  // before it.
  append("  verbatim code");
  remarks = sql("SELECT remarks FROM ticket WHERE tn=1;");
  EXPECT_TRUE(has(remarks, "First note\n\n----\n_")) << remarks;
  EXPECT_TRUE(has(remarks, " by setup:_\n\n  verbatim code")) << remarks;
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng WHERE fieldid='remarks';"), "2");
  std::string last = sql("SELECT max(ROWID) FROM tktchng;");
  ASSERT_FALSE(notifications().empty());
  // An append writes a single record, so the first and the last number in the notification are the
  // same.
  EXPECT_EQ(notifications().back(), std::to_string(tn) + " " + last + " " + last);
  // Nothing to append: the form again.
  r = append("  \n ");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng;"), "2");
}

// ---------------------------------------------------------------- history and undo

TEST_F(Tickets, HistoryTellsAppendsFromChanges) {
  client s = login("setup", "setup-secret");
  int tn = file_ticket(s, "History", "Base text");
  post(s, "tktedit", edit_body(s, tn, {{"c", "Base text and a long addition"}}));
  // The three edits would otherwise fall within the same second or two. This moves the first one
  // back ten seconds, and the update after the second edit moves only the newest record back five,
  // so the history has three separate times in a certain order.
  sql("UPDATE tktchng SET chngtime=chngtime-10;");
  post(s, "tktedit", edit_body(s, tn, {{"c", "Base text and a long addition!!"}}));
  sql("UPDATE tktchng SET chngtime=chngtime-5 WHERE ROWID=(SELECT max(ROWID) FROM tktchng);");
  post(s, "tktedit", edit_body(s, tn, {{"v", "1.5"}}));
  reply r = get(s, "tkthistory", "tn=1");
  ASSERT_EQ(r.status, 200);
  const std::string& b = r.body;
  EXPECT_TRUE(has(b, "Appended to <i>description</i>:")) << b;
  // The first addition has 20 characters and is shown as an append with only the new text. The
  // second adds just "!!", two characters, and is shown as a change with a diff.
  EXPECT_TRUE(has(b, " and a long addition"));
  EXPECT_TRUE(has(b, "Changed <i>description</i>.")) << b;  // five characters or fewer
  EXPECT_TRUE(has(b, "<pre>"));
  EXPECT_TRUE(has(b, "Change <i>version</i> from \"\" to \"1.5\""));
  EXPECT_LT(b.find("Created "), b.find("Appended to"));
  EXPECT_LT(b.find("Appended to"), b.find("Changed <i>description"));
  // Only the newest edit can be undone.
  std::size_t undo = b.find("tktundo?");
  ASSERT_NE(undo, std::string::npos);
  EXPECT_EQ(b.find("tktundo?", undo + 1), std::string::npos);
  EXPECT_GT(undo, b.find("Change <i>version"));
}

// The append rule counts characters: three Chinese characters (nine bytes)
// are a change with a diff, six are an append.
TEST_F(Tickets, HistoryCountsAppendedCharactersNotBytes) {
  client s = login("setup", "setup-secret");
  int tn = file_ticket(s, "History", "Base");
  struct row {
    std::string addition;
    std::string shown;
  } rows[] = {
      {"\xe5\x8d\x95\xe5\x8d\x95\xe5\x8d\x95", "Changed <i>description</i>."},
      {"\xe5\x8d\x95\xe5\x8d\x95\xe5\x8d\x95\xe5\x8d\x95\xe5\x8d\x95\xe5\x8d\x95", "Appended to <i>description</i>:"},
  };
  for (const row& r : rows) {
    // Puts the ticket back to the same start for each row, so that each submission leaves exactly
    // one record and the history cannot show the row before.
    sql("DELETE FROM tktchng; UPDATE ticket SET description='Base';");
    post(s, "tktedit", edit_body(s, tn, {{"c", "Base" + r.addition}}));
    ASSERT_EQ(sql("SELECT count(*) FROM tktchng;"), "1");
    EXPECT_TRUE(has(get(s, "tkthistory", "tn=1").body, r.shown)) << r.shown;
  }
}

TEST_F(Tickets, HistoryListsEveryKindOfEventInTimeOrder) {
  client s = login("setup", "setup-secret");
  file_ticket(s, "Parent");
  post(s, "tktnew", "t=Child&d=d&f=1&submit=1&csrf=" + csrf(s, "tktnew"));
  long long now = time(nullptr);
  auto at = [&](long long ago) { return std::to_string(now - ago); };
  // The events are written directly, because the forms would stamp them all with the present time.
  // They lie 500, 400, 300, 200, 100 and 50 seconds back and come from different tables, so the
  // right order can only come from merging them by time.
  sql("UPDATE ticket SET origtime=" + at(500) + " WHERE tn=1; UPDATE ticket SET origtime=" + at(100) +
      " WHERE tn=2;"
      "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(30," + at(400) + ",'br',0,'carl','Fixed it');"
      "INSERT INTO xref(tn,cn) VALUES(1,30);"
      "INSERT INTO inspect(cn,inspecttime,inspector,ticket,result) VALUES(30," + at(300) + ",'ivy',1,'passed');"
      "INSERT INTO attachment(tn,size,date,user,mime,fname,description) VALUES(1,42," + at(200) +
      ",'setup','text/plain','log file.txt','The log');"
      "INSERT INTO tktchng(tn,user,chngtime,fieldid,oldval,newval) VALUES(1,'setup'," + at(50) +
      ",'status','new','fixed');");
  // Turning attachments off removes only the link to add one; the file already attached must still
  // be listed.
  set_config("max_attach_size", "0");
  std::string b = get(s, "tkthistory", "tn=1").body;
  const char* order[] = {"Created ", "Check-in <a", "on branch br: Fixed it", "Inspection report \"passed\" on",
                         "Attachment <a href=\"attach_get/", "42 bytes added by setup", "Derived <a",
                         "Change <i>status</i> from \"new\" to \"fixed\""};
  // Each search starts where the last match began, so a text that stands on the page but too early
  // is reported as missing. This checks the presence and the order of the events in one pass.
  std::size_t pos = 0;
  for (const char* want : order) {
    std::size_t p = b.find(want, pos);
    ASSERT_NE(p, std::string::npos) << want << "\n" << b;
    pos = p;
  }
  // The blank in the file name becomes a plus sign in the link but stays a blank in the text
  // shown.
  EXPECT_TRUE(has(b, "attach_get/1/log+file.txt\">log file.txt</a>")) << b;
  EXPECT_TRUE(has(b, "(By carl on "));
  EXPECT_TRUE(has(b, "&nbsp;by ivy on "));
  EXPECT_FALSE(has(b, "attach_add"));  // attachments are off
}

TEST_F(Tickets, UndoTakesBackOnlyTheNewestEdit) {
  client s = login("setup", "setup-secret");
  int tn = file_ticket(s, "Undo me");
  post(s, "tktedit", edit_body(s, tn, {{"v", "1.0"}}));
  // Moves the first edit away from the second. Without this both could have the same user and
  // time, and undo could not tell them apart.
  sql("UPDATE tktchng SET chngtime=chngtime-100;");
  post(s, "tktedit", edit_body(s, tn, {{"t", "Second"}, {"s", "fixed"}, {"p", "4"}}));
  std::string older = sql("SELECT min(chngtime) FROM tktchng;");
  std::string newest = sql("SELECT max(chngtime) FROM tktchng;");
  // Recording starts only after the edits, so any line in the log would have to come from an undo.
  record_notifications();

  // The link asks first; the older edit cannot be undone.
  reply r = get(s, "tktundo", "tn=1&u=setup&t=" + newest);
  EXPECT_TRUE(has(r.body, "Undo Change To Ticket?"));
  std::string token = csrf_of(r);
  // A refused undo answers with a redirect just as an accepted one does, so the status alone
  // proves nothing. The record count does: one from the first edit and three from the second make
  // four.
  r = post(s, "tktundo", "tn=1&u=setup&t=" + older + "&w=OK&csrf=" + token);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng;"), "4");
  // Without the token it asks again.
  r = post(s, "tktundo", "tn=1&u=setup&t=" + newest + "&w=OK");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM tktchng;"), "4");
  r = post(s, "tktundo", "tn=1&u=setup&t=" + newest + "&w=OK&csrf=" + token);
  EXPECT_EQ(r.status, 302);
  EXPECT_TRUE(has(r.header("Location"), "tkthistory?tn=1"));
  // All three fields of the second edit return to their earlier values, while the version set by
  // the first edit stays.
  EXPECT_EQ(sql("SELECT title||'|'||status||'|'||priority||'|'||version FROM ticket;"), "Undo me|new|1|1.0");
  EXPECT_EQ(sql("SELECT fieldid FROM tktchng;"), "version");
  EXPECT_TRUE(notifications().empty());  // undo does not notify
  // The first edit is now the newest and shows the link.
  EXPECT_TRUE(has(get(s, "tkthistory", "tn=1").body, "tktundo?tn=1&u=setup&t=" + older));
}

TEST_F(Tickets, UndoAndDeleteRights) {
  add_user("dora", "wd");   // may delete what visitors added
  add_user("walt", "w");
  client anon;
  int by_anon = file_ticket(anon, "Spam");
  client s = login("setup", "setup-secret");
  int by_setup = file_ticket(s, "Real");
  client dora = user("dora"), walt = user("walt");

  struct row {
    client* who;
    int tn;
    bool may;
  } rows[] = {
      {&walt, by_anon, false}, {&dora, by_setup, false}, {&dora, by_anon, true},
  };
  // Both the button on the edit form and the confirmation page are checked, because the page can
  // be asked for directly without the button having been shown.
  for (const row& c : rows) {
    reply e = get(*c.who, "tktedit", "tn=" + std::to_string(c.tn));
    EXPECT_EQ(has(e.body, "Delete This Ticket"), c.may) << c.tn;
    reply conf = get(*c.who, "tktedit", "tn=" + std::to_string(c.tn) + "&del1=1");
    EXPECT_EQ(has(conf.body, "Are You Sure?"), c.may);
  }
  // An old anonymous ticket is no longer dora's to delete.
  sql("UPDATE ticket SET origtime=origtime-90000 WHERE tn=" + std::to_string(by_anon) + ";");
  EXPECT_FALSE(has(get(dora, "tktedit", "tn=1").body, "Delete This Ticket"));
  sql("UPDATE ticket SET origtime=origtime+90000 WHERE tn=" + std::to_string(by_anon) + ";");

  // Gives the ticket a reference and an attachment, so the test can see that deleting it takes
  // them along.
  sql("INSERT INTO xref(tn,cn) VALUES(1,5); INSERT INTO attachment(tn,fname) VALUES(1,'a.txt');");
  std::string token = csrf(dora, "tktedit", "tn=1&del1=1");
  reply d = post(dora, "tktedit", "tn=1&del2=1");  // without the token
  EXPECT_EQ(sql("SELECT count(*) FROM ticket WHERE tn=1;"), "1");
  // The 6 is the report to return to, as the ticket itself no longer has a page.
  d = post(dora, "tktedit", "tn=1,6&del2=1&csrf=" + token);
  EXPECT_TRUE(has(d.header("Location"), "rptview?rn=6")) << d.raw;
  // Counts cannot be negative, so a sum of 0 means that each of the three tables holds nothing of
  // ticket 1.
  EXPECT_EQ(sql("SELECT (SELECT count(*) FROM ticket WHERE tn=1)+(SELECT count(*) FROM xref WHERE tn=1)+"
                "(SELECT count(*) FROM attachment WHERE tn=1);"),
            "0");
  // Setup may delete anything.
  EXPECT_TRUE(has(get(s, "tktedit", "tn=2").body, "Delete This Ticket"));

  // Undo: walt may not take back setup's edit.
  post(s, "tktedit", edit_body(s, by_setup, {{"v", "9"}}));
  std::string t = sql("SELECT max(chngtime) FROM tktchng;");
  // Walt may edit, but this edit is not his. He is redirected without being asked to confirm, and
  // his history shows no undo link, while setup's does.
  reply u = get(walt, "tktundo", "tn=2&u=setup&t=" + t);
  EXPECT_EQ(u.status, 302);
  EXPECT_FALSE(has(get(walt, "tkthistory", "tn=2").body, "tktundo?"));
  EXPECT_TRUE(has(get(s, "tkthistory", "tn=2").body, "tktundo?"));
}

// ---------------------------------------------------------------- notification

TEST_F(Tickets, NotificationCodesReachTheShellSafely) {
  client s = login("setup", "setup-secret");
  std::string out = dir.file("codes.txt");
  // Double quotes, single quotes and bare codes; %A of an unassigned
  // ticket and an unknown code stay as they are; there is no %% escape.
  sql("UPDATE user SET email='setup@example.org' WHERE id='setup';");
  // The loop prints every word the shell receives in brackets, which shows both the value and
  // where the shell split the command. In %%n the first percent sign stays and %n becomes the
  // ticket number, giving "%1"; %%x stays whole; %c%%d gives the contact address, a percent sign
  // and the description.
  set_config("notify", "for a in \"%t\" '%s' %y \"%A\" %%n %%x %p %c%%d; do echo \"[$a]\"; done >> '" + out + "'");
  int tn = file_ticket(s, "Break $(touch pwned) `touch pwned2` \"q\"");
  ASSERT_EQ(tn, 1);
  auto file_text = [&] {
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(file_text(),
            "[Break $(touch pwned) `touch pwned2` \"q\"]\n[new]\n[code]\n[%A]\n[%1]\n[%%x]\n[proj]\n"
            "[setup@example.org%Some description]\n");
  // These files would exist if the shell had run the commands written in the title instead of
  // passing them on as text.
  EXPECT_FALSE(std::ifstream(dir.file("pwned")).good());
  EXPECT_FALSE(std::ifstream(dir.file("pwned2")).good());

  // A value with a single quote is left out.
  std::remove(out.c_str());
  file_ticket(s, "It's broken");
  // Only the title is left empty; the command still runs and the values after it are filled in as
  // usual. The 12 characters end inside the third word.
  EXPECT_EQ(file_text().substr(0, 12), "[]\n[new]\n[co") << file_text();

  // A failing command is reported on standard error; the page goes on.
  set_config("notify", "exit 3");
  std::string body = "t=X&d=d&submit=1&csrf=" + csrf(s, "tktnew");
  reply r = post(s, "tktnew", body);
  EXPECT_EQ(r.status, 302);
  EXPECT_TRUE(has(r.err, "notification")) << r.err;
}

// A notification command that puts a value where quoting does not make it
// data is refused on the setup page, and one stored before does not run:
// the change is saved and the page says why.
TEST_F(Tickets, UnsafeNotificationCommandsAreRefused) {
  client s = login("setup", "setup-secret");
  // Here %n would be evaluated as part of a sum, and %t stands in quotes nested within an
  // expansion that is itself quoted.
  const std::string bad = "echo $((%n+1)) \"${X:-\"%t\"}\" > '" + dir.file("out") + "'";
  reply r = post(s, "setup_chng", "notify=" + enc(bad) + "&csrf=" + csrf(s, "setup_chng"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r.body, "%n stands inside an arithmetic expansion")) << r.body;
  EXPECT_EQ(sql("SELECT count(*) FROM config WHERE name='notify';"), "0");
  // Puts the refused command straight into the table, past the check on the setup page, so the
  // check made before running it is tested by itself.
  set_config("notify", bad);
  std::string body = "t=" + enc("$(id>x)") + "&d=d&submit=1&csrf=" + csrf(s, "tktnew");
  r = post(s, "tktnew", body);
  // A ticket filed without trouble gives a redirect; here a page comes back instead, as it has to
  // tell the user what happened. The ticket is stored all the same.
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has(r.body, "The change was saved, but the notification command was not run.")) << r.body;
  EXPECT_EQ(sql("SELECT title FROM ticket;"), "$(id>x)");
  // The redirection in the command would create this file even if echo failed, so its absence
  // shows that no shell ran it.
  EXPECT_FALSE(std::ifstream(dir.file("out")).good());
  EXPECT_FALSE(std::ifstream(dir.file("x")).good());
  // A safe command is stored.
  r = post(s, "setup_chng", "notify=" + enc("echo '%n' \"%t\"") + "&csrf=" + csrf(s, "setup_chng"));
  EXPECT_EQ(sql("SELECT value FROM config WHERE name='notify';"), "echo '%n' \"%t\"");
}

// ---------------------------------------------------------------- indexes

TEST_F(Tickets, UpdateAddsTheTicketIndexesToAnExistingDatabase) {
  // Sorting in the inner query fixes the order of the joined names, so the result can be compared
  // as one text.
  const std::string q =
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name IN ('ticket_idx2','attachment_idx2') "
      "ORDER BY name);";
  // A new database already has both indexes, so they are dropped first to make it look like one
  // that was created without them.
  EXPECT_EQ(sql(q), "attachment_idx2,ticket_idx2");
  sql("DROP INDEX ticket_idx2; DROP INDEX attachment_idx2;");
  cwtest::run_result r = cwtest::run({"update", dir.path(), "proj"}, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sql(q), "attachment_idx2,ticket_idx2");
  // The derived tickets and the history use them.
  EXPECT_TRUE(has(sql("EXPLAIN QUERY PLAN SELECT tn,title FROM ticket WHERE derivedfrom=3;"), "ticket_idx2"));
}

// ---------------------------------------------------------------- concurrency

TEST_F(Tickets, ParallelSubmissionsThroughTheServerAllLand) {
  int port = cwtest::free_port();
  cwtest::background server({CVSWICK_BIN, "server", std::to_string(port), dir.path()});
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/proj/tktnew";
  cwtest::run_options o;
  o.program = "/bin/sh";
  // The script writes codes.txt with a relative name, so it must run in the test's own directory.
  o.cwd = dir.path();
  // Wait for the listener, then post 20 tickets at once.
  std::string script =
      "for i in $(seq 50); do curl -s -o /dev/null " + url + " && break; sleep 0.1; done\n"
      "for i in $(seq 20); do\n"
      "  curl -s -o /dev/null -w '%{http_code}\\n' -d \"t=Parallel+$i&d=Text&c=x&submit=1\" " + url +
      " >> codes.txt &\n"
      "done\nwait\ncat codes.txt\n";
  // The first loop tries up to 50 times, 0.1 seconds apart, until the server answers. Each of the
  // 20 posts then runs in the background and appends its status code to codes.txt; the script
  // waits for all of them before printing the file, so no late answer is missed.
  cwtest::run_result rr = cwtest::run({"-c", script}, o);
  std::istringstream codes(rr.out);
  std::string code;
  int n = 0;
  while (codes >> code) {
    EXPECT_EQ(code, "302");
    n++;
  }
  // Guards the loop above, which would pass without checking anything if the script had printed no
  // codes.
  EXPECT_EQ(n, 20) << rr.out << rr.err;
  // Twenty rows with twenty different numbers from 1 to 20 mean that no submission was lost, no
  // number was given twice and none was skipped.
  EXPECT_EQ(sql("SELECT count(*), count(DISTINCT tn), min(tn), max(tn) FROM ticket;"), "20|20|1|20");
}

}  // namespace
