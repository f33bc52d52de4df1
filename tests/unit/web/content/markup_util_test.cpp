// Recognisers, abbreviation, temporary files and text diffs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "content/markup.h"
#include "frame/cgi.h"
#include "support/harness.h"

namespace {

// Pins down the text helpers with tables of inputs and exact results, then runs the helpers that
// write temporary files and diff two texts. The recognisers return the length of the match at the
// start of the string, or 0 for none, so trailing punctuation shows up as a shorter length. The
// file tests point TMPDIR at a private directory, which lets them count leftovers and provoke
// failures. Diff output is read back from the reply, so it is reset before each diff that is
// inspected there.
TEST(Recognisers, UrlLength) {
  struct {
    const char* in;
    int len;
  } cases[] = {
      {"http://x.org/a b", 14}, {"http://x.org/a.", 14}, {"http:x", 0},        {"http:xy", 7},
      {"https:x", 0},           {"https:xy", 8},         {"ftp://a", 7},       {"ftp:/ab", 0},
      {"mailto:a@b", 10},       {"mailto:a@", 0},        {"http://a/b).", 10}, {"http://a/b\"}]!?", 10},
      {"HTTP://a/b", 0},        {"xhttp://a", 0},        {"http://a\tb", 8},   {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(url_length(c.in), c.len) << c.in;
}

// A word needs two capitalised parts, each with lower-case letters after the capital, and must end
// cleanly: "HomePage." gives 8 without the dot, while "HomePage2" and "AbCd_" give 0 because the
// next character continues the word.
TEST(Recognisers, WikiWordLength) {
  struct {
    const char* in;
    int len;
  } cases[] = {
      {"HomePage", 8}, {"WikiFormatting rest", 14}, {"HomePage.", 8}, {"Home", 0},     {"HTML", 0},
      {"ABc", 0},      {"HomePagE", 0},              {"HomePage2", 0}, {"homePage", 0}, {"AbCd)", 4},
      {"AbCd_", 0},
  };
  for (auto& c : cases) EXPECT_EQ(wikiword_length(c.in), c.len) << c.in;
}

TEST(Recognisers, WordEndAndImages) {
  EXPECT_TRUE(at_word_end(""));
  EXPECT_TRUE(at_word_end(" x"));
  EXPECT_TRUE(at_word_end(".,:;?!)\"' x"));
  // Closing punctuation counts as a word end only if a blank or the end of the text follows it;
  // here an x does.
  EXPECT_FALSE(at_word_end(".x"));
  EXPECT_FALSE(at_word_end("("));
  EXPECT_TRUE(is_image_url("a.gif", 5));
  EXPECT_TRUE(is_image_url("x/A.JPEG", 8));
  EXPECT_TRUE(is_image_url("x.jpe", 5));
  EXPECT_TRUE(is_image_url(".jpeg", 5));  // longer than four, last five are .jpeg
  EXPECT_FALSE(is_image_url(".png", 4));
  EXPECT_FALSE(is_image_url("a.png.txt", 9));
  EXPECT_TRUE(is_image_url("a.png.txt", 5));  // only the given length counts
}

// The text is changed in place and the result tells whether words were dropped. List markers
// become " + ", except at the start, where they vanish.
TEST(Abbreviate, FlattensAndCuts) {
  std::string t = "  *: first\nline\t\there\n*: item two\n1:: three";
  EXPECT_FALSE(abbreviate_text(t, 100, 300));
  EXPECT_EQ(t, "first line here + item two + three");

  t = "one two three four five six";
  // The limit of 10 falls inside "three", and that word is finished, so 13 characters remain.
  EXPECT_TRUE(abbreviate_text(t, 3, 10));
  EXPECT_EQ(t, "one two three");

  // A paragraph break after more than min characters is preferred.
  t = "alpha beta\n\ngamma delta epsilon zeta";
  EXPECT_TRUE(abbreviate_text(t, 5, 20));
  EXPECT_EQ(t, "alpha beta");
  // ...but not one before min characters.
  t = "ab\n\ngamma delta epsilon zeta eta";
  // The break after "ab" comes at 2, below the minimum of 5, and turns into a blank. The limit of
  // 20 then falls inside "epsilon", which ends at 22.
  EXPECT_TRUE(abbreviate_text(t, 5, 20));
  EXPECT_EQ(t, "ab gamma delta epsilon");

  // Blanks after the last word are no cut.
  t = "one two three\n";
  EXPECT_FALSE(abbreviate_text(t, 3, 10));
  EXPECT_EQ(t, "one two three ");

  t = "short";
  EXPECT_FALSE(abbreviate_text(t, 1, 100));
  EXPECT_EQ(t, "short");
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // An unset TMPDIR must be unset again afterwards, not set to an empty string, so its presence
    // is kept apart from its value.
    had_ = old != nullptr;
    if (old) saved_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  // Names with a leading dot are skipped, which leaves out "." and ".." and makes an empty
  // directory count as 0.
  int entries() {
    int n = 0;
    DIR* d = opendir(dir_.path().c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
  }
  cwtest::temp_dir dir_;
  bool had_ = false;
  std::string saved_;
};

TEST_F(TempFiles, WritesTextAndNewline) {
  char path[260];
  ASSERT_EQ(write_temp_file("abc", path, sizeof path), 0);
  EXPECT_EQ(std::string(path).rfind(dir_.path() + "/cvswick_", 0), 0u);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "abc\n");
  unlink(path);
}

TEST_F(TempFiles, PathThatDoesNotFitIsAFailure) {
  // The extra one is for the terminating zero: this is the smallest buffer that can hold the path,
  // and one byte less must fail.
  std::size_t need = dir_.path().size() + std::strlen("/cvswick_XXXXXX") + 1;
  char path[400];
  // Filled with x so that the zero found in path[0] can only have been written by the failing
  // call.
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(write_temp_file("abc", path, static_cast<int>(need - 1)), 1);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(write_temp_file("abc", path, static_cast<int>(need)), 0);
  unlink(path);
}

TEST_F(TempFiles, MissingDirectoryIsAFailure) {
  setenv("TMPDIR", dir_.file("no/such").c_str(), 1);
  char path[260] = "x";
  EXPECT_EQ(write_temp_file("abc", path, sizeof path), 1);
  EXPECT_EQ(path[0], 0);
}

TEST_F(TempFiles, DiffShowsTheChangedLines) {
  reply_reset();
  text_diff(1, "a\nb\nc\n", "a\nB\nc\n");
  std::string out = reply_take_body();
  EXPECT_EQ(out.rfind("<pre>\n", 0), 0u);
  EXPECT_NE(out.find("! b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("! B\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("cvswick_"), std::string::npos) << "file headers are skipped";
  EXPECT_EQ(out.substr(out.size() - 7), "</pre>\n");
  // No temporary file is left behind.
  EXPECT_EQ(entries(), 0);
}

TEST_F(TempFiles, DiffEscapesAndHandlesEqualTexts) {
  reply_reset();
  text_diff(0, "x<y\n", "x<y\n");
  // Equal texts still produce the surrounding pre element, with nothing in it.
  EXPECT_EQ(reply_take_body(), "<pre>\n</pre>\n");
  reply_reset();
  text_diff(0, "<a>", "<b>");
  std::string out = reply_take_body();
  EXPECT_NE(out.find("! &lt;a&gt;"), std::string::npos) << out;
}

TEST_F(TempFiles, DiffFailureIsAnErrorPage) {
  // Without a diff program, the shell exits 127: that is no "no differences".
  auto r = cwtest::in_child([&] {
    // The private directory holds no programs, so diff cannot be found. RETURNED would be printed
    // only if text_diff came back to its caller.
    setenv("PATH", dir_.path().c_str(), 1);
    text_diff(1, "a\n", "b\n");
    std::printf("RETURNED");
  });
  EXPECT_EQ(r.out.find("RETURNED"), std::string::npos);
  EXPECT_NE(r.out.find("Unable to diff temporary files"), std::string::npos) << r.out;
  auto r2 = cwtest::in_child([&] {
    setenv("TMPDIR", dir_.file("nope").c_str(), 1);
    text_diff(1, "a\n", "b\n");
    std::printf("RETURNED");
  });
  EXPECT_NE(r2.out.find("Unable to create a temporary file"), std::string::npos) << r2.out;
  EXPECT_EQ(r2.out.find("RETURNED"), std::string::npos);
}

}  // namespace
