// svnwick update on a real repository made by tests/support/svn_fixture.sh:
// the check-ins and file rows it stores, the short-cut while the repository
// is unchanged, later revisions and an empty repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "support/harness.h"
#include "support/repo_fixture.h"

namespace {

class SvnImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the repository is made, as the lower bound for the revision dates.
    start_ = std::time(nullptr);
    cwtest::make_fixture("svn_fixture.sh", dir_.path());
    // An svnlook that logs its sub-command before running the real one.
    std::string bin = dir_.file("bin");
    mkdir(bin.c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. exec hands the output and exit code of the real tool through unchanged.
    std::ofstream(bin + "/svnlook") << "#!/bin/sh\necho \"$1\" >> " << dir_.file("svnlook.log")
                                    << "\nexec /usr/bin/svnlook \"$@\"\n";
    chmod((bin + "/svnlook").c_str(), 0755);
    // The logging script comes first, so a lookup of svnlook by path finds it before the real one.
    path_ = bin + ":/usr/local/bin:/usr/bin:/bin";
  }
  // The sub-commands svnlook ran since the last call.
  std::string calls() {
    std::string log;
    std::ifstream in(dir_.file("svnlook.log"));
    // Reads the log up to a zero byte, which means all of it. A missing log gives an empty string,
    // and removing it makes the next call start afresh.
    std::getline(in, log, '\0');
    std::remove(dir_.file("svnlook.log").c_str());
    for (char& c : log)
      if (c == '\n') c = ' ';
    return cwtest::trim(log);
  }
  cwtest::temp_dir dir_;
  std::time_t start_ = 0;
  std::string path_;
};

TEST_F(SvnImport, EveryRevisionWithCopiesAndDeletionsExpanded) {
  cwtest::repo_project p(dir_.path(), "svn", dir_.file("repo"));
  auto r = p.update(path_);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A row is file, version, previous version and change type: 1 for added with no previous
  // version, 0 for changed, 2 for removed. The cast matters, as text order would put 10 before 2.
  EXPECT_EQ(p.query("SELECT filename||'|'||vers||'|'||prevvers||'|'||chngtype FROM filechng "
                    "ORDER BY CAST(vers AS INTEGER), filename"),
            "trunk/|1||1\ntrunk/a.c|1||1\ntrunk/sub/|1||1\ntrunk/sub/b.c|1||1\n"
            "trunk/a.c|2|1|0\ntrunk/two.c|2||1\n"
            // Copied as trunk was at r1: no two.c.
            "branches/|3||1\nbranches/b1/|3||1\nbranches/b1/a.c|3||1\nbranches/b1/sub/b.c|3||1\n"
            "trunk/sub/b.c|4|1|0\ntrunk/é.txt|5||1\n"
            "trunk/sub/b.c|6|4|0\ntrunk/sub/b.c|7|6|0\ntrunk/sub/b.c|8|7|0\ntrunk/sub/b.c|9|8|0\n"
            "trunk/sub/b.c|10|9|0\n"
            "branches/b1/|11|3|2\nbranches/b1/a.c|11|3|2\nbranches/b1/sub/b.c|11|3|2\n"
            // Versions compare as numbers: 10 is newer than 9.
            "trunk/sub/|12|1|2\ntrunk/sub/b.c|12|10|2\n"
            "trunk/a.c|13|2|0\ntrunk/c.c|13||1\n"
            "branches/b2/|14||1\nbranches/b2/a.c|14||1\nbranches/b2/sub/b.c|14||1\nbranches/b2/two.c|14||1\n"
            "branches/b2/é.txt|14||1");
  // The revision number serves as both check-in number and file version.
  EXPECT_EQ(p.query("SELECT count(DISTINCT cn) FROM filechng WHERE vers<>cn"), "0");
  EXPECT_EQ(p.query("SELECT cn||'|'||user||'|'||message||'|'||milestone||branch FROM chng WHERE cn<=3 ORDER BY cn"),
            "1|alice|Initial import|0\n2|bob||0\n3|alice|Branch b1 fixes #3|0");
  EXPECT_EQ(p.query("SELECT tn||'|'||cn FROM xref"), "3|3");
  // Dates in UTC seconds, in order.
  long long first = std::stoll(p.query("SELECT min(date) FROM chng")),
            last = std::stoll(p.query("SELECT max(date) FROM chng"));
  EXPECT_GE(first, start_ - 2);
  EXPECT_LE(last, std::time(nullptr) + 2);
  EXPECT_EQ(p.query("SELECT count(*) FROM chng a JOIN chng b ON b.cn=a.cn+1 WHERE b.date<a.date"), "0");
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "14");
  // lastcn of a directory is the newest check-in at or below it: trunk has 13 from a.c and c.c,
  // while revision 14 added to branches alone. Deleted entries keep their row, as sub and b.c do
  // with 12.
  EXPECT_EQ(p.query("SELECT isdir||'|'||dir||'|'||base||'|'||lastcn FROM file WHERE dir LIKE 'trunk%' "
                    "OR base='trunk' ORDER BY dir, base"),
            "1||trunk|13\n0|trunk|a.c|13\n0|trunk|c.c|13\n1|trunk|sub|12\n0|trunk|two.c|2\n0|trunk|é.txt|5\n"
            "0|trunk/sub|b.c|12");
}

