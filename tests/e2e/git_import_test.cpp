// gitwick update on real repositories made by tests/support/git_fixture.sh:
// the check-ins, files and ref milestones it stores, the same rows as the
// commit-by-commit plumbing commands give, incremental runs and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "support/harness.h"
#include "support/repo_fixture.h"

namespace {

using cwtest::tool;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

class GitImport : public ::testing::Test {
 protected:
  void SetUp() override { cwtest::make_fixture("git_fixture.sh", dir_.path()); }
  std::string git(const std::string& gitdir, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/git", "--git-dir=" + gitdir});
    return tool(args);
  }
  std::string rev(const std::string& gitdir, const std::string& what) {
    return cwtest::trim(git(gitdir, {"rev-parse", what}));
  }
  cwtest::temp_dir dir_;
};

TEST_F(GitImport, BareCloneAfterGcImportsEveryCommitRefAndFile) {
  const std::string repo = dir_.file("bare.git");
  cwtest::repo_project p(dir_.path(), "git", repo);
  auto r = p.update();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string c1 = rev(repo, "master~3"), c2 = rev(repo, "feature/x"), c3 = rev(repo, "light"),
              c4 = rev(repo, "master~1"), c5 = rev(repo, "master");
  // Numbered by commit date; messages end with the committer; the empty
  // commit and the merge are check-ins of their own.
  EXPECT_EQ(p.query("SELECT cn||'|'||date||'|'||user||'|'||replace(message,char(10),'~') FROM chng "
                    "WHERE milestone=0 ORDER BY cn"),
            "1|1700000100|Alice Author|Initial import~~~Committer: Alice Author\n"
            "2|1700000200|Alice Author|Feature work~~~Committer: Alice Author\n"
            "3|1700000300|Alice Author|Master fix, fixes #2~~~Committer: Carl Committer\n"
            "4|1700000400|Alice Author|Merge branch 'feature/x'~~~Committer: Alice Author\n"
            "5|1700000500|Alice Author|Empty log message~~Committer: Alice Author\n"
            "6|1700000600|Alice Author|Types change~~~Committer: Alice Author");
  // Root commit: every blob (no directory rows, names not quoted); merge:
  // against its first parent only.
  EXPECT_EQ(p.query("SELECT cn||'|'||filename||'|'||chngtype||'|'||(prevvers='')||'|'||nins||ndel FROM filechng "
                    "ORDER BY cn, filename"),
            "1|b.txt|1|1|00\n1|dir/a.c|1|1|00\n1|link|1|1|00\n1|sp ace é.txt|1|1|00\n"
            "2|b.txt|2|0|00\n2|dir/a.c|0|0|00\n2|dir/new.c|1|1|00\n"
            "3|dir/a.c|0|0|00\n"
            "4|b.txt|2|0|00\n4|dir/a.c|0|0|00\n4|dir/new.c|1|1|00\n"
            // A file replaced by a directory, a link by a file; no
            // directory or submodule rows.
            "6|b.txt|2|0|00\n6|b.txt/inner.txt|1|1|00\n6|link|0|0|00");
  EXPECT_EQ(p.query("SELECT DISTINCT vers||' '||prevvers FROM filechng WHERE cn=4 AND chngtype<>1"), c4 + " " + c3);
  EXPECT_EQ(p.query("SELECT count(*) FROM filechng WHERE cn=1 AND vers='" + c1 + "'"), "4");
  EXPECT_EQ(p.query("SELECT count(*) FROM xref WHERE tn=2 AND cn=3"), "1");
  // One Event per ref, packed and nested refs included, the annotated tag
  // peeled to its commit; the head at the empty commit gets none.
  EXPECT_EQ(p.query("SELECT message||'|'||date||'|'||user FROM chng WHERE milestone=2 ORDER BY cn"),
            "feature/x (heads, commit [2], object " + c2 + ")|1700000200|Alice Author\n"
            "types (heads, commit [6], object " + rev(repo, "types") + ")|1700000600|Alice Author\n"
            "light (tags, commit [3], object " + c3 + ")|1700000300|Alice Author\n"
            "v1.0 (tags, commit [4], object " + c4 + ")|1700000400|Alice Author");
  EXPECT_EQ(p.query("SELECT name||'|'||object||'|'||(cn>0) FROM heads ORDER BY name"),
            "feature/x|" + c2 + "|1\nmaster|" + c5 + "|0\ntypes|" + rev(repo, "types") + "|1");
  EXPECT_EQ(p.query("SELECT name||'|'||object FROM tags ORDER BY name"), "light|" + c3 + "\nv1.0|" + c4);
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "6");
  EXPECT_EQ(p.query("SELECT isdir||'|'||dir||'|'||base||'|'||lastcn FROM file ORDER BY dir, base"),
            "1||b.txt|6\n1||dir|4\n0||link|6\n0||sp ace é.txt|1\n0|b.txt|inner.txt|6\n0|dir|a.c|4\n0|dir|new.c|4");
}

