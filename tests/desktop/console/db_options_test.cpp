// The console's project settings and user lists on databases made by the
// real `cvswick init`.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "console/db_options.h"
#include "console/project_folder.h"
#include "console_fixture.h"
#include "platform/process.h"

using namespace cwconsoletest;

namespace {

// Checks the console's settings and user-list functions by running them on databases made by
// `tools.Init` and then looking at the stored rows with direct SQL through `tools.Sql`, so that a
// mistake shared by a writer and its reader still shows. The fixture tests start from the `tools`
// object, which supplies the databases, file paths and registry entries they use. The plain tests
// cover helpers that work on strings alone: user lines, repository paths and project names.
class DBOptions : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so one test's projects and files must
  // not be relied on by another.
  TConsoleTools tools;
};

TEST_F(DBOptions, WrittenSettingsReadBackAndAreStoredAsTheWebProgramReadsThem) {
  const std::string db = tools.Init("proj");
  // The apostrophes in the repository and module would end an SQL literal early if they were
  // pasted in unescaped.
  TDBOptionInfo in{"proj", 1, "/srv/cvs/it's here", "mod'a", "cvsuser", "GBK", true, 1};
  ASSERT_TRUE(WriteDBOptions(db, in));
  TDBOptionInfo out;
  ASSERT_TRUE(ReadDBOptions(db, out));
  EXPECT_EQ(out.SCM, 1);
  EXPECT_EQ(out.Repository, in.Repository);
  EXPECT_EQ(out.Module, in.Module);
  EXPECT_EQ(out.CvsUser, "cvsuser");
  EXPECT_EQ(out.Charset, "GBK");
  EXPECT_TRUE(out.Passwd);
  EXPECT_EQ(out.NotifyKind, 1);
  // Sorting by name puts scm before write_cvs_passwd, so kind 1 shows as "cvs" and true as "yes",
  // in that order.
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name IN ('scm','write_cvs_passwd') ORDER BY name"),
            "cvs\nyes");
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'proj' '%n' '%u'");

  // An empty charset removes the key; "other" keeps the command the
  // administrator set in the web program; "none" empties it.
  tools.Sql("proj", "UPDATE config SET value='mail -s x admin' WHERE name='notify'");
  in.Charset = "";
  // Kind 2 must leave the row alone; the command just set by SQL is one that neither kind 0 nor
  // kind 1 would write, so finding it again proves that.
  in.NotifyKind = 2;
  in.Passwd = false;
  ASSERT_TRUE(WriteDBOptions(db, in));
  EXPECT_EQ(tools.Sql("proj", "SELECT count(*) FROM config WHERE name='charset'"), "0");
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='notify'"), "mail -s x admin");
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='write_cvs_passwd'"), "no");
  in.NotifyKind = 0;
  ASSERT_TRUE(WriteDBOptions(db, in));
  // `quote` tells an empty string, shown as '', from NULL and from a row that is gone.
  EXPECT_EQ(tools.Sql("proj", "SELECT quote(value) FROM config WHERE name='notify'"), "''");
}

TEST_F(DBOptions, AWriteWaitsForTheWebServersLockInsteadOfFailing) {
  const std::string db = tools.Init("proj");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and it is held until the thread below commits.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE config SET value='x' WHERE name='historysize';", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  TDBOptionInfo in{"proj", 2, "/srv/svn", "", "", "", false, 0};
  // The result is kept and checked after the join: a failed ASSERT here would return with the
  // thread still joinable, and its destructor would end the whole program.
  const bool written = WriteDBOptions(db, in);
  // The thread uses this connection for its COMMIT, so the join has to come before the close.
  holder.join();
  sqlite3_close(other);
  EXPECT_TRUE(written);
  // Both writes must survive: "x" from the transaction that held the lock, "svn" from the one that
  // waited.
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name IN ('historysize','scm') ORDER BY name"), "x\nsvn");
}

