// The RTX plug-in delivering ticket changes: the built QXRTX.so loaded by
// the real plug-in host, the SDK played by the recording stand-in, whose
// outbox shows every call with its value types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/ticket_format.h"
#include "platform/ini_file.h"
#include "support/plugin_tools.h"

namespace {

using namespace cwplugintest;

// A text as the stand-in writes it.
std::string Quoted(const std::string& s) {
  // Backslash, quote, CR and LF are escaped, so a text of several lines stays on one outbox line;
  // escaping the backslash too keeps a typed \n apart from a real line break.
  std::string q = "\"";
  for (char c : s) {
    if (c == '\\') q += "\\\\";
    else if (c == '"') q += "\\\"";
    else if (c == '\r') q += "\\r";
    else if (c == '\n') q += "\\n";
    else q += c;
  }
  return q + "\"";
}

// Fixture that stands in for the whole surroundings of one delivery: the registered SDK, the
// server's ini, a project database with users and a ticket context. A test calls Run with project
// settings and then reads the SDK calls through Outbox or SentUsers and the messages in tools.Log.
class RTXExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SDK: the stand-in, registered in a file of the test's tools folder
    // (named by the variable: the plug-in's own tools folder is the test
    // program's).
    fs::create_directories(tools.File("sdk"));
    fs::copy_file(CW_RTX_STANDIN, tools.File("sdk/RTXServerStandIn.so"));
    WriteFile(tools.File("automation.conf"),
              "# the RTX server's SDK\nRTXServer.RTXObj = sdk/RTXServerStandIn.so\n"
              "RTXServer.Collection = sdk/RTXServerStandIn.so\n");
    setenv("CVSWICK_AUTOMATION", tools.File("automation.conf").c_str(), 1);
    // The 7 comes back from Call2 and shows up in the log as "RetCode: 7".
    Control("Result=7\n");
    // The blanks around the address must not reach the SDK.
    WriteFile(tools.File("Plugin/QXRTX.ini"), "[RTX]\nServerAddress=  rtx.example.org  \nServerPort=8000\n");
    // The names are picked for the recipient rules: tom equals Tom but for case, dave's name is
    // blank, and erin's repeats alice's in capitals.
    db = tools.Project("proj", {{"alice", "Alice Liddell"},
                                {"bob", "Bob"},
                                {"carol", "tom"},
                                {"dave", "  "},
                                {"erin", "ALICE LIDDELL"}});
    // Has to follow the line above, because Context takes its file name from db.
    ctx = Context();
  }
  void TearDown() override { unsetenv("CVSWICK_AUTOMATION"); }

  void Control(const std::string& extra) {
    // Replaces the whole file, so settings of an earlier call, such as Result, are gone unless
    // given again; the outbox path is kept each time.
    WriteFile(tools.File("sdk/RTXServer.conf"), "Outbox=" + tools.File("outbox.txt") + "\n" + extra);
  }
  TTicketContext Context() {
    TTicketContext c{};
    c.Size = sizeof c;
    c.DBName = "proj";
    c.DBFileName = db.c_str();
    c.LocalServer = "http://example.org";
    c.Port = 2040;
    c.TicketNo = 12;
    c.Title = "Crash on save";
    // Quotes, a line break and shell syntax, which must arrive in the message as they are.
    c.Description = "It crashes \"always\";\nsee $(id).";
    c.Remarks = "";
    c.Owner = "alice";
    c.AssignedTo = "bob";
    c.Modificator = "carol";
    return c;
  }
  // Runs the plug-in with these project settings (section RTX).
  bool Run(const std::string& settings) {
    // The settings go at the end, inside [RTX]; a key left out there takes the plug-in's default,
    // and many cases below depend on that.
    WriteFile(tools.File("Database/proj.ini"), "[Active]\nQXRTX=1\n[RTX]\n" + settings);
    TPluginDll& rtx = tools.Load("QXRTX");
    // Drops what loading may have logged, so tests can compare the complete log of one Execute.
    tools.Log.clear();
    return rtx.Execute(tools.File("Database/proj.ini"), ctx);
  }
  std::string LogText() const {
    std::string t;
    for (const auto& l : tools.Log) t += l + "\n";
    return t;
  }
  // The outbox, objects numbered from 1 in the order they appear (the
  // stand-in stays loaded across the runs of one test and counts on).
  std::vector<std::string> Outbox() {
    std::vector<std::string> lines;
    std::map<std::string, std::string> ids;
    std::stringstream in(ReadFile(tools.File("outbox.txt")));
    // An id stands either at the start of a line or at its very end. A text argument ends in a
    // quote, so the #12 in a title is never taken for one.
    const std::regex id("^#[0-9]+|#[0-9]+$");  // the ids, never a text
    for (std::string l; std::getline(in, l);) {
      std::string out;
      auto last = l.cbegin();
      for (std::sregex_iterator m(l.begin(), l.end(), id), end; m != end; ++m) {
        out.append(last, l.cbegin() + m->position());
        // A new id gets the next number, as size() is read before the insertion; a known one keeps
        // its number, because emplace then changes nothing. In a later run "#3 call Call2 int 8448
        // object #4" thus becomes "#1 call Call2 int 8448 object #2".
        auto [it, added] = ids.emplace(m->str(), "#" + std::to_string(ids.size() + 1));
        out += it->second;
        last = l.cbegin() + m->position() + m->length();
      }
      // Adds what follows the last id, or the whole line when it has none.
      out.append(last, l.cend());
      lines.push_back(out);
    }
    return lines;
  }
  // The USERNAME the collection got, "" when nothing was sent.
  std::string SentUsers() {
    // The collection is #2 because the plug-in creates it after the RTX object. The prefix is 33
    // characters long, so what is returned is the text with its quotes and escapes, to be compared
    // with Quoted().
    for (const auto& l : Outbox())
      if (l.rfind("#2 call Add text \"USERNAME\" text ", 0) == 0) return l.substr(33);
    return "";
  }

  TToolsFolder tools;
  std::string db;
  TTicketContext ctx{};
};

