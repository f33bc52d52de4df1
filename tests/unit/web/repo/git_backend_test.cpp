// The GIT back end's operations on the fixture repository: differences of
// one file, check-in patches of root and merge commits, file contents, and
// request values that try to be options.
#include <sys/stat.h>

#include "repo/scm.h"
#include "repo_backend_fixture.h"

namespace {

const char k_git[] = "git";
const char k_script[] = "git_fixture.sh";
const char k_repo[] = "bare.git";

class GitBackend : public cwtest::repo_backend_test<k_git, k_script, k_repo> {
 protected:
  std::string id(const std::string& what) {
    return cwtest::trim(cwtest::tool({"/usr/bin/git", "--git-dir=" + repo_path(), "rev-parse", what}));
  }
};

TEST_F(GitBackend, FileDiffBetweenTwoCommitsOfThatFileOnly) {
  std::string c1 = id("master~3"), c3 = id("light");
  std::string out = call([&] { return repo_file_diff(c1.c_str(), c3.c_str(), "dir/a.c"); });
  EXPECT_EQ(out.compare(0, 2, "0\n"), 0) << out;
  EXPECT_NE(out.find("-int a;"), std::string::npos) << out;
  EXPECT_NE(out.find("+int a = 3;"), std::string::npos);
  EXPECT_EQ(out.find("b.txt"), std::string::npos) << out;
  // An added file (no old version) against the commit's first parent.
  std::string c2 = id("feature/x");
  out = call([&] { return repo_file_diff("", c2.c_str(), "dir/new.c"); });
  EXPECT_NE(out.find("+new"), std::string::npos) << out;
  EXPECT_EQ(out.find("a.c"), std::string::npos) << out;
}

TEST_F(GitBackend, CheckinDiffsOfRootMergeAndEmptyCommits) {
  // Root commit: every file added; merge: against its first parent.
  std::string out = call([] { return repo_checkin_diff(1, true); });
  EXPECT_NE(out.find("new file mode 120000"), std::string::npos) << out;
  EXPECT_NE(out.find("+int a;"), std::string::npos);
  out = call([] { return repo_checkin_diff(4, false); });
  EXPECT_NE(out.find("<pre>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("deleted file mode"), std::string::npos) << out;
  EXPECT_NE(out.find("+new"), std::string::npos);
  // The empty commit has a check-in (no files) and an empty patch.
  EXPECT_EQ(call([] { return repo_checkin_diff(5, true); }).substr(0, 2), "0\n");
  EXPECT_EQ(call([] { return repo_checkin_diff(99, true); }), "-1\n");
}

TEST_F(GitBackend, FileVersionsByExactName) {
  std::string c1 = id("master~3");
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), "sp ace \xc3\xa9.txt", true); }), "0\nx\n");
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), "b.txt", false); }), "0\n<pre>\nb\n</pre>\n");
  // A directory or a name that only begins a path is no file.
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), "dir", true); }), "-1\n");
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), "dir/a", true); }), "-1\n");
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), "*.txt", true); }), "-1\n");
}

// Without a version the file as the head commit has it; the commit that
// removed a file shows the version it removed.
TEST_F(GitBackend, HeadVersionsAndRemovedFiles) {
  auto show = [&](const std::string& object) {
    return cwtest::tool({"/usr/bin/git", "--git-dir=" + repo_path(), "show", object});
  };
  EXPECT_EQ(call([] { return repo_file_version("", "dir/a.c", true); }), "0\n" + show("HEAD:dir/a.c"));
  EXPECT_EQ(call([] { return repo_file_version(nullptr, "dir/new.c", false); }),
            "0\n<pre>\n" + show("HEAD:dir/new.c") + "</pre>\n");
  // b.txt is gone at the head (removed on feature/x, merged into master).
  EXPECT_EQ(call([] { return repo_file_version("", "b.txt", true); }), "-1\n");
  std::string c2 = id("feature/x"), c1 = id("master~3");
  ASSERT_EQ(query("SELECT chngtype||'|'||prevvers FROM filechng WHERE filename='b.txt' AND vers='" + c2 + "'"),
            "2|" + c1);
  EXPECT_EQ(call([&] { return repo_file_version(c2.c_str(), "b.txt", true); }), "0\n" + show(c1 + ":b.txt"));
  // A commit in which a file never was stays refused.
  EXPECT_EQ(call([&] { return repo_file_version(c2.c_str(), "nosuch.txt", true); }), "-1\n");
}

TEST_F(GitBackend, RequestVersionsThatAreNotObjectIdsDoNothing) {
  std::string out_file = own_.file("written");
  std::string c1 = id("master~3");
  for (const std::string& bad : {"--output=" + out_file, std::string("HEAD"), std::string("master"),
                                 c1 + "^", std::string("-p"), std::string("")}) {
    EXPECT_EQ(call([&] { return repo_file_diff(c1.c_str(), bad.c_str(), "dir/a.c"); }), "-1\n") << bad;
    if (!bad.empty()) {
      EXPECT_EQ(call([&] { return repo_file_diff(bad.c_str(), c1.c_str(), "dir/a.c"); }), "-1\n") << bad;
    }
    if (!bad.empty()) {
      EXPECT_EQ(call([&] { return repo_file_version(bad.c_str(), "b.txt", true); }), "-1\n") << bad;
    }
  }
  // A file name that looks like an option stays a path.
  EXPECT_EQ(call([&] { return repo_file_version(c1.c_str(), ("--output=" + out_file).c_str(), true); }), "-1\n");
  struct stat st {};
  EXPECT_NE(stat(out_file.c_str(), &st), 0);
}

}  // namespace
