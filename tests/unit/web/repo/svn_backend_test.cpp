// The Subversion back end's operations on the fixture repository:
// per-file differences, check-in patches, file contents, the users import
// and a Rescan.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "repo/scm.h"
#include "repo_backend_fixture.h"

namespace {

const char k_svn[] = "svn";
const char k_script[] = "svn_fixture.sh";
const char k_repo[] = "repo";
using SvnBackend = cwtest::repo_backend_test<k_svn, k_script, k_repo>;

TEST_F(SvnBackend, FileDiffShowsOnlyThatFilesSection) {
  // r13 changes trunk/a.c and copies it to trunk/c.c: the section of a.c
  // ends at the "Copied:" header of c.c.
  std::string out = call([] { return repo_file_diff("2", "13", "trunk/a.c"); });
  EXPECT_EQ(out.compare(0, 2, "0\n"), 0) << out;
  EXPECT_NE(out.find("<pre>\nModified: trunk/a.c\n"), std::string::npos) << out;
  EXPECT_NE(out.find("+int a = 13;"), std::string::npos);
  EXPECT_EQ(out.find("c.c"), std::string::npos) << out;
  // An added file (no previous version) shows its content.
  out = call([] { return repo_file_diff("", "13", "trunk/c.c"); });
  EXPECT_EQ(out, "0\n<pre>\nint a = 2;\n</pre>\n");
  // The last section of a revision runs to the end of the output.
  out = call([] { return repo_file_diff("4", "6", "trunk/sub/b.c"); });
  EXPECT_NE(out.find("+int b = 6;\n\n</pre>"), std::string::npos) << out;
}

TEST_F(SvnBackend, CheckinDiffAndFileVersions) {
  std::string out = call([] { return repo_checkin_diff(13, true); });
  EXPECT_EQ(out.compare(0, 21, "0\nModified: trunk/a.c"), 0) << out;
  EXPECT_NE(out.find("Copied: trunk/c.c (from rev "), std::string::npos);
  // A non-ASCII name reaches svnlook as it is stored.
  EXPECT_EQ(call([] { return repo_file_version("5", "trunk/\xc3\xa9.txt", true); }), "0\ne\n");
  EXPECT_EQ(call([] { return repo_file_version("2", "trunk/a.c", false); }), "0\n<pre>\nint a = 2;\n</pre>\n");
  // No version: the youngest revision.
  EXPECT_EQ(call([] { return repo_file_version("", "trunk/a.c", true); }), "0\nint a = 13;\n");
}

// svnlook shows no file of a copied or removed directory: a patch names
// each of them before the differences; a revision it shows whole gets no
// such line.
TEST_F(SvnBackend, PatchesNameTheFilesTheyLeaveOut) {
  EXPECT_EQ(call([] { return repo_checkin_diff(3, true); }),
            "0\nLeft out of this patch (added with its directory): branches/b1/a.c\n"
            "Left out of this patch (added with its directory): branches/b1/sub/b.c\n");
  std::string removed = call([] { return repo_checkin_diff(12, true); });
  EXPECT_EQ(removed, "0\nLeft out of this patch (removed with its directory): trunk/sub/b.c\n");
  std::string whole = call([] { return repo_checkin_diff(13, true); });
  EXPECT_EQ(whole.find("Left out"), std::string::npos) << whole;
  EXPECT_NE(whole.find("Copied: trunk/c.c (from rev "), std::string::npos) << whole;
}

TEST_F(SvnBackend, VersionsMustBeRevisionNumbers) {
  std::string marker = own_.file("written");
  for (const std::string& bad :
       {std::string("--help"), std::string("1 2"), "$(touch " + marker + ")", std::string("-1")}) {
    EXPECT_EQ(call([&] { return repo_file_diff("1", bad.c_str(), "trunk/a.c"); }), "-1\n") << bad;
    EXPECT_EQ(call([&] { return repo_file_diff(bad.c_str(), "2", "trunk/a.c"); }), "-1\n") << bad;
    EXPECT_EQ(call([&] { return repo_file_version(bad.c_str(), "trunk/a.c", true); }), "-1\n") << bad;
  }
  struct stat st {};
  EXPECT_NE(stat(marker.c_str(), &st), 0);
  // Without capability o nothing is shown.
  g_user.caps['o' - 'a'] = false;
  EXPECT_EQ(call([] { return repo_file_version("2", "trunk/a.c", true); }), "-1\n");
  EXPECT_EQ(call([] { return repo_checkin_diff(2, true); }), "-1\n");
}

TEST_F(SvnBackend, ImportUsersKeepsAdministratorsAndSetupUsers) {
  query("INSERT INTO user(id,name,email,passwd,capabilities) VALUES('alice','Alice A','a@x','old','kw');"
        "INSERT INTO user(id,name,email,passwd,capabilities) VALUES('root','Root','r@x','keep','s');"
        "INSERT INTO user(id,name,email,passwd,capabilities) VALUES('anonymous','Anon','','','r');");
  EXPECT_EQ(call([] { return scm_backend.import_users(); }), "0\n");
  EXPECT_EQ(query("SELECT id||'|'||name||'|'||email||'|'||capabilities FROM user WHERE id IN ('alice','bob','root',"
                  "'mallory') ORDER BY id"),
            "alice|Alice A|a@x|ikow\nbob|bob||ior\nroot|Root|r@x|s");
  EXPECT_EQ(query("SELECT passwd FROM user WHERE id='root'"), "keep");
  EXPECT_TRUE(password_matches("alice-pw", query("SELECT passwd FROM user WHERE id='alice'")));
  EXPECT_TRUE(password_matches("bob-pw", query("SELECT passwd FROM user WHERE id='bob'")));
  EXPECT_EQ(query("SELECT count(*) FROM user WHERE passwd LIKE '%-pw'"), "0");
}

TEST_F(SvnBackend, RescanKeepsCheckinNumbersAndMessages) {
  query("UPDATE chng SET message='edited' WHERE cn=3;"
        "DELETE FROM chng WHERE milestone=0 AND cn NOT IN (SELECT cn FROM filechng);"
        "UPDATE config SET value='0' WHERE name='historysize';");
  const char* files = "SELECT cn||filename||vers||prevvers||chngtype FROM filechng ORDER BY 1";
  std::string before = query("SELECT cn||date||user FROM chng ORDER BY cn"), before_files = query(files);
  call([] {
    repo_scan_history(true);
    return 0;
  });
  EXPECT_EQ(query("SELECT cn||date||user FROM chng ORDER BY cn"), before);
  EXPECT_EQ(query("SELECT message FROM chng WHERE cn=3"), "edited");
  EXPECT_EQ(query(files), before_files);
  EXPECT_EQ(query("SELECT value FROM config WHERE name='historysize'"), "14");
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CW_TEST_ASAN 1
#endif
#endif
#ifndef CW_TEST_ASAN
#define CW_TEST_ASAN 0
#endif

namespace {

const char k_big_script[] = "svn_big_fixture.sh";
using SvnBigRevision = cwtest::repo_backend_test<k_svn, k_big_script, k_repo>;

long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The difference of one small file in a revision that also adds a big one:
// the revision's output is read line by line, never held whole.
TEST_F(SvnBigRevision, FileDiffDoesNotHoldTheWholeRevision) {
  std::string out = call([] {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    long before = peak_kb();
    int rc = repo_file_diff("1", "2", "small.c");
    return rc == 0 ? static_cast<int>((peak_kb() - before) / 1024) : -1;
  });
  std::size_t eol = out.find('\n');
  ASSERT_NE(eol, std::string::npos) << out;
  int grown_mb = std::atoi(out.substr(0, eol).c_str());
  EXPECT_GE(grown_mb, 0) << out;
#if !defined(__SANITIZE_ADDRESS__) && !CW_TEST_ASAN
  // (The address sanitizer keeps freed memory aside, so only the plain
  // build can measure what is held.)
  EXPECT_LT(grown_mb, 8);
#endif
  EXPECT_EQ(out.substr(eol + 1, 24), "<pre>\nModified: small.c\n") << out.substr(0, 300);
  EXPECT_NE(out.find("+two\n"), std::string::npos);
  EXPECT_EQ(out.find("xxxxxxxx"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 7), "</pre>\n");
}

}  // namespace
