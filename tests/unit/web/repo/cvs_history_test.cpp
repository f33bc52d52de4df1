// The CVS history import against repositories made by the real cvs and
// rcs tools, into a project database made by init.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "frame/context.h"
#include "frame/db.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"
#include "support/cvs_fixture.h"
#include "support/harness.h"
#include "support/repo_db.h"

namespace {

class CvsImport : public cwtest::repo_db_test {
 protected:
  void SetUp() override {
    repo_db_test::SetUp();
  }

  void use(const cwtest::cvs_repo& r) {
    repo = r;
    set("cvsroot", r.root);
  }
  // Runs the import in a child process (an error page ends the process).
  cwtest::run_result scan_in_child(bool preserve = false) {
    db_close();
    auto r = cwtest::in_child([&] { cvs_scan_history(preserve); });
    config_drop_cache();
    return r;
  }
  // Commits at base + seconds.
  std::string commit(const std::string& file, long long at, const std::string& user, const std::string& msg) {
    return cwtest::rcs_commit(repo, file, 1700000000 + at, user, msg, msg + std::to_string(at) + "\n");
  }

  cwtest::cvs_repo repo;
};

const char k_checkins[] =
    "SELECT c.message, c.branch, f.filename, f.vers, f.prevvers, f.chngtype FROM chng c JOIN filechng f USING(cn)"
    " ORDER BY c.message, f.filename";

TEST_F(CvsImport, TheStandardRepository) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  EXPECT_EQ(q(k_checkins),
            "Branch work|br1|mod/src/main.c|1.2.2.1|1.2|0\n"
            "Initial files for #1||mod/README|1.1||1\n"
            "Initial files for #1||mod/src/main.c|1.1||1\n"
            "Initial files for #1||mod/src/old.c|1.1||1\n"
            "Logo||mod/logo.gif|1.1||1\n"
            "Main returns 1, fixes #2.||mod/src/main.c|1.2|1.1|0\n"
            "Remove old.c||mod/src/old.c|1.2|1.1|2\n");
  EXPECT_EQ(q("SELECT message, directory, user<>'' FROM chng WHERE milestone=2 ORDER BY cn"), "rel1|mod|1\nbr1|mod|1\n");
  EXPECT_EQ(q("SELECT x.tn, c.message FROM xref x JOIN chng c USING(cn) ORDER BY tn"),
            "1|Initial files for #1\n2|Main returns 1, fixes #2.\n");
  // Check-ins follow the milestones made while the history was read.
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE milestone=0 AND cn<(SELECT max(cn) FROM chng WHERE milestone=2)"),
            "0\n");
  EXPECT_EQ(q("SELECT dir, base, isdir, lastcn=(SELECT max(cn) FROM filechng WHERE filename LIKE"
              " CASE WHEN file.dir='' THEN file.base ELSE file.dir||'/'||file.base END || '%') FROM file"
              " ORDER BY dir, base"),
            "|mod|1|1\nmod|README|0|1\nmod|logo.gif|0|1\nmod|src|1|1\nmod/src|main.c|0|1\nmod/src|old.c|0|1\n");
  struct stat st;
  ASSERT_EQ(stat((repo.root + "/CVSROOT/history").c_str(), &st), 0);
  EXPECT_EQ(config_get("historysize", ""), std::to_string(st.st_size));
  EXPECT_TRUE(cvs_file_is_live("mod/src/main.c"));
  EXPECT_FALSE(cvs_file_is_live("mod/src/old.c"));  // in the Attic
  EXPECT_FALSE(cvs_file_is_live("../cvsroot/mod/src/main.c"));
}

