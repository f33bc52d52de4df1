// Differences, file versions and check-in patches of the CVS back end,
// from the standard test repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/proc.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"
#include "support/cvs_fixture.h"
#include "support/harness.h"
#include "support/repo_db.h"

namespace {

class CvsDiff : public cwtest::repo_db_test {
 protected:
  void SetUp() override {
    repo_db_test::SetUp();
    repo = cwtest::make_cvs_repository(dir);
    set("cvsroot", repo.root);
    cvs_scan_history(false);
    g_user = visitor_t{};
    g_user.caps['o' - 'a'] = true;
    reply_reset();
  }
  void TearDown() override {
    repo_db_test::TearDown();
    g_user = visitor_t{};
  }
  int cn_of(const char* message) {
    return std::stoi(db_short_value("0", "SELECT cn FROM chng WHERE message=%Q", message));
  }
  // The patch of a check-in, written to a file.
  std::string patch_file(const char* message) {
    reply_reset();
    EXPECT_EQ(repo_checkin_diff(cn_of(message), true), 0);
    std::string path = dir.file(std::to_string(cn_of(message)) + ".patch");
    dir.write(std::to_string(cn_of(message)) + ".patch", reply_take_body());
    return path;
  }
  cwtest::cvs_repo repo;
};

TEST_F(CvsDiff, PatchesApplyInACheckout) {
  std::string added = patch_file("Initial files for #1");
  std::string changed = patch_file("Main returns 1, fixes #2.");
  std::string branch = patch_file("Branch work");
  std::string removed = patch_file("Remove old.c");
  std::string binary = patch_file("Logo");
  std::string text;
  file_read_all(changed.c_str(), &text);
  EXPECT_NE(text.find("Index: mod/src/main.c\nRCS File: " + repo.root + "/mod/src/main.c,v\nrcsdiff -q -kk"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n--- mod/src/main.c\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\n+++ mod/src/main.c\t"), std::string::npos) << text;
  file_read_all(removed.c_str(), &text);
  EXPECT_NE(text.find("\n--- mod/src/old.c"), std::string::npos) << text;
  EXPECT_NE(text.find("\n+++ mod/src/old.c"), std::string::npos) << text;
  EXPECT_NE(text.find("\n-old\n"), std::string::npos) << text;
  // A binary file cannot be in the patch: the patch says so.
  file_read_all(binary.c_str(), &text);
  EXPECT_EQ(text, "Left out of this patch (a binary file): mod/logo.gif\n");
  // A checkout at rel1 has main.c 1.2 and old.c 1.1: the later check-ins
  // apply forwards, "Main returns 1" backwards; the added files apply to
  // an empty directory.
  auto r = cwtest::cvs_shell(
      repo,
      "mkdir at_rel1 empty; cd at_rel1; cvs -Q co -r rel1 mod\n"
      "for p in \"$1\" \"$2\"; do patch -p0 --dry-run < \"$p\"; done; patch -p0 -R --dry-run < \"$3\"\n"
      "cd ../empty; patch -p0 --dry-run < \"$4\"\n",
      {branch, removed, changed, added});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("checking file mod/README"), std::string::npos) << r.out;
}

// A check-in of a text and a binary file: the patch names the binary one
// before the differences and still applies the text.
TEST_F(CvsDiff, PatchesNameTheBinaryFilesTheyLeaveOut) {
  auto r = cwtest::cvs_shell(repo,
                             "cd mod && printf 'more\\n' >> README && printf 'GIF89a\\001\\000\\377' > logo.gif &&"
                             " cvs -Q commit -m 'Text and logo'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  cvs_scan_history(false);
  std::string path = patch_file("Text and logo"), text;
  file_read_all(path.c_str(), &text);
  EXPECT_EQ(text.rfind("Left out of this patch (a binary file): mod/logo.gif\nIndex: mod/README\n", 0), 0u) << text;
  r = cwtest::cvs_shell(repo, "mkdir mixed && cd mixed && cvs -Q co -r1.1 mod/README && patch -p0 < \"$1\" &&"
                              " cmp mod/README ../mod/README", {path});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A name with a blank: the patch's file names end with a tab, so that
// patch takes the whole name.
TEST_F(CvsDiff, PatchesOfANameWithABlank) {
  cwtest::rcs_commit(repo, "mod/a b.c", 1700000000, "joe", "Blank added", "one\n");
  cwtest::rcs_commit(repo, "mod/a b.c", 1700000100, "joe", "Blank changed", "two\n");
  cvs_scan_history(false);
  std::string added = patch_file("Blank added"), changed = patch_file("Blank changed");
  std::string text;
  file_read_all(added.c_str(), &text);
  EXPECT_NE(text.find("\n--- mod/a b.c\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\n+++ mod/a b.c\t"), std::string::npos) << text;
  auto r = cwtest::cvs_shell(repo,
                             "mkdir -p blank_empty blank_old/mod; cd blank_empty; patch -p0 --dry-run < \"$1\"\n"
                             "cd ../blank_old; co -q -p1.1 \"$CVSROOT/mod/a b.c,v\" > 'mod/a b.c'\n"
                             "patch -p0 --dry-run < \"$2\"\n",
                             {added, changed});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "checking file 'mod/a b.c'\nchecking file 'mod/a b.c'\n") << r.err;
}

TEST_F(CvsDiff, HtmlDifferences) {
  EXPECT_EQ(repo_file_diff("1.1", "1.2", "mod/src/main.c"), 0);
  std::string page = reply_take_body();
  EXPECT_EQ(page.rfind("mod/src/main.c  1.1 -> 1.2\n\n<pre>\n", 0), 0u) << page;
  EXPECT_NE(page.find("+  return 1;"), std::string::npos) << page;
  // A new file is listed against nothing.
  EXPECT_EQ(repo_file_diff("", "1.1", "mod/README"), 0);
  page = reply_take_body();
  EXPECT_EQ(page.rfind("mod/README  -> 1.1\n\n<pre>\n", 0), 0u) << page;
  EXPECT_NE(page.find("+ read me"), std::string::npos) << page;
  EXPECT_EQ(repo_file_diff("", "1.1", "mod/logo.gif"), 0);
  EXPECT_EQ(reply_take_body(), "<p>\nmod/logo.gif is a binary file\n</p>\n");
  // The check-in page shows a removal as the deletion of the last version.
  EXPECT_EQ(repo_checkin_diff(cn_of("Remove old.c"), false), 0);
  page = reply_take_body();
  EXPECT_EQ(page.rfind("<hr>\nmod/src/old.c  1.1 -> 1.2\n\n<pre>\n", 0), 0u) << page;
  EXPECT_NE(page.find("- old"), std::string::npos) << page;
  EXPECT_EQ(repo_checkin_diff(cn_of("Initial files for #1"), false), 0);
  page = reply_take_body();
  EXPECT_NE(page.find("<hr>\nmod/README  -> 1.1"), std::string::npos);
  EXPECT_NE(page.find("<hr>\nmod/src/old.c  -> 1.1"), std::string::npos);
  // Without Check-out rights nothing is shown.
  g_user = visitor_t{};
  EXPECT_EQ(repo_file_diff("1.1", "1.2", "mod/src/main.c"), -1);
  EXPECT_EQ(repo_checkin_diff(cn_of("Remove old.c"), true), -1);
  EXPECT_EQ(reply_take_body(), "");
}

TEST_F(CvsDiff, FileVersions) {
  EXPECT_EQ(repo_file_version("1.1", "mod/src/main.c", false), 0);
  EXPECT_EQ(reply_take_body(), "<pre>\nint main() {\n  return 0;\n}\n</pre>\n");
  EXPECT_EQ(repo_file_version("1.1", "mod/src/old.c", true), 0);  // from the Attic
  EXPECT_EQ(reply_take_body(), "old\n");
  EXPECT_EQ(repo_file_version("1.1", "mod/logo.gif", false), 0);
  EXPECT_EQ(reply_take_body(), "<tt>mod/logo.gif</tt> is a binary file.\n");
  EXPECT_EQ(repo_file_version("1.1", "mod/logo.gif", true), 0);
  EXPECT_EQ(reply_take_body(), std::string("GIF89a\0\1\2\3", 10));
  // RCSINIT of the request process does not reach the tools.
  setenv("RCSINIT", "-q -p -r1.2", 1);
  EXPECT_EQ(repo_file_version("1.1", "mod/src/main.c", true), 0);
  EXPECT_EQ(reply_take_body(), "int main() {\n  return 0;\n}\n");
  EXPECT_STREQ(getenv("RCSINIT"), "-q -p -r1.2");
  unsetenv("RCSINIT");
}

// The tools run in the C.UTF-8 locale without RCSINIT, whatever the
// request process has.
TEST_F(CvsDiff, ToolEnvironment) {
  set("filediff", "echo \"$LC_ALL/${RCSINIT-none}\"");
  setenv("RCSINIT", "-zLT", 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  EXPECT_EQ(repo_file_diff("1.1", "1.2", "mod/src/main.c"), 0);
  EXPECT_NE(reply_take_body().find("<pre>\nC.UTF-8/none\n</pre>"), std::string::npos);
  EXPECT_STREQ(getenv("LC_ALL"), "de_DE.ISO-8859-1");
  EXPECT_STREQ(getenv("RCSINIT"), "-zLT");
  unsetenv("RCSINIT");
  unsetenv("LC_ALL");
}

// Names from a request reach no command unless they have the shape of a
// revision and of a known path inside the module.
TEST_F(CvsDiff, RequestNamesAreChecked) {
  std::string marker = dir.file("ran");
  db_execute("REPLACE INTO config(name,value) VALUES('filediff',%Q)",
             "touch '" + marker + "'; rcsdiff -q '-r%V1' '-r%V2' -u '%F' 2>/dev/null");
  dir.write("elsewhere,v", "head 1.1;\n");
  config_drop_cache();
  struct row {
    const char* old_vers;
    const char* vers;
    const char* file;
  } rows[] = {
      {"1.1", "1.2", "../cvsroot/mod/src/main.c"},
      {"1.1", "1.2", "../../elsewhere"},
      {"1.1", "1.2", "/etc/passwd"},
      {"1.1", "1.2", "mod/../mod/src/main.c"},
      {"1.1", "1.2", "mod/./src/main.c"},
      {"1.1", "1.2", "mod/src/nothere.c"},
      {"1.1", "1.2", "mod/src"},
      {"1.1", "1.2", "mod/src/main.c\n"},
      {"1.1;rm -rf x", "1.2", "mod/src/main.c"},
      {"1.1", "1.2'", "mod/src/main.c"},
      {"1.1", "", "mod/src/main.c"},
      {"1.1", nullptr, "mod/src/main.c"},
      {"1.1", "1.2", nullptr},
  };
  for (const row& r : rows) {
    EXPECT_EQ(repo_file_diff(r.old_vers, r.vers, r.file), -1) << (r.file ? r.file : "null");
    // (An empty version is the head for a file's contents, not for a diff.)
    if (std::string(r.old_vers) == "1.1" && !(r.vers && !*r.vers)) {
      EXPECT_EQ(repo_file_version(r.vers, r.file, true), -1) << (r.file ? r.file : "null");
    }
  }
  EXPECT_EQ(reply_take_body(), "");
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);
  // A known file, with runs of '/', is accepted.
  EXPECT_EQ(repo_file_diff("1.1", "1.2", "mod//src/main.c"), 0);
  EXPECT_EQ(stat(marker.c_str(), &st), 0);
  // Outside the module nothing is shown.
  db_execute("REPLACE INTO config(name,value) VALUES('module','other/')");
  config_drop_cache();
  EXPECT_EQ(repo_file_version("1.1", "mod/src/main.c", false), -1);
}

}  // namespace
