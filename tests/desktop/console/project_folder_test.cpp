// Creating, listing, copying, renaming, deleting and upgrading projects in a
// data folder, with the real web program, the freedesktop trash and the
// SQLite 2 stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/settings.h"
#include "console/db_options.h"
#include "console/project_folder.h"
#include "console/sqlite2.h"
#include "console_fixture.h"

using namespace cwconsoletest;

namespace {

// Each test gets its own TConsoleTools and a TProjectFolder over that fixture's data folder. Tests
// put projects there with Create, tools.Init or, for the old format, tools.OldFormat, then act
// through the folder object or UpgradeDatabase. They check the outcome from outside the class
// under test: by file name in the data folder, by raw file content, by owner, and by SQL against
// the resulting database. Refused operations are checked twice, once for the error and once for
// files that must be unchanged.
class Projects : public ::testing::Test {
 protected:
  TConsoleTools tools;
  // Built from tools.Data(), so it has to stay declared after tools: members are constructed in
  // declaration order.
  TProjectFolder folder{tools.Data()};

  // Takes the full file name with its extension, such as "b.db", relative to the data folder.
  bool Exists(const std::string& name) const { return fs::exists(tools.Data() + "/" + name); }
};

TEST_F(Projects, CreateRunsInitWithTheConfiguredPasswordAndWritesTheSettings) {
  // The old text is written back in front of the new line, so the fixture's settings survive and
  // the key falls into the last section of the file.
  WriteFile(tools.File("CVSWickSvc.ini"), ReadFile(tools.File("CVSWickSvc.ini")) + "SetupPassword=from-setting\n");
  // An ASSERT, because the same password is used by Create and both page requests below; a setting
  // that was not read would make their failures misleading.
  ASSERT_EQ(InitialSetupPassword(), "from-setting");
  TDBOptionInfo info{"proj", 1, "/srv/cvs", "", "cvsuser", "", false, 1};
  folder.Create(info, InitialSetupPassword());
  struct stat st {};
  ASSERT_EQ(stat(tools.DB("proj").c_str(), &st), 0);
  // The database must belong to the unprivileged account, even if the tests themselves run as
  // root, or the web program could not write to it.
  EXPECT_EQ(static_cast<int>(st.st_uid), cwtest::unprivileged_uid());
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='cvsroot'"), "/srv/cvs");
  // The sender's path is quoted for the shell, the project name is filled in at creation, and %n
  // and %u must still be there as placeholders.
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'proj' '%n' '%u'");

  // The pages are requested with the configured password, so they show that it really reached the
  // new database through init.
  cwtest::reply home = WebPage(tools.Data(), "proj", "index", "setup", "from-setting");
  EXPECT_EQ(home.status, 200) << home.raw;
  cwtest::reply users = WebPage(tools.Data(), "proj", "userlist", "setup", "from-setting");
  EXPECT_EQ(users.status, 200) << users.raw;
  EXPECT_NE(users.body.find("setup"), std::string::npos);

  EXPECT_THROW(folder.Create(info, "x"), EProjectError);  // the name is taken
}

TEST_F(Projects, TheDefaultSetupPasswordIsASetting) {
  EXPECT_EQ(InitialSetupPassword(), "setup");
}

TEST_F(Projects, AFailedInitIsReportedAndLeavesNothing) {
  // A data folder the web program's account cannot write: init fails.
  const std::string locked = tools.File("locked");
  // Mode 0755 lets the owner alone write, so a folder made by root is closed to the unprivileged
  // account.
  mkdir(locked.c_str(), 0755);
  TProjectFolder bad(locked);
  TDBOptionInfo info{"proj", 0, "", "", "cvsuser", "", false, 0};
  EXPECT_THROW(bad.Create(info, "pw"), EProjectError);
  // The folder was empty before Create, so anything in it now would be the remains of the failed
  // init.
  EXPECT_TRUE(fs::is_empty(locked));
  // An invalid name never reaches the web program.
  info.Name = "../escape";
  EXPECT_THROW(folder.Create(info, "pw"), EProjectError);
  // Taken literally, the name would put the database outside the data folder, one level up, so
  // that is where the test looks.
  EXPECT_FALSE(fs::exists(tools.File("escape.db")));
}

TEST_F(Projects, TheListHoldsNonEmptyDatabasesAndMarksOldOnes) {
  // Made in the order b, a, so that the expected a, b, old proves sorting by name and not by
  // creation.
  tools.Init("b");
  tools.Init("a");
  tools.OldFormat("old", "table\tt\tCREATE TABLE t(a)\n");
  // Five files lead to three entries: the zero-length database and the text file are left out.
  WriteFile(tools.DB("empty"), "");
  WriteFile(tools.Data() + "/notes.txt", "x");
  std::vector<TProjectEntry> list = folder.List();
  // Must stop the test on a mismatch, since the indexes below reach up to list[2].
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Info.Name, "a");
  EXPECT_EQ(list[1].Info.Name, "b");
  EXPECT_EQ(list[2].Info.Name, "old");
  EXPECT_FALSE(list[0].OldFormat);
  EXPECT_TRUE(list[2].OldFormat);
}

