// CVSROOT/passwd, readers and writers: export of the web users and import
// of the repository's users, on a repository made by cvs init.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frame/context.h"
#include "frame/db.h"
#include "frame/proc.h"
#include "repo/cvs_internal.h"
#include "support/cvs_fixture.h"
#include "support/harness.h"
#include "support/repo_db.h"

namespace {

class CvsUsers : public cwtest::repo_db_test {
 protected:
  void SetUp() override {
    repo_db_test::SetUp();
    repo = cwtest::make_empty_cvs_repository(dir);
    set("cvsroot", repo.root);
    db_execute("UPDATE user SET passwd='SEtuphash123' WHERE id='setup'");
  }
  std::string file(const char* name) {
    std::string s;
    if (!file_read_all((repo.root + "/CVSROOT/" + name).c_str(), &s)) return "(none)";
    return s;
  }
  void write(const char* name, const std::string& text) {
    FILE* f = std::fopen((repo.root + "/CVSROOT/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  mode_t mode(const char* name) {
    struct stat st;
    if (stat((repo.root + "/CVSROOT/" + name).c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }
  std::string users() {
    db_result r = db_query("SELECT id, name, passwd, capabilities FROM user ORDER BY id");
    std::string out;
    for (std::size_t i = 0; i < r.rows(); ++i)
      out += r.at(i, 0) + "|" + r.at(i, 1) + "|" + r.at(i, 2) + "|" + r.at(i, 3) + "\n";
    return out;
  }
  cwtest::cvs_repo repo;
};

TEST_F(CvsUsers, ExportWritesTheUsersWithCheckOut) {
  db_execute(
      "INSERT INTO user(id,name,passwd,capabilities) VALUES"
      "('joe','Joe','JOhash12345ab','io'),('ann','Ann','ANhash12345ab','o'),"
      "('eve','Eve','EVhash12345ab','r'),('nopw','No','','io'),('bad:id','Bad','BAhash12345ab','o'),"
      "('colon','C','CO:hash','o')");
  write("passwd", "repo_only:REhash:cvsuser\njoe:OLDhash:x\n");
  chmod((repo.root + "/CVSROOT/passwd").c_str(), 0640);
  db_execute("REPLACE INTO config(name,value) VALUES('cvs_user_id','cvsrun')");
  config_drop_cache();
  EXPECT_TRUE(cvs_export_users(nullptr));
  EXPECT_EQ(file("passwd"),
            "ann:ANhash12345ab:cvsrun\njoe:JOhash12345ab:cvsrun\nrepo_only:REhash:cvsuser\nsetup:SEtuphash123:cvsrun\n");
  EXPECT_EQ(file("writers"), "joe\nrepo_only\nsetup\n");
  EXPECT_EQ(file("readers"), "ann\n");
  EXPECT_EQ(mode("passwd"), 0640u);
  EXPECT_EQ(mode("writers"), 0600u);
  // The group of a file keeps it, where the process may give it.
  struct stat st {};
  ASSERT_EQ(stat((repo.root + "/CVSROOT/passwd").c_str(), &st), 0);
  gid_t other = st.st_gid == 1 ? 2 : 1;
  if (::geteuid() == 0) {
    ASSERT_EQ(chown((repo.root + "/CVSROOT/passwd").c_str(), static_cast<uid_t>(-1), other), 0);
    EXPECT_TRUE(cvs_export_users(nullptr));
    ASSERT_EQ(stat((repo.root + "/CVSROOT/passwd").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, other);
    EXPECT_EQ(mode("passwd"), 0640u);
  }
  // A user being deleted is left out; a read-only repository user stays one.
  EXPECT_TRUE(cvs_export_users("joe"));
  EXPECT_EQ(file("passwd"), "ann:ANhash12345ab:cvsrun\nrepo_only:REhash:cvsuser\nsetup:SEtuphash123:cvsrun\n");
  write("readers", "repo_only\nann\n");
  EXPECT_TRUE(cvs_export_users(nullptr));
  EXPECT_EQ(file("readers"), "ann\nrepo_only\n");
  // The repository's own users survive a rewrite, also those whose ids no
  // web user could have; the import leaves those out.
  write("passwd", "j.doe+cvs:JDhash:cvsuser\nrepo_only:REhash:cvsuser\n");
  write("writers", "j.doe+cvs\nrepo_only\n");
  EXPECT_TRUE(cvs_export_users(nullptr));
  EXPECT_NE(file("passwd").find("j.doe+cvs:JDhash:cvsuser\n"), std::string::npos) << file("passwd");
  EXPECT_NE(file("writers").find("j.doe+cvs\n"), std::string::npos) << file("writers");
  EXPECT_EQ(cvs_import_users(), 0);
  EXPECT_EQ(q("SELECT count(*) FROM user WHERE id='j.doe+cvs'"), "0\n");
  // No temporary files are left behind.
  auto r = cwtest::cvs_shell(repo, "ls \"$CVSROOT/CVSROOT\" | grep -c cvswick || true");
  EXPECT_EQ(r.out, "0\n");
}

TEST_F(CvsUsers, ExportSwitchedOffOrFailing) {
  db_execute("REPLACE INTO config(name,value) VALUES('write_cvs_passwd','no')");
  config_drop_cache();
  EXPECT_TRUE(cvs_export_users(nullptr));
  EXPECT_EQ(file("passwd"), "(none)");
  db_execute("REPLACE INTO config(name,value) VALUES('write_cvs_passwd','yes')");
  config_drop_cache();
  // A system user that would break the lines: reported, nothing written.
  db_execute("INSERT INTO user(id,passwd,capabilities) VALUES('joe','JOhash12345ab','o')");
  write("passwd", "keep:KEhash:x\n");
  set("cvs_user_id", "a:b");
  EXPECT_FALSE(cvs_export_users(nullptr));
  EXPECT_EQ(file("passwd"), "keep:KEhash:x\n");
  set("cvs_user_id", "nobody");
  ASSERT_EQ(unlink((repo.root + "/CVSROOT/passwd").c_str()), 0);
  // The password file cannot be replaced: reported, nothing written.
  ASSERT_EQ(mkdir((repo.root + "/CVSROOT/passwd").c_str(), 0700), 0);
  EXPECT_FALSE(cvs_export_users(nullptr));
  EXPECT_EQ(file("writers"), "(none)");
  // No repository configured: nothing to do.
  db_execute("REPLACE INTO config(name,value) VALUES('cvsroot','')");
  config_drop_cache();
  EXPECT_TRUE(cvs_export_users(nullptr));
}

TEST_F(CvsUsers, ImportCreatesAndUpdatesUsers) {
  db_execute(
      "INSERT INTO user(id,name,passwd,capabilities) VALUES('ann','Ann A','old','dkrw'),"
      "('boss','Boss','BOSShash','a'),('anonymous','anonymous','','jr'),('nocaps','N','x',NULL)");
  write("passwd",
        "joe:JOhash:sys\r\nann:ANhash\nnocaps:NOhash\nro:ROhash:x:y\nsetup:evil:nobody\nboss:evil2:nobody\nbad id:h:x\nonlyid\n");
  write("readers", "ann\n");
  write("writers", "joe\n");
  EXPECT_EQ(cvs_import_users(), 0);
  EXPECT_EQ(users(),
            "ann|Ann A|ANhash|korw\n"  // own k, r, w kept (d is not), o from the files
            "anonymous|anonymous||jr\n"
            "boss|Boss|BOSShash|a\n"         // an administrator is never changed
            "joe|joe|JOhash|ijor\n"
            "nocaps|N|NOhash|o\n"
            "ro|ro|ROhash|jor\n"
            "setup|Setup Account|SEtuphash123|aijknoprsw\n");
  // What was imported is written back unchanged for repository-only users.
  EXPECT_TRUE(cvs_export_users(nullptr));
  EXPECT_NE(file("passwd").find("joe:JOhash:nobody\n"), std::string::npos) << file("passwd");
}

}  // namespace