TEST_F(CvsImport, IncrementalRunsAddOnlyWhatIsNew) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  std::string before = q(k_checkins);
  int max_cn = std::stoi(q("SELECT max(cn) FROM chng"));
  // Nothing new: no command runs (an rlog that fails would be reported).
  set("rlog", "false");
  cvs_scan_history(false);
  EXPECT_EQ(q(k_checkins), before);
  set("rlog", "rlog '-d%TR' '%F' 2>/dev/null");
  auto r = cwtest::cvs_shell(repo,
                             "cd mod; printf 'more\\n' >> README; mkdir doc; cvs -Q add doc;"
                             " printf 'd\\n' > doc/new.txt; cvs -Q add doc/new.txt;"
                             " cvs -Q commit -m 'Docs, see #2'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT c.message, f.filename, f.vers, f.prevvers, f.chngtype FROM chng c JOIN filechng f USING(cn)"
              " WHERE c.cn>" + std::to_string(max_cn) + " ORDER BY f.filename"),
            "Docs, see #2|mod/README|1.2|1.1|0\n"
            "Docs, see #2|mod/doc/new.txt|1.1||1\n");
  EXPECT_EQ(q("SELECT count(*) FROM filechng"), "9\n");
  std::string cn = std::to_string(max_cn + 1);
  // Only the changed paths were touched.
  EXPECT_EQ(q("SELECT dir, base FROM file WHERE lastcn=" + cn + " ORDER BY dir, base"),
            "|mod\nmod|README\nmod|doc\nmod/doc|new.txt\n");
  EXPECT_EQ(q("SELECT lastcn<" + cn + " FROM file WHERE dir='mod' AND base='src'"), "1\n");
  EXPECT_EQ(q("SELECT tn FROM xref WHERE cn=" + cn), "2\n");
}

// Grouping: same user, comment and branch within the window (measured row
// to row) form one check-in.
TEST_F(CvsImport, GroupingWindow) {
  struct commit_row {
    const char* file;
    int at;
    const char* user;
    const char* msg;
  };
  struct row {
    const char* window;
    std::vector<commit_row> commits;
    const char* groups;  // the files of each check-in, check-ins separated by ';'
  } rows[] = {
      {"", {{"m/a", 0, "joe", "x"}, {"m/b", 30, "joe", "x"}}, "m/a m/b"},
      {"", {{"m/a", 0, "joe", "x"}, {"m/b", 31, "joe", "x"}}, "m/a;m/b"},
      {"", {{"m/a", 0, "joe", "x"}, {"m/b", 20, "joe", "x"}, {"m/c", 40, "joe", "x"}, {"m/d", 60, "joe", "x"},
            {"m/e", 80, "joe", "x"}},
       "m/a m/b m/c m/d m/e"},
      {"10", {{"m/a", 0, "joe", "x"}, {"m/b", 25, "joe", "x"}}, "m/a m/b"},
      {"60", {{"m/a", 0, "joe", "x"}, {"m/b", 55, "joe", "x"}, {"m/c", 120, "joe", "x"}}, "m/a m/b;m/c"},
      {"", {{"m/a", 0, "joe", "x"}, {"m/b", 5, "ann", "x"}}, "m/a;m/b"},
      {"", {{"m/a", 0, "joe", "x"}, {"m/b", 5, "joe", "y"}}, "m/a;m/b"},
  };
  int case_no = 0;
  for (const row& r : rows) {
    cwtest::temp_dir d;
    use(cwtest::make_empty_cvs_repository(d));
    db_execute("DELETE FROM chng; DELETE FROM filechng; DELETE FROM file;"
               "UPDATE config SET value='0' WHERE name='historysize';");
    set("checkin_time_window", r.window);
    for (const commit_row& c : r.commits) commit(c.file, c.at, c.user, c.msg);
    cvs_scan_history(false);
    db_result g = db_query("SELECT group_concat(filename, ' ') FROM (SELECT cn, filename FROM filechng ORDER BY cn, filename)"
                           " GROUP BY cn ORDER BY cn");
    std::string got;
    for (std::size_t i = 0; i < g.rows(); ++i) got += (i ? ";" : "") + g.at(i, 0);
    EXPECT_EQ(got, r.groups) << "case " << case_no;
    ++case_no;
  }
}

