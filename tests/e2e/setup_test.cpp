// The setup pages through the real program run as CGI: who reaches which
// page, what each form writes, the anti-forgery token on every change, and
// backup and restore while another process writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// GoogleTest builds a new fixture for each test, so what one test stores does not come from an
// earlier test's login or fields. The usual path is submit(), which fetches a page for its token
// and posts the form, followed by config() or sql(), which read the database to see what was
// really written.
class Setup : public cwtest::site_test {
 protected:
  void SetUp() override {
    site_test::SetUp();
    setup = login("setup", "setup-secret");
  }
  // Posts a form of the page with the page's own anti-forgery token.
  reply submit(const std::string& page, const std::string& body, const client* c = nullptr) {
    const client& who = c ? *c : setup;
    // The enumeration page is fetched with e=status whatever kind the body names. The token
    // belongs to the page and not to the kind, so it also serves a post with e=subsys.
    std::string token = csrf(who, page, page == "setup_enum" ? "e=status" : "");
    return post(who, page, body + "&csrf=" + token);
  }
  std::string config(const std::string& key) {
    // The inner select yields NULL when there is no such row, and coalesce turns that into
    // '<unset>'. A removed key can thus be told from one stored as an empty string. The key goes
    // into the SQL as it is, so pass plain names without quotes.
    return sql("SELECT coalesce((SELECT value FROM config WHERE name='" + key + "'),'<unset>');");
  }
  // Creates the account through the editor, so that the program itself stores the password, then
  // writes the capability letters straight into the table and logs in last. The password is the id
  // plus "-pw", so "adm" logs in with "adm-pw". The id goes unencoded into the form and the SQL,
  // so it must be plain letters.
  client make_user(const std::string& id, const std::string& caps) {
    std::string body = "id=" + id + "&nm=" + id + "&em=&pw=" + id + "-pw&submit=Apply&csrf=" +
                       csrf(setup, "useredit", "id=" + id);
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
    // in a function that returns a client.
    EXPECT_EQ(post(setup, "useredit", body).status, 302);
    sql("UPDATE user SET capabilities='" + caps + "' WHERE id='" + id + "';");
    return login(id, id + "-pw");
  }
  client setup;
};

TEST_F(Setup, TheMenuAndThePagesFollowTheCapabilities) {
  // These letters include a but not s, which makes this login an administrator without Setup
  // rights, to be compared with the setup account.
  client admin = make_user("adm", "ajnorw");
  reply full = get(setup, "setup");
  reply part = get(admin, "setup");
  ASSERT_EQ(full.status, 200);
  ASSERT_EQ(part.status, 200);
  for (const char* page : {"setup_enum?e=type", "setup_newtkt", "setup_udef"}) {
    EXPECT_NE(full.body.find(page), std::string::npos) << page;
    EXPECT_NE(part.body.find(page), std::string::npos) << page;
  }
  // The menu must leave these entries out for the administrator, not just refuse the pages when
  // they are opened.
  for (const char* page : {"setup_repository", "setup_log", "setup_backup", "setup_chng", "setup_markup"}) {
    EXPECT_NE(full.body.find(page), std::string::npos) << page;
    EXPECT_EQ(part.body.find(page), std::string::npos) << page;
  }
  // Pages of Setup rights send an administrator back to the menu; the
  // interface page is an administrator's.
  reply sent = get(admin, "setup_backup");
  EXPECT_EQ(sent.status, 302);
  EXPECT_NE(sent.header("Location").find("/setup"), std::string::npos);
  // Checked besides the "/setup" above, since a redirect to the login page could also carry that
  // text as the address to return to.
  EXPECT_EQ(sent.header("Location").find("login"), std::string::npos);
  EXPECT_EQ(get(admin, "setup_interface").status, 200);
  // A visitor without Admin is sent to the login page.
  reply anon = get(client(), "setup_enum", "e=type");
  EXPECT_EQ(anon.status, 302);
  EXPECT_NE(anon.header("Location").find("login"), std::string::npos);
  // A Setup page never writes for an administrator without Setup rights.
  std::string before = config("notify");
  post(admin, "setup_chng", "notify=" + enc("touch /tmp/owned") + "&csrf=" + csrf(admin, "setup_interface"));
  EXPECT_EQ(config("notify"), before);
}

