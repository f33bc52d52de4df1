// Ticket messages from the Ticket.ini templates and ticket variables in
// patterns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/ticket_format.h"

namespace fs = std::filesystem;

namespace {

// A full ticket change; every text is distinct so a misplaced field shows.
TTicketContext Sample() {
  // The braces zero the whole structure, so a field not set below is null or 0 instead of garbage.
  TTicketContext c{};
  c.Size = sizeof c;
  c.DBName = "proj";
  c.DBFileName = "/srv/db/proj.db";
  c.LocalServer = "http://example.org";
  c.Port = 2040;
  c.TicketNo = 12;
  c.TicketType = "code";
  c.TicketStatus = "new";
  c.OrigTime = "2024-01-02 03:04:05";
  c.ChangeTime = "2024-02-03 04:05:06";
  c.DerivedFrom = "7";
  c.Version = "1.2";
  c.AssignedTo = "bob";
  c.Severity = "1";
  c.Priority = "2";
  c.SubSystem = "core";
  c.Owner = "alice";
  c.Title = "Crash on save";
  c.Description = "It crashes.";
  c.Remarks = "Seen twice.";
  c.Contact = "alice@example.org";
  c.Modificator = "carol";
  c.Extra1_Name = "Platform";
  c.Extra1 = "Linux";
  // An empty name with a value set: messages must leave this field out, while the pattern variable
  // %Extra2% still gives its value.
  c.Extra2_Name = "";
  c.Extra2 = "hidden value";
  // The opposite case, a name without a value: the message keeps the line, as "Build: ".
  c.Extra3_Name = "Build";
  c.Extra3 = "";
  return c;
}

class TicketFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The templates are shared by the whole process and stay loaded after a Ticket.ini is read, so
    // each test starts and ends with the built-in ones.
    CurrentTicketTemplates() = TTicketTemplates::BuiltIn();
    char tmpl[] = "/tmp/cw-ticket-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The closing slash is needed because the language number is appended directly.
    lang_ = std::string(tmpl) + "/Lang/";
  }
  void TearDown() override {
    // As lang_ ends in a slash, the first parent_path() only removes that slash; the second gives
    // the temporary folder itself.
    fs::remove_all(fs::path(lang_).parent_path().parent_path());
    CurrentTicketTemplates() = TTicketTemplates::BuiltIn();
  }
  // Callers pass only the key lines. Binary mode keeps their line ends exactly as given, and a
  // second call for the same id replaces the file.
  void WriteTicketIni(int id, const std::string& body) {
    fs::create_directories(lang_ + std::to_string(id));
    std::ofstream(lang_ + std::to_string(id) + "/Ticket.ini", std::ios::binary) << "[Ticket]\n" << body;
  }
  std::string lang_;
};

TEST_F(TicketFormat, LongMessageFromTheBuiltInTemplates) {
  // No Ticket.ini exists for 2052 here, so the built-in texts are used. Extra2 has no name and
  // must not show up between Platform and Build.
  EXPECT_EQ(FormatTicketContent(Sample(), lang_, 2052, false),
            "proj - 任务单更新通知\r\n\r\n任务单 12: Crash on save\r\n\r\nIt crashes.\r\n"
            "\r\n任务单备注:\r\n\r\nSeen twice.\r\n"
            "\r\n任务单属性:\r\n\r\n    类型: code\r\n    状态: new\r\n  严重度: 1\r\n  优先级: 2\r\n"
            "  分配给: bob\r\n  创建人: alice\r\n  版本号: 1.2\r\n创建时间: 2024-01-02 03:04:05\r\n"
            "更新时间: 2024-02-03 04:05:06\r\n  子系统: core\r\n  衍生自: 7\r\n联系方式: alice@example.org\r\n"
            "Platform: Linux\r\nBuild: \r\n\r\n该任务单由 carol 修改\r\n"
            "\r\nhttp://example.org:2040/proj/tktview?tn=12\r\n");
}

