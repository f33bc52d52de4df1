// External tools through the real program: who sees and runs a tool, the
// substitutions (quoted whatever the value holds), the temporary file of
// %C, tools of another kind, commands that cannot start, the output forms
// and the setup pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;
const auto enc = cwtest::form_encode;

class Tools : public cwtest::site_test {
 protected:
  void SetUp() override {
    site_test::SetUp();
    sql("INSERT INTO user(id,capabilities) VALUES('anonymous','rw');"
        "INSERT INTO ticket(tn,title) VALUES(3,'A ticket');"
        "INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(5,100,'',0,'bob','Fix it''s parser');"
        "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('ToolPage',-2000,0,'bob','','newer'),"
        " ('ToolPage',-1000,0,'bob','','older');");
  }
  static std::string quoted(std::string s) {
    for (std::size_t at = 0; (at = s.find('\'', at)) != std::string::npos; at += 2) s.insert(at, 1, '\'');
    return "'" + s + "'";
  }
  void tool(const std::string& name, const std::string& perms, const std::string& object, const std::string& cmd) {
    sql("INSERT INTO tool(name,perms,object,command,description) VALUES(" + quoted(name) + "," + quoted(perms) + "," +
        quoted(object) + "," + quoted(cmd) + ",'');");
  }
  // The part of the page between the frame's header and footer.
  static std::string body_of(const reply& r) {
    std::size_t a = r.body.find("<div id=\"body\">");
    std::size_t b = r.body.find("<div id=\"footer\">");
    if (a == std::string::npos || b == std::string::npos) return r.body;
    return r.body.substr(a, b - a);
  }
  static std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
  client anon;
};