// The setup account of a fresh project reads the built-in help that the
// setup pages link to, and may correct it.
TEST_F(Setup, TheSetupAccountReadsAndWritesTheBuiltInHelp) {
  for (const char* page : {"setup", "setup_tools", "setup_markup", "setup_log"}) {
    reply r = get(setup, page);
    ASSERT_EQ(r.status, 200) << page;
    std::size_t at = r.body.find("wiki?p=Cvswick");
    ASSERT_NE(at, std::string::npos) << page << ": no help link\n" << r.body;
    // Cuts the link from "wiki?p=" up to the closing quote of its attribute. The part after the
    // question mark is then used as the query, so each page is tested with the very link it shows.
    // The ASSERT before this matters, because substr throws when the start is npos.
    std::string help = r.body.substr(at, r.body.find('"', at) - at);
    reply w = get(setup, "wiki", help.substr(help.find('?') + 1));
    EXPECT_EQ(w.status, 200) << help;
    EXPECT_NE(w.body.find("wikiedit?p="), std::string::npos) << help;  // editable (an admin edits locked pages)
  }
}

TEST_F(Setup, ChangesNeedTheAntiForgeryToken) {
  // The bodies are already form-encoded, so the plus sign stands for a space. Each would change
  // config or markup if it were accepted, and those are the two tables compared below.
  const char* forms[][2] = {
      {"setup_chng", "notify=touch+/tmp/x"},
      {"setup_log", "log=/tmp/log"},
      {"setup_markupedit", "m=evil&t=1&f=id&d=&u=1"},
      {"setup_attach", "sz=5"},
  };
  std::string before = sql("SELECT name, value FROM config ORDER BY name; SELECT * FROM markup;");
  // Each form is tried three ways: a POST without a token, a GET with the same parameters, and a
  // POST with a made-up token. One comparison after the loop covers all twelve requests.
  for (const auto& f : forms) {
    post(setup, f[0], f[1]);
    get(setup, f[0], f[1]);
    post(setup, f[0], std::string(f[1]) + "&csrf=forged");
  }
  EXPECT_EQ(sql("SELECT name, value FROM config ORDER BY name; SELECT * FROM markup;"), before);
  // With the token the same requests write.
  submit("setup_chng", "notify=" + enc("notify-tool '%n'"));
  EXPECT_EQ(config("notify"), "notify-tool '%n'");
  // The blanks around the log name are there to show that the value is trimmed before it is
  // stored.
  submit("setup_log", "log=" + enc(" /tmp/access.log ") + "&err=" + enc("/tmp/error.log"));
  EXPECT_EQ(config("logfile"), "/tmp/access.log");
  EXPECT_EQ(config("errorlog"), "/tmp/error.log");
  submit("setup_markupedit", "m=box&t=0&f=" + enc("<b>%k</b>") + "&d=&u=1");
  EXPECT_EQ(sql("SELECT markup, type, formatter FROM markup;"), "box|0|<b>%k</b>");
}