// The rows of the import are those that the commit-by-commit commands
// give: git cat-file commit, git diff-tree against the first parent,
// git ls-tree for a root commit.
TEST_F(GitImport, RowsEqualThoseOfTheCommitByCommitCommands) {
  const std::string repo = dir_.file("bare.git");
  cwtest::repo_project p(dir_.path(), "git", repo);
  ASSERT_EQ(p.update().exit_code, 0);
  std::set<std::string> files;
  std::vector<std::pair<long long, std::string>> dated;
  std::map<std::string, std::string> who;
  for (const std::string& c : split(git(repo, {"rev-list", "--all"}), '\n')) {
    std::string text = git(repo, {"cat-file", "commit", c});
    std::vector<std::string> parents;
    long long time = 0;
    std::string author;
    for (const std::string& line : split(text.substr(0, text.find("\n\n")), '\n')) {
      if (line.rfind("parent ", 0) == 0) parents.push_back(line.substr(7));
      if (line.rfind("author ", 0) == 0) author = line.substr(7, line.find(" <") - 7);
      if (line.rfind("committer ", 0) == 0) time = std::stoll(line.substr(line.find("> ") + 2));
    }
    dated.emplace_back(time, c);
    who[c] = author;
    if (parents.empty()) {
      for (const std::string& e : split(git(repo, {"ls-tree", "-r", "-z", c}), '\0')) {
        std::istringstream in(e.substr(0, e.find('\t')));
        std::string mode, type;
        in >> mode >> type;
        if (type == "blob") files.insert(e.substr(e.find('\t') + 1) + "|" + c + "||1");
      }
      continue;
    }
    std::vector<std::string> out = split(git(repo, {"diff-tree", "-r", "-t", "-z", parents[0], c}), '\0');
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
      std::istringstream in(out[i].substr(1));
      std::string om, nm, oid, nid, st;
      in >> om >> nm >> oid >> nid >> st;
      if (om == "040000" || nm == "040000" || om == "160000" || nm == "160000") continue;
      int type = st == "A" ? 1 : st == "D" ? 2 : 0;
      files.insert(out[i + 1] + "|" + c + "|" + (type == 1 ? "" : parents[0]) + "|" + std::to_string(type));
    }
  }
  std::string expected;
  for (const std::string& f : files) expected += (expected.empty() ? "" : "\n") + f;
  EXPECT_EQ(p.query("SELECT filename||'|'||vers||'|'||prevvers||'|'||chngtype FROM filechng ORDER BY 1"), expected);
  // Check-ins by commit date, with the author and committer time.
  std::stable_sort(dated.begin(), dated.end());
  std::string order;
  for (auto& [t, c] : dated) order += (order.empty() ? "" : "\n") + c + "|" + std::to_string(t) + "|" + who[c];
  EXPECT_EQ(p.query("SELECT g.vers||'|'||c.date||'|'||c.user FROM gitcommit g JOIN chng c ON c.cn=g.cn ORDER BY c.cn"),
            order);
}