TEST_F(CvsImport, PreviousRevisionsAndBranches) {
  use(cwtest::make_empty_cvs_repository(dir));
  commit("mod/a.c", 0, "joe", "one");
  commit("mod/a.c", 100, "joe", "two");
  cvs_scan_history(false);
  EXPECT_EQ(previous_revision("1.2", "mod/a.c"), "1.1");
  EXPECT_EQ(previous_revision("1.3", "mod/a.c"), "1.2");
  EXPECT_EQ(previous_revision("1.5", "mod/a.c"), "1.2");  // the nearest known
  EXPECT_EQ(previous_revision("1.2.4.1", "mod/a.c"), "1.2");
  EXPECT_EQ(previous_revision("1.2.4.1", "mod/other.c"), "");
  EXPECT_EQ(previous_revision("1.2.4.3", nullptr), "1.2.4.2");
  EXPECT_EQ(previous_revision("1.1", "mod/a.c"), "");
  EXPECT_TRUE(version_is_absent("mod/a.c", ""));
  EXPECT_TRUE(version_is_absent("mod/a.c", "1.9"));
  EXPECT_FALSE(version_is_absent("mod/a.c", "1.2"));
}

// A revision is removed only when rlog calls it dead: one without a
// history record of its own (here: a record of an unknown type) is a
// change, and revisions after a dead one start the file again.
TEST_F(CvsImport, ChangeTypesComeFromTheRevisions) {
  use(cwtest::make_empty_cvs_repository(dir));
  commit("mod/a.c", 0, "joe", "add");
  cwtest::rcs_commit(repo, "mod/a.c", 1700000010, "joe", "no record", "x\n", 'X');
  commit("mod/b.c", 20, "joe", "other");
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT filename, vers, prevvers, chngtype FROM filechng ORDER BY filename, vers"),
            "mod/a.c|1.1||1\nmod/a.c|1.2|1.1|0\nmod/b.c|1.1||1\n");
}

// Rescan keeps one row per file version, keeps the numbers and edited
// messages of check-ins found again, and adds nothing twice.
TEST_F(CvsImport, RescanAndReconstruct) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  db_execute("UPDATE chng SET message='Edited by hand' WHERE message='Branch work'");
  std::string before = q("SELECT cn, message FROM chng ORDER BY cn");
  std::string milestones = q("SELECT cn, message FROM chng WHERE milestone=2 ORDER BY cn");
  std::string files = q("SELECT cn, filename, vers FROM filechng ORDER BY cn, filename");
  db_execute(
      "BEGIN;DELETE FROM filechng WHERE rowid NOT IN (SELECT min(rowid) FROM filechng GROUP BY filename, vers||'x');"
      "DELETE FROM chng WHERE milestone=0 AND cn NOT IN (SELECT cn FROM filechng);"
      "UPDATE config SET value=0 WHERE name='historysize';COMMIT;");
  config_drop_cache();
  cvs_scan_history(true);
  EXPECT_EQ(q("SELECT cn, message FROM chng ORDER BY cn"), before);
  EXPECT_EQ(q("SELECT cn, message FROM chng WHERE milestone=2 ORDER BY cn"), milestones);
  EXPECT_EQ(q("SELECT cn, filename, vers FROM filechng ORDER BY cn, filename"), files);
  EXPECT_NE(q("SELECT message FROM chng").find("Edited by hand"), std::string::npos);
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE milestone=0"), "5\n");
  // Reconstruct: everything but milestones goes, numbers are given anew.
  db_execute(
      "BEGIN;DELETE FROM chng WHERE not milestone;DELETE FROM filechng;DELETE FROM file;"
      "UPDATE config SET value=0 WHERE name='historysize';COMMIT;");
  config_drop_cache();
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT count(*), count(DISTINCT filename||vers) FROM filechng"), "7|7\n");
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE message='Branch work'"), "1\n");
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE milestone=2"), "2\n");
}

