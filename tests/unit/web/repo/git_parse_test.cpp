// The commit reader of the GIT back end.
#include <gtest/gtest.h>

#include "repo/git_internal.h"

namespace {

const char k_p1[] = "1111111111111111111111111111111111111111";
const char k_p2[] = "2222222222222222222222222222222222222222";

TEST(GitCommitText, HeadersAndMessageRules) {
  struct {
    std::string raw;
    const char* author;
    long long time;
    const char* message;
  } cases[] = {
      {"tree t\nauthor Ann Author <a@x> 5 +0100\ncommitter Carl C <c@x> 1700000000 -0500\n\nFix #1\n",
       "Ann Author", 1700000000, "Fix #1\n\n\nCommitter: Carl C"},
      // An empty message, and an empty author taken from the committer.
      {"tree t\nauthor <a@x> 5 +0000\ncommitter   Carl  <c@x> 42 +0000\n\n", "Carl", 42,
       "Empty log message\n\nCommitter: Carl"},
      // No message part at all, no committer.
      {"tree t\nauthor Ann <a@x> 5 +0000\n", "Ann", 0, ""},
      // A signature header with continuation lines is no message.
      {"tree t\nauthor Ann <a@x> 5 +0000\ncommitter Ann <a@x> 7 +0000\ngpgsig -----BEGIN\n \n -----END\n\nSigned\n",
       "Ann", 7, "Signed\n\n\nCommitter: Ann"},
  };
  for (const auto& c : cases) {
    git_commit_text t = git_parse_commit(c.raw);
    EXPECT_EQ(t.author, c.author) << c.raw;
    EXPECT_EQ(t.time, c.time) << c.raw;
    EXPECT_EQ(t.message, c.message) << c.raw;
  }
  git_commit_text m = git_parse_commit(std::string("tree t\nparent ") + k_p1 + "\nparent " + k_p2 +
                                       "\nauthor " + std::string(100, 'n') + " <a@x> 1 +0000\n"
                                       "committer C <c@x> 9 +0000\n\nm\n");
  ASSERT_EQ(m.parents.size(), 2u);
  EXPECT_EQ(m.parents[0], k_p1);
  EXPECT_EQ(m.parents[1], k_p2);
  EXPECT_EQ(m.author, std::string(90, 'n'));
  // Object ids of a SHA-256 repository are kept whole.
  const std::string long_id(64, 'a');
  EXPECT_EQ(git_parse_commit("tree t\nparent " + long_id + "\ncommitter C <c@x> 9 +0000\n\nm\n").parents.at(0),
            long_id);
}

// A commit in another encoding is read in UTF-8, as git log shows it; an
// unknown encoding, or bytes that are not in the named one, stay as they
// are.
TEST(GitCommitText, EncodingHeaderConvertsToUtf8) {
  struct {
    const char* encoding;
    std::string author, message;  // as stored
    const char* want_author;
    const char* want_message;
  } cases[] = {
      {"ISO-8859-1", "Jos\xe9", "Caf\xe9 cr\xe8me\n", "Jos\xc3\xa9", "Caf\xc3\xa9 cr\xc3\xa8me\n"},
      {"iso8859-1", "Jos\xe9", "x\n", "Jos\xc3\xa9", "x\n"},
      {"GBK", "\xd5\xc5\xc8\xfd", "\xd0\xde\xb8\xb4\n", "\xe5\xbc\xa0\xe4\xb8\x89", "\xe4\xbf\xae\xe5\xa4\x8d\n"},
      {"UTF-8", "Jos\xc3\xa9", "\xc3\xa9\n", "Jos\xc3\xa9", "\xc3\xa9\n"},
      {"no-such-encoding", "Jos\xe9", "\xe9\n", "Jos\xe9", "\xe9\n"},
      // Not valid in the named encoding: kept.
      {"US-ASCII", "Jos\xe9", "\xe9\n", "Jos\xe9", "\xe9\n"},
  };
  for (const auto& c : cases) {
    std::string raw = "tree t\nauthor " + c.author + " <a@x> 5 +0100\ncommitter " + c.author +
                      " <a@x> 7 +0100\nencoding " + c.encoding + "\n\n" + c.message;
    git_commit_text t = git_parse_commit(raw);
    EXPECT_EQ(t.author, c.want_author) << c.encoding;
    EXPECT_EQ(t.message, std::string(c.want_message) + "\n\nCommitter: " + c.want_author) << c.encoding;
    EXPECT_EQ(t.time, 7) << c.encoding;
  }
}

TEST(GitCommitText, LongMessagesStayBelowTheLimit) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += std::string(60, 'a' + i % 26) + "\n";
  git_commit_text t = git_parse_commit("tree t\ncommitter C <c@x> 9 +0000\n\n" + body + std::string(2000, '#'));
  EXPECT_LT(t.message.size(), 10000u);
  EXPECT_EQ(t.message.compare(0, 61, body.substr(0, 61)), 0);
  EXPECT_EQ(t.message.find('#'), std::string::npos);
  EXPECT_NE(t.message.find("Committer: C"), std::string::npos);
}

}  // namespace