TEST_F(Tools, PermissionsDecideWhoSeesAndRunsATool) {
  tool("secret", "as", "tkt", "echo SECRET");
  tool("open", "r", "tkt", "echo OPEN");
  tool("other", "r", "tkt", "echo OTHER");
  tool("filer", "r", "file", "echo FILE");
  reply r = get(anon, "tkttool", "t=open&tn=3");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(body_of(r).find("OPEN"), std::string::npos);
  // The page lists the other tools of its kind that the visitor may run.
  EXPECT_NE(r.body.find("tkttool?t=other&amp;tn=3"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("tkttool?t=open&amp;"), std::string::npos);
  EXPECT_EQ(r.body.find("t=secret"), std::string::npos);
  EXPECT_EQ(r.body.find("t=filer"), std::string::npos);
  // Refused: back to the ticket, nothing run.
  reply s = get(anon, "tkttool", "t=secret&tn=3");
  EXPECT_EQ(s.status, 302);
  EXPECT_NE(s.header("Location").find("tktview?tn=3"), std::string::npos);
  // Setup has s, so it runs it.
  client admin = login("setup", "setup-secret");
  EXPECT_NE(body_of(get(admin, "tkttool", "t=secret&tn=3")).find("SECRET"), std::string::npos);
  // A tool of another kind is not run through this page.
  EXPECT_EQ(get(anon, "tkttool", "t=filer&tn=3").status, 302);
  EXPECT_EQ(get(anon, "filetool", "t=open&f=a.c").status, 302);
  // Identifiers of the wrong kind go to the home page.
  EXPECT_NE(get(anon, "tkttool", "t=open&tn=3x").header("Location").find("index"), std::string::npos);
  EXPECT_NE(get(anon, "filetool", "t=filer&f=../etc/passwd").header("Location").find("index"), std::string::npos);
  // Without the page's capability: the login page.
  sql("UPDATE user SET capabilities='j' WHERE id='anonymous';");
  sql("UPDATE tool SET perms='j' WHERE name='open';");
  EXPECT_NE(get(anon, "tkttool", "t=open&tn=3").header("Location").find("login"), std::string::npos);
}

TEST_F(Tools, EverySubstitutionIsQuotedForItsPlace) {
  tool("who", "r", "tkt", "echo \"[%UC] [%U] [%TN] [%T] [%P] [%B]\"");
  std::string out = body_of(get(anon, "tkttool", "t=who&tn=3"));
  EXPECT_NE(out.find("[rw] [anonymous] [3] [who] [proj] [http://localhost/cgi-bin/cvswick/proj]"), std::string::npos)
      << out;
  // A file name holding quotes and shell syntax reaches the command as one
  // word, unchanged, in single quotes, double quotes and unquoted.
  sql("UPDATE user SET capabilities='o' WHERE id='anonymous';");
  tool("sq", "o", "file", "printf \"[%%s]\\n\" '%F' \"%F\" %F");
  std::string name = "a'; echo INJECTED; '$(id)`id`\"b.c";
  reply r = get(anon, "filetool", "t=sq&f=" + enc(name) + "&v1=1.2");
  ASSERT_EQ(r.status, 200) << r.body;
  std::string b = body_of(r);
  std::size_t first = b.find("<pre>\n[a'; echo INJECTED; '$(id)`id`&quot;b.c]\n");
  ASSERT_NE(first, std::string::npos) << b;
  std::size_t n = 0;
  for (std::size_t at = 0; (at = b.find("[a'; echo INJECTED; '$(id)`id`&quot;b.c]", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 3u) << b;
  EXPECT_EQ(b.find("\nINJECTED"), std::string::npos);
  EXPECT_EQ(b.find("uid="), std::string::npos);
}

// A command that puts a value where quoting does not make it data
// (arithmetic, parameter-expansion operands and nested quotes, command
// substitutions, backquotes, here-documents) is refused when it would run
// (an error page, nothing runs) and when it is set (the form comes back).
TEST_F(Tools, AValueWhereQuotingDoesNotHoldRefusesTheCommand) {
  sql("UPDATE user SET capabilities='o' WHERE id='anonymous';");
  const char* templates[] = {
      "echo $((1+%V1))",          "echo \"${X:-\"%V1\"}\"", "echo \"${X:-%V1}\"",
      "echo \"$(echo %V1)\"",     "echo `echo '%V1'`",        "cat <<E\n%V1\nE",
      "eval \"echo '%V1'\"",      "(( y = %V1 )); echo $y",
  };
  const char* values[] = {"$(id>x)", "1+$(id>x)", "a[$(id>x)]", "\"$(id>x)\"", "`id>x`", "'$(id>x)'"};
  client admin = login("setup", "setup-secret");
  for (const char* t : templates) {
    sql("DELETE FROM tool;");
    tool("calc", "o", "file", t);
    for (const char* v : values) {
      reply r = get(anon, "filetool", "t=calc&f=a.c&v1=" + enc(v));
      EXPECT_EQ(r.status, 200) << t << " with " << v;
      EXPECT_NE(r.body.find("Oops!"), std::string::npos) << t;
      EXPECT_NE(r.body.find("%V1 stands"), std::string::npos) << t << ": " << body_of(r);
      EXPECT_FALSE(exists(dir.file("x"))) << t << " ran a command with " << v;
      std::remove(dir.file("x").c_str());
    }
    sql("DELETE FROM tool;");
    std::string form = "t=calc&o=file&p=o&c=" + enc(t) + "&d=&u=1&csrf=" + csrf(admin, "setup_toolsedit");
    reply r = post(admin, "setup_toolsedit", form);
    EXPECT_EQ(r.status, 200) << t;
    EXPECT_NE(r.body.find("%V1 stands"), std::string::npos) << t;
    EXPECT_NE(r.body.find("value=\"calc\""), std::string::npos);  // the typed form again
    EXPECT_EQ(sql("SELECT count(*) FROM tool;"), "0") << t;
  }
  // The setup pages link the help that tells where values may stand.
  reply setup_page = get(admin, "setup_toolsedit");
  EXPECT_NE(setup_page.body.find("wiki?p=CvswickAdminCommands"), std::string::npos);
  reply help = get(admin, "wiki", "p=CvswickAdminCommands");
  EXPECT_NE(help.body.find("inside single quotes"), std::string::npos) << help.body;
  // The safe way: the value in a variable first.
  std::string ok = "v='%V1'; printf '[%%s]' \"$(printf %%s \"$v\")\"";
  EXPECT_EQ(post(admin, "setup_toolsedit", "t=calc&o=file&p=o&c=" + enc(ok) + "&d=&u=1&csrf=" + csrf(admin, "setup_toolsedit")).status,
            302);
  std::string b = body_of(get(anon, "filetool", "t=calc&f=a.c&v1=" + enc("$(id>x)")));
  EXPECT_NE(b.find("[$(id&gt;x)]"), std::string::npos) << b;
  EXPECT_FALSE(exists(dir.file("x")));
}

TEST_F(Tools, TheTextFileExistsDuringTheRunAndIsGoneAfter) {
  std::string record = dir.file("path.txt");
  tool("msg", "r", "chng", "cat '%C'; echo '%C' > '" + record + "'");
  reply r = get(anon, "chngtool", "t=msg&cn=5");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(body_of(r).find("Fix it's parser"), std::string::npos) << r.body;
  std::string path = first_line(record);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(exists(path)) << path;
  // Also when the tool writes nothing (the visitor goes back) or fails.
  for (const char* tail : {"", "; exit 3"}) {
    sql("UPDATE tool SET command=" + quoted("echo '%C' > '" + record + "'" + tail) + " WHERE name='msg';");
    reply q = get(anon, "chngtool", "t=msg&cn=5");
    EXPECT_EQ(q.status, 302) << tail;
    EXPECT_NE(q.header("Location").find("chngview?cn=5"), std::string::npos);
    std::string p = first_line(record);
    ASSERT_FALSE(p.empty());
    EXPECT_FALSE(exists(p)) << p;
  }
  // The request limit's signal ends the page while the tool runs: the file
  // goes with it.
  sql("UPDATE tool SET command=" + quoted("echo '%C' > '" + record + "'; kill -ALRM $PPID; sleep 1") +
      " WHERE name='msg';");
  get(anon, "chngtool", "t=msg&cn=5");
  std::string p = first_line(record);
  ASSERT_FALSE(p.empty());
  EXPECT_FALSE(exists(p)) << p;
}

// A ticket, check-in or report that does not exist gets a "not found"
// page, and its tool never runs.
TEST_F(Tools, ObjectsThatDoNotExistRunNoTool) {
  sql("INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(4,'setup','R','','SELECT 1');");
  std::string ran = dir.file("ran.txt");
  struct page_case {
    const char* object;
    const char* page;
    const char* known;
    const char* unknown;
    const char* text;
  } cases[] = {
      {"tkt", "tkttool", "tn=3", "tn=77", "There is no ticket #77."},
      {"chng", "chngtool", "cn=5", "cn=77", "There is no check-in or milestone [77]."},
      {"rpt", "rpttool", "rn=4", "rn=77", "There is no report 77."},
  };
  for (const page_case& c : cases) {
    std::string name = std::string("t_") + c.object;
    tool(name, "r", c.object, "echo ran >> '" + ran + "'; echo RAN");
    reply none = get(anon, c.page, "t=" + name + "&" + c.unknown);
    EXPECT_EQ(none.status, 404) << c.page << none.body;
    EXPECT_NE(none.body.find(c.text), std::string::npos) << none.body;
    EXPECT_EQ(none.body.find("RAN"), std::string::npos);
    EXPECT_FALSE(exists(ran)) << c.page;
    // The same tool for an object that exists runs.
    reply some = get(anon, c.page, "t=" + name + "&" + c.known);
    EXPECT_EQ(some.status, 200) << c.page << some.body;
    EXPECT_NE(body_of(some).find("RAN"), std::string::npos) << c.page;
    ASSERT_EQ(std::remove(ran.c_str()), 0);
  }
}

TEST_F(Tools, AWikiToolGetsTheVersionInEffect) {
  tool("wt", "j", "wiki", "echo '%W' '%T1'; cat '%C'");
  sql("UPDATE user SET capabilities='j' WHERE id='anonymous';");
  EXPECT_NE(body_of(get(anon, "wikitool", "t=wt&p=ToolPage&t1=1500")).find("ToolPage 1500\nolder"),
            std::string::npos);
  EXPECT_NE(body_of(get(anon, "wikitool", "t=wt&p=ToolPage")).find("newer"), std::string::npos);
  reply none = get(anon, "wikitool", "t=wt&p=NoSuchPage");
  EXPECT_NE(none.body.find("Wiki page 'NoSuchPage' didn't return anything"), std::string::npos);
}

TEST_F(Tools, OutputIsHtmlOrEscapedAndAFailedStartIsAnError) {
  tool("html", "r", "tkt", "echo; echo '<b>bold</b>'");
  tool("text", "r", "tkt", "echo 'a < b'");
  tool("broken", "r", "tkt", "/nonexistent/tool-program");
  EXPECT_NE(body_of(get(anon, "tkttool", "t=html&tn=3")).find("<b>bold</b>"), std::string::npos);
  EXPECT_NE(body_of(get(anon, "tkttool", "t=text&tn=3")).find("<pre>\na &lt; b"), std::string::npos);
  reply bad = get(anon, "tkttool", "t=broken&tn=3");
  EXPECT_NE(bad.body.find("Unable to run the tool"), std::string::npos) << bad.body;
}

TEST_F(Tools, SetupDefinesListsAndDeletesTools) {
  client admin = login("setup", "setup-secret");
  std::string token = csrf(admin, "setup_toolsedit");
  ASSERT_FALSE(token.empty());
  std::string form = "t=" + enc("a&b tool") + "&o=tkt&p=r&c=" + enc("echo hi") + "&d=" + enc("Says *hi*") + "&u=1";
  // Without the token nothing is stored.
  post(admin, "setup_toolsedit", form);
  EXPECT_EQ(sql("SELECT count(*) FROM tool;"), "0");
  EXPECT_EQ(post(admin, "setup_toolsedit", form + "&csrf=" + token).status, 302);
  EXPECT_EQ(sql("SELECT name, perms, object, command FROM tool;"), "a&b tool|r|tkt|echo hi");
  // An object kind no tool page runs is refused with a word, and what was
  // typed stays in the form.
  reply odd = post(admin, "setup_toolsedit",
                   "t=odd&o=user&p=r&c=" + enc("echo odd") + "&u=1&csrf=" + token);
  EXPECT_EQ(odd.status, 200);
  EXPECT_NE(odd.body.find("There is no kind of object called \"user\""), std::string::npos) << odd.body;
  EXPECT_NE(odd.body.find(">echo odd</textarea>"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM tool WHERE name='odd';"), "0");
  // Changing a stored tool to such a kind leaves it as it was.
  post(admin, "setup_toolsedit", "t=" + enc("a&b tool") + "&o=tktx&p=r&c=x&u=1&csrf=" + token);
  EXPECT_EQ(sql("SELECT name, perms, object, command FROM tool;"), "a&b tool|r|tkt|echo hi");
  reply list = get(admin, "setup_tools");
  EXPECT_NE(list.body.find("<a href=\"setup_toolsedit?t=a%26b+tool\">a&amp;b tool</a>"), std::string::npos)
      << list.body;
  reply edit = get(admin, "setup_toolsedit", "t=" + enc("a&b tool"));
  EXPECT_NE(edit.body.find(">echo hi</textarea>"), std::string::npos);
  reply ask = get(admin, "setup_toolsedit", "t=" + enc("a&b tool") + "&del=1");
  EXPECT_NE(ask.body.find("Are you sure you want to delete tool <b>a&amp;b tool</b>?"), std::string::npos);
  EXPECT_EQ(post(admin, "setup_toolsedit", "t=" + enc("a&b tool") + "&ok=1&csrf=" + csrf_of(ask)).status, 302);
  EXPECT_EQ(sql("SELECT count(*) FROM tool;"), "0");
  // Others are sent to the setup menu.
  EXPECT_NE(get(anon, "setup_tools").header("Location").find("setup"), std::string::npos);
}

}  // namespace
