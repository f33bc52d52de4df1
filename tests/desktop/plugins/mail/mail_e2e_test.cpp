// QXMail on the whole path: tickets created and edited through the real web
// program, the real QXSender's second stage loading the built plug-in, and
// a real SMTP server (aiosmtpd) on the loopback that keeps every message it
// accepts, parsed by Python's own mail package.
#include <gtest/gtest.h>

#include <set>

#include "notify_fixture.h"

namespace {

using namespace cwnotifytest;
using nlohmann::json;

// Sends ticket events from the web form or a direct sender run through the plug-in to a loopback
// SMTP server, then checks both ends: the run log and the recorded messages. A test calls serve
// first, since this starts the server and writes the settings the plug-in will read. It then
// triggers a run and waits with wait_log for the plug-in's end line before judging the log. Logs
// of earlier runs have to be removed before the next trigger, because wait_log is satisfied by
// whatever log already holds that line. The tests that loop over settings keep one ticket and
// replace the server on each round.
class MailThroughTheSender : public NotifyFixture {
 protected:
  void SetUp() override { SetUpFor("QXMail"); }

  // The SMTP server and the plug-in's settings pointing at it.
  void serve(const std::vector<std::string>& args, const std::string& project, const std::string& smtp = "") {
    // The server has to be up before the settings are written, because its port is known only once
    // the constructor has read it from the folder's port file.
    sink = std::make_unique<cwsinktest::TSink>(SMTP_SINK, tools.file("smtp"), args);
    // The first key of a name wins: `smtp` goes before the defaults.
    write_file(plugins + "/QXMail.ini", "[SMTP]\n" + smtp + "Host=127.0.0.1\nPort=" + std::to_string(sink->Port()) +
                                            "\nFrom=tracker@example.org\nRetryWait=20\n");
    // The project text lands inside [QXMail], so callers pass bare key lines, each ending in a
    // line feed.
    write_file(data + "/proj.ini", "[Active]\nQXMail=1\n[QXMail]\n" + project);
  }
  // Joins the values of a repeated header with "|" and gives "" for a missing one, so an equality
  // check on the result also fails when the header appears twice.
  static std::string header(const json& rec, const std::string& name) {
    std::string v;
    for (const auto& h : rec["headers"])
      if (h[0].get<std::string>() == name) v += (v.empty() ? "" : "|") + h[1].get<std::string>();
    return v;
  }
  // Called before a new trigger; otherwise wait_log would return at once with the previous run's
  // text.
  void clear_logs() {
    for (const auto& f : log_files()) fs::remove(f);
  }
  std::unique_ptr<cwsinktest::TSink> sink;
};

TEST_F(MailThroughTheSender, NewAndChangedTicketAreMailedAndThreaded) {
  serve({}, "To=team@example.org, lead@example.org\nContact=1\n");
  const std::string title = "Crash on save: \xC3\xA9t\xC3\xA9 \xE5\xB4\xA9\xE6\xBA\x83";  // "été 崩溃"
  ASSERT_EQ(new_ticket(title, "It crashes.\nEvery time: \xE2\x82\xAC", "reporter@example.net").status, 302);
  // Creator anonymous made the change (not mailed); no assignee yet.
  const std::string first = wait_log("End plugin: QXMail");
  // Fixed addresses come first in their written order, then the ticket's contact, which Contact=1
  // adds.
  EXPECT_TRUE(contains(first, "Recipients: team@example.org, lead@example.org, reporter@example.net\n")) << first;
  std::vector<json> created;
  // Record waits for the file to appear, and the numbers follow the order in which the server
  // accepted the messages, which the comparison of `to` below relies on.
  for (int k = 1; k <= 3; k++) created.push_back(sink->Record(k));
  std::vector<std::string> to;
  for (const auto& m : created) {
    // Three recipients mean three separate messages with one envelope address each, not one
    // message with three.
    ASSERT_EQ(m["rcpt_tos"].size(), 1u);
    to.push_back(m["rcpt_tos"][0]);
    EXPECT_EQ(m["mail_from"], "tracker@example.org");
    EXPECT_EQ(header(m, "To"), m["rcpt_tos"][0].get<std::string>()) << "each recipient sees only itself";
    EXPECT_EQ(m["subject"], "[proj #1] " + title);
    // The id is built from the ticket number and project alone, so the mail about a later change
    // can name it as its parent.
    EXPECT_EQ(header(m, "Message-ID"), "<ticket-1.proj@example.org>");
    EXPECT_EQ(header(m, "In-Reply-To"), "");
    EXPECT_EQ(m["content_type"], "text/plain; charset=UTF-8");
    const std::string body = m["body"];
    EXPECT_TRUE(contains(body, "New ticket: proj #1 by anonymous\r\nhttp://tracker.example:8080/proj/tktview?tn=1\r\n"))
        << body;
    EXPECT_TRUE(contains(body, "        Title: " + title + "\r\n")) << body;
    EXPECT_TRUE(contains(body, "Description:\r\nIt crashes.\r\nEvery time: \xE2\x82\xAC\r\n")) << body;
    EXPECT_TRUE(contains(body, "      Contact: reporter@example.net\r\n")) << body;
    EXPECT_FALSE(contains(body, "Changes:")) << body;
  }
  EXPECT_EQ(to, (std::vector<std::string>{"team@example.org", "lead@example.org", "reporter@example.net"}));

  clear_logs();
  ASSERT_EQ(edit_ticket(1, {{"s", "active"}, {"a", "bob"}, {"r", "First line\nsecond line"}}).status, 302);
  const std::string second = wait_log("End plugin: QXMail");
  EXPECT_TRUE(contains(second, "Recipients: team@example.org, lead@example.org, Bob@Example.org, reporter@example.net\n"))
      << second;
  std::set<std::string> ids;
  for (int k = 4; k <= 7; k++) {
    json m = sink->Record(k);
    EXPECT_EQ(header(m, "In-Reply-To"), "<ticket-1.proj@example.org>");
    EXPECT_EQ(header(m, "References"), "<ticket-1.proj@example.org>");
    const std::string id = header(m, "Message-ID");
    // Unlike the ticket's id, a change's id carries a number and 16 hex digits after the ticket
    // number.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(<change-1\.\d+\.[0-9a-f]{16}\.proj@example\.org>)"))) << id;
    ids.insert(id);
    const std::string body = m["body"];
    EXPECT_TRUE(contains(body, "Ticket changed: proj #1 by anonymous\r\n")) << body;
    // Empty old values stay visible: nothing stands before the arrow for the assignee, and an
    // indented blank line stands under "Was:" for the remarks.
    EXPECT_TRUE(contains(body, "Changes:\r\n  Status: new -> active\r\n  Assigned to:  -> bob\r\n"
                               "  Remarks:\r\n    Was:\r\n      \r\n    Now:\r\n      First line\r\n      second line\r\n"))
        << body;
  }
  EXPECT_EQ(ids.size(), 1u) << "one id for the change, the same in every recipient's copy";
  // Three messages for the new ticket and four for the change; a higher count would mean a
  // duplicate.
  EXPECT_EQ(sink->Count(), 7);
}

TEST_F(MailThroughTheSender, TheChangingUserIsMailedOnlyWhenAskedFor) {
  // Ticket 1: created by anonymous, assigned to bob.
  struct Case {
    std::string project, user, recipients;
  } cases[] = {
      {"Self=0\n", "anonymous", "Recipients: Bob@Example.org\n"},
      {"Self=1\n", "anonymous", "Recipients: anon@example.org, Bob@Example.org\n"},
      {"Owner=0\nSelf=1\n", "anonymous", "Recipients: Bob@Example.org\n"},
      // bob's own change: left out as fixed address and as assignee alike
      {"To=bob@example.ORG\nOwner=0\n", "bob", "No recipient\n"},
      {"To=bob@example.ORG, team@example.org\n", "bob", "Recipients: team@example.org, anon@example.org\n"},
  };
  bool first = true;
  for (const auto& c : cases) {
    serve({}, c.project);
    // The ticket is created in the first round only; its own notification must finish before the
    // logs are cleared, or its end line could be taken for that of the run under test.
    if (first) {
      ASSERT_EQ(new_ticket("Title", "Desc", "reporter@example.net").status, 302);
      wait_log("End plugin: QXMail");
      first = false;
    }
    clear_logs();
    // The assignee is set in the database instead of the edit form, so the run that follows is the
    // one notify starts in the name of c.user.
    sql("UPDATE ticket SET assignedto='bob' WHERE tn=1;");
    notify(1, c.user);
    const std::string log = wait_log("End plugin: QXMail");
    EXPECT_TRUE(contains(log, c.recipients)) << c.project << log;
    // The server is killed and reaped before its folder goes. A port file left behind would be
    // read by the next TSink as its own, and an old msg-1.json would be counted as new mail.
    sink.reset();
    fs::remove_all(tools.file("smtp"));
  }
}

TEST_F(MailThroughTheSender, RefusedTwiceThenAcceptedIsDeliveredOnce) {
  // Owner and assignee are switched off to leave one recipient, so the number of tries belongs to
  // a single message.
  serve({"--refuse", "2"}, "To=team@example.org\nOwner=0\nAssignee=0\n");
  ASSERT_EQ(new_ticket("Retry me", "Desc", "x").status, 302);
  const std::string log = wait_log("End plugin: QXMail");
  // Tries counts refused attempts too, Count only the stored messages: two refusals and one
  // acceptance give 3 and 1.
  EXPECT_EQ(sink->Tries().size(), 3u);
  EXPECT_EQ(sink->Count(), 1);
  const std::string via = "Mail to team@example.org via smtp://127.0.0.1:" + std::to_string(sink->Port());
  EXPECT_TRUE(contains(log, via + ": try 1 of 4 failed: ")) << log;
  EXPECT_TRUE(contains(log, via + ": try 2 of 4 failed: ")) << log;
  // The end line must follow the delivery directly, which rules out a fourth try.
  EXPECT_TRUE(contains(log, via + ": try 3 of 4: delivered\nEnd plugin: QXMail")) << log;
  EXPECT_TRUE(contains(log, "451")) << "the server's answer is in the log\n" << log;
}

TEST_F(MailThroughTheSender, AServerThatNeverAnswersDoesNotHoldTheWebReply) {
  // The short Timeout lets four unanswered tries end within the minute that wait_log allows.
  serve({"--silent"}, "To=team@example.org\nOwner=0\nAssignee=0\n", "Timeout=1\n");
  ASSERT_EQ(new_ticket("Nobody home", "Desc", "x").status, 302);
  // The reply is back while the delivery still waits for the server: the
  // second stage writes its log only when it ends.
  EXPECT_TRUE(log_files().empty());
  const std::string log = wait_log("End plugin: QXMail");
  EXPECT_EQ(count(log, "Mail to team@example.org via smtp://127.0.0.1:"), 4) << log;
  EXPECT_TRUE(contains(log, ": try 4 of 4 failed: ")) << log;
  EXPECT_GE(sink->Tries().size(), 1u);
}

TEST_F(MailThroughTheSender, NoHeaderCanBeInjectedAndValuesAreNotExpanded) {
  serve({}, "To=team@example.org\nOwner=0\nAssignee=0\nContact=0\n",
        "User=mailer\nPassword=pa55-w0rd-XYZ\n");
  ASSERT_EQ(new_ticket("placeholder", "Desc", "secret@example.net").status, 302);
  wait_log("End plugin: QXMail");
  clear_logs();
  // Written by SQL so that the title holds a real CR LF, from char(13,10), and a bare LF, from
  // char(10).
  sql("UPDATE ticket SET title='Broken'||char(13,10)||'Bcc: victim@example.com'||char(10)||'X-Injected: 1 %Contact% "
      "%Title%', description='Has %Contact% and %Remarks%' WHERE tn=1;");
  notify(1, "alice");
  const std::string log = wait_log("End plugin: QXMail");
  // Record 1 is the mail about the ticket's creation.
  json m = sink->Record(2);
  EXPECT_EQ(m["rcpt_tos"], json::array({"team@example.org"}));
  // A line break that got through would make the parser list the text after it as a header of its
  // own.
  for (const auto& h : m["headers"]) {
    EXPECT_NE(h[0], "Bcc");
    EXPECT_NE(h[0], "X-Injected");
  }
  // CR and LF become one blank each, hence two blanks before "Bcc" and one before "X-Injected".
  // The variables inside the title stay as typed because inserted values are not expanded again.
  EXPECT_EQ(m["subject"], "[proj #1] Broken  Bcc: victim@example.com X-Injected: 1 %Contact% %Title%");
  const std::string body = m["body"];
  EXPECT_TRUE(contains(body, "Description:\r\nHas %Contact% and %Remarks%\r\n")) << body;
  EXPECT_TRUE(contains(body, "      Contact: \r\n")) << "the contact is not shown without Contact=1\n" << body;
  EXPECT_FALSE(contains(sink->Raw(2, ".eml"), "secret@example.net"));
  EXPECT_FALSE(contains(log, "pa55-w0rd-XYZ")) << log;
}

TEST_F(MailThroughTheSender, SettingsThatCannotWorkSendNothingAndSayWhy) {
  struct Case {
    // `smtp` stands ahead of the defaults in [SMTP], so an empty Host= or another From= here wins
    // over the one serve writes.
    std::string smtp, log;
  } cases[] = {
      // STARTTLS is required, never skipped: this server does not offer it.
      {"Security=starttls\n", ": try 4 of 4 failed: "},
      {"Security=ssl3\n", "Unknown SMTP security \"ssl3\" (none, starttls or tls)\nEnd plugin"},
      {"From=Tracker <tracker@example.org>\n", "The From address \"Tracker <tracker@example.org>\" is not a mail address"},
      {"Host=\n", "No SMTP server is set ("},
  };
  bool first = true;
  for (const auto& c : cases) {
    serve({}, "To=team@example.org, not-an-address\nOwner=0\nAssignee=0\n", c.smtp);
    clear_logs();
    if (first) {
      // Creating the ticket already triggers the run for the first case; later cases notify about
      // the same ticket.
      ASSERT_EQ(new_ticket("Title", "Desc", "x").status, 302);
      first = false;
    } else {
      notify(1, "anonymous");
    }
    const std::string log = wait_log("End plugin: QXMail");
    EXPECT_TRUE(contains(log, c.log)) << c.smtp << log;
    // Checked after the plug-in's end line, so no message of this run can still be on its way.
    EXPECT_EQ(sink->Count(), 0) << c.smtp;
    sink.reset();
    fs::remove_all(tools.file("smtp"));
  }
}

}  // namespace