// Commits made with another commit encoding are stored in UTF-8, as git
// log shows them.
TEST_F(GitImport, CommitsInAnotherEncodingAreStoredInUtf8) {
  const std::string work = dir_.file("work");
  int code = 0;
  tool({"/bin/sh", "-c",
        "cd '" + work + "' && git config i18n.commitEncoding ISO-8859-1 && echo l1 > latin.txt && git add latin.txt"
        " && printf 'Caf\\351 cr\\350me, fixes #4\\n' > ../msg.txt"
        " && GIT_AUTHOR_NAME=\"$(printf 'Jos\\351')\" GIT_COMMITTER_NAME=\"$(printf 'Jos\\351')\""
        " git commit -q -F ../msg.txt"},
       "", &code);
  ASSERT_EQ(code, 0);
  ASSERT_NE(git(work + "/.git", {"cat-file", "commit", "HEAD"}).find("\nencoding ISO-8859-1\n"), std::string::npos);
  cwtest::repo_project p(dir_.path(), "git", work + "/.git");
  ASSERT_EQ(p.update().exit_code, 0);
  std::string shown = git(work + "/.git", {"-c", "i18n.logOutputEncoding=UTF-8", "log", "-1", "--format=%an|%B"});
  EXPECT_EQ(shown, "Jos\xc3\xa9|Caf\xc3\xa9 cr\xc3\xa8me, fixes #4\n\n");
  EXPECT_EQ(p.query("SELECT c.user||'|'||c.message FROM chng c JOIN filechng f USING(cn) WHERE f.filename='latin.txt'"),
            "Jos\xc3\xa9|Caf\xc3\xa9 cr\xc3\xa8me, fixes #4\n\n\nCommitter: Jos\xc3\xa9");
}

TEST_F(GitImport, LaterRunsImportOnlyNewCommitsAndMoveRefMilestones) {
  const std::string work = dir_.file("work/.git");
  cwtest::repo_project p(dir_.path(), "git", work);
  ASSERT_EQ(p.update().exit_code, 0);
  std::string light_cn = p.query("SELECT cn FROM tags WHERE name='light'");
  // Unchanged refs: nothing is written (the empty commit and the merge are
  // not imported again).
  ASSERT_EQ(p.update().exit_code, 0);
  EXPECT_EQ(p.query("SELECT count(*)||'|'||max(cn) FROM chng"), "10|10");

  auto sh = [&](const std::string& script) {
    int code = 0;
    tool({"/bin/sh", "-c", "cd '" + dir_.file("work") + "' && " + script}, "", &code);
    ASSERT_EQ(code, 0) << script;
  };
  sh("printf 'later\\n' > dir/later.c && git add dir/later.c && "
     "GIT_COMMITTER_DATE='@1700001000 +0000' GIT_AUTHOR_DATE='@1700001000 +0000' git commit -q -m 'Later #1' && "
     "git tag -f light HEAD >/dev/null && git branch topic/deep HEAD~2 && chmod -R a+rX .");
  auto r = p.update();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string head = rev(work, "master");
  EXPECT_EQ(p.query("SELECT cn||'|'||filename||'|'||chngtype FROM filechng WHERE vers='" + head + "'"),
            "11|dir/later.c|1");
  // The moved tag keeps its milestone number; the new nested branch gets
  // a new one; the file table is touched for the new file only.
  EXPECT_EQ(p.query("SELECT cn FROM tags WHERE name='light'"), light_cn);
  EXPECT_EQ(p.query("SELECT message FROM chng WHERE cn=" + light_cn), "light (tags, commit [11], object " + head + ")");
  EXPECT_EQ(p.query("SELECT message FROM chng WHERE cn=(SELECT cn FROM heads WHERE name='topic/deep')"),
            "topic/deep (heads, commit [4], object " + rev(work, "master~2") + ")");
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "7");
  EXPECT_EQ(p.query("SELECT lastcn FROM file WHERE dir='dir' AND base='later.c'"), "11");
  EXPECT_EQ(p.query("SELECT lastcn FROM file WHERE dir='' AND base='dir'"), "11");
}