TEST_F(Projects, ACopyNamesItselfInItsNotificationCommandAndOverwritesNothing) {
  folder.Create({"proj", 1, "/srv/cvs", "", "cvsuser", "", false, 1}, "pw");
  WriteFile(tools.Data() + "/proj.ini", "[Active]\nQXRTX=1\n");
  folder.Copy("proj", "proj1");
  // The project name is part of the stored command, so a plain file copy would leave 'proj' in it;
  // the copy has to be edited and the source, checked next, must not be.
  EXPECT_EQ(tools.Sql("proj1", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'proj1' '%n' '%u'");
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'proj' '%n' '%u'");
  EXPECT_EQ(tools.Sql("proj1", "SELECT value FROM config WHERE name='cvsroot'"), "/srv/cvs");
  EXPECT_EQ(ReadFile(tools.Data() + "/proj1.ini"), "[Active]\nQXRTX=1\n");
  struct stat st {};
  ASSERT_EQ(stat(tools.DB("proj1").c_str(), &st), 0);
  EXPECT_EQ(static_cast<int>(st.st_uid), cwtest::unprivileged_uid());

  // No proj2.db exists, just a settings file of that name. That alone must refuse the copy, and
  // before a database appears.
  WriteFile(tools.Data() + "/proj2.ini", "someone else's\n");
  EXPECT_THROW(folder.Copy("proj", "proj2"), EProjectError);
  EXPECT_FALSE(Exists("proj2.db"));
  EXPECT_EQ(ReadFile(tools.Data() + "/proj2.ini"), "someone else's\n");
}

TEST_F(Projects, ARenameMovesEveryFileOfTheProjectAndNeverAnothersFiles) {
  tools.Init("a");
  // Each file holds its own name as its content, so after the move the content still tells which
  // file it came from.
  for (const char* f : {"a.ini", "a.db.bu", "a.db.001", "a.db.002"}) WriteFile(tools.Data() + "/" + f, f);
  folder.Rename("a", "b");
  for (const char* f : {"b.db", "b.ini", "b.db.bu", "b.db.001", "b.db.002"}) EXPECT_TRUE(Exists(f)) << f;
  for (const char* f : {"a.db", "a.ini", "a.db.bu", "a.db.001", "a.db.002"}) EXPECT_FALSE(Exists(f)) << f;
  // Backup numbers stay with their content: b.db.002 must hold "a.db.002", not the text of 001.
  EXPECT_EQ(ReadFile(tools.Data() + "/b.db.002"), "a.db.002");

  // Onto a project that exists, or onto one file of it: refused, nothing moved.
  tools.Init("c");
  EXPECT_THROW(folder.Rename("b", "c"), EProjectError);
  // Here d has a backup but no database, so looking for d.db alone would miss the clash. All
  // targets must be checked before the first move, or b.db would already be gone when d.db.001
  // turns out to be taken.
  WriteFile(tools.Data() + "/d.db.001", "d's backup");
  EXPECT_THROW(folder.Rename("b", "d"), EProjectError);
  EXPECT_TRUE(Exists("b.db"));
  EXPECT_TRUE(Exists("b.db.001"));
  EXPECT_EQ(ReadFile(tools.Data() + "/d.db.001"), "d's backup");
  // Names that differ by case are different names.
  folder.Rename("b", "B");
  EXPECT_TRUE(Exists("B.db"));
  EXPECT_FALSE(Exists("b.db"));
}

TEST_F(Projects, DeleteMovesTheFilesToTheTrash) {
  tools.Init("gone");
  for (const char* f : {"gone.ini", "gone.db.001", "gone.db.002"}) WriteFile(tools.Data() + "/" + f, f);
  tools.Init("kept");
  folder.Delete("gone");
  for (const char* f : {"gone.db", "gone.ini", "gone.db.001", "gone.db.002"}) {
    EXPECT_FALSE(Exists(f)) << f;
    EXPECT_TRUE(fs::exists(tools.Trash() + "/" + f)) << f;
    // The freedesktop trash keeps one .trashinfo file for each trashed file, with its original
    // path. The path is compared unescaped, which works as long as the temporary folder's name
    // holds no characters that the trash format percent-encodes.
    const std::string info = ReadFile(tools.File("xdg/Trash/info/") + f + ".trashinfo");
    EXPECT_NE(info.find("Path=" + tools.Data() + "/" + f), std::string::npos) << info;
  }
  EXPECT_TRUE(Exists("kept.db"));
}

TEST_F(Projects, TheHistoryCheckFindsCvsRepositoriesWithoutHistory) {
  const std::string r1 = tools.File("r1"), r2 = tools.File("r2"), r3 = tools.File("r3");
  fs::create_directories(r1 + "/CVSROOT");
  fs::create_directories(r2 + "/CVSROOT");
  WriteFile(r2 + "/CVSROOT/history", "");
  fs::create_directories(r3);
  // Of the five entries, r1 has a CVSROOT folder without history and is reported once although
  // listed twice. In r2 an empty history file is enough, r3 has no CVSROOT and so is no
  // repository, and the empty path is skipped.
  EXPECT_EQ(MissingHistoryFiles({r1, r2, r3, r1, ""}), std::vector<std::string>{r1 + "/CVSROOT/history"});
}

// An old-format project of four rows, an index and a view.
const char* const kOldProject =
    "table\tconfig\tCREATE TABLE config(name text primary key, value text)\n"
    "index\tconfig_v\tCREATE INDEX config_v ON config(value)\n"
    "view\tv\tCREATE VIEW v AS SELECT name FROM config\n"
    "table\tticket\tCREATE TABLE ticket(tn integer primary key, title text, remarks text, owner text)\n"
    "row\tconfig\tcvsroot\t/srv/cvs\n"
    "row\tticket\t42\tit's\t\t\\N\n"
    "row\tticket\t7\t2147483648\t-12\tann\n";

TEST_F(Projects, AnUpgradeConvertsRowsKeepsTheOriginalAndNeverOverwritesACopy) {
  tools.OldFormat("old", kOldProject);
  const std::string original = ReadFile(tools.DB("old"));
  // Occupies the first name for the kept original, so the upgrade has to move on to old.db2.1.
  WriteFile(tools.Data() + "/old.db2", "an earlier copy");
  std::string error;
  ASSERT_TRUE(UpgradeDatabase(tools.DB("old"), error)) << error;
  EXPECT_TRUE(IsSQLite3File(tools.DB("old")));
  EXPECT_EQ(ReadFile(tools.Data() + "/old.db2"), "an earlier copy");
  // Compared as a bool, so a failure does not print two whole database files.
  EXPECT_TRUE(ReadFile(tools.Data() + "/old.db2.1") == original);
  // Row 7 sorts first although 42 comes first in the fixture. The text columns keep "2147483648"
  // and "-12" as text, hence the quotes around them. For ticket 42 the apostrophe survives, the
  // empty field becomes '' and \N becomes NULL, so empty and null stay apart.
  EXPECT_EQ(tools.Sql("old", "SELECT tn, typeof(tn), quote(title), quote(remarks), quote(owner) FROM ticket ORDER BY tn"),
            "7|integer|'2147483648'|'-12'|'ann'\n42|integer|'it''s'|''|NULL");
  // The filter hides the sqlite_autoindex entry that SQLite itself makes for config's text primary
  // key; the table, its index and the view must all have been carried over.
  EXPECT_EQ(tools.Sql("old", "SELECT type||' '||name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name"),
            "table config\nindex config_v\ntable ticket\nview v");
  EXPECT_EQ(tools.Sql("old", "SELECT typeof(value) FROM config"), "text");
  struct stat st {};
  ASSERT_EQ(stat(tools.DB("old").c_str(), &st), 0);
  EXPECT_EQ(static_cast<int>(st.st_uid), cwtest::unprivileged_uid());
  // The converted project reads like any other.
  TDBOptionInfo info;
  EXPECT_TRUE(ReadDBOptions(tools.DB("old"), info));
  EXPECT_EQ(info.Repository, "/srv/cvs");
}

TEST_F(Projects, AFailedUpgradeLeavesTheOriginalInPlace) {
  // A row with more values than its table has columns fails the insert.
  tools.OldFormat("bad", std::string(kOldProject) + "row\tconfig\ta\tb\tc\n");
  const std::string original = ReadFile(tools.DB("bad"));
  std::string error;
  EXPECT_FALSE(UpgradeDatabase(tools.DB("bad"), error));
  // config has two columns, while the added row brings three values. SQLite's message for such an
  // insert mentions "values", which shows that the upgrade failed there and not earlier.
  EXPECT_NE(error.find("values"), std::string::npos) << error;
  EXPECT_TRUE(ReadFile(tools.DB("bad")) == original);
  std::vector<std::string> files;
  // Lists the whole folder, so a leftover temporary file or an unneeded .db2 copy would fail the
  // test as well.
  for (const auto& e : fs::directory_iterator(tools.Data())) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"bad.db"});
  EXPECT_FALSE(UpgradeDatabase(tools.DB("missing"), error));
}

TEST_F(Projects, WithoutTheOldLibraryNothingIsConverted) {
  tools.OldFormat("old", kOldProject);
  // One path does not exist, the other is a library named by the build; both must end in the same
  // message, with the path that was tried.
  for (const std::string& lib : {tools.File("none/libsqlite.so.0"), std::string(CW_SQLITE2_PARTIAL)}) {
    WriteFile(tools.File("CVSWickSvc.ini"), "[Setup]\nSQLite2Library=" + lib + "\n");
    // Reset is static, so what it clears outlives one turn of the loop and one test; without it, a
    // library loaded earlier could still answer in place of the path just configured.
    TSQLite2Library::Reset();
    std::string error;
    EXPECT_FALSE(UpgradeDatabase(tools.DB("old"), error));
    EXPECT_EQ(error, "Library \"" + lib + "\" not found.");
    EXPECT_FALSE(IsSQLite3File(tools.DB("old")));
  }
}

}  // namespace