TEST_F(SvnImport, UnchangedRepositoryRunsNoCommandAndHourlyOneYoungest) {
  cwtest::repo_project p(dir_.path(), "svn", dir_.file("repo"));
  ASSERT_EQ(p.update(path_).exit_code, 0);
  EXPECT_EQ(calls().substr(0, 25), "youngest author date log ");
  // Unchanged: not one command.
  ASSERT_EQ(p.update(path_).exit_code, 0);
  EXPECT_EQ(calls(), "");
  // An hour after the last look: one command, and the look is recorded;
  // also when the database never recorded one.
  for (const char* reset : {"UPDATE config SET value='1' WHERE name='svnlastupdate'",
                            "DELETE FROM config WHERE name='svnlastupdate'"}) {
    p.query(reset);
    ASSERT_EQ(p.update(path_).exit_code, 0);
    EXPECT_EQ(calls(), "youngest") << reset;
    EXPECT_GE(std::stoll(p.query("SELECT value FROM config WHERE name='svnlastupdate'")), start_);
    ASSERT_EQ(p.update(path_).exit_code, 0);
    EXPECT_EQ(calls(), "") << reset;
  }
  // A new revision within the hour is seen at once.
  int code = 0;
  cwtest::tool({"/bin/sh", "-c",
                "cd '" + dir_.file("wc") + "' && svn -q up && echo more >> trunk/a.c && "
                "svn -q ci --username carol -m 'More (#9)'"},
               "", &code);
  ASSERT_EQ(code, 0);
  ASSERT_EQ(p.update(path_).exit_code, 0);
  EXPECT_EQ(calls(), "youngest author date log changed");
  EXPECT_EQ(p.query("SELECT cn||'|'||filename||'|'||prevvers||'|'||chngtype FROM filechng WHERE vers='15'"),
            "15|trunk/a.c|13|0");
  EXPECT_EQ(p.query("SELECT user||'|'||message FROM chng WHERE cn=15"), "carol|More (#9)");
  EXPECT_EQ(p.query("SELECT lastcn FROM file WHERE dir='trunk' AND base='a.c'"), "15");
  EXPECT_EQ(p.query("SELECT lastcn FROM file WHERE dir='' AND base='trunk'"), "15");
  EXPECT_EQ(p.query("SELECT count(*) FROM xref WHERE tn=9 AND cn=15"), "1");
}