TEST_F(RTXExecute, SendsTheChangeWithTheCallsInOrderAndTheirTypes) {
  // The title uses %Contact%, which Context leaves unset: it becomes nothing, and the blank before
  // it remains at the end of the expected title.
  ASSERT_TRUE(Run("Users=Tom,\"Ann Lee\"\nToOwner=1\nToAssigned=1\nMsgDelay=5\nSysMsg=0\nToAllRTXUser=1\n"
                  "Title=[%DBName%] #%TicketNo% %Title% %Contact%\n")) << LogText();
  const std::string message = FormatTicketContent(ctx, tools.File("Lang/"), 1033, false);
  // The expected message comes from the same formatter as the sent one, so this makes sure that it
  // really holds the ticket.
  ASSERT_NE(message.find("Ticket 12: Crash on save"), std::string::npos) << "the English templates: " << message;
  // Names from the settings come first, then owner and assignee by their database names; a name
  // with a blank is quoted.
  const std::string users = "Tom,\"Ann Lee\",\"Alice Liddell\",Bob";
  EXPECT_EQ(Outbox(), (std::vector<std::string>{
                          "create RTXServer.RTXObj #1",
                          "#1 set ServerIP text \"rtx.example.org\"",
                          "#1 set ServerPort int 8000",
                          "create RTXServer.Collection #2",
                          "#2 call Remove text \"SENDMODE\"",
                          "#2 call Add text \"USERNAME\" text " + Quoted(users),
                          "#2 call Add text \"MSGINFO\" text " + Quoted(message),
                          "#2 call Add text \"TITLE\" text \"[proj] #12 Crash on save \"",
                          "#2 call Add text \"DELAYTIME\" int 5000",
                          "#2 call Add text \"TYPE\" int 0",
                          "#2 call Add text \"SENDMODE\" int 1",
                          "#1 call Call2 int 8448 object #2",
                      }));
  EXPECT_EQ(tools.Log, (std::vector<std::string>{"Users: " + users, "Context: " + message, "Send success, RetCode: 7"}));
}