// A POST whose token is stale or forged changes nothing, and the form shows
// what was posted under the message, so nothing typed is lost.
TEST_F(Setup, ARefusedPostShowsWhatWasPostedWithTheMessage) {
  // Each case holds a page, the body posted to it and the pieces of HTML that must come back. The
  // values differ from the stored ones, so finding them shows that the form was filled from the
  // request and not from the database.
  struct {
    const char* page;
    std::string body;
    std::vector<std::string> shown;
  } cases[] = {
      {"setup_style", "ok=Submit&header=" + enc("<h1>MY HEADER</h1>") + "&footer=" + enc("MY FOOTER"),
       {"&lt;h1&gt;MY HEADER&lt;/h1&gt;</textarea>", ">MY FOOTER</textarea>"}},
      {"setup_chng", "notify=" + enc("mail-it %n"), {"name=\"notify\" value=\"mail-it %n\""}},
      {"setup_log", "log=/tmp/typed.log&err=/tmp/typed.err",
       {"name=\"log\" value=\"/tmp/typed.log\"", "name=\"err\" value=\"/tmp/typed.err\""}},
      {"setup_diff", "diff=" + enc("mydiff %F"), {"name=\"diff\" value=\"mydiff %F\"", "name=\"list\" value=\"\""}},
      {"setup_enum", "e=type&x=" + enc("alpha First\nbeta Second"), {">alpha First\nbeta Second</textarea>"}},
      {"setup_udef", "idx=3&n=Colour&x=" + enc("red Red") + "&d=" + enc("Pick one"),
       {"value=\"3\">\n<p><b>Database column \"extra3\":</b></p>\n<table>\n<tr><td align=\"right\"><label for=\"f-n3\">Display Name:</label></td>"
        "<td><input type=\"text\" id=\"f-n3\" name=\"n\" value=\"Colour\"",
        ">red Red</textarea>", ">Pick one</textarea>"}},
      {"setup_interface", "update=1&atkt=1&cl=77&bu=dirview",
       {"name=\"atkt\" value=\"1\" checked", "name=\"tkt\" value=\"1\">", "name=\"cl\" value=\"77\"",
        "value=\"dirview\" checked"}},
      {"setup_throttle", "update=1&sz=12&lnk=4&keys=" + enc("spam eggs"),
       {"name=\"sz\" value=\"12\"", "name=\"lnk\" value=\"4\"", ">spam eggs</textarea>"}},
      {"setup_timeline", "cl=7&ttl=33&rdl=9",
       {"name=\"cl\" value=\"7\"", "name=\"ttl\" value=\"33\"", "value=\"9\" checked"}},
      {"setup_attach", "sz=77", {"name=\"sz\" value=\"77\""}},
      {"setup_newtkt", "pri=4&sev=3", {"<option value=\"4\" selected>", "<option value=\"3\" selected>"}},
      {"setup_repository", "r=/srv/typed", {"name=\"r\" value=\"/srv/typed\""}},
      {"setup_markupedit", "m=box&t=2&f=" + enc("<b>%k</b>") + "&d=&u=1",
       {"name=\"m\" value=\"box\"", "&lt;b&gt;%k&lt;/b&gt;</textarea>"}},
  };
  // The rows of config and enums are sorted so that the two snapshots can be compared as plain
  // strings.
  const std::string state_sql = "SELECT name, value FROM config ORDER BY name; SELECT * FROM enums ORDER BY type, idx;"
                                " SELECT * FROM markup;";
  std::string before = sql(state_sql);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::string stale = csrf(setup, "useredit");  // a real token, of another form
    // The three endings are a made-up token, a real token of the user editor and no token at all.
    // The first and last are spelled as std::string because all elements of a braced list in a
    // range-for must have the same type.
    for (const std::string& token : {std::string("&csrf=forged"), "&csrf=" + stale, std::string()}) {
      reply r = post(setup, c.page, c.body + token);
      // A successful change answers with a redirect on many of these pages, so status 200 shows
      // that the form itself came back. ASSERT stops here because the checks on the body would
      // mean little otherwise.
      ASSERT_EQ(r.status, 200) << token << "\n" << r.raw.substr(0, 300);
      EXPECT_TRUE(contains(r.body, "nothing was changed. Please try again.")) << token << "\n" << r.body;
      for (const std::string& s : c.shown) EXPECT_TRUE(contains(r.body, s)) << s << "\n" << r.body;
      // The form shown again carries the page's own token.
      EXPECT_EQ(csrf_of(r), csrf(setup, c.page));
    }
  }
  // Taken once after all 39 posts, 13 pages with three endings each.
  EXPECT_EQ(sql(state_sql), before);
  // A plain visit shows the stored values and no message.
  reply r = get(setup, "setup_log");
  EXPECT_FALSE(contains(r.body, "nothing was changed"));
  // The refused posts above sent /tmp/typed.log, so the empty field shows that what was typed
  // lived only in the answer to that one request.
  EXPECT_TRUE(contains(r.body, "name=\"log\" value=\"\""));
}