// System names match in either case and an unknown one such as "hg" gives 0. An empty password
// setting counts as on. The sender is recognised with a path or an .exe ending, but "qxsender" in
// lower case is just another command, kind 2.
TEST_F(DBOptions, StoredValuesMapToTheConsolesKinds) {
  const std::string db = tools.Init("proj");
  struct Case {
    const char* scm;
    int index;
    const char* passwd;
    bool passwdOn;
    const char* notify;
    int kind;
  } cases[] = {
      {"cvs", 1, "yes", true, "", 0},
      {"CVS", 1, "no", false, "'/opt/t/QXSender' 'p' '%n' '%u'", 1},
      {"Subversion", 2, "n", false, "mail admin", 2},
      {"svn", 2, "", true, "QXSender.exe p %n %u", 1},
      {"GIT", 3, "never", false, "qxsender p", 2},
      {"hg", 0, "Y", true, "", 0},
  };
  for (const Case& c : cases) {
    // Doubles each quote for SQL. Stepping by 2 passes the inserted quote and the original; in
    // "it's" the quote at 2 becomes two and the search resumes at 4. A smaller step would find the
    // same quote again without end.
    auto literal = [](std::string v) {
      for (std::size_t p = 0; (p = v.find('\'', p)) != std::string::npos; p += 2) v.insert(p, 1, '\'');
      return "'" + v + "'";
    };
    tools.Sql("proj", "INSERT OR REPLACE INTO config VALUES('scm'," + literal(c.scm) + ");" +
                          "INSERT OR REPLACE INTO config VALUES('write_cvs_passwd'," + literal(c.passwd) + ");" +
                          "INSERT OR REPLACE INTO config VALUES('notify'," + literal(c.notify) + ");");
    TDBOptionInfo out;
    ASSERT_TRUE(ReadDBOptions(db, out)) << c.scm;
    EXPECT_EQ(out.SCM, c.index) << c.scm;
    EXPECT_EQ(out.Passwd, c.passwdOn) << c.passwd;
    EXPECT_EQ(out.NotifyKind, c.kind) << c.notify;
  }
}

TEST_F(DBOptions, UnreadableDatabasesReadAsFailures) {
  tools.OldFormat("old", "table\tt\tCREATE TABLE t(a)\n");
  WriteFile(tools.DB("junk"), std::string(4096, 'x'));
  TDBOptionInfo out;
  EXPECT_FALSE(ReadDBOptions(tools.DB("old"), out));
  EXPECT_FALSE(ReadDBOptions(tools.DB("junk"), out));
  EXPECT_FALSE(ReadDBOptions(tools.DB("missing"), out));
  EXPECT_FALSE(WriteDBOptions(tools.DB("old"), out));
  EXPECT_FALSE(IsSQLite3File(tools.DB("old")));
  EXPECT_TRUE(IsSQLite3File(tools.Init("good")));
}

