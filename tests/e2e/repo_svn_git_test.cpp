// The repository browser and the check-in pages over the Subversion and
// GIT back ends, against repositories made by the fixture scripts with the
// real svnadmin/svn and git: listings, histories with long version names,
// file bytes identical to `svnlook cat` and `git show`, differences, the
// check-in page and patches that apply with `patch`.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/repo_fixture.h"
#include "support/repo_site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) n++;
  return n;
}

class RepoOther : public cwtest::repo_site_test {
 protected:
  // Builds the fixture repository, points the project at it under the
  // given back end and reads it with a first page view.
  void use(const std::string& kind, const std::string& script, const std::string& repository) {
    cwtest::make_fixture(script, dir.path());
    sql("UPDATE config SET value='" + repository +
        "' WHERE name='cvsroot';"
        "INSERT INTO config VALUES('scm','" +
        kind + "');");
    admin = login("setup", "setup-secret");
    reply r = get(admin, "dir");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  std::string cn_of(const std::string& file, const std::string& vers) {
    return sql("SELECT cn FROM filechng WHERE filename='" + file + "' AND vers='" + vers + "';");
  }
  client admin;
};

TEST_F(RepoOther, GitRepositoryThroughTheBrowser) {
  const std::string repo = dir.file("bare.git");
  use("git", "git_fixture.sh", repo);
  auto rev = [&](const char* what) {
    return cwtest::trim(cwtest::tool({"/usr/bin/git", "--git-dir=" + repo, "rev-parse", what}));
  };
  auto show = [&](const std::string& object) {
    return cwtest::tool({"/usr/bin/git", "--git-dir=" + repo, "show", object});
  };
  const std::string c1 = rev("master~3"), c3 = rev("light"), c4 = rev("master~1");
  auto shorter = [](const std::string& v) { return v.substr(0, 4) + ".." + v.substr(v.size() - 4); };

  reply top = get(admin, "dir");
  EXPECT_NE(top.body.find("<a href=\"dir?d=dir\">dir/</a>"), std::string::npos) << top.body;
  EXPECT_NE(top.body.find("<a href=\"rlog?f=sp+ace+%C3%A9.txt\">sp ace é.txt</a>"), std::string::npos);

  // The history names versions by their short form and links every
  // version with a predecessor to its difference.
  reply log = get(admin, "rlog", "f=dir/a.c");
  ASSERT_EQ(log.status, 200);
  EXPECT_EQ(count_of(log.body, "<a href=\"fileview?f=dir/a.c&v="), 4u) << log.body;
  EXPECT_EQ(count_of(log.body, "(diff)</a>"), 3u);
  EXPECT_NE(log.body.find("\n   " + shorter(c3) + "</a>"), std::string::npos);
  EXPECT_NE(log.body.find("filediff?f=dir/a.c&v1=" + c1 + "&v2=" + c3), std::string::npos);

  reply view = get(admin, "dirview", "d=dir");
  EXPECT_NE(view.body.find("<a href=\"fileview?f=dir/a.c&v=" + c4 + "\">\n" + shorter(c4) + "</a>"), std::string::npos)
      << view.body;

  // Bytes as git has them; the page shows them escaped.
  EXPECT_EQ(get(admin, "getfile", "f=dir/a.c&v=" + c3).body, show(c3 + ":dir/a.c"));
  EXPECT_EQ(get(admin, "getfile", "f=sp+ace+%C3%A9.txt&v=" + c1).body, show(c1 + ":sp ace é.txt"));
  EXPECT_NE(get(admin, "fileview", "f=dir/a.c&v=" + c3).body.find("<pre>\nint a = 3;\n</pre>"), std::string::npos);
  EXPECT_NE(get(admin, "filediff", "f=dir/a.c&v1=" + c1 + "&v2=" + c3).body.find("+int a = 3;"), std::string::npos);

  std::string cn = cn_of("dir/a.c", c3);
  reply ci = get(admin, "chngview", "cn=" + cn);
  ASSERT_EQ(ci.status, 200);
  EXPECT_NE(ci.body.find("Master fix, fixes #2"), std::string::npos);
  EXPECT_NE(ci.body.find("<a href=\"fileview?f=dir/a.c&v=" + c1 + "\">" + shorter(c1) + "</a>"), std::string::npos)
      << ci.body;
  EXPECT_NE(ci.body.find("+int a = 3;"), std::string::npos);
  EXPECT_NE(ci.body.find("<tr class=\"add\"><td class=\"n\"></td><td class=\"n\">1</td><td class=\"t\">+int a = 3;</td></tr>"),
            std::string::npos)
      << ci.body;
  EXPECT_EQ(ci.body.find("taghints"), std::string::npos);

  bool applied = false;
  auto files = apply_patch(get(admin, "patchset", "cn=" + cn).body, 1, {{"dir/a.c", show(c1 + ":dir/a.c")}}, &applied);
  EXPECT_TRUE(applied);
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"dir/a.c", show(c3 + ":dir/a.c")}}));
}