TEST_F(Setup, TheInterfacePageWritesAllItsKeysAtOnce) {
  // A browser sends nothing for a box that is not ticked. Here atkt and ck are sent and stored as
  // 1, while the other two link settings must be written as 0 and not left alone.
  submit("setup_interface", "update=1&atkt=1&ck=1&cl=30&bu=dirview");
  EXPECT_EQ(sql("SELECT name||'='||value FROM config WHERE name IN ('anon_ticket_linkinfo','anon_checkin_linkinfo',"
                "'ticket_linkinfo','checkin_linkinfo','browse_url_cookie_life','default_browse_url') ORDER BY name;"),
            "anon_checkin_linkinfo=0\nanon_ticket_linkinfo=1\nbrowse_url_cookie_life=30\n"
            "checkin_linkinfo=1\ndefault_browse_url=dirview\nticket_linkinfo=0");
  // Absent boxes are off, an absent view is the short one.
  submit("setup_interface", "update=1");
  EXPECT_EQ(config("default_browse_url"), "dir");
  EXPECT_EQ(config("anon_ticket_linkinfo"), "0");
  // The cookie life was 30 before this post. A missing number counts as 0 here and does not keep
  // the old value.
  EXPECT_EQ(config("browse_url_cookie_life"), "0");
}

TEST_F(Setup, AttachmentSizeIsKilobytesWithoutOverflow) {
  // The form takes kilobytes and the setting holds bytes: 100 * 1024 = 102400.
  reply r = submit("setup_attach", "sz=100");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(config("max_attach_size"), "102400");
  // 4194304 * 1024 is exactly 2 to the power of 32, which would come out as 0 in 32 bits.
  submit("setup_attach", "sz=4194304");  // 4 GiB: past a 32-bit product
  EXPECT_EQ(config("max_attach_size"), "4294967296");
  // A negative number, an exponent, a letter and the largest signed 64-bit value, whose product
  // with 1024 no longer fits in 64 bits. Each must bring the form back with status 200 and leave
  // the earlier limit in place.
  for (const char* bad : {"-1", "1e3", "x", "9223372036854775807"}) {
    r = submit("setup_attach", std::string("sz=") + enc(bad));
    EXPECT_EQ(r.status, 200) << bad;
    EXPECT_EQ(config("max_attach_size"), "4294967296") << bad;
  }
  // The page divides the stored bytes back into kilobytes: 4294967296 / 1024 = 4194304.
  EXPECT_NE(get(setup, "setup_attach").body.find("value=\"4194304\""), std::string::npos);
}