// Git runs only when the refs changed: a run over unchanged refs starts no
// Git at all, a moved ref, a new branch or a repacking of the refs (which
// changes their files, not what they name) is read, and the next run is
// free again.
TEST_F(GitImport, UnchangedRefsStartNoGit) {
  const std::string work = dir_.file("work/.git");
  cwtest::repo_project p(dir_.path(), "git", work);
  // A git first on PATH that notes each start.
  ASSERT_EQ(mkdir(dir_.file("bin").c_str(), 0755), 0);
  dir_.write("bin/git", "#!/bin/sh\necho \"$*\" >> " + dir_.file("git.log") + "\nexec /usr/bin/git \"$@\"\n");
  ASSERT_EQ(chmod(dir_.file("bin/git").c_str(), 0755), 0);
  const std::string path = dir_.file("bin") + ":/usr/bin:/bin";
  auto starts = [&] {
    std::string log = tool({"/bin/sh", "-c", "cat '" + dir_.file("git.log") + "' 2>/dev/null; rm -f '" +
                                                 dir_.file("git.log") + "'"});
    return std::count(log.begin(), log.end(), '\n');
  };
  auto sh = [&](const std::string& script) {
    int code = 0;
    tool({"/bin/sh", "-c", "cd '" + dir_.file("work") + "' && " + script + " && chmod -R a+rX ."}, "", &code);
    ASSERT_EQ(code, 0) << script;
  };
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_GT(starts(), 0);
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_EQ(starts(), 0);

  sh("git branch later HEAD~1");
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_GT(starts(), 0);
  EXPECT_EQ(p.query("SELECT count(*) FROM heads WHERE name='later'"), "1");
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_EQ(starts(), 0);

  sh("git pack-refs --all");
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_GT(starts(), 0);
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_EQ(starts(), 0);

  // A commit moves master (a loose ref again, beside the packed one).
  sh("printf 'x\\n' > dir/x.c && git add dir/x.c && "
     "GIT_COMMITTER_DATE='@1700002000 +0000' GIT_AUTHOR_DATE='@1700002000 +0000' git commit -q -m 'After packing'");
  ASSERT_EQ(p.update(path).exit_code, 0);
  EXPECT_GT(starts(), 0);
  EXPECT_EQ(p.query("SELECT count(*) FROM chng WHERE message LIKE 'After packing%'"), "1");
  // A page of an unchanged repository starts no Git either.
  cwtest::sqlite(p.db, "INSERT OR REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','ojr');");
  auto reply = cwtest::cgi(dir_.path(), {{"PATH_INFO", "/proj/timeline"}, {"SCRIPT_NAME", "/cgi-bin/cvswick"},
                                         {"HTTP_HOST", "localhost"}, {"REMOTE_ADDR", "10.0.0.1"},
                                         {"HTTP_USER_AGENT", "TestBrowser/1.0"}, {"PATH", path},
                                         {"QUERY_STRING", "e=2023-11-20&d=30"}},
                           "", "", p.program);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("After packing"), std::string::npos);
  EXPECT_EQ(starts(), 0);
}