// Tag records: added, deleted, dated, made from another tag.
TEST_F(CvsImport, TagRecords) {
  use(cwtest::make_empty_cvs_repository(dir));
  for (const char* line : {
           "T65000000|ann|/w|A|rel1|mod",
           "T65000010|ann|/w|A|rel1|mod",  // again: one milestone, the newer date
           "T65000020|bob|/w|2020.01.02.03.04.05|dated|mod",
           "T65000030|bob|/w|rel1|fromtag|mod/sub",
           "T65000040|bob|/w|nosuchtag|lost|mod",
           "T65000050|bob|/w||empty|mod",
           "T65000060|bob|/w|A|gone|mod",
           "T65000070|bob|/w|D|gone|mod",
           "T65000080|bob|/w|A|DEV|mod",
           "T65000090|bob|/w|DEV|from_dev|mod",
           "T650000a0|bob|/w|A|short",  // too few fields
           "O650000b0|bob|/w|mod|1.1|x",
       })
    cwtest::cvs_history_append(repo, line);
  // A milestone entered by hand with the name of a deleted tag stays: it
  // has no directory.
  db_execute("INSERT INTO chng(cn,date,milestone,user,message) VALUES(100,5,2,'x','gone')");
  db_execute("INSERT INTO chng(cn,date,milestone,user,message) VALUES(101,7,1,'x','release')");
  cvs_scan_history(false);
  // A kind that names no milestone (a revision, a branch, the head) dates
  // the tag by its record.
  EXPECT_EQ(q("SELECT message, date, user, coalesce(directory,'-') FROM chng WHERE milestone=2 ORDER BY message"),
            "DEV|1694498944|bob|mod\n"
            "dated|1577934245|bob|mod\n"
            "from_dev|1694498944|bob|mod\n"
            "fromtag|1694498832|bob|mod/sub\n"
            "gone|5|x|-\n"
            "lost|1694498880|bob|mod\n"
            "rel1|1694498832|ann|mod\n");
  EXPECT_EQ(q("SELECT message FROM chng WHERE milestone=1"), "release\n");
}

// Logs and descriptions are taken whole, whatever they hold: lines that
// look like rlog's separators and revision headers neither make check-ins
// nor cut the log, and the revision they name is still imported when it
// is committed.
TEST_F(CvsImport, LogsThatLookLikeRlogOutputForgeNothing) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  const std::string forged_lines =
      "----------------------------\n"
      "revision 1.3\n"
      "date: 2001/02/03 04:05:06;  author: mallory;  state: Exp;  lines: +99 -99\n"
      "Forged check-in\n"
      "=============================================================================\n";
  const std::string message = "Harmless change\n" + forged_lines + "after the rule";
  const std::string description = "A file\n" + forged_lines + "rest of the description";
  auto r = cwtest::cvs_shell(repo,
                             "cd mod && printf 'more\\n' >> README && cvs -Q commit -m \"$1\" README &&"
                             " printf 'n\\n' > new.txt && cvs -Q add -m \"$2\" new.txt && cvs -Q commit -m added new.txt",
                             {message, description});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  cvs_scan_history(false);
  r = cwtest::cvs_shell(repo, "cd mod && printf 'again\\n' >> README && cvs -Q commit -m 'Real 1.3' README");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT f.vers, f.prevvers, f.chngtype, c.message FROM filechng f JOIN chng c USING(cn)"
              " WHERE f.filename='mod/README' ORDER BY f.vers"),
            "1.1||1|Initial files for #1\n1.2|1.1|0|" + message + "\n1.3|1.2|0|Real 1.3\n");
  EXPECT_EQ(q("SELECT f.vers, c.message FROM filechng f JOIN chng c USING(cn) WHERE f.filename='mod/new.txt'"),
            "1.1|added\n");
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE user='mallory' OR message LIKE 'Forged%' OR date<1000000000"), "0\n");
  EXPECT_EQ(q("SELECT nins, ndel FROM filechng WHERE filename='mod/README' AND vers='1.2'"), "1|0\n");
}

