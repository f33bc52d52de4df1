// The daily backup: the rotation of copies with real SQLite files, the
// schedule of one backup a day, failures that keep the date, and a copy
// taken while the web program writes tickets.
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/settings.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "support/harness.h"

namespace {

using namespace std::chrono;
using cwtest::trim;

// sqlite3 as the test's own account: the copies are for their owner only.
std::string sqlite(const std::string& db, const std::string& sql) {
  cwtest::run_options opt;
  opt.program = "/usr/bin/sqlite3";
  opt.input = sql;
  opt.as_root = true;
  cwtest::run_result r = cwtest::run({"-cmd", ".timeout 10000", db}, opt);
  return r.out + r.err;
}

std::string Listing(const std::string& folder) {
  cwtest::run_options opt;
  opt.program = "/bin/ls";
  return trim(cwtest::run({"-A", folder}, opt).out);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    SetToolsFolder(tools_.path());
    dbpath_ = tools_.file("Database");
    mkdir(dbpath_.c_str(), 0755);
    chown(dbpath_.c_str(), static_cast<uid_t>(cwtest::unprivileged_uid()), static_cast<gid_t>(cwtest::unprivileged_gid()));
    auto r = cwtest::init_project(dbpath_, "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db_ = dbpath_ + "/proj.db";
  }
  void TearDown() override { SetToolsFolder(""); }
  void Ini(const std::string& text) { tools_.write("CVSWickSvc.ini", text); }
  // A stand-in for an older copy: a real database that says which it is.
  void OldCopy(int i, const std::string& mark) {
    sqlite(TBackupDatabase::CopyName(db_, i), "CREATE TABLE mark(m); INSERT INTO mark VALUES('" + mark + "');");
  }
  // "new" for a copy of the project, the mark of an older copy, or "" when absent.
  std::string What(int i) {
    std::string copy = TBackupDatabase::CopyName(db_, i);
    if (!Exists(copy)) return "";
    EXPECT_EQ(trim(sqlite(copy, "PRAGMA integrity_check;")), "ok") << copy;
    std::string tables = trim(sqlite(copy, "SELECT name FROM sqlite_master WHERE name IN ('ticket','mark');"));
    if (tables == "ticket") return "new";
    return trim(sqlite(copy, "SELECT m FROM mark;"));
  }
  std::string LastDate() { return TIniFile(SettingsFileName()).ReadString("Backup", "LastBackupDate", ""); }

  cwtest::temp_dir tools_;
  std::string dbpath_, db_;
};

TEST_F(Backup, RotationKeepsTheCountNewestFirst) {
  struct Case {
    int count;
    std::vector<int> existing;
    std::map<int, std::string> after;   // copies 1..9
  } cases[] = {
      {7, {}, {{1, "new"}}},
      {1, {1, 2, 3}, {{1, "new"}}},                                      // 001 to 003 deleted, stop at 004
      {3, {1, 2}, {{1, "new"}, {2, "old1"}, {3, "old2"}}},
      {3, {1, 2, 3}, {{1, "new"}, {2, "old1"}, {3, "old2"}}},            // the oldest goes
      {2, {1, 2, 3, 4}, {{1, "new"}, {2, "old1"}}},                      // copies beyond a smaller count go
      {3, {1, 2, 3, 5}, {{1, "new"}, {2, "old1"}, {3, "old2"}, {5, "old5"}}},  // deletion stops at the gap
      {3, {2}, {{1, "new"}, {3, "old2"}}},
  };
  for (const auto& c : cases) {
    for (int i = 1; i <= 9; ++i) unlink(TBackupDatabase::CopyName(db_, i).c_str());
    for (int i : c.existing) OldCopy(i, "old" + std::to_string(i));
    TBackupDatabase(c.count).BackupFile(db_);
    std::string label = "count " + std::to_string(c.count) + ", " + std::to_string(c.existing.size()) + " copies";
    for (int i = 1; i <= 9; ++i) {
      auto it = c.after.find(i);
      EXPECT_EQ(What(i), it == c.after.end() ? "" : it->second) << label << ", copy " << i;
    }
    struct stat st{};
    ASSERT_EQ(stat(TBackupDatabase::CopyName(db_, 1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << label;
    // The copy belongs to the database's owner, whoever runs the backup.
    struct stat db{};
    ASSERT_EQ(stat(db_.c_str(), &db), 0);
    EXPECT_EQ(st.st_uid, db.st_uid) << label;
  }
  // Nothing else is left in the folder: no temporary file, no journal.
  EXPECT_EQ(Listing(dbpath_), "proj.db\nproj.db.001\nproj.db.003");
}

TEST_F(Backup, CopyHoldsTheProjectAndOnlyDatabasesAreCopied) {
  sqlite(db_, "INSERT INTO ticket(tn,title) VALUES(41,'Answer');");
  sqlite(dbpath_ + "/second.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  OldCopy(1, "old1");
  tools_.write("Database/notes.txt", "not a database\n");
  mkdir((dbpath_ + "/sub").c_str(), 0755);
  sqlite(dbpath_ + "/sub/inner.db", "CREATE TABLE t(x);");
  Ini("[Backup]\nBackupCount=5\n");
  BackupDatabases(true);
  EXPECT_EQ(trim(sqlite(db_ + ".001", "SELECT title FROM ticket WHERE tn=41;")), "Answer");
  EXPECT_EQ(What(2), "old1");
  EXPECT_TRUE(Exists(dbpath_ + "/second.db.001"));
  EXPECT_FALSE(Exists(db_ + ".001.001"));           // copies are no "*.db"
  EXPECT_FALSE(Exists(db_ + ".002.001"));
  EXPECT_FALSE(Exists(dbpath_ + "/notes.txt.001"));
  EXPECT_FALSE(Exists(dbpath_ + "/sub/inner.db.001"));  // no subfolders
}

TEST_F(Backup, ScheduleRunsOnceADayUnlessForced) {
  const year_month_day day = 2027y / January / 3;
  Ini("[Backup]\nBackupCount=5\n");
  TBackupDatabase(5).Run(false, day);
  EXPECT_EQ(LastDate(), "2027-01-03");
  EXPECT_EQ(What(1), "new");
  TBackupDatabase(5).Run(false, day);               // the same day: nothing
  EXPECT_EQ(What(2), "");
  TBackupDatabase(5).Run(true, day);                // forced: a copy, the date stays
  EXPECT_EQ(What(2), "new");
  EXPECT_EQ(LastDate(), "2027-01-03");
  TBackupDatabase(5).Run(false, 2027y / January / 2);  // any other day runs, earlier ones too
  EXPECT_EQ(What(3), "new");
  EXPECT_EQ(LastDate(), "2027-01-02");

  // A date in the locale's short form (C locale: mm/dd/yy) counts as well.
  setenv("LC_ALL", "C", 1);
  Ini("[Backup]\nBackupCount=5\nLastBackupDate=01/04/27\n");
  TBackupDatabase(5).Run(false, 2027y / January / 4);
  EXPECT_EQ(What(4), "");
  unsetenv("LC_ALL");

  // Switched off: only a forced run copies.
  Ini("[Backup]\nEnableBackup=0\nLastBackupDate=2000-01-01\n");
  TBackupDatabase(5).Run(false, day);
  EXPECT_EQ(What(4), "");
  EXPECT_EQ(LastDate(), "2000-01-01");
  TBackupDatabase(5).Run(true, day);
  EXPECT_EQ(What(4), "new");
  EXPECT_EQ(LastDate(), "2027-01-03");
  // Unknown keys survive the date's write.
  Ini("[Backup]\nMine=kept\nLastBackupDate=garbage\n");
  TBackupDatabase(5).Run(false, day);
  EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Backup", "Mine", ""), "kept");
  EXPECT_EQ(LastDate(), "2027-01-03");
}

TEST_F(Backup, AFailedDatabaseIsReportedTheOthersCopiedAndTheDateNotWritten) {
  tools_.write("Database/broken.db", "this is not an SQLite database, just some text that is long enough\n");
  OldCopy(1, "old1");
  sqlite(dbpath_ + "/broken.db.001", "CREATE TABLE mark(m);");
  Ini("[Backup]\nLastBackupDate=2000-01-01\n");
  try {
    TBackupDatabase(7).Run(false, 2027y / January / 3);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("broken.db"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("proj.db"), std::string::npos) << e.what();
  }
  EXPECT_EQ(What(1), "new");
  EXPECT_EQ(What(2), "old1");
  EXPECT_TRUE(Exists(dbpath_ + "/broken.db.001"));   // its old copies stay as they were
  EXPECT_FALSE(Exists(dbpath_ + "/broken.db.002"));
  EXPECT_EQ(LastDate(), "2000-01-01");
  EXPECT_EQ(Listing(dbpath_), "broken.db\nbroken.db.001\nproj.db\nproj.db.001\nproj.db.002");
}

TEST_F(Backup, CopiesTakenWhileTheWebProgramWritesTicketsAreConsistent) {
  sqlite(db_, "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','nr');");
  pid_t writer = fork();
  if (writer == 0) {
    for (int i = 0; i < 400; ++i) {
      cwtest::page_request req;
      req.page = "tktnew";
      req.body = "t=Ticket+" + std::to_string(i) + "&d=text&c=c&submit=1";
      cwtest::reply r = cwtest::page(dbpath_, req);
      if (r.status != 302) _exit(1);
    }
    _exit(0);
  }
  long long last = -1;
  TBackupDatabase backup(3);
  for (int round = 0; round < 15; ++round) {
    backup.BackupFile(db_);
    std::string copy = TBackupDatabase::CopyName(db_, 1);
    ASSERT_EQ(trim(sqlite(copy, "PRAGMA integrity_check;")), "ok") << "round " << round;
    long long n = std::stoll(trim(sqlite(copy, "SELECT count(*) FROM ticket;")));
    // Each ticket is whole: its row and its title.
    EXPECT_EQ(trim(sqlite(copy, "SELECT count(*) FROM ticket WHERE title NOT LIKE 'Ticket %';")), "0");
    EXPECT_GE(n, last);
    last = n;
    usleep(50000);
  }
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a ticket was refused while the backup ran";
  EXPECT_EQ(trim(sqlite(db_, "SELECT count(*) FROM ticket;")), "400");
  EXPECT_GT(last, 0);
}

}  // namespace