TEST_F(RTXExecute, MessageKindAndDelay) {
  // MsgDelay is in seconds and sent in milliseconds, so 3 becomes 3000. 2147483 gives 2147483000,
  // the largest whole second that fits a signed 32-bit integer; one more would exceed 2147483647.
  struct Case {
    const char* settings;
    const char* delay;
    const char* type;
  } cases[] = {
      {"", "int 0", "int 1"},  // defaults: a system message, no delay
      {"SysMsg=1\nMsgDelay=3\n", "int 3000", "int 1"},
      {"SysMsg=0\nMsgDelay=0\n", "int 0", "int 0"},
      {"SysMsg=0\nMsgDelay=2147483\n", "int 2147483000", "int 0"},
  };
  for (const auto& c : cases) {
    // The outbox grows from run to run, and the fixed positions below count from the start of a
    // single run.
    fs::remove(tools.File("outbox.txt"));
    ASSERT_TRUE(Run(c.settings)) << c.settings << LogText();
    auto out = Outbox();
    ASSERT_EQ(out.size(), 11u) << c.settings;  // no SENDMODE 1 without ToAllRTXUser
    EXPECT_EQ(out[8], std::string("#2 call Add text \"DELAYTIME\" ") + c.delay) << c.settings;
    EXPECT_EQ(out[9], std::string("#2 call Add text \"TYPE\" ") + c.type) << c.settings;
    EXPECT_EQ(out[10], "#1 call Call2 int 8448 object #2");
  }
}

TEST_F(RTXExecute, RecipientsComeFromTheSettingsAndTheProjectsUsersEachOnce) {
  // Names are compared without regard to case and the first spelling wins. With ToAllUser the five
  // users shrink to three, as the blank name and the repeated ALICE LIDDELL fall out. ToAllRTXUser
  // alone names nobody, so nothing is sent.
  struct Case {
    const char* settings;
    const char* owner;
    const char* assigned;
    const char* users;  // "" : nobody, nothing sent
  } cases[] = {
      {"", "alice", "alice", "\"Alice Liddell\""},                  // creator and assignee the same
      {"Users=Tom\nToAssigned=0\n", "carol", "bob", "Tom"},         // tom from the database is Tom
      {"Users=\" x \",,\" \"\n", "", "", "x"},                      // trimmed, empty ones dropped
      {"ToOwner=0\nToAssigned=0\nToAllUser=1\n", "", "", "\"Alice Liddell\",Bob,tom"},
      {"", "alice' OR '1'='1", "nobody", ""},                        // ids are values, not SQL
      {"ToOwner=0\nToAssigned=0\nToAllRTXUser=1\n", "alice", "bob", ""},
  };
  for (const auto& c : cases) {
    fs::remove(tools.File("outbox.txt"));
    ctx.Owner = c.owner;
    ctx.AssignedTo = c.assigned;
    const bool sent = Run(c.settings);
    SCOPED_TRACE(c.settings + std::string(" owner ") + c.owner);
    if (*c.users) {
      EXPECT_TRUE(sent);
      // SentUsers gives the escaped form, so the expected list is escaped in the same way.
      EXPECT_EQ(SentUsers(), Quoted(c.users));
    } else {
      EXPECT_FALSE(sent);
      EXPECT_EQ(tools.Log, (std::vector<std::string>{"No RTX user"}));
      EXPECT_TRUE(Outbox().empty()) << "nothing reaches the SDK";
    }
  }
}