TEST_F(TicketFormat, ShortMessageFromTheBuiltInTemplate) {
  TTicketContext c = Sample();
  // A null name drops the field just as an empty one does.
  c.Extra1_Name = nullptr;
  c.Extra3_Name = nullptr;
  // Blanks around the server are trimmed before the address is built.
  c.LocalServer = "  http://example.org  ";
  EXPECT_EQ(FormatTicketContent(c, lang_, 2052, true),
            "proj - 任务单更新通知\r\n\r\n    标题: Crash on save\r\n    编号: 12\r\n    类型: code\r\n"
            "    状态: new\r\n  严重度: 1\r\n  优先级: 2\r\n  分配给: bob\r\n  创建人: alice\r\n  版本号: 1.2\r\n"
            "创建时间: 2024-01-02 03:04:05\r\n更新时间: 2024-02-03 04:05:06\r\n  子系统: core\r\n  衍生自: 7\r\n"
            "联系方式: alice@example.org\r\n\r\n该任务单由 carol 修改\r\n"
            "\r\nhttp://example.org:2040/proj/tktview?tn=12\r\n");
}

TEST_F(TicketFormat, BlocksFollowTheContext) {
  TTicketContext c = Sample();
  // A server of blanks only counts as none, so the whole address block goes.
  c.LocalServer = " ";
  c.Remarks = nullptr;
  // LF, CR and CR LF each become one CR LF; the pair must not turn into two line breaks.
  c.Description = "one\ntwo\rthree\r\nfour";
  const std::string m = FormatTicketContent(c, lang_, 2052, false);
  EXPECT_EQ(m.find("tktview"), std::string::npos) << "no address block without a server";
  EXPECT_EQ(m.find("任务单备注"), std::string::npos) << "no remarks block without the field";
  EXPECT_NE(m.find("one\r\ntwo\r\nthree\r\nfour\r\n"), std::string::npos) << m;
  EXPECT_EQ(m.find("hidden value"), std::string::npos) << "an extra field without a name is left out";
  // Null and empty differ: null removes the remarks block, while empty keeps its heading, followed
  // by an empty line.
  c.Remarks = "";
  EXPECT_NE(FormatTicketContent(c, lang_, 2052, false).find("\r\n任务单备注:\r\n\r\n\r\n"), std::string::npos);
}

TEST_F(TicketFormat, TemplatesComeFromTheLanguagesTicketIniAndStay) {
  // The doubled backslash puts a literal \n into the file, which the message shows as CR LF; the
  // real line end closes the key. In the short template the last two placeholders take all the
  // extra lines as one text and then the modifier.
  WriteTicketIni(1033,
                 "SContentHeadFmtStr=%s - ticket update\\n\\nTicket %d: %s\\n%s\n"
                 "SContentShortFmtStr=%s: %s (#%d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)\\n%s%s\r\n");
  TTicketContext c = Sample();
  c.LocalServer = "";
  const std::string m = FormatTicketContent(c, lang_, 1033, false);
  // The 52 characters are 20 for the first line, 4 for two line breaks, 24 for the ticket line, 2
  // for its break and the first 2 of the description.
  EXPECT_EQ(m.substr(0, 52), "proj - ticket update\r\n\r\nTicket 12: Crash on save\r\nIt");
  EXPECT_NE(m.find("任务单属性"), std::string::npos) << "a key the file lacks keeps its text";
  EXPECT_EQ(FormatTicketContent(c, lang_, 1033, true),
            "proj: Crash on save (#12, code, new, 1, 2, bob, alice, 1.2, 2024-01-02 03:04:05, "
            "2024-02-03 04:05:06, core, 7, alice@example.org)\r\nPlatform: Linux\r\nBuild: \r\ncarol\r\n");
  // Without a file for the language the templates last read stay.
  EXPECT_EQ(FormatTicketContent(c, lang_, 1041, false), m);
}