// A Rescan of a history without empty commits: every commit is known
// again, the refs get their new milestones once, and later runs read
// nothing.
TEST_F(GitImport, RunsAfterARescanReadNothingAgain) {
  const std::string work = dir_.file("plain");
  int code = 0;
  tool({"/bin/sh", "-ec",
        "git init -q -b master \"$0\"; cd \"$0\"; for i in 1 2 3; do echo $i > f$i; git add f$i;"
        " git -c user.name=a -c user.email=a@b commit -q -m c$i; done; git tag v1 HEAD~1; chmod -R a+rX .",
        work},
       "", &code);
  ASSERT_EQ(code, 0);
  cwtest::repo_project p(dir_.path(), "git", work + "/.git");
  ASSERT_EQ(p.update().exit_code, 0);
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "3");
  // What the Rescan of the setup page does before its run.
  p.query("DELETE FROM chng WHERE milestone=0 AND cn NOT IN (SELECT cn FROM filechng);"
          "UPDATE config SET value='0' WHERE name='historysize';");
  for (int run = 0; run < 3; ++run) ASSERT_EQ(p.update().exit_code, 0);
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "3");
  EXPECT_EQ(p.query("SELECT count(*) FROM chng WHERE milestone=0"), "3");
  // The two milestones of the first import and the two new ones.
  EXPECT_EQ(p.query("SELECT count(*) FROM chng WHERE milestone=2"), "4");
}

// A shallow clone: its first commits, whose parents it lacks, list every
// file of their trees as added.
TEST_F(GitImport, ShallowClone) {
  const std::string repo = dir_.file("shallow.git");
  int code = 0;
  tool({"/bin/sh", "-ec", "git clone -q --bare --depth 2 --single-branch --branch master \"file://$0\" \"$1\"; chmod -R a+rX \"$1\"",
        dir_.file("work"), repo},
       "", &code);
  ASSERT_EQ(code, 0);
  cwtest::repo_project p(dir_.path(), "git", repo);
  auto r = p.update();
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("Error Reading Repository"), std::string::npos) << r.out.substr(0, 3000);
  std::vector<std::string> boundary = split(tool({"/bin/cat", repo + "/shallow"}), '\n');
  ASSERT_FALSE(boundary.empty());
  for (const std::string& c : boundary) {
    std::string blobs;
    for (const std::string& e : split(git(repo, {"ls-tree", "-r", "-z", c}), '\0'))
      if (e.find(" blob ") != std::string::npos) blobs += (blobs.empty() ? "" : "\n") + e.substr(e.find('\t') + 1);
    EXPECT_EQ(p.query("SELECT group_concat(filename, char(10)) FROM (SELECT filename FROM filechng WHERE vers='" + c +
                      "' AND chngtype=1 AND prevvers='' ORDER BY filename)"),
              blobs)
        << c;
  }
  EXPECT_NE(p.query("SELECT count(*) FROM chng WHERE milestone=0"), "0");
}

// Two imports at once: one has read the refs when a commit arrives and
// another import stores it; the first then takes no ref back.
TEST_F(GitImport, ConcurrentImportKeepsTheNewerRefs) {
  const std::string work = dir_.file("work/.git");
  cwtest::repo_project p(dir_.path(), "git", work);
  ASSERT_EQ(p.update().exit_code, 0);
  // A git that, the first time it lists the refs, waits for "go".
  const std::string bin = dir_.file("slowgit"), flags = dir_.file("flags");
  int code = 0;
  tool({"/bin/sh", "-ec",
        "mkdir -p \"$0\" \"$1\"; chmod 777 \"$1\"\n"
        "cat > \"$0/git\" <<EOF\n"
        "#!/bin/sh\n"
        "out=\\$(/usr/bin/git \"\\$@\"); st=\\$?; printf '%s\\n' \"\\$out\"\n"
        "case \"\\$*\" in *for-each-ref*) if mkdir '$1/once' 2>/dev/null; then touch '$1/ready';"
        " n=0; while [ ! -f '$1/go' ] && [ \\$n -lt 200 ]; do sleep 0.05; n=\\$((n+1)); done; fi;; esac\n"
        "exit \\$st\n"
        "EOF\n"
        "chmod 755 \"$0/git\"; chmod a+rx \"$0\"",
        bin, flags},
       "", &code);
  ASSERT_EQ(code, 0);
  auto sh = [&](const std::string& script) {
    tool({"/bin/sh", "-c", "cd '" + dir_.file("work") + "' && " + script}, "", &code);
    ASSERT_EQ(code, 0) << script;
  };
  sh("printf 'one\\n' > one.c && git add one.c && git commit -q -m One && chmod -R a+rX .");
  cwtest::run_result first;
  std::thread slow([&] { first = p.update(bin + ":/usr/bin:/bin"); });
  for (int i = 0; i < 200 && ::access((flags + "/ready").c_str(), F_OK) != 0; ++i) ::usleep(50000);
  sh("printf 'two\\n' > two.c && git add two.c && git commit -q -m Two && chmod -R a+rX .");
  auto second = p.update();
  tool({"/usr/bin/touch", flags + "/go"});
  slow.join();
  EXPECT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(first.exit_code, 0) << first.out;
  std::string head = rev(work, "master");
  EXPECT_EQ(p.query("SELECT object FROM heads WHERE name='master'"), head);
  EXPECT_EQ(p.query("SELECT count(*) FROM chng WHERE milestone=0 AND message LIKE 'Two%'"), "1");
}