// An author holding line ends (which svnadmin stores as given) stays the
// author: it neither dates the revision nor writes its log.
TEST_F(SvnImport, AnAuthorWithLineEndsForgesNoDateOrLog) {
  const std::string forged = "mallory\n2001-02-03 04:05:06 +0000 (Sat, 03 Feb 2001)\n5\nforged log";
  std::string value = dir_.file("author.txt");
  std::ofstream(value) << forged;
  int code = 0;
  cwtest::tool({"/usr/bin/svnadmin", "setrevprop", dir_.file("repo"), "-r", "2", "svn:author", value}, "", &code);
  ASSERT_EQ(code, 0);
  cwtest::repo_project p(dir_.path(), "svn", dir_.file("repo"));
  ASSERT_EQ(p.update(path_).exit_code, 0);
  EXPECT_EQ(p.query("SELECT user FROM chng WHERE cn=2"), forged.substr(0, 90));
  EXPECT_EQ(p.query("SELECT message FROM chng WHERE cn=2"), "");
  EXPECT_EQ(p.query("SELECT date>=" + std::to_string(start_ - 2) + " FROM chng WHERE cn=2"), "1");
  EXPECT_EQ(p.query("SELECT (SELECT date FROM chng WHERE cn=1)<=date AND date<=(SELECT date FROM chng WHERE cn=3)"
                    " FROM chng WHERE cn=2"),
            "1");
}

TEST_F(SvnImport, EmptyOrMissingRepositoryIsReportedAndNothingStored) {
  int code = 0;
  cwtest::tool({"/usr/bin/svnadmin", "create", dir_.file("empty")}, "", &code);
  ASSERT_EQ(code, 0);
  // Other accounts may read the repository too, so the error below comes from its being empty and
  // not from file rights.
  cwtest::tool({"/bin/chmod", "-R", "a+rX", dir_.file("empty")});
  cwtest::repo_project p(dir_.path(), "svn", dir_.file("empty"));
  auto r = p.update(path_);
  EXPECT_NE(r.out.find("Error Reading Repository"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("appears empty"), std::string::npos);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(p.query("SELECT value FROM config WHERE name='historysize'"), "0");
  // svnlook not on the path: reported, nothing stored.
  p.query("UPDATE config SET value='" + dir_.file("repo") + "' WHERE name='cvsroot'");
  r = p.update("/nonexistent");
  EXPECT_NE(r.out.find("Error Reading Repository"), std::string::npos) << r.out;
  EXPECT_EQ(p.query("SELECT count(*) FROM chng"), "0");
}

// Directory names are prefixes taken exactly: "_" and "%" are no wildcards
// and "a_b/" does not hold "a_bc/".
TEST_F(SvnImport, DeletedDirectoryRemovesOnlyItsOwnFiles) {
  int code = 0;
  // The names are chosen to collide: as LIKE patterns a_b would match axb and p%q would match pxq,
  // and a_bc begins with a_b. Revision 1 adds all five directories, revision 2 removes a_b and
  // p%q.
  std::string repo = dir_.file("wild"), wc = dir_.file("wildwc");
  cwtest::tool({"/bin/sh", "-c",
                "svnadmin create '" + repo + "' && svn -q co 'file://" + repo + "' '" + wc + "' && cd '" + wc +
                    "' && mkdir a_b axb a_bc 'p%q' pxq && for d in a_b axb a_bc 'p%q' pxq; do echo x > \"$d/f.c\"; "
                    "done && svn -q add * && svn -q ci -m add && svn -q rm a_b 'p%q' && svn -q ci -m rm && "
                    "chmod -R a+rX '" + repo + "'"},
               "", &code);
  ASSERT_EQ(code, 0);
  cwtest::repo_project p(dir_.path(), "svn", repo);
  ASSERT_EQ(p.update(path_).exit_code, 0);
  // Each removed directory gives a row for itself and one for its file; a row for axb, a_bc or pxq
  // would mean a loose match.
  EXPECT_EQ(p.query("SELECT filename FROM filechng WHERE vers='2' ORDER BY filename"), "a_b/\na_b/f.c\np%q/\np%q/f.c");
}

}  // namespace
