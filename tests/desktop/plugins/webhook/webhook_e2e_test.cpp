// QXWebhook on the whole path: tickets created and edited through the real
// web program, the real QXSender's second stage loading the built plug-in,
// and a real HTTP receiver (hook_sink.py) on the loopback that checks each
// body's signature with the project's secret.
#include <gtest/gtest.h>

#include "../mail/notify_fixture.h"

namespace {

using namespace cwnotifytest;
using nlohmann::json;

// Each test starts its receivers, writes settings that point at them, creates or edits a ticket
// through the web program, waits for the log line that ends the plug-in's run, and then reads what
// the receivers recorded. The order matters: a receiver's port is known only once it exists, so it
// must come before url() and configure(), and the delivery goes on after the web reply, so records
// read before the wait may be missing. Checks are made on both sides, on the requests as received
// and on the sender's log.
class WebhookThroughTheSender : public NotifyFixture {
 protected:
  void SetUp() override { SetUpFor("QXWebhook"); }

  // The name becomes the sink's own path through tools.file, so two receivers in one test need
  // different names. The arguments choose how the receiver behaves, such as refusing or staying
  // silent.
  std::unique_ptr<cwsinktest::TSink> receiver(const std::string& name, const std::vector<std::string>& args) {
    return std::make_unique<cwsinktest::TSink>(HOOK_SINK, tools.file(name), args);
  }
  std::string url(const cwsinktest::TSink& s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(s.Port()) + path;
  }
  // The project text lands below [QXWebhook] and the global text below [Webhook], so both hold
  // bare key lines, each ending in a newline. A global text given by a test replaces the default
  // whole, which is why a test that sets Timeout repeats RetryWait.
  void configure(const std::string& project, const std::string& global = "RetryWait=20\n") {
    write_file(plugins + "/QXWebhook.ini", "[Webhook]\n" + global);
    write_file(data + "/proj.ini", "[Active]\nQXWebhook=1\n[QXWebhook]\n" + project);
  }
  // Needed before a second ticket action in one test: the end line of the first run would
  // otherwise still be there for the next wait_log to find.
  void clear_logs() {
    for (const auto& f : log_files()) fs::remove(f);
  }
};

TEST_F(WebhookThroughTheSender, NewAndChangedTicketArePostedSigned) {
  // The secret holds a two-byte UTF-8 letter, so the signature matches only if its bytes pass
  // through the ini file unchanged.
  const std::string secret = "s3cr3t-\xC3\xBC-key";
  auto a = receiver("a", {"--secret", secret});
  auto b = receiver("b", {"--secret", secret});
  // URL3 is written before URL1: the numbers give the order.
  configure("URL3=" + url(*b, "/hooks/TOKEN-b") + "\nURL1=" + url(*a, "/hooks/TOKEN-a?x=1") + "\nSecret=" + secret + "\n");
  ASSERT_EQ(new_ticket("Crash \"quoted\" \xE5\xB4\xA9\xE6\xBA\x83", "Line 1\nLine 2", "reporter@example.net").status,
            302);
  // Kept until the end of the test, where both logs are searched for the secret and the tokens.
  const std::string first = wait_log("End plugin: QXWebhook");
  for (auto* s : {a.get(), b.get()}) {
    json r = s->Record(1);
    EXPECT_TRUE(r["signature_ok"].get<bool>()) << r.dump();
    EXPECT_EQ(r["headers"]["X-CVSWick-Event"], "new");
    EXPECT_EQ(r["headers"]["Content-Type"], "application/json; charset=utf-8");
    const json& j = r["json"];
    EXPECT_EQ(j["event"], "new");
    EXPECT_EQ(j["project"], "proj");
    EXPECT_EQ(j["ticket"], 1);
    EXPECT_EQ(j["url"], "http://tracker.example:8080/proj/tktview?tn=1");
    EXPECT_EQ(j["title"], "Crash \"quoted\" \xE5\xB4\xA9\xE6\xBA\x83");
    EXPECT_EQ(j["user"], "anonymous");
    // The expected time comes from the ticket's row, so the post must carry the stored change time
    // and not the moment of sending. SQLite formats the same seconds as UTC for the text form.
    const long long t = std::stoll(sql("SELECT changetime FROM ticket WHERE tn=1;"));
    EXPECT_EQ(j["timestamp"], t);
    EXPECT_EQ(j["time"], sql("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', " + std::to_string(t) + ", 'unixepoch');"));
    EXPECT_EQ(j["fields"]["status"], json({{"label", "Status"}, {"value", "new"}}));
    EXPECT_EQ(j["fields"]["assignedto"]["label"], "Assigned to");
    EXPECT_EQ(j["fields"]["description"]["value"], "Line 1\nLine 2");
    EXPECT_FALSE(j["fields"].contains("contact")) << "the contact is sent only when the project allows it";
    // The raw body is searched as well, so the address may not turn up under another key either.
    EXPECT_FALSE(contains(r["raw"], "reporter@example.net"));
    EXPECT_EQ(j["changes"], json::array());
    EXPECT_EQ(j["text"], "[proj] #1 Crash \"quoted\" \xE5\xB4\xA9\xE6\xBA\x83 \xE2\x80\x94 New ticket (anonymous)\n"
                         "http://tracker.example:8080/proj/tktview?tn=1");
  }
  // The query string must arrive with the path. Receiver a is URL1 although its key stands second
  // in the file.
  EXPECT_EQ(a->Record(1)["path"], "/hooks/TOKEN-a?x=1");
  EXPECT_EQ(b->Record(1)["path"], "/hooks/TOKEN-b");
  // The log numbers addresses by their place in the sorted list, not by their key: URL3 is logged
  // as Webhook 2 because there is no URL2.
  EXPECT_TRUE(contains(first, "Webhook 1 http://127.0.0.1:" + std::to_string(a->Port()) + "/...: try 1 of 4: delivered\n"
                              "Webhook 2 http://127.0.0.1:" + std::to_string(b->Port()) + "/...: try 1 of 4: delivered\n"))
      << first;

  clear_logs();
  ASSERT_EQ(edit_ticket(1, {{"s", "active"}, {"a", "bob"}, {"n", "new@example.net"}}).status, 302);
  const std::string second = wait_log("End plugin: QXWebhook");
  // A receiver's records count on from 1 over the whole test, so the post for the edit is number
  // 2.
  json r = a->Record(2);
  EXPECT_TRUE(r["signature_ok"].get<bool>());
  EXPECT_EQ(r["headers"]["X-CVSWick-Event"], "changed");
  const json& j = r["json"];
  EXPECT_EQ(j["event"], "changed");
  // The edit sends three values but only two changes are listed: the new contact is left out
  // because the project does not set Contact.
  EXPECT_EQ(j["changes"], json::parse(R"([
    {"field": "status", "label": "Status", "old": "new", "new": "active"},
    {"field": "assignedto", "label": "Assigned to", "old": "", "new": "bob"}])"));
  // An empty old value is written as nothing, which leaves two spaces before the arrow in the
  // "Assigned to" line.
  EXPECT_EQ(j["text"], "[proj] #1 Crash \"quoted\" \xE5\xB4\xA9\xE6\xBA\x83 \xE2\x80\x94 Ticket changed (anonymous)\n"
                       "Status: new \xE2\x86\x92 active\nAssigned to:  \xE2\x86\x92 bob\n"
                       "http://tracker.example:8080/proj/tktview?tn=1");
  EXPECT_FALSE(contains(r["raw"], "new@example.net"));
  // Neither the secret nor the addresses' paths (which may hold tokens) are logged.
  for (const auto& log : {first, second}) {
    EXPECT_FALSE(contains(log, "s3cr3t")) << log;
    EXPECT_FALSE(contains(log, "TOKEN")) << log;
  }
}

TEST_F(WebhookThroughTheSender, TheContactIsSentWhenAllowedAndAWrongSecretFailsTheCheck) {
  auto a = receiver("a", {"--secret", "the-right-one"});
  configure("URL1=" + url(*a, "/") + "\nSecret=another\nContact=1\n");
  ASSERT_EQ(new_ticket("Title", "Desc", "reporter@example.net").status, 302);
  wait_log("End plugin: QXWebhook");
  json r = a->Record(1);
  // The receiver records a post even when its signature does not match, so the body can still be
  // examined below.
  EXPECT_FALSE(r["signature_ok"].get<bool>());
  EXPECT_EQ(r["json"]["fields"]["contact"]["value"], "reporter@example.net");
}

TEST_F(WebhookThroughTheSender, RefusedTwiceThenAcceptedIsDeliveredOnce) {
  // The first two requests are answered with HTTP 503 and the third is accepted. Tries() therefore
  // holds 3 entries while Count() is 1.
  auto a = receiver("a", {"--refuse", "2"});
  configure("URL1=" + url(*a, "/hook") + "\n");
  ASSERT_EQ(new_ticket("Retry me", "Desc", "x").status, 302);
  const std::string log = wait_log("End plugin: QXWebhook");
  EXPECT_EQ(a->Tries().size(), 3u);
  EXPECT_EQ(a->Count(), 1);
  EXPECT_FALSE(a->Record(1)["headers"].contains("X-CVSWick-Signature")) << "no secret, no signature";
  const std::string hook = "Webhook 1 http://127.0.0.1:" + std::to_string(a->Port()) + "/...";
  // The expected text is one unbroken piece, so a further try or message between these lines would
  // fail the check.
  EXPECT_TRUE(contains(log, hook + ": try 1 of 4 failed: HTTP 503\n" + hook + ": try 2 of 4 failed: HTTP 503\n" + hook +
                                ": try 3 of 4: delivered\nEnd plugin: QXWebhook"))
      << log;
}

TEST_F(WebhookThroughTheSender, AReceiverThatNeverAnswersDoesNotHoldTheWebReply) {
  auto a = receiver("a", {"--silent"});
  // The short Timeout ends each unanswered try soon, as all four have to run out before the log
  // appears. The ftp address must be dropped without costing any tries.
  configure("URL1=" + url(*a, "/slow") + "\nURL2=ftp://127.0.0.1/x\n", "Timeout=1\nRetryWait=20\n");
  ASSERT_EQ(new_ticket("Nobody home", "Desc", "x").status, 302);
  // The reply is back while the delivery still waits: the second stage
  // writes its log only when it ends.
  EXPECT_TRUE(log_files().empty());
  const std::string log = wait_log("End plugin: QXWebhook");
  EXPECT_EQ(a->Tries().size(), 4u);
  EXPECT_EQ(count(log, "failed: Operation timed out"), 4) << log;
  EXPECT_TRUE(contains(log, "Not an http or https address, left out: ftp://127.0.0.1/...\n")) << log;
}

TEST_F(WebhookThroughTheSender, AnUntrustedCertificateIsRefused) {
  // A certificate of its own for 127.0.0.1, which no authority signed.
  cwtest::run_options o;
  o.program = "/usr/bin/openssl";
  o.as_root = true;
  const std::string cert = tools.file("cert.pem"), key = tools.file("key.pem");
  // The subjectAltName matches the address being called, so a refusal can come only from the
  // missing trust and not from a wrong host name.
  ASSERT_EQ(cwtest::run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert},
                        o)
                .exit_code,
            0);
  auto a = receiver("a", {"--tls", cert, key});
  configure("URL1=https://127.0.0.1:" + std::to_string(a->Port()) + "/hook\n");
  ASSERT_EQ(new_ticket("Title", "Desc", "x").status, 302);
  const std::string log = wait_log("End plugin: QXWebhook");
  // A certificate error is retried like any other failure, hence four messages, and Count() stays
  // 0 because no post got through.
  EXPECT_EQ(count(log, "failed: SSL certificate problem: self-signed certificate"), 4) << log;
  EXPECT_EQ(a->Count(), 0);
}

}  // namespace