// A repository with more refs than one shell argument can name: every
// commit is imported once and every ref gets its milestone.
TEST_F(GitImport, ThousandsOfRefs) {
  const std::string work = dir_.file("work/.git");
  std::string refs;
  std::vector<std::string> commits = split(git(work, {"rev-list", "--all"}), '\n');
  for (int i = 0; i < 4000; ++i)
    refs += "create refs/tags/t" + std::to_string(i) + " " + commits[i % commits.size()] + "\n";
  int code = 0;
  tool({"/usr/bin/git", "--git-dir=" + work, "update-ref", "--stdin"}, refs, &code);
  ASSERT_EQ(code, 0);
  cwtest::repo_project p(dir_.path(), "git", work);
  auto r = p.update();
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("Error Reading Repository"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_EQ(p.query("SELECT count(*)||'|'||count(DISTINCT message) FROM chng WHERE milestone=0"), "6|6");
  EXPECT_EQ(p.query("SELECT count(*) FROM tags WHERE name GLOB 't[0-9]*'"), "4000");
  // The empty commit's tags get no milestone, every other tag one.
  EXPECT_EQ(p.query("SELECT count(*) FROM chng WHERE milestone=2 AND message GLOB 't[0-9]* (tags, *'"),
            p.query("SELECT count(*) FROM tags t JOIN gitcommit g ON g.vers=t.object WHERE g.nfiles>0 AND name GLOB "
                    "'t[0-9]*'"));
}

TEST_F(GitImport, FailuresShowTheErrorPageAndStoreNothing) {
  // Not a repository.
  cwtest::repo_project p(dir_.path(), "git", dir_.file("missing.git"));
  auto r = p.update();
  EXPECT_NE(r.out.find("Error Reading Repository"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Are you sure this is a GIT repository?"), std::string::npos);
  // The command's failure is its exit status too, for scripts and schedulers.
  EXPECT_EQ(r.exit_code, 1);

  // A repository whose history cannot be read (a commit object is gone):
  // reported, never taken as nothing to import.
  const std::string work = dir_.file("work/.git");
  std::string c2 = rev(work, "feature/x");
  std::string obj = work + "/objects/" + c2.substr(0, 2) + "/" + c2.substr(2);
  ASSERT_EQ(::unlink(obj.c_str()), 0);
  p.query("UPDATE config SET value='" + work + "' WHERE name='cvsroot'");
  r = p.update();
  EXPECT_NE(r.out.find("Unable to execute the following command"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(p.query("SELECT count(*) FROM chng"), "0");
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "0");
  // And git must be on the path: without it nothing is stored either.
  r = p.update("/nonexistent");
  EXPECT_NE(r.out.find("Error Reading Repository"), std::string::npos);
  EXPECT_EQ(p.query("SELECT count(*) FROM chng"), "0");
}

}  // namespace
