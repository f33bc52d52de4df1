// The mail message unit on its own: which texts count as addresses, header
// values kept to one line and encoded so that no text can start a header of
// its own, and the message around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/mail/mail_message.h"
#include "plugins/mail/ticket_change.h"

namespace {

std::string Unbase64(const std::string& s) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    size_t p = alphabet.find(c);
    if (p == std::string::npos) continue;
    v = v << 6 | unsigned(p);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char(v >> bits & 0xFF);
    }
  }
  return out;
}

// The text of a header value made of encoded words, decoded.
std::string DecodeWords(const std::string& v) {
  std::string out;
  for (size_t p = v.find("=?UTF-8?B?"); p != std::string::npos; p = v.find("=?UTF-8?B?", p)) {
    size_t e = v.find("?=", p + 10);
    out += Unbase64(v.substr(p + 10, e - p - 10));
    p = e;
  }
  return out;
}

TEST(MailAddress, Forms) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"alice@example.org", true},
      {"first.last+tag@mail.example.co.uk", true},
      {"o'neil_x-y=z@sub-domain.example", true},
      {"root@localhost", true},
      {"", false},
      {"alice", false},
      {"@example.org", false},
      {"alice@", false},
      {"alice@@example.org", false},
      {"a lice@example.org", false},
      {"alice@example.org\r\nBcc: x@y.z", false},
      {"Alice <alice@example.org>", false},
      {"\"quoted\"@example.org", false},
      {".alice@example.org", false},
      {"al..ice@example.org", false},
      {"alice.@example.org", false},
      {"alice@-example.org", false},
      {"alice@example..org", false},
      {"alice@example.org.", false},
      {"alice@exa_mple.org", false},
      {"\xC3\xA9@example.org", false},
      {"alice@example.org,bob@example.org", false},
      {std::string(65, 'a') + "@example.org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMailAddress(c.text), c.ok) << c.text;
}

TEST(MailHeader, ValuesStayOnOneLineAndNonAsciiIsEncoded) {
  struct Case {
    std::string value, plain;  // plain: the expected value when it needs no encoding, "" when encoded
  } cases[] = {
      {"Plain subject", "Plain subject"},
      {"Line\r\nBcc: victim@example.com", "Line  Bcc: victim@example.com"},
      {"Tab\there\x7F" "end", "Tab here end"},
      {"Looks =?like?= a word", ""},
      {"\xC3\xA9t\xC3\xA9 \xE5\xB4\xA9\xE6\xBA\x83\r\nX-Evil: 1", ""},
      {std::string(30, 'x') + std::string(40, '\xE5') , ""},  // not UTF-8: cut anyway, never lost
      {std::string(20, ' ') + "\xE5\xB4\xA9\xE6\xBA\x83" + std::string(100, 'y'), ""},
  };
  for (const auto& c : cases) {
    const std::string h = EncodeHeaderText(c.value);
    if (!c.plain.empty()) {
      EXPECT_EQ(h, c.plain);
      continue;
    }
    // Encoded words of at most 75 characters, folded with CR LF and a blank,
    // no other line end; decoded they give the one-line value.
    size_t start = 0;
    while (true) {
      size_t fold = h.find("\r\n", start);
      const std::string word = h.substr(start, fold == std::string::npos ? std::string::npos : fold - start);
      EXPECT_LE(word.size(), 75u) << word;
      EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
      if (fold == std::string::npos) break;
      EXPECT_EQ(h.substr(fold, 3), "\r\n ");
      start = fold + 3;
    }
    EXPECT_EQ(DecodeWords(h), OneLine(c.value)) << c.value;
  }
}

TEST(MailHeader, UTF8CharactersAreNeverSplitBetweenWords) {
  const std::string value = std::string(44, 'a') + "\xE2\x82\xAC" + std::string(50, '\xC3') ;
  const std::string chars = std::string(44, 'a') + "\xE2\x82\xAC";
  const std::string h = EncodeHeaderText(chars + chars);
  size_t fold = h.find("\r\n ");
  ASSERT_NE(fold, std::string::npos);
  // The first word holds 44 letters; the euro sign's three bytes would pass
  // the 45-byte limit, so it opens the second word.
  EXPECT_EQ(Unbase64(h.substr(10, fold - 12)), std::string(44, 'a'));
  EXPECT_EQ(DecodeWords(h), chars + chars);
  EXPECT_EQ(DecodeWords(EncodeHeaderText(value)), value);
}

TEST(MailMessage, HeadersThenTheBodyInBase64) {
  TMailMessage m;
  m.From = "tracker@example.org";
  m.To = "alice@example.org";
  m.Subject = "[proj #3] Fix\nit";
  m.Body = "Line one\nLine two\r\n\xE2\x82\xAC";
  m.MessageID = "<change-3@example.org>";
  m.InReplyTo = "<ticket-3.proj@example.org>";
  m.Date = 1799009601;  // 2027-01-03 20:53:21 UTC, a Sunday
  const std::string text = FormatMailMessage(m);
  const size_t end = text.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(text.substr(0, end + 2),
            "Date: Sun, 03 Jan 2027 20:53:21 +0000\r\n"
            "From: tracker@example.org\r\n"
            "To: alice@example.org\r\n"
            "Subject: [proj #3] Fix it\r\n"
            "Message-ID: <change-3@example.org>\r\n"
            "In-Reply-To: <ticket-3.proj@example.org>\r\n"
            "References: <ticket-3.proj@example.org>\r\n"
            "Auto-Submitted: auto-generated\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: base64\r\n");
  EXPECT_EQ(Unbase64(text.substr(end + 4)), "Line one\r\nLine two\r\n\xE2\x82\xAC");
  m.InReplyTo.clear();
  EXPECT_EQ(FormatMailMessage(m).find("In-Reply-To"), std::string::npos);
  // Long bodies come in lines of 76 characters.
  m.Body = std::string(1000, 'z');
  const std::string long_body = FormatMailMessage(m);
  const std::string lines = long_body.substr(long_body.find("\r\n\r\n") + 4);
  for (size_t p = 0; p < lines.size();) {
    size_t e = lines.find("\r\n", p);
    EXPECT_LE(e - p, 76u);
    p = e + 2;
  }
}

TEST(TicketTemplate, OnePassWithTheChangesOwnVariables) {
  TTicketContext ctx{};
  ctx.Size = sizeof ctx;
  ctx.DBName = "proj";
  ctx.TicketNo = 7;
  ctx.Title = "Has %Contact% and %Changes%";
  ctx.Contact = "secret@example.net";
  const std::vector<TTemplateVar> vars = {{"Changes", "CHANGES %Title%"}, {"Event", "New"}};
  struct Case {
    std::string pattern, expected;
  } cases[] = {
      {"[%dbname% #%TicketNo%] %title%", "[proj #7] Has %Contact% and %Changes%"},
      {"%EVENT%: %Changes%", "New: CHANGES %Title%"},
      {"100% sure %Unknown% 50%", "100% sure %Unknown% 50%"},
      {"%Event%%Event%", "NewNew"},
      {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandTemplate(ctx, c.pattern, vars), c.expected) << c.pattern;
}

}  // namespace