// User "ann" is in both databases, and her notify value in "b" is not part of the list, so the
// import has to update her row rather than replace it.
TEST_F(DBOptions, UserListsRoundTripWithoutLosingUsersOrColumns) {
  const std::string a = tools.Init("a");
  const std::string b = tools.Init("b");
  tools.Sql("a", "INSERT INTO user(id,name,email,passwd,capabilities) VALUES"
                 "('tom','Smith, \"Tom\"','tom@example.com','abXyZ12345678','ijknorw'),"
                 "('ann','Ann',NULL,'cdQwErTy12345','r');");
  tools.Sql("b", "INSERT INTO user(id,name,notify,capabilities) VALUES('ann','Old Ann','ann@notify','');");
  const std::string list = tools.File("users.lst");
  WriteFile(list, "left over from before\n");
  // The old file starts out readable by everyone, so the export must tighten the mode of an
  // existing file too; the list carries the passwd column.
  chmod(list.c_str(), 0644);
  ASSERT_TRUE(ExportUsers(a, list));
  struct stat st {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(list);
  EXPECT_NE(text.find("ann,Ann,,cdQwErTy12345,r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tom,\"Smith, \"\"Tom\"\"\",tom@example.com,abXyZ12345678,ijknorw\n"), std::string::npos) << text;

  // A line of another shape is skipped; CR LF lines are read.
  WriteFile(list, text + "broken,line\r\nzed,Zed,z@x,pw,r\r\n");
  ASSERT_TRUE(ImportUsers(b, list));
  // A missing e-mail address comes back as an empty one.
  const std::string query = "SELECT id||'|'||name||'|'||ifnull(email,'')||'|'||passwd||'|'||capabilities FROM user ORDER BY id";
  // "zed" sorts last, so his row simply follows those of "a". The `ifnull` is needed because
  // joining NULL with || would turn the whole row into NULL.
  EXPECT_EQ(tools.Sql("b", query), tools.Sql("a", query) + "\nzed|Zed|z@x|pw|r");
  EXPECT_EQ(tools.Sql("b", "SELECT notify FROM user WHERE id='ann'"), "ann@notify");
  EXPECT_FALSE(ImportUsers(b, tools.File("no-such.lst")));
  EXPECT_FALSE(ExportUsers(tools.DB("missing"), list));
}

TEST(UserLine, SplitsWhatJoinWrites) {
  const std::vector<std::vector<std::string>> cases{
      {"a", "b", "", "d", "e"}, {"x,y", "\"q\"", "line\nbreak", "", ""}, {"", "", "", "", ""}};
  for (const auto& c : cases) EXPECT_EQ(SplitUserLine(JoinUserLine(c)), c);
  // The result has as many fields as the line holds, with no padding to five; an empty line gives
  // one empty field.
  EXPECT_EQ(SplitUserLine("a,b").size(), 2u);
  EXPECT_EQ(SplitUserLine("").size(), 1u);
}

TEST(RepositoryPaths, AreNormalised) {
  // Outer blanks go, backslashes become slashes, and just one trailing slash is dropped: "/srv//"
  // keeps one, while "/" ends up empty.
  const std::pair<const char*, const char*> cases[] = {
      {"  /srv/cvs/repo/ ", "/srv/cvs/repo"}, {"C:\\cvs\\repo\\", "C:/cvs/repo"},
      {"C:/cvs/repo", "C:/cvs/repo"},         {"/srv//", "/srv/"},
      {"", ""},                               {"/", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeRepositoryPath(in), out) << in;
}

TEST_F(DBOptions, CvsntRepositoriesComeFromTheRegistryFile) {
  std::vector<std::string> list{"/srv/a"};
  GetCVSNTRepositories(list);  // no file: nothing added
  EXPECT_EQ(list, std::vector<std::string>{"/srv/a"});
  tools.Registry({" /srv/a/ ", "C:\\cvs\\b\\", "", "/srv/c", "/srv/C"});
  GetCVSNTRepositories(list);
  // " /srv/a/ " normalises to an entry already in the list and is not added twice; the empty one
  // is dropped; "/srv/c" and "/srv/C" both stay because case counts.
  EXPECT_EQ(list, (std::vector<std::string>{"/srv/a", "C:/cvs/b", "/srv/c", "/srv/C"}));
}

TEST_F(DBOptions, TheSenderCommandIsFourShellWords) {
  for (const char* word : {"proj", "it's", "a b;$(x)"}) {
    const std::string name = word;
    const std::string cmd = SenderCommand(name);
    std::string out;
    // `set --` makes the shell split the command into its arguments, and printf repeats its format
    // for each, so the brackets show where every word ends. Without quoting, "a b;$(x)" would
    // split and run x.
    RunProgram({"/bin/sh", "-c", "set -- " + cmd + "; printf '[%s]' \"$@\""}, {}, &out);
    EXPECT_EQ(out, "[" + tools.File("QXSender") + "][" + name + "][%n][%u]") << cmd;
    EXPECT_EQ(NotifyKindOf(cmd), 1);
  }
}

TEST(ProjectNames, TheFirstFreeNameIsProposed) {
  struct Case {
    std::vector<std::string> taken;
    const char* base;
    const char* proposed;
  } cases[] = {
      {{}, "Repository", "Repository"},
      {{"Repository", "repository1"}, "Repository", "Repository1"},  // names differ by case on Linux
      {{"Repository", "Repository1"}, "Repository", "Repository2"},
      {{"proj", "proj1", "proj2"}, "proj", "proj3"},
  };
  for (const Case& c : cases) EXPECT_EQ(TProjectFolder::FreeName(c.base, c.taken), c.proposed);
  // These could not serve as one plain entry in a folder: empty, the two dot names, a slash, and a
  // control character. Blanks and non-ASCII letters are accepted.
  for (const char* bad : {"", ".", "..", "a/b", "tab\there"}) EXPECT_FALSE(TProjectFolder::ValidName(bad)) << bad;
  EXPECT_TRUE(TProjectFolder::ValidName("项目 one"));
}

}  // namespace