TEST_F(TicketFormat, ATemplateThatDoesNotFitItsValuesGivesTheErrorAsTheMessage) {
  // The head template takes four values in order: DBName, TicketNo, Title and Description. A fifth
  // placeholder or a wrong kind is an error, and widths and flags are refused, the error quoting
  // the percent sign and only the character after it.
  struct Case {
    const char* head;
    const char* why;
  } cases[] = {
      {"%s %d %s %s %s", "placeholder 5 has no value"},
      {"%s %s %s %s", "placeholder 2 is %s, but TicketNo is a number"},
      {"%d", "placeholder 1 is %d, but DBName is a text"},
      {"%s %n", "\"%n\" is no placeholder"},
      {"%x", "\"%x\" is no placeholder"},
      {"%5s", "\"%5\" is no placeholder"},
      {"%-s", "\"%-\" is no placeholder"},
      {"%p", "\"%p\" is no placeholder"},
      {"%0:s", "\"%0\" is no placeholder"},
      {"100%", "a lone \"%\" at its end"},
  };
  for (const auto& c : cases) {
    // Templates outlive a call, so each case goes back to the built-in ones before its own is
    // read.
    CurrentTicketTemplates() = TTicketTemplates::BuiltIn();
    WriteTicketIni(1033, std::string("SContentHeadFmtStr=") + c.head + "\n");
    const std::string m = FormatTicketContent(Sample(), lang_, 1033, false);
    // rfind with position 0 tests that the message starts with this text.
    EXPECT_EQ(m.rfind("The ticket template SContentHeadFmtStr does not fit its values: ", 0), 0u) << c.head << ": " << m;
    EXPECT_NE(m.find(c.why), std::string::npos) << c.head << ": " << m;
  }
}

TEST_F(TicketFormat, FewerPlaceholdersAndPercentSignsAreFine) {
  // The doubled sign prints one percent sign. The only placeholder takes the first value, DBName,
  // and the values left over are ignored.
  WriteTicketIni(1033, "SContentShortFmtStr=100%% done: %s\n");
  TTicketContext c = Sample();
  c.LocalServer = nullptr;
  EXPECT_EQ(FormatTicketContent(c, lang_, 1033, true), "100% done: proj\r\n");
}

TEST_F(TicketFormat, LongTextsArriveWhole) {
  const std::string description(200000, 'd');
  // Placeholders inside a value must come through as plain text, and the lengths would show any
  // cut by a fixed buffer.
  const std::string title = std::string(5000, 't') + "%s%d%n";
  TTicketContext c = Sample();
  // The context holds only pointers, so both strings must outlive it.
  c.Description = description.c_str();
  c.Title = title.c_str();
  const std::string m = FormatTicketContent(c, lang_, 2052, false);
  EXPECT_NE(m.find("任务单 12: " + title + "\r\n\r\n" + description + "\r\n"), std::string::npos);
}

TEST_F(TicketFormat, TicketVariablesInPatterns) {
  TTicketContext c = Sample();
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"[%DBName%] %Title%", "[proj] Crash on save"},
      {"%title% / %TITLE%", "Crash on save / Crash on save"},
      {"%Port% %TicketNo% %ticketno%", "2040 12 12"},
      {"%Extra1_Name%=%Extra1%;%Extra2%", "Platform=Linux;hidden value"},
      {"%TicketUrl%", "\r\nhttp://example.org:2040/proj/tktview?tn=12"},
      {"%Unknown% 100% %%Owner%", "%Unknown% 100% %alice"},
      {"%Owner", "%Owner"},
      {"", ""},
  };
  // Names match in any letter case; an unknown name or one without its closing sign stays as
  // written. A doubled sign is no escape: in %%Owner% the first sign stays and the rest becomes
  // alice.
  for (const auto& k : cases) EXPECT_EQ(ReplaceTicketVars(c, k.pattern), k.expected) << k.pattern;
  // Unlike the message, which drops its address block, the variable still gives the address
  // without its server part.
  c.LocalServer = "";
  EXPECT_EQ(ReplaceTicketVars(c, "%TicketUrl%"), "\r\n:2040/proj/tktview?tn=12");
}

TEST_F(TicketFormat, VariablesInsideTicketTextsAreNotExpanded) {
  TTicketContext c = Sample();
  // Replacement is a single pass: the text put in for %Title% is not searched again, so its
  // %Contact% stays although Contact has a value.
  c.Title = "see %Contact% and %DBFileName%";
  c.Contact = "%Modificator%";
  EXPECT_EQ(ReplaceTicketVars(c, "%Title% | %Contact%"), "see %Contact% and %DBFileName% | %Modificator%");
}

}  // namespace
