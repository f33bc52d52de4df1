// The webhook units on their own: which addresses are taken, what the log
// shows of them, the numbered address keys, and the signature.
#include <gtest/gtest.h>

#include <string>

#include "platform/ini_file.h"
#include "plugins/webhook/webhook_payload.h"
#include "plugins/webhook/webhook_settings.h"
#include "support/harness.h"

namespace {

// Calls the webhook units directly, without a sender, a web program or a receiver. Addresses,
// settings, signature and body are tested separately and share no state, so the tests can run in
// any order. Expected values are written out literally, which makes each table or string here the
// exact format that a change to the units must keep.
TEST(WebhookAddress, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    std::string url;
    bool ok;
    std::string logged;
  } cases[] = {
      {"https://hooks.example.org/services/T000/B000/XXXX", true, "https://hooks.example.org/..."},
      {"http://127.0.0.1:8065/hooks/abc?token=1", true, "http://127.0.0.1:8065/..."},
      {"HTTPS://Chat.Example.org", true, "HTTPS://Chat.Example.org"},
      {"https://user:pw@example.org/x", true, "https://...@example.org/..."},
      {"https://[::1]:8443/", true, "https://[::1]:8443"},
      {"ftp://example.org/x", false, "ftp://example.org/..."},
      {"file:///etc/passwd", false, "file:///..."},
      {"gopher://example.org", false, "gopher://example.org"},
      {"https://", false, "https://"},
      {"https:///path", false, "https:///..."},
      {"https://exa mple.org/", false, "https://exa mple.org"},
      {"https://example.org/\r\nX: 1", false, "https://example.org/..."},
      {"example.org/hook", false, "(not an address)"},
  };
  // Refused addresses are checked for their logged form too, since they are also named in the log.
  // Scheme, host and port stay, login data becomes "...", and a path longer than "/" becomes
  // "/...", which also cuts off the line break in the "\r\nX: 1" case.
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebhookURL(c.url), c.ok) << c.url;
    EXPECT_EQ(LoggedURL(c.url), c.logged) << c.url;
  }
}

TEST(WebhookSettings, AddressesInTheOrderOfTheirNumbers) {
  cwtest::temp_dir dir;
  const std::string file = dir.file("proj.ini");
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    // URL10 stands before url2 to show that keys sort as numbers, not as text or by position. The
    // lower-case key and the spaces around its value are accepted, while the empty URL1 and the
    // unnumbered URLx are passed over.
    std::fputs("[Active]\nQXWebhook=1\n[QXWebhook]\nURL10=https://ten.example\nurl2 = https://two.example \n"
               "URL1=\nURLx=https://not-a-number.example\nURL3=https://three.example\nSecret=k\n",
               f);
    std::fclose(f);
  }
  TIniFile ini(file);
  TWebhookDBSettings s;
  s.Read(ini);
  EXPECT_EQ(s.URLs, (std::vector<std::string>{"https://two.example", "https://three.example", "https://ten.example"}));
  EXPECT_EQ(s.Secret, "k");
  EXPECT_FALSE(s.Contact);
  // Writing renumbers from 1 and leaves no old key behind.
  s.URLs = {"https://a.example", "https://b.example"};
  s.Write(ini);
  ini.UpdateFile();
  TIniFile again(file);
  // URL10, url2 and URL3 are gone, but URLx stays because it is not a numbered key. Contact is
  // written even though it is false.
  EXPECT_EQ(again.ReadSection("QXWebhook"), (std::vector<std::string>{"URLx", "Secret", "URL1", "URL2", "Contact"}));
  EXPECT_EQ(again.ReadString("QXWebhook", "URL2", ""), "https://b.example");
  EXPECT_EQ(again.ReadString("Active", "QXWebhook", ""), "1");
}

TEST(WebhookSignature, IsTheHmacSha256OfTheBody) {
  // The second case of RFC 4231.
  EXPECT_EQ(WebhookSignature("Jefe", "what do ya want for nothing?"),
            "sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Only the last character differs, so the signature must cover the body to its end.
  EXPECT_NE(WebhookSignature("Jefe", "what do ya want for nothing!"), WebhookSignature("Jefe", "what do ya want for nothing?"));
}

TEST(WebhookBody, BadUtf8IsReplacedNotFatal) {
  // Members not set below stay zero, so there is no server to build a link from and "url" comes
  // out empty.
  TTicketContext ctx{};
  ctx.Size = sizeof ctx;
  ctx.DBName = "proj";
  ctx.TicketNo = 2;
  ctx.Title = "bad \xFF byte";
  ctx.Modificator = "alice";
  TTicketChange change;
  change.Time = 0;
  // "\xC3" opens a two-byte character that never ends and "\xFF" is never valid in UTF-8. Such
  // bytes must become U+FFFD, the bytes EF BF BD, and the body must still be built.
  change.Changes = {{"title", "old \xC3", "bad \xFF byte"}};
  const std::string body = WebhookBody(ctx, change, false);
  EXPECT_NE(body.find("\"title\":\"bad \xEF\xBF\xBD byte\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"time\":\"1970-01-01T00:00:00Z\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"url\":\"\""), std::string::npos) << "no server, no link\n" << body;
}

}  // namespace