// The pages without a version show the head's file, which may change, so
// no cache keeps it; the link of the check-in that removed a file shows
// the version it removed.
TEST_F(RepoOther, GitHeadVersionsAndRemovedFiles) {
  const std::string repo = dir.file("bare.git");
  use("git", "git_fixture.sh", repo);
  auto show = [&](const std::string& object) {
    return cwtest::tool({"/usr/bin/git", "--git-dir=" + repo, "show", object});
  };
  reply head = get(admin, "getfile", "f=dir/a.c");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, show("HEAD:dir/a.c"));
  EXPECT_EQ(head.header("Expires"), "");
  reply view = get(admin, "fileview", "f=dir/new.c");
  EXPECT_EQ(view.status, 200);
  EXPECT_NE(view.body.find("<pre>\nnew\n</pre>"), std::string::npos) << view.body;

  std::string removed = cwtest::trim(cwtest::tool({"/usr/bin/git", "--git-dir=" + repo, "rev-parse", "feature/x"}));
  reply log = get(admin, "rlog", "f=b.txt");
  std::string link = "fileview?f=b.txt&v=" + removed;
  ASSERT_NE(log.body.find("<a href=\"" + link + "\">"), std::string::npos) << log.body;
  reply gone = get(admin, "fileview", "f=b.txt&v=" + removed);
  EXPECT_EQ(gone.status, 200);
  EXPECT_NE(gone.body.find("<pre>\nb\n</pre>"), std::string::npos) << gone.body;
}

// A Git patch holds everything, binary files included: git apply on the
// parent makes the commit's tree again.
TEST_F(RepoOther, GitPatchesReproduceTheCommit) {
  cwtest::make_fixture("git_fixture.sh", dir.path());
  const std::string work = dir.file("work");
  int code = 0;
  cwtest::tool({"/bin/sh", "-c",
                "cd '" + work + "' && head -c 3000 /dev/urandom > img.bin && printf 'int a = 7;\\n' > dir/a.c &&"
                " git rm -q -- 'sp ace \303\251.txt' && chmod +x dir/new.c && git add -A &&"
                " git -c user.name=Ann -c user.email=a@x commit -q -m 'Binary and text' &&"
                " git clone -q . '" + dir.file("other") + "'"},
               "", &code);
  ASSERT_EQ(code, 0);
  cwtest::tool({"/bin/chmod", "-R", "a+rX", dir.path()});
  sql("UPDATE config SET value='" + work + "/.git' WHERE name='cvsroot'; INSERT INTO config VALUES('scm','git');");
  admin = login("setup", "setup-secret");
  ASSERT_EQ(get(admin, "dir").status, 200);
  std::string cn = sql("SELECT cn FROM chng WHERE message LIKE 'Binary and text%';");
  ASSERT_FALSE(cn.empty());
  reply patch = get(admin, "patchset", "cn=" + cn);
  ASSERT_EQ(patch.status, 200);
  EXPECT_NE(patch.body.find("GIT binary patch"), std::string::npos) << patch.body;
  std::string file = dir.file("commit.patch");
  dir.write("commit.patch", patch.body);
  std::string out = cwtest::tool({"/bin/sh", "-c",
                                  "cd '" + dir.file("other") + "' && git checkout -q HEAD~1 && git apply --index '" +
                                      file + "' && git write-tree && git rev-parse 'master^{tree}'"},
                                 "", &code);
  EXPECT_EQ(code, 0) << out;
  std::size_t eol = out.find('\n');
  ASSERT_NE(eol, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, eol + 1), out.substr(eol + 1)) << out;
}

