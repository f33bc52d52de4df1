// Attachment rules that need no request: file-name stripping, the content
// type replayed to browsers, the size refusal and who may delete.
#include "content/attach.h"

#include <gtest/gtest.h>

#include <ctime>

#include "frame/auth.h"

namespace {

// A separator counts only when something follows it. In "a/b/" the cut is after the first slash
// and gives "b/", while "/" and "dir\\" come back whole. Both kinds of slash count within one
// name, so "a\\b/c" gives "c".
TEST(AttachName, OnlyTheLastPartThatSomethingFollowsIsKept) {
  struct c {
    const char* sent;
    const char* stored;
  } cases[] = {
      {"C:\\tmp\\shot.png", "shot.png"}, {"a/b/", "b/"},       {"/etc/passwd", "passwd"},
      {"plain.txt", "plain.txt"},        {"dir\\", "dir\\"},   {"a\\b/c", "c"},
      {"/", "/"},                        {"x", "x"},           {"../../up", "up"},
  };
  for (const c& x : cases) EXPECT_EQ(attach_strip_name(x.sent), x.stored) << x.sent;
}

// A missing or empty type becomes text/plain, while a malformed one becomes
// application/octet-stream. A parameter such as "; charset=utf-8" is enough to count as malformed.
// The CR LF case matters because a replayed line break would start a new response header.
TEST(AttachContentType, OnlyTypeSlashSubtypeOfTokensIsReplayed) {
  struct c {
    const char* sent;
    const char* sent_back;
  } cases[] = {
      {"image/png", "image/png"},
      {"application/vnd.ms-excel", "application/vnd.ms-excel"},
      {nullptr, "text/plain"},
      {"", "text/plain"},
      {"text/html; charset=utf-8", "application/octet-stream"},
      {"text/html\r\nSet-Cookie: x=1", "application/octet-stream"},
      {"a/b/c", "application/octet-stream"},
      {"/png", "application/octet-stream"},
      {"image/", "application/octet-stream"},
      {"image", "application/octet-stream"},
      {"text/\"x\"", "application/octet-stream"},
  };
  for (const c& x : cases) EXPECT_EQ(attach_content_type(x.sent), x.sent_back) << (x.sent ? x.sent : "null");
}

TEST(AttachSize, TheLimitIsInclusiveAndTheMessageRoundsTheSizeUp) {
  EXPECT_EQ(attach_size_message(102400, 102400), "");
  // 102400 is exactly 100 * 1024 and is accepted, so one byte more is the first size refused, and
  // it rounds up to 101KB. In the second message 1500 / 1024 is 1.46 and is cut to 1KB.
  EXPECT_EQ(attach_size_message(102401, 102400),
            "Your attachment is too big.  The maximum allowed size is 100KB but your attachment was 101KB");
  // The limit in KB is truncated.
  EXPECT_EQ(attach_size_message(2048, 1500),
            "Your attachment is too big.  The maximum allowed size is 1KB but your attachment was 2KB");
}

// The value decides, not the spelling: "007" is nonzero and means a ticket, "00" is zero and means
// setup. One letter among the digits makes the key a wiki page.
TEST(AttachOwner, KindsByKey) {
  EXPECT_EQ(attach_owner_kind("12"), attach_owner::ticket);
  EXPECT_EQ(attach_owner_kind("007"), attach_owner::ticket);
  EXPECT_EQ(attach_owner_kind("0"), attach_owner::setup);
  EXPECT_EQ(attach_owner_kind("00"), attach_owner::setup);
  EXPECT_EQ(attach_owner_kind("WikiPage"), attach_owner::wiki);
  EXPECT_EQ(attach_owner_kind("12a"), attach_owner::wiki);
}

// The whole record is reset first so that capabilities of the previous case do not carry over. The
// letters in caps must be 'a' to 'z', as they index the array directly.
void become(const char* id, const char* caps) {
  g_user = visitor_t{};
  g_user.id = id;
  // Wrapping id in std::string compares the characters; comparing two char pointers would compare
  // addresses.
  g_user.anonymous = std::string(id) == "anonymous";
  for (const char* p = caps; *p; ++p) g_user.caps[*p - 'a'] = true;
}

TEST(AttachDelete, UploaderAndDeleterWithinADayThenOnlySetup) {
  long long now = static_cast<long long>(std::time(nullptr));
  // The day limit is 86400 seconds. The margins of 100 and 10 seconds keep the cases on their own
  // side of it.
  long long fresh = now - 100, old = now - 86400 - 10;
  struct c {
    const char* who;
    const char* caps;
    long long date;
    const char* uploader;
    bool may;
  } cases[] = {
      {"bob", "r", fresh, "bob", true},         // own, within a day
      {"bob", "r", old, "bob", false},          // own, too late
      {"bob", "r", fresh, "eve", false},        // someone else's
      {"bob", "d", fresh, "anonymous", true},   // d: anonymous uploads for a day
      {"bob", "d", old, "anonymous", false},
      {"bob", "d", fresh, "eve", false},        // d does not reach logged-in uploads
      {"anonymous", "d", fresh, "anonymous", false},  // must be logged in
      {"root", "s", old, "eve", true},          // s always
  };
  for (const c& x : cases) {
    become(x.who, x.caps);
    EXPECT_EQ(may_delete_attachment(x.date, x.uploader), x.may) << x.who << " " << x.caps << " " << x.uploader;
  }
  // g_user is global, so the rights of the last case, "s", would otherwise reach later tests in
  // the same process.
  g_user = visitor_t{};
}

}  // namespace