TEST_F(RTXExecute, AMissingDatabaseGivesNoNamesAndIsNotCreated) {
  const std::string missing = tools.File("Database/gone.db");
  ctx.DBFileName = missing.c_str();
  // The setting's own name is still served; only the names that would come from the database are
  // left out.
  ASSERT_TRUE(Run("Users=Tom\nToAllUser=1\n"));
  EXPECT_EQ(SentUsers(), "\"Tom\"");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(RTXExecute, TheDatabaseIsOnlyRead) {
  // A project database nobody may write: the lookup still works.
  chmod(db.c_str(), 0444);
  chmod(tools.File("Database").c_str(), 0555);
  const bool sent = Run("ToAllUser=1\n");
  // Writing is allowed again before the first assertion, which could otherwise leave the test with
  // a locked folder.
  chmod(tools.File("Database").c_str(), 0755);
  ASSERT_TRUE(sent);
  EXPECT_EQ(SentUsers(), Quoted("\"Alice Liddell\",Bob,tom"));
}

TEST_F(RTXExecute, AFailingSdkIsLoggedAndGivesFalse) {
  struct Case {
    const char* step;
    // A failing property or call is itself recorded, a failing create is not. ServerPort therefore
    // gives 3 lines (create, ServerIP, ServerPort), the first Add gives 6, and Call2 gives all 11
    // of a default send.
    size_t calls;  // outbox lines up to the failure
  } cases[] = {{"create", 0}, {"ServerPort", 3}, {"Add", 6}, {"Call2", 11}};
  for (const auto& c : cases) {
    fs::remove(tools.File("outbox.txt"));
    Control(std::string("Fail=") + c.step + "\nFailMessage=RTX server refused the call\n");
    EXPECT_FALSE(Run("")) << c.step;
    // Only the last line is compared, since the users and the context may have been logged before
    // the failure.
    EXPECT_EQ(tools.Log.back(), "Exception: RTX server refused the call") << c.step;
    EXPECT_EQ(Outbox().size(), c.calls) << c.step;
  }
}

TEST_F(RTXExecute, AnUnregisteredSdkIsAnException) {
  WriteFile(tools.File("none.conf"), "# nothing registered\n");
  // Overrides the file chosen in SetUp; TearDown removes the variable either way.
  setenv("CVSWICK_AUTOMATION", tools.File("none.conf").c_str(), 1);
  EXPECT_FALSE(Run(""));
  EXPECT_EQ(tools.Log.back(), "Exception: Invalid class string: RTXServer.RTXObj is not registered");
  EXPECT_TRUE(Outbox().empty());
}

TEST_F(RTXExecute, InformationFollowsTheLanguage) {
  TPluginDll& rtx = tools.Load("QXRTX");
  TPluginInfo info{};
  rtx.GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "RTX messenger plug-in");
  EXPECT_EQ(info.Version.Major, 1);
  EXPECT_TRUE(rtx.HasConfigPlugin());
  EXPECT_TRUE(rtx.HasConfigDatabase());
  rtx.SetLanguage(2052);
  rtx.GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "RTX 腾讯通插件");
  EXPECT_EQ(std::string(info.Comment), "任务单更新时发送消息给 RTX 腾讯通用户");
  rtx.SetLanguage(1041);  // not there: the language stays
  rtx.GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "RTX 腾讯通插件");
}

TEST_F(RTXExecute, DialogsNeedADesktopHost) {
  // This test program runs no Qt application, as the sender does not.
  TPluginDll& rtx = tools.Load("QXRTX");
  // Both ways to open a dialog must refuse with the same error.
  for (int which = 0; which < 2; ++which) {
    try {
      if (which == 0) rtx.ConfigPlugin(nullptr);
      else rtx.ConfigDatabase(nullptr, "proj", db, tools.File("Database/proj.ini"));
      // Reached only when the call returned normally; an exception of another type passes the
      // handler and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const EPluginError& e) {
      EXPECT_STREQ(e.what(), "The settings dialog needs a desktop host (no Qt application is running)");
    }
  }
}

}  // namespace