// Names with '|' in them, as the real cvs records them: in a file name,
// a directory, the working directory and a tagged directory.
TEST_F(CvsImport, NamesHoldingBars) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  auto r = cwtest::cvs_shell(repo,
                             "mkdir 'w|k' && cd 'w|k' && cvs -Q co mod && cd mod &&"
                             " printf 'a\\n' > 'a|b.txt' && mkdir 'd|ir' && cvs -Q add 'a|b.txt' 'd|ir' &&"
                             " printf 'f\\n' > 'd|ir/f|1.c' && cvs -Q add 'd|ir/f|1.c' &&"
                             " cvs -Q commit -m 'Bars' && printf 'b\\n' >> 'd|ir/f|1.c' && cvs -Q commit -m 'More bars' &&"
                             " cvs -Q rm -f 'a|b.txt' && cvs -Q commit -m 'Gone' && cvs -Q rtag barred 'mod/d|ir'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The records really hold the bars.
  std::ifstream in(repo.root + "/CVSROOT/history");
  std::string history((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(history.find("w|k/"), std::string::npos) << history;
  auto page = scan_in_child();
  EXPECT_EQ(page.out, "");
  EXPECT_EQ(q("SELECT f.filename, f.vers, f.chngtype, c.message FROM filechng f JOIN chng c USING(cn)"
              " WHERE f.filename LIKE '%|%' ORDER BY c.cn, f.filename"),
            "mod/a|b.txt|1.1|1|Bars\nmod/d|ir/f|1.c|1.1|1|Bars\nmod/d|ir/f|1.c|1.2|0|More bars\n"
            "mod/a|b.txt|1.2|2|Gone\n");
  EXPECT_EQ(q("SELECT message, directory FROM chng WHERE milestone=2 AND message='barred'"), "barred|mod/d|ir\n");
  EXPECT_EQ(q("SELECT dir, base FROM file WHERE base LIKE '%|%' ORDER BY dir, base"),
            "mod|a|b.txt\nmod|d|ir\nmod/d|ir|f|1.c\n");
}

// The tag records the real cvs writes: tags made from the head, a
// revision or a branch without a milestone (made in a checkout, which
// writes no record) are Events dated by their record; tagging again
// replaces the tag's own milestone but never an Event entered by hand.
TEST_F(CvsImport, RtagFromHeadRevisionOrBranchAndHandMadeEvents) {
  use(cwtest::make_cvs_repository(dir));
  cvs_scan_history(false);
  db_execute("INSERT INTO chng(cn,date,milestone,user,message) VALUES(100,5,2,'x','rel1')");
  db_execute("INSERT INTO xref(tn,cn) VALUES(9,100)");
  auto r = cwtest::cvs_shell(repo,
                             "(cd mod && cvs -Q tag -b wcbranch) && cvs -Q rtag -r HEAD fromhead mod &&"
                             " cvs -Q rtag -r 1.1 fromrev mod && cvs -Q rtag -r wcbranch frombranch mod &&"
                             " cvs -Q rtag -F rel1 mod");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The times of the records, as the history file holds them.
  std::map<std::string, long long> when;
  std::ifstream in(repo.root + "/CVSROOT/history");
  for (std::string line; std::getline(in, line);) {
    cvs_history_record rec;
    if (cvs_history_parse(line, &rec) && rec.type == 'T') when[rec.fields.at(4)] = rec.time;
  }
  ASSERT_EQ(when.count("fromhead"), 1u);
  cvs_scan_history(false);
  for (const char* tag : {"fromhead", "fromrev", "frombranch", "rel1"}) {
    EXPECT_EQ(q(std::string("SELECT date, directory FROM chng WHERE milestone=2 AND directory IS NOT NULL"
                            " AND message='") + tag + "'"),
              std::to_string(when[tag]) + "|mod\n")
        << tag;
  }
  EXPECT_EQ(q("SELECT date, user, coalesce(directory,'-') FROM chng WHERE cn=100"), "5|x|-\n");
  EXPECT_EQ(q("SELECT tn FROM xref WHERE cn=100"), "9\n");
}

// The module filter, a history file that shrank, a line still being
// written, and files whose rlog fails.
TEST_F(CvsImport, HistoryFileEdges) {
  use(cwtest::make_empty_cvs_repository(dir));
  commit("mod/a.c", 0, "joe", "in module");
  commit("other/b.c", 10, "joe", "elsewhere");
  set("module", "mod/");
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT filename FROM filechng"), "mod/a.c\n");
  set("module", "");
  std::string size = config_get("historysize", "");

  // A record without its line end is left for the next run.
  auto r = cwtest::cvs_shell(repo, "printf 'M6553f200|joe|/w|mod|1.2|a.c' >> \"$CVSROOT/CVSROOT/history\"");
  ASSERT_EQ(r.exit_code, 0);
  cvs_scan_history(false);
  EXPECT_EQ(config_get("historysize", ""), size);

  // A history file shorter than what was read: reported, read again from
  // the start (known revisions are not added twice).
  r = cwtest::cvs_shell(repo, "printf 'A6553f100|joe|/w|mod|1.1|a.c\\n' > \"$CVSROOT/CVSROOT/history\"");
  ASSERT_EQ(r.exit_code, 0);
  auto page = scan_in_child();
  EXPECT_NE(page.out.find("is shorter"), std::string::npos) << page.out;
  EXPECT_EQ(q("SELECT count(*) FROM filechng"), "1\n");
  EXPECT_EQ(config_get("historysize", ""), std::to_string(std::string("A6553f100|joe|/w|mod|1.1|a.c\n").size()));
}

// A repository without a history file has nothing to import; a cvsroot
// that is no repository is reported.
TEST_F(CvsImport, MissingRepositoryIsReported) {
  use(cwtest::make_empty_cvs_repository(dir));
  ASSERT_EQ(unlink((repo.root + "/CVSROOT/history").c_str()), 0);
  auto page = scan_in_child();
  EXPECT_EQ(page.out, "");
  for (const std::string& root : {dir.file("nowhere"), repo.root + "/mod"}) {
    set("cvsroot", root);
    page = scan_in_child();
    EXPECT_NE(page.out.find("Error Reading Repository"), std::string::npos) << root;
    EXPECT_NE(page.out.find("Unable to locate the CVS repository " + root), std::string::npos) << page.out;
  }
  set("cvsroot", "");
  EXPECT_EQ(scan_in_child().out, "");
}

TEST_F(CvsImport, FailedRlogIsRetried) {
  use(cwtest::make_empty_cvs_repository(dir));
  commit("mod/a.c", 0, "joe", "a");
  commit("mod/bad.c", 100, "joe", "b");
  set("rlog", "case '%F' in *bad*) ;; *) rlog '-d%TR' '%F';; esac 2>/dev/null");
  auto page = scan_in_child();
  EXPECT_NE(page.out.find("No revision information found"), std::string::npos) << page.out;
  EXPECT_EQ(q("SELECT filename FROM filechng"), "mod/a.c\n");
  // The next run starts at the record of the failed file.
  EXPECT_EQ(config_get("historysize", ""), std::to_string(std::string("A6553f100|joe|<remote>|mod|1.1|a.c\n").size()));
  set("rlog", "rlog '-d%TR' '%F' 2>/dev/null");
  cvs_scan_history(false);
  EXPECT_EQ(q("SELECT filename FROM filechng ORDER BY filename"), "mod/a.c\nmod/bad.c\n");
  // A record of a file that rlog reads but that has no revision in the
  // range (deleted since): reported once, then the import goes on.
  cwtest::cvs_history_append(repo, "M65540000|joe|/w|mod|1.9|a.c");
  page = scan_in_child();
  EXPECT_NE(page.out.find("No revision information found"), std::string::npos) << page.out;
  EXPECT_EQ(scan_in_child().out, "");
  commit("mod/a.c", 90000, "joe", "after the gap");
  EXPECT_EQ(scan_in_child().out, "");
  EXPECT_EQ(q("SELECT count(*) FROM chng WHERE message='after the gap'"), "1\n");
  // A file the history names but the repository lacks is reported.
  cwtest::cvs_history_append(repo, "M6553f300|joe|/w|mod|1.4|missing.c");
  page = scan_in_child();
  EXPECT_NE(page.out.find("Unable to locate the file mod/missing.c"), std::string::npos) << page.out;
}

}  // namespace