TEST_F(RepoOther, SubversionRepositoryThroughTheBrowser) {
  const std::string repo = dir.file("repo");
  use("svn", "svn_fixture.sh", repo);
  auto cat = [&](const char* rev, const char* file) {
    return cwtest::tool({"/usr/bin/svnlook", "cat", "-r", rev, repo, file});
  };

  reply trunk = get(admin, "dir", "d=trunk");
  ASSERT_EQ(trunk.status, 200);
  for (const char* name : {">a.c</a>", ">c.c</a>", ">two.c</a>", ">é.txt</a>", ">sub/</a>", ">..</a>"})
    EXPECT_NE(trunk.body.find(name), std::string::npos) << name << trunk.body;

  reply log = get(admin, "rlog", "f=trunk/a.c");
  // (The fixture's revisions share their second, so their order is open.)
  for (const char* v : {"1", "2", "13"})
    EXPECT_NE(log.body.find(std::string("fileview?f=trunk/a.c&v=") + v + "\""), std::string::npos) << v << log.body;
  EXPECT_NE(log.body.find("filediff?f=trunk/a.c&v1=2&v2=13\""), std::string::npos);

  for (const char* rev : {"1", "2", "13"})
    EXPECT_EQ(get(admin, "getfile", std::string("f=trunk/a.c&v=") + rev).body, cat(rev, "trunk/a.c")) << rev;
  EXPECT_NE(get(admin, "filediff", "f=trunk/a.c&v1=1&v2=2").body.find("+int a = 2;"), std::string::npos);

  std::string cn = cn_of("trunk/a.c", "2");
  reply ci = get(admin, "chngview", "cn=" + cn);
  EXPECT_NE(ci.body.find("added-&gt;<a href=\"fileview?f=trunk/two.c&v=2\">"), std::string::npos) << ci.body;
  EXPECT_NE(ci.body.find("<a href=\"filediff?f=trunk/a.c&v1=1&v2=2\">-&gt;</a>"), std::string::npos);
  EXPECT_NE(ci.body.find("+int a = 2;"), std::string::npos);

  bool applied = false;
  auto files =
      apply_patch(get(admin, "patchset", "cn=" + cn).body, 0, {{"trunk/a.c", cat("1", "trunk/a.c")}}, &applied);
  EXPECT_TRUE(applied);
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"trunk/a.c", cat("2", "trunk/a.c")},
                                                       {"trunk/two.c", cat("2", "trunk/two.c")}}));
}

// A path that is no file at that revision, or a revision the repository
// does not have yet, sends the visitor home, as the other back ends do; no
// such answer is kept by a cache as the file's bytes.
TEST_F(RepoOther, SubversionFilesThatAreNotThereRedirect) {
  use("svn", "svn_fixture.sh", dir.file("repo"));
  for (const char* page : {"getfile", "fileview"}) {
    for (const char* query : {"f=trunk/nosuch.c&v=2", "f=trunk/a.c&v=99", "f=trunk/sub/b.c&v=12", "f=trunk/sub",
                              "f=trunk/sub/b.c"}) {
      reply r = get(admin, page, query);
      EXPECT_EQ(r.status, 302) << page << "?" << query << "\n" << r.body;
      EXPECT_NE(r.header("Location").find("index"), std::string::npos) << page << "?" << query;
      EXPECT_EQ(r.header("Expires"), "") << page << "?" << query;
    }
  }
  // A file that is there is still delivered and kept.
  reply there = get(admin, "getfile", "f=trunk/sub/b.c&v=11");
  EXPECT_EQ(there.status, 200);
  EXPECT_EQ(there.body, "int b = 10;\n");
  EXPECT_NE(there.header("Expires"), "");
}

}  // namespace