TEST_F(Setup, EnumerationsKeepTheInitialStateAndRefuseAnEmptyList) {
  // One entry a line: the name up to the first blank, then the text, then an optional colour in
  // parentheses. The color column gets the value without the parentheses and stays empty when none
  // is given; idx counts from 1.
  std::string body = "e=status&x=" + enc("open Open for work\nclosed Done (#cccccc)\n");
  submit("setup_enum", body);
  EXPECT_EQ(sql("SELECT idx, name, value, color FROM enums WHERE type='status' ORDER BY idx;"),
            "1|open|Open for work|\n2|closed|Done|#cccccc");
  // The post names no initial state, yet the setting must be one of the states just stored; here
  // it is the first of them.
  EXPECT_EQ(config("initial_state"), "open");
  // Lines holding only blanks make no entry, so this list counts as empty. The two states stored
  // before must survive the refusal.
  reply r = submit("setup_enum", "e=status&x=" + enc("  \n "));
  EXPECT_NE(r.body.find("at least one entry"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM enums WHERE type='status';"), "2");
  // The kind comes from the URL and is repeated in the message, so its angle brackets must arrive
  // there escaped.
  r = get(setup, "setup_enum", "e=bogus%3Cb%3E");
  EXPECT_NE(r.body.find("Unknown Enumeration"), std::string::npos);
  EXPECT_NE(r.body.find("\"bogus&lt;b&gt;\""), std::string::npos);
  // The subsystems may be empty.
  submit("setup_enum", "e=subsys&x=");
  EXPECT_EQ(sql("SELECT count(*) FROM enums WHERE type='subsys';"), "0");
}

TEST_F(Setup, AUserFieldIsSetAndRemoved) {
  // One post writes to three places: the name and the description as config keys, and the choices
  // as enums rows of type extra3. The blanks around the name are trimmed.
  submit("setup_udef", "idx=3&n=" + enc(" Platform ") + "&x=" + enc("linux Linux\nwin Windows") + "&d=" +
                           enc("<i>Which system?</i>"));
  EXPECT_EQ(config("extra3_name"), "Platform");
  EXPECT_EQ(config("extra3_desc"), "<i>Which system?</i>");
  EXPECT_EQ(sql("SELECT name FROM enums WHERE type='extra3' ORDER BY idx;"), "linux\nwin");
  reply page = get(setup, "setup_udef");
  // The description is stored as HTML, but must be escaped inside the form so that it can be
  // edited as text.
  EXPECT_NE(page.body.find("&lt;i&gt;Which system?&lt;/i&gt;"), std::string::npos);
  // An empty name removes the field altogether: both keys are deleted and not just emptied, and
  // the choices go with them.
  submit("setup_udef", "idx=3&n=&x=&d=");
  EXPECT_EQ(config("extra3_name"), "<unset>");
  EXPECT_EQ(config("extra3_desc"), "<unset>");
  EXPECT_EQ(sql("SELECT count(*) FROM enums WHERE type='extra3';"), "0");
  // An index out of range writes nothing.
  submit("setup_udef", "idx=6&n=X&x=");
  EXPECT_EQ(config("extra6_name"), "<unset>");
}

TEST_F(Setup, AnEmptyDiffCommandRestoresTheBuiltInOne) {
  submit("setup_diff", "diff=" + enc("mydiff '%F'"));
  EXPECT_EQ(config("filediff"), "mydiff '%F'");
  submit("setup_diff", "diff=");
  EXPECT_EQ(config("filediff"), "<unset>");
  // The built-in command is not written to config. The page fills it in when the key is absent,
  // which is why the key reads '<unset>' just above.
  EXPECT_NE(get(setup, "setup_diff").body.find("rcsdiff -q -r'%V1' -r'%V2' -u '%F'"), std::string::npos);
}

// Repository commands and program markups that put a value where quoting
// does not make it data are refused when set; what was typed comes back.
TEST_F(Setup, UnsafeRepositoryAndMarkupCommandsAreRefused) {
  // Each row gives the form field, the config key it writes, a command to be refused and the
  // reason the page must state. Only one field is posted at a time, so a reason found in the
  // answer belongs to that command.
  struct {
    const char* field;
    const char* key;
    const char* value;
    const char* why;
  } rows[] = {
      {"diff", "filediff", "rcsdiff -r$((%V1)) '%F'", "%V1 stands inside an arithmetic expansion"},
      {"list", "filelist", "co -p\"${V:-\"%V\"}\" '%F'", "%V stands after quotes nested in a parameter expansion"},
      {"filter", "filefilter", "cat <<E\n%F\nE", "%F stands in or after a here-document"},
  };
  for (const auto& r : rows) {
    reply p = submit("setup_diff", std::string(r.field) + "=" + enc(r.value));
    EXPECT_NE(p.body.find(r.why), std::string::npos) << r.value << p.body;
    // Builds the value as it must stand in the HTML attribute. Going character by character keeps
    // the ampersands of the entities just added from being escaped again.
    std::string shown;
    for (char c : std::string(r.value)) {
      if (c == '"') shown += "&quot;";
      else if (c == '<') shown += "&lt;";
      else if (c == '>') shown += "&gt;";
      else if (c == '&') shown += "&amp;";
      else shown += c;
    }
    EXPECT_NE(p.body.find("value=\"" + shown + "\""), std::string::npos) << r.value;
    EXPECT_EQ(config(r.key), "<unset>") << r.value;
  }
  // The built-in commands and quoted values are accepted.
  submit("setup_diff", "diff=" + enc("rcsdiff -q '-r%V1' '-r%V2' -u '%F' 2>/dev/null"));
  EXPECT_EQ(config("filediff"), "rcsdiff -q '-r%V1' '-r%V2' -u '%F' 2>/dev/null");

  // Type 1 is a program markup, whose formatter is run as a command, so the same check applies as
  // for the repository commands.
  reply m = submit("setup_markupedit", "m=calc&t=1&f=" + enc("echo $((%k))") + "&u=1");
  EXPECT_NE(m.body.find("%k stands inside an arithmetic expansion"), std::string::npos) << m.body;
  EXPECT_NE(m.body.find("echo $((%k))</textarea>"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM markup;"), "0");
  // A plain markup is text for the page, not a command: not checked.
  submit("setup_markupedit", "m=plain&t=0&f=" + enc("<b>$((%k))</b>") + "&u=1");
  EXPECT_EQ(sql("SELECT count(*) FROM markup;"), "1");
  // A program markup stored before shows why it did not run.
  sql("INSERT INTO markup(markup,type,formatter,description) VALUES('calc',1,'echo $((%k)) > x','');");
  // Both rows are inserted directly and so bypass the form's check, leaving only the one made when
  // the page is shown. A shell runs a command substitution even inside $(( )), so running this
  // formatter would create the file x.
  sql("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('CalcPage',-1,0,'setup','','{calc: $(id>x)}');");
  reply w = get(setup, "wiki", "p=CalcPage");
  EXPECT_NE(w.body.find("%k stands inside an arithmetic expansion"), std::string::npos) << w.body;
  // The message alone would not prove that nothing ran; the missing file does.
  EXPECT_FALSE(std::ifstream(dir.file("x")).good());
}

TEST_F(Setup, NewTicketDefaultsAcceptOnlyKnownValues) {
  submit("setup_newtkt", "asgnto=setup&istate=active&type=todo&pri=3&sev=5");
  EXPECT_EQ(sql("SELECT name||'='||value FROM config WHERE name IN ('assignto','initial_state','dflt_tkt_type',"
                "'dflt_priority','dflt_severity') ORDER BY name;"),
            "assignto=setup\ndflt_priority=3\ndflt_severity=5\ndflt_tkt_type=todo\ninitial_state=active");
  // Each of the five fields gets a value that is not on offer. Such a value is skipped, so the
  // settings of the first post stay.
  submit("setup_newtkt", "asgnto=nobody-here&istate=bogus&type=bogus&pri=9&sev=0");
  EXPECT_EQ(config("assignto"), "setup");
  EXPECT_EQ(config("initial_state"), "active");
  EXPECT_EQ(config("dflt_priority"), "3");
}

TEST_F(Setup, StyleStoresTrimmedTemplatesAndOffersTheDefaults) {
  submit("setup_style", "ok=1&header=" + enc("  <h1>%N</h1>\n") + "&footer=" + enc("<hr>"));
  EXPECT_EQ(config("header"), "<h1>%N</h1>");
  reply page = get(setup, "setup_style");
  // The stored header is used for this very page, with %N replaced by the project name. The form
  // field shows the template with %N unreplaced.
  EXPECT_NE(page.body.find("<h1>proj</h1>"), std::string::npos);
  reply def = get(setup, "setup_style", "def=1");
  EXPECT_NE(def.body.find("%N: %T"), std::string::npos);
}

TEST_F(Setup, MarkupsAreListedEditedAndDeletedAfterConfirmation) {
  // The angle brackets in the name make the list prove two different encodings: %3C inside the
  // link and &lt; in the visible text. The description is wiki text, so *big* must come out bold.
  submit("setup_markupedit", "m=" + enc("big<x>") + "&t=2&f=" + enc("<big>%b</big>") + "&d=" + enc("Makes *big* text") + "&u=1");
  reply list = get(setup, "setup_markup");
  EXPECT_NE(list.body.find("setup_markupedit?m=big%3Cx%3E"), std::string::npos);
  EXPECT_NE(list.body.find("big&lt;x&gt;"), std::string::npos);
  EXPECT_NE(list.body.find("<b>big</b>"), std::string::npos);
  // A GET with del=1 only asks, and the row must still be there afterwards. The deletion needs the
  // POST with ok=1 and the token that the question page carries.
  reply ask = get(setup, "setup_markupedit", "m=big%3Cx%3E&del=1");
  EXPECT_NE(ask.body.find("Are you sure you want to delete markup <b>big&lt;x&gt;</b>?"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM markup;"), "1");
  post(setup, "setup_markupedit", "m=big%3Cx%3E&ok=1&csrf=" + csrf_of(ask));
  EXPECT_EQ(sql("SELECT count(*) FROM markup;"), "0");
  // A type outside the four is refused.
  reply bad = submit("setup_markupedit", "m=x&t=7&f=y&u=1");
  EXPECT_NE(bad.body.find("Unknown markup type."), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM markup;"), "0");
}

TEST_F(Setup, TimelineSettingsAreWrittenWhenPresent) {
  submit("setup_timeline", "cl=0&ttl=15&rdl=9");
  EXPECT_EQ(config("timeline_cookie_life"), "0");
  EXPECT_EQ(config("rss_ttl"), "15");
  EXPECT_EQ(config("rss_detail_level"), "9");
  // Text that is not a number is ignored, so the 15 stored before remains.
  submit("setup_timeline", "ttl=abc");
  EXPECT_EQ(config("rss_ttl"), "15");
}

// Behind a proxy the canonical base URL replaces the scheme, host and path
// the request gives in every absolute link; only a plain http(s) URL is
// taken, and an empty one goes back to the request's.
TEST_F(Setup, CanonicalBaseUrlIsCheckedAndUsedForAbsoluteLinks) {
  // Returns the text of the first link element in the feed, which is the channel's own; the 6 is
  // the length of "<link>". If there is none, it returns the start of the body, so that a failed
  // comparison shows what came instead.
  auto channel_link = [&] {
    reply r = get(setup, "timeline.rss");
    std::size_t b = r.body.find("<link>"), e = r.body.find("</link>");
    return b == std::string::npos || e == std::string::npos ? r.body.substr(0, 200) : r.body.substr(b + 6, e - b - 6);
  };
  const std::string from_request = channel_link();
  EXPECT_EQ(from_request.rfind("http://", 0), 0u) << from_request;
  struct url_case {
    const char* submitted;
    const char* stored;  // nullptr: refused, the setting stays as it was
  };
  const url_case cases[] = {
      {"https://tracker.example.org/cvswick/proj/", "https://tracker.example.org/cvswick/proj"},
      {"ftp://example.org/proj", nullptr},
      {"https://", nullptr},
      {"https:///proj", nullptr},
      {"https://exa mple.org/proj", nullptr},
      {"https://example.org/proj?x=1", nullptr},
      {"https://example.org/proj#top", nullptr},
      {"https://example.org/\"><script>alert(1)</script>", nullptr},
      {"https://ex'ample.org/proj", nullptr},
      {"javascript:alert(1)", nullptr},
      {"  http://[::1]:8443/a/proj  ", "http://[::1]:8443/a/proj"},
      {"https://tracker.example.org/proj", "https://tracker.example.org/proj"},
  };
  // The value expected in config, carried from case to case. An accepted URL replaces it and a
  // refused one leaves it, so the order of the cases matters: the last one must be accepted, as
  // the feed is checked against it afterwards.
  std::string stored = "<unset>";
  for (const auto& c : cases) {
    reply r = submit("setup_timeline", "baseurl=" + enc(c.submitted));
    if (c.stored) stored = c.stored;
    EXPECT_EQ(config("baseurl"), stored) << c.submitted;
    // Compares two truth values: the message must be missing exactly when the URL is accepted.
    EXPECT_EQ(r.body.find("The base URL must begin with") == std::string::npos, c.stored != nullptr) << c.submitted;
  }
  EXPECT_EQ(channel_link(), "https://tracker.example.org/proj/timeline");
  reply feed = get(setup, "timeline.rss");
  // Looks at the whole feed, because the links of the single items must use the base URL too and
  // not just the channel link.
  EXPECT_EQ(feed.body.find("http://localhost"), std::string::npos);
  // The setup page shows the stored value; an empty one removes it.
  EXPECT_NE(get(setup, "setup_timeline").body.find("value=\"https://tracker.example.org/proj\""), std::string::npos);
  submit("setup_timeline", "baseurl=");
  EXPECT_EQ(config("baseurl"), "<unset>");
  EXPECT_EQ(channel_link(), from_request);
}

TEST_F(Setup, BackupAndRestoreRoundTripWhileAnotherProcessWrites) {
  // This row is changed after the backup, so its value tells which state the restore brought back.
  sql("INSERT INTO config VALUES('marker','before');");
  // A second process writes to the database throughout the copy.
  pid_t writer = fork();
  if (writer == 0) {
    // 200 short transactions instead of a long one, so that the backup can meet commits while it
    // copies. BEGIN IMMEDIATE takes the write lock at the start, and the timeout lets a statement
    // wait up to ten seconds for a lock instead of failing at once.
    for (int i = 0; i < 200; ++i) {
      std::string q = "BEGIN IMMEDIATE; INSERT INTO access_load(ipaddr,lastaccess,load) VALUES('10.1." +
                      std::to_string(i) + "',1,1); COMMIT;";
      cwtest::sqlite(db, ".timeout 10000\n" + q);
    }
    // Ends the child without returning into GoogleTest. Otherwise it would go on with the rest of
    // this test and run the fixture's cleanup a second time.
    _exit(0);
  }
  reply r = submit("setup_backup", "bkup=1");
  int status = 0;
  // The writer must be finished before the tables are changed and counted below, or its late rows
  // would spoil the comparison.
  waitpid(writer, &status, 0);
  EXPECT_NE(r.body.find("copied to the backup file"), std::string::npos) << r.body;
  std::string bu = dir.file("proj.db.bu");
  struct stat st;
  ASSERT_EQ(stat(bu.c_str(), &st), 0);
  // The copy contains the user table, so only the owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(cwtest::trim(cwtest::sqlite(bu, "PRAGMA integrity_check;")), "ok");
  // How many rows the copy caught depends on timing, so the number is read from the copy itself
  // and not fixed in the test.
  std::string copied = cwtest::trim(cwtest::sqlite(bu, "SELECT count(*) FROM access_load;"));

  sql("UPDATE config SET value='after' WHERE name='marker'; DELETE FROM access_load;");
  r = submit("setup_backup", "rstr=1");
  EXPECT_NE(r.body.find("restored from the backup file"), std::string::npos) << r.body;
  EXPECT_EQ(config("marker"), "before");
  // Equal counts show that the restore replaced the whole table: the rows deleted above are back,
  // and those written after the copy are not.
  EXPECT_EQ(sql("SELECT count(*) FROM access_load;"), copied);
}

TEST_F(Setup, AnInvalidBackupIsRefusedAndTheDatabaseStays) {
  // No backup has been made yet in this test, so the restore must fail on opening the file.
  reply r = submit("setup_backup", "rstr=1");
  EXPECT_NE(r.body.find("cannot open \"proj.db.bu\" for reading"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("&amp;quot;"), std::string::npos) << "escaped twice";
  // Now the file can be opened but is no database, which must be noticed before anything is copied
  // over the project's own.
  dir.write("proj.db.bu", "this is not a database at all, just some text that is long enough");
  r = submit("setup_backup", "rstr=1");
  EXPECT_NE(r.body.find("not an intact project database"), std::string::npos) << r.body;
  // The page still works, so the database is untouched.
  EXPECT_EQ(get(setup, "setup").status, 200);
  EXPECT_EQ(sql("SELECT count(*) FROM user WHERE id='setup';"), "1");
}

TEST_F(Setup, ReconstructKeepsMilestones) {
  // Check-in 1 is an ordinary one with a file change and check-in 2 is a milestone. Ticket 5
  // refers to the first and ticket 6 to the second, so the rebuild must drop one reference and
  // keep the other.
  sql("INSERT INTO chng(cn,date,branch,milestone,user,directory,message) VALUES(1,100,'',0,'ann','','work');"
      "INSERT INTO chng(cn,date,branch,milestone,user,directory,message) VALUES(2,200,'',1,'ann','','Release 1');"
      "INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES(1,'a.c','1.1','',1,1,0);"
      "INSERT INTO xref VALUES(5,1); INSERT INTO xref VALUES(6,2);");
  // The GET with rrh=1 only asks; the rebuild starts with the POST of rrh2=1 and the token from
  // that page.
  reply confirm = get(setup, "setup_repository", "rrh=1");
  EXPECT_NE(confirm.body.find("Confirm Reread Of Repository"), std::string::npos);
  reply r = post(setup, "setup_repository", "rrh2=1&csrf=" + csrf_of(confirm));
  EXPECT_EQ(r.status, 302) << r.body;
  // No repository is configured, so nothing comes back but the milestone
  // and its reference.
  EXPECT_EQ(sql("SELECT cn, milestone FROM chng;"), "2|1");
  // Ticket 5's reference goes together with check-in 1, since it would otherwise point at a
  // check-in that is no longer there.
  EXPECT_EQ(sql("SELECT tn, cn FROM xref;"), "6|2");
  EXPECT_EQ(config("historysize"), "0");
}

}  // namespace
