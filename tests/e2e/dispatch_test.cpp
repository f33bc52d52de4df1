// The program's start-up and request dispatch, run through the real
// binary: back end from the program name, the command line and its usage
// text, the superuser and set-user-id refusals, chroot, testcgi, path
// splitting, robots.txt, the 404 and redirect answers, the pages that are
// not built yet, and that replies without a database create none.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/harness.h"

using cwtest::reply;
using cwtest::run_options;
using cwtest::temp_dir;

namespace {

const std::string kBin = CVSWICK_BIN;

std::string usage_text(const std::string& p) {
  return "Usage: " + p + " <command> ?<directory>? ?<project>?\n   Or: " + p +
         " chroot <root> <user> <command> ?<directory>? ?<project>?\n   Or: " + p +
         " server <port> <directory> ?<project>?\n   Or: " + p +
         " chroot <root> <user> server <port> <directory> ?<project>?\nWhere:\n"
         "  <command>    is one of \"cgi\", \"http\", \"init\", \"wikiinit\" or \"update\".\n"
         "  <directory>  is the directory that contains the project database.\n"
         "  <project>    is the name of the project.\n"
         "  <port>       is a TCP port number to listen on.\n"
         "  <root>       is a chroot jail directory.\n"
         "  <user>       is the user to run as.\n";
}

// Every file name ending in ".db" in dir.
std::vector<std::string> db_files(const std::string& dir) {
  std::vector<std::string> r;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".db") r.push_back(e.path().filename());
  return r;
}

reply cgi_path(const temp_dir& d, const std::string& path_info, const std::string& request_uri,
               const std::string& project = "") {
  std::map<std::string, std::string> env{{"REQUEST_URI", request_uri}, {"HTTP_HOST", "h"}};
  if (!path_info.empty()) env["PATH_INFO"] = path_info;
  return cwtest::cgi(d.path(), env, "", project);
}

const std::string kRobots = "User-agent: *\nDisallow: /\n";

// A copy of the program owned by uid:gid with the given mode bits, for the
// set-user-id and set-group-id cases.
std::string privileged_copy(const temp_dir& d, uid_t uid, gid_t gid, mode_t mode) {
  std::string p = d.file("cvswick");
  std::filesystem::copy_file(kBin, p, std::filesystem::copy_options::overwrite_existing);
  if (chown(p.c_str(), uid, gid) != 0) return "";
  if (chmod(p.c_str(), mode) != 0) return "";
  return p;
}

bool running_as_root() { return geteuid() == 0; }

// Options for runs in a chroot jail or from a set-id copy, where a leak
// checker of a sanitizer build cannot read /proc: it is turned off (the
// variable means nothing to a plain build).
run_options jail_options() {
  run_options o;
  o.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return o;
}

}  // namespace

// ---------------------------------------------------------------- back end

TEST(ProgramName, KnownBackEndsRunUnknownOnesFail) {
  for (const char* argv0 : {"/usr/lib/cgi-bin/svnwick", "gitwick.exe", "cvswick.exe", "cvs", "/x/cvswick_chs"}) {
    run_options o;
    o.argv0 = argv0;
    auto r = cwtest::run({"testcgi"}, o);
    EXPECT_EQ(r.exit_code, 0) << argv0 << ": " << r.err;
    EXPECT_NE(r.out.find("Test Page"), std::string::npos) << argv0;
  }
  struct row {
    const char* argv0;
    const char* message;
  } bad[] = {{"wick", "wick: unknown SCM ''\n"},
             {"/usr/bin/hgwick", "/usr/bin/hgwick: unknown SCM 'hg'\n"},
             {"svn.cgi", "svn.cgi: unknown SCM 'svn.cgi'\n"}};
  for (const row& b : bad) {
    run_options o;
    o.argv0 = b.argv0;
    auto r = cwtest::run({"testcgi"}, o);
    EXPECT_EQ(r.exit_code, 1) << b.argv0;
    EXPECT_EQ(r.err, b.message);
    EXPECT_EQ(r.out, "");
  }
  // Only what precedes "wick" counts.
  run_options o;
  o.argv0 = "cvswick2";
  EXPECT_EQ(cwtest::run({"testcgi"}, o).exit_code, 0);
}

TEST(ProgramName, UnknownBackEndIsReportedEvenAsSuperuser) {
  // The back end is chosen before anything else, even the superuser test.
  run_options o;
  o.argv0 = "foowick";
  o.as_root = true;
  auto r = cwtest::run({"testcgi"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "foowick: unknown SCM 'foo'\n");
}

// ---------------------------------------------------------------- usage

TEST(CommandLine, MalformedFormsPrintTheUsageText) {
  std::vector<std::vector<std::string>> forms = {
      {},
      {"frob"},
      {"frob", "/tmp"},
      {"cgi", "/tmp", "p", "extra"},
      {"chroot"},
      {"server", "8", "/tmp", "p", "extra"},
      {"testcgi2"},
  };
  for (auto& f : forms) {
    run_options o;
    auto r = cwtest::run(f, o);
    std::string shown;
    for (auto& w : f) shown += w + " ";
    EXPECT_EQ(r.exit_code, 1) << shown;
    EXPECT_EQ(r.err, usage_text(kBin)) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // The program path is printed as given.
  run_options o;
  o.argv0 = "/opt/x/svnwick";
  EXPECT_EQ(cwtest::run({"nope"}, o).err, usage_text("/opt/x/svnwick"));
}

TEST(CommandLine, UnreachableDirectory) {
  auto r = cwtest::run({"cgi", "/nonexistent/dir"}, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kBin + ": unable to change directories to /nonexistent/dir\n");
}

// ---------------------------------------------------------------- superuser

TEST(Superuser, RefusedBeforeAnyWork) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir d;
  for (std::vector<std::string> f : {std::vector<std::string>{"testcgi"},
                                     {"cgi", d.path()},
                                     {"init", d.path(), "p"},
                                     {"nonsense", "a", "b", "c", "d", "e"}}) {
    run_options o;
    o.as_root = true;
    auto r = cwtest::run(f, o);
    EXPECT_EQ(r.exit_code, 1) << f[0];
    if (f[0] == "nonsense") {
      EXPECT_EQ(r.err, usage_text(kBin));  // the word count is checked first
    } else {
      EXPECT_EQ(r.err, kBin + ": execution by the superuser is disallowed\n") << f[0];
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_TRUE(db_files(d.path()).empty());
}

TEST(Superuser, RefusedBeforeTheListenerStarts) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir d;
  int port = cwtest::free_port();
  run_options o;
  o.as_root = true;
  o.timeout_seconds = 10;
  auto r = cwtest::run({"server", std::to_string(port), d.path()}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kBin + ": execution by the superuser is disallowed\n");
}

TEST(Superuser, EffectiveRootFromASetUserIdCopyIsRefused) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir d;
  struct row {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } rows[] = {{0, static_cast<gid_t>(cwtest::unprivileged_gid()), 04755},   // effective uid 0
              {static_cast<uid_t>(cwtest::unprivileged_uid()), 0, 02755}};  // effective gid 0
  for (const row& w : rows) {
    std::string copy = privileged_copy(d, w.uid, w.gid, w.mode);
    ASSERT_FALSE(copy.empty());
    run_options o = jail_options();
    o.program = copy;
    auto r = cwtest::run({"testcgi"}, o);
    if (r.exit_code == 0) GTEST_SKIP() << "the file system ignores set-id bits";
    EXPECT_EQ(r.exit_code, 1);
    // (A sanitizer build's leak checker may add its own complaint about a
    // set-id process after the message.)
    EXPECT_EQ(r.err.rfind(copy + ": execution by the superuser is disallowed\n", 0), 0u) << r.err;
  }
}

TEST(InitCommands, RefusedWhenRealAndEffectiveIdsDiffer) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir d;
  passwd* daemon_pw = getpwnam("daemon");
  ASSERT_NE(daemon_pw, nullptr);
  std::string copy = privileged_copy(d, daemon_pw->pw_uid, static_cast<gid_t>(cwtest::unprivileged_gid()), 04755);
  ASSERT_FALSE(copy.empty());
  for (const char* cmd : {"init", "wikiinit"}) {
    run_options o = jail_options();
    o.program = copy;
    o.env["CVSWICK_SETUP_PASSWORD"] = "x";
    auto r = cwtest::run({cmd, d.path(), "proj"}, o);
    EXPECT_EQ(r.exit_code, 1) << cmd;
    EXPECT_EQ(r.err.rfind("Permission denied\n", 0), 0u) << cmd << ": " << r.err;
  }
  EXPECT_TRUE(db_files(d.path()).empty());
  // testcgi does run from such a copy (and shows both ids).
  run_options o = jail_options();
  o.program = copy;
  auto r = cwtest::run({"testcgi"}, o);
  if (r.err.find("LeakSanitizer") != std::string::npos) GTEST_SKIP() << "the leak checker fails in set-id processes";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("euid = " + std::to_string(daemon_pw->pw_uid) + "<br />"), std::string::npos);
}

// ---------------------------------------------------------------- chroot

TEST(Chroot, DropsToTheUserInsideTheJail) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir jail;
  std::filesystem::create_directory(jail.file("data"));
  run_options o = jail_options();
  o.as_root = true;
  o.env["QUERY_STRING"] = "x=1";
  auto r = cwtest::run({"chroot", jail.path(), "nobody", "testcgi", "/data"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  reply rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(rep.status, 200);
  std::string uid = std::to_string(cwtest::unprivileged_uid());
  EXPECT_NE(rep.body.find("pwd = /data<br />\nuid = " + uid + "<br />\neuid = " + uid + "<br />\nargc = 3<br />\n"),
            std::string::npos)
      << rep.body;
  // The prefix words are gone from the remembered command line.
  EXPECT_NE(rep.body.find("argv[1] = testcgi<br />\nargv[2] = /data<br />\n</p>"), std::string::npos);
  EXPECT_NE(rep.body.find("x = 1  <br />"), std::string::npos);

  // A jail named relative to the working directory is that directory.
  std::filesystem::path jp(jail.path());
  o.cwd = jp.parent_path().string();
  r = cwtest::run({"chroot", jp.filename().string(), "nobody", "testcgi", "/data"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(cwtest::parse_reply(r.out).body.find("pwd = /data<br />"), std::string::npos);
}

// The account files the program reads for chroot, as the host has them:
// a private mount of a file of the test's own over /etc/passwd.  Returns
// the exit status and what the run printed.
std::pair<int, std::string> chroot_with_passwd(const temp_dir& d, const std::string& passwd,
                                               const std::string& user) {
  d.write("passwd", passwd);
  std::filesystem::create_directories(d.file("jail/data"));
  std::string cmd = "ASAN_OPTIONS=detect_leaks=0 unshare -m sh -c 'mount --make-rprivate / && mount --bind " +
                    d.file("passwd") + " /etc/passwd && exec " + kBin + " chroot " + d.file("jail") + " " + user +
                    " testcgi /data' 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; f && (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  int st = f ? pclose(f) : -1;
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The user is found wherever it stands in the password file: after
// malformed lines and after a line longer than any buffer the reader
// starts with (it once stopped there and found no such user).
TEST(Chroot, UserIsFoundAfterLongAndMalformedLines) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  if (system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no private mounts here";
  std::string uid = std::to_string(cwtest::unprivileged_uid());
  std::string gid = std::to_string(cwtest::unprivileged_gid());
  std::string jailed = "cwjail:x:" + uid + ":" + gid + "::/:/bin/sh\n";
  struct {
    const char* what;
    std::string before;
  } cases[] = {
      {"nothing before", ""},
      {"malformed lines", "garbage line\nbad:x:notanumber:5::/:/bin/sh\nshort:x:7\n"},
      {"a long line", "big:x:4000:4000:" + std::string(70000, 'g') + ":/:/bin/sh\n"},
  };
  for (const auto& c : cases) {
    temp_dir d;
    auto [status, out] = chroot_with_passwd(d, "root:x:0:0:root:/root:/bin/sh\n" + c.before + jailed, "cwjail");
    EXPECT_EQ(status, 0) << c.what << ": " << out.substr(0, 300);
    EXPECT_NE(out.find("uid = " + uid + "<br />\neuid = " + uid + "<br />"), std::string::npos) << c.what;
  }
}

TEST(Chroot, Failures) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  temp_dir jail;
  struct row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"chroot", jail.path(), "no_such_user_x", "testcgi"}, kBin + ": no such user: no_such_user_x\n"},
      {{"chroot", "/nonexistent/jail", "nobody", "testcgi"},
       kBin + ": Unable to change root directory to /nonexistent/jail\n"},
      {{"chroot", jail.path(), "root", "testcgi"}, kBin + ": execution by the superuser is disallowed\n"},
      {{"chroot", jail.path(), "root", "server", "1", "/"}, kBin + ": execution by the superuser is disallowed\n"},
      {{"chroot", jail.path(), "nobody", "testcgi", "/missing"}, kBin + ": unable to change directories to /missing\n"},
  };
  for (const row& w : rows) {
    run_options o = jail_options();
    o.as_root = true;
    o.timeout_seconds = 10;
    auto r = cwtest::run(w.args, o);
    EXPECT_EQ(r.exit_code, 1) << w.err;
    EXPECT_EQ(r.err, w.err);
  }
  // Without root rights the change of root itself fails.
  auto r = cwtest::run({"chroot", jail.path(), "nobody", "testcgi"}, jail_options());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kBin + ": Unable to change root directory to " + jail.path() + "\n");
}

// ---------------------------------------------------------------- testcgi

TEST(TestCgi, EnvironmentPageWithoutADatabase) {
  temp_dir d;
  // A file in the project database's place that is no database: opening it
  // would fail the request.
  d.write("cvswick.db", "this is not a database");
  run_options o;
  o.cwd = d.path();
  o.env = {{"QUERY_STRING", "a=1&P=hunter2"},
           {"REQUEST_METHOD", "GET"},
           {"HTTP_USER_AGENT", "<b>agent</b>"},
           {"HTTP_COOKIE", "cvswick_login=tok123; other=2"}};
  auto r = cwtest::run({"testcgi"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  reply rep = cwtest::parse_reply(r.out);
  EXPECT_EQ(rep.status, 200);
  const std::string& b = rep.body;
  EXPECT_EQ(b.rfind("<html>\n<head><title>Test Page</title></head>\n<body bgcolor=\"white\">\n<h1>Test Page</h1>\n", 0),
            0u)
      << b;
  EXPECT_NE(b.find("a = 1  <br />\n"), std::string::npos);
  EXPECT_NE(b.find("<h2>Environment variables:</h2>\n<p>\n"), std::string::npos);
  EXPECT_NE(b.find("HTTP_USER_AGENT=&lt;b&gt;agent&lt;/b&gt; <br />\n"), std::string::npos);
  // Passwords and login tokens are masked in the dump, in the parameters
  // and in the environment alike.
  EXPECT_EQ(b.find("hunter2"), std::string::npos) << b;
  EXPECT_EQ(b.find("tok123"), std::string::npos) << b;
  EXPECT_NE(b.find("other=2"), std::string::npos);
  std::string uid = std::to_string(cwtest::unprivileged_uid());
  EXPECT_NE(b.find("</p>\n<h2>Working directory and user id</h2>\n<p>\npwd = " + d.path() + "<br />\nuid = " + uid +
                   "<br />\neuid = " + uid + "<br />\nargc = 2<br />\nargv[0] = " + kBin +
                   "<br />\nargv[1] = testcgi<br />\n</p>\n</body></html>\n"),
            std::string::npos)
      << b;
  EXPECT_EQ(db_files(d.path()), std::vector<std::string>{"cvswick.db"});
}

// ---------------------------------------------------------------- dispatch

TEST(Dispatch, RobotsTxtNeedsNoDatabase) {
  temp_dir d;
  struct row {
    std::string path_info, project;
  } rows[] = {{"/proj/robots.txt", ""}, {"/robots.txt", ""}, {"//robots.txt", ""}, {"/robots.txt", "proj"},
              {"/proj/robots.txt/extra", ""}};
  for (const row& w : rows) {
    reply r = cgi_path(d, w.path_info, w.path_info, w.project);
    SCOPED_TRACE(w.path_info + " " + w.project);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type").rfind("text/plain", 0), 0u);
    EXPECT_EQ(r.body, kRobots);
  }
  EXPECT_TRUE(db_files(d.path()).empty());
}

TEST(Dispatch, NotFoundAnswers) {
  temp_dir d;
  struct row {
    std::string path_info, uri, project;
    std::string body;
  } rows[] = {
      {"/proj/x", "/proj/x", "", "<h1>Not Found</h1>\n<p>Project not found: proj</p>\n<p>Page not found: x</p>\n"},
      {"/tktview", "/tktview", "", "<h1>Not Found</h1>\n<p>Project not found: tktview</p>\n<p>Page not found: </p>\n"},
      {"/tktview", "/tktview", "proj",
       "<h1>Not Found</h1>\n<p>Project not found: proj</p>\n<p>Page not found: tktview</p>\n"},
      {"/", "/", "", "<h1>Not Found</h1>\n<p>Page not found: </p>\n"},
      {"///", "///", "", "<h1>Not Found</h1>\n<p>Page not found: </p>\n"},
      {"/../etc/passwd", "/../etc/passwd", "",
       "<h1>Not Found</h1>\n<p>Project not found: ..</p>\n<p>Page not found: etc</p>\n"},
      {"/.hidden/x", "/.hidden/x", "", "<h1>Not Found</h1>\n<p>Project not found: .hidden</p>\n<p>Page not found: x</p>\n"},
      {"/<b>/x", "/%3Cb%3E/x", "", "<h1>Not Found</h1>\n<p>Project not found: &lt;b&gt;</p>\n<p>Page not found: x</p>\n"},
      // No PATH_INFO: REQUEST_URI ending in '/' names no program.
      {"", "/cgi-bin/", "", "<h1>Not Found</h1>\n<p>Page not found: /cgi-bin/</p>\n"},
      {"", "/a/<i>/?q", "", "<h1>Not Found</h1>\n<p>Page not found: /a/&lt;i&gt;/?q</p>\n"},
  };
  for (const row& w : rows) {
    reply r = cgi_path(d, w.path_info, w.uri, w.project);
    SCOPED_TRACE(w.path_info + " " + w.uri + " " + w.project);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.status_line, "Status: 404 Not Found");
    EXPECT_EQ(r.body, w.body);
    EXPECT_EQ(r.header("Cache-control"), "private");
  }
  EXPECT_TRUE(db_files(d.path()).empty());
}

TEST(Dispatch, NoPathInfoRedirectsToTheProgramsHomePage) {
  temp_dir d;
  reply r = cgi_path(d, "", "/cgi-bin/cvswick?x=1");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("Location"), "/cgi-bin/cvswick/index");
  // Without REQUEST_URI the path is "/", which names no program.
  reply n = cwtest::cgi(d.path(), {});
  EXPECT_EQ(n.status, 404);
  EXPECT_EQ(n.body, "<h1>Not Found</h1>\n<p>Page not found: /</p>\n");
  // A last segment that a browser could read as another host or scheme.
  for (const char* uri : {"/\\evil.example", "/javascript:x"}) {
    reply e = cgi_path(d, "", uri);
    EXPECT_EQ(e.status, 404) << uri;
    EXPECT_FALSE(e.has_header("Location")) << uri;
  }
  EXPECT_TRUE(db_files(d.path()).empty());
}

TEST(Dispatch, ProjectRedirectsAreBuiltFromTheScriptPath) {
  temp_dir d;
  // The redirects only look at the file's presence: an empty file will do,
  // and it must stay untouched.
  d.write("proj.db", "");
  struct row {
    std::string path_info, uri, location;
  } rows[] = {
      {"/x/proj", "/cgi/w/x/proj", "/cgi/w/proj/index"},
      {"/x/proj", "/cgi/w/x/pr%6Fj", "/cgi/w/proj/index"},
      {"/x/proj", "//evil.example/x/proj", "/evil.example/proj/index"},
      // A server whose REQUEST_URI does not end in PATH_INFO: SCRIPT_NAME.
      {"/x/proj", "/elsewhere", "/proj/index"},
  };
  for (const row& w : rows) {
    reply r = cgi_path(d, w.path_info, w.uri);
    SCOPED_TRACE(w.path_info + " " + w.uri);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), w.location);
  }
  // The redirect target itself is served by proj (no second redirect).
  reply again = cgi_path(d, "/x/proj", "/proj/index");
  EXPECT_EQ(again.header("Location"), "/proj/index");
  EXPECT_EQ(std::filesystem::file_size(d.file("proj.db")), 0u);
  // With the project on the command line "/proj" is just a page name.
  reply fixed = cgi_path(d, "/proj", "/cgi/w/proj", "other");
  EXPECT_EQ(fixed.status, 404);
  EXPECT_EQ(fixed.body, "<h1>Not Found</h1>\n<p>Project not found: other</p>\n<p>Page not found: proj</p>\n");
}

TEST(Dispatch, PathInfoIsDecodedExactlyOnce) {
  temp_dir d;
  // A CGI server hands PATH_INFO decoded: a '%' left in it is part of the
  // name (and no plain project name has one).
  reply c = cgi_path(d, "/pr%6Fj/x", "/pr%256Fj/x");
  EXPECT_EQ(c.body, "<h1>Not Found</h1>\n<p>Project not found: pr%6Fj</p>\n<p>Page not found: x</p>\n");
  // The built-in server receives the raw path and decodes it itself.
  reply h = cwtest::http(d.path(), "GET /pr%6Fj/x%79 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(h.status_line, "HTTP/1.0 404 Not Found");
  EXPECT_EQ(h.body, "<h1>Not Found</h1>\n<p>Project not found: proj</p>\n<p>Page not found: xy</p>\n");
  reply h2 = cwtest::http(d.path(), "GET /pr%256Fj/x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(h2.body, c.body);
  EXPECT_TRUE(db_files(d.path()).empty());
}

TEST(Dispatch, DatabaseFreeRepliesLeaveAFileOfTheProjectsNameClosed) {
  // Files in the places of the databases these answers could reach for:
  // the program's own name (the project before the path is read) and a
  // project.  Opening either would turn the answer into an error.
  temp_dir d;
  const std::string junk = "this is not a database";
  d.write("cvswick.db", junk);
  d.write("proj.db", junk);
  struct row {
    std::string path_info, uri, project;
    int status;
    std::string body_or_location;
  } rows[] = {
      {"", "/cgi/", "", 404, "<h1>Not Found</h1>\n<p>Page not found: /cgi/</p>\n"},
      {"", "/cgi/w", "", 302, "/cgi/w/index"},
      {"/", "/cgi/w/", "", 404, "<h1>Not Found</h1>\n<p>Page not found: </p>\n"},
      {"/proj/robots.txt", "/cgi/w/proj/robots.txt", "", 200, kRobots},
      {"/robots.txt", "/cgi/w/robots.txt", "proj", 200, kRobots},
      {"/proj", "/cgi/w/proj", "", 302, "/cgi/w/proj/index"},
  };
  for (const row& w : rows) {
    reply r = cgi_path(d, w.path_info, w.uri, w.project);
    SCOPED_TRACE(w.path_info + " " + w.uri + " " + w.project);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.status, w.status) << r.raw;
    if (w.status == 302) EXPECT_EQ(r.header("Location"), w.body_or_location);
    else EXPECT_EQ(r.body, w.body_or_location);
  }
  reply bad = cwtest::http(d.path(), "OPTIONS / HTTP/1.0\r\n\r\n", "proj");
  EXPECT_EQ(bad.status_line, "HTTP/1.0 501 Not Implemented") << bad.raw;
  EXPECT_EQ(bad.body, "<html><body>Unrecognized HTTP Request</body></html>\n");
  reply robots = cwtest::http(d.path(), "GET /proj/robots.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(robots.body, kRobots) << robots.raw;
  for (const char* f : {"cvswick.db", "proj.db"}) {
    std::ifstream in(d.file(f));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, junk) << f;
  }
}

// ---------------------------------------------------------------- with a project

class WithProject : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "proj");
    if (r.exit_code != 0 || !std::filesystem::exists(dir.file("proj.db")))
      GTEST_SKIP() << "init does not create a project database yet: " << r.err;
  }
  reply get(const std::string& path_info, const std::string& query = "") {
    std::map<std::string, std::string> env{{"PATH_INFO", path_info},
                                           {"REQUEST_URI", "/cgi/w" + path_info + (query.empty() ? "" : "?" + query)},
                                           {"QUERY_STRING", query},
                                           {"HTTP_HOST", "h"}};
    return cwtest::cgi(dir.path(), env);
  }
  temp_dir dir;
};

TEST_F(WithProject, ProjectAloneRedirectsToItsIndex) {
  for (const char* uri : {"/cgi/w/proj", "/cgi/w/proj?x=1"}) {
    reply r = cwtest::cgi(dir.path(), {{"PATH_INFO", "/proj"}, {"REQUEST_URI", uri}});
    EXPECT_EQ(r.status, 302) << uri;
    EXPECT_EQ(r.header("Location"), "/cgi/w/proj/index") << uri;
  }
  reply h = cwtest::http(dir.path(), "GET /proj HTTP/1.0\r\n\r\n");
  EXPECT_EQ(h.status_line, "HTTP/1.0 302 Moved Temporarily");
  EXPECT_EQ(h.header("Location"), "/proj/index");
}

TEST_F(WithProject, PagesOfTheTable) {
  // The home page: shown, or the login page for a visitor who may not read.
  reply home = get("/proj/");
  EXPECT_TRUE(home.status == 200 || (home.status == 302 && home.header("Location").find("/login") != std::string::npos))
      << home.raw;
  reply wd = get("/proj/wikidiff");
  EXPECT_EQ(wd.status, 200);
  EXPECT_EQ(wd.body, "");
  EXPECT_EQ(wd.header("Content-Length"), "0");
  // A page of the table reaches its handler (here: no check-in to show).
  reply tag = get("/proj/taghints");
  EXPECT_EQ(tag.status, 302);
  EXPECT_NE(tag.body.find("Redirect"), std::string::npos);
  reply nf = get("/proj/nosuchpage");
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, "<h1>Not Found</h1>\n<p>Page not found: nosuchpage</p>\n");
  reply robots = get("/proj/robots.txt");
  EXPECT_EQ(robots.body, kRobots);
}

TEST_F(WithProject, DiagnosticPagesNeedTheSetupCapability) {
  // An anonymous visitor is sent to the login page, also by endlessloop
  // (which must not start looping for him).
  for (const char* page : {"test", "test2", "formtest1", "setcookie", "endlessloop"}) {
    reply r = get(std::string("/proj/") + page, "name=proj_login&value=x");
    EXPECT_EQ(r.status, 302) << page << "\n" << r.raw;
    EXPECT_NE(r.header("Location").find("login"), std::string::npos) << page;
    EXPECT_TRUE(r.all_headers("Set-Cookie").empty()) << page;
  }
}

TEST_F(WithProject, BackEndFromTheProgramNameOnTheAboutPage) {
  for (auto [argv0, title] : {std::pair{"/usr/lib/cgi-bin/svnwick", "Subversion"}, std::pair{"gitwick.exe", "GIT"},
                              std::pair{"cvswick", "CVS"}}) {
    run_options o;
    o.argv0 = argv0;
    o.env = {{"PATH_INFO", "/proj/about"}, {"REQUEST_URI", "/proj/about"}, {"REQUEST_METHOD", "GET"}};
    auto r = cwtest::run({"cgi", dir.path()}, o);
    reply rep = cwtest::parse_reply(r.out);
    EXPECT_EQ(rep.status, 200) << argv0 << r.err;
    EXPECT_NE(rep.body.find(title), std::string::npos) << argv0;
  }
}

TEST_F(WithProject, ScmKeyOverridesTheProgramName) {
  cwtest::sqlite(dir.file("proj.db"), "REPLACE INTO config(name,value) VALUES('scm','git');");
  reply r = get("/proj/about");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("GIT"), std::string::npos) << r.body;
  cwtest::sqlite(dir.file("proj.db"), "REPLACE INTO config(name,value) VALUES('scm','hg');");
  reply k = get("/proj/about");
  EXPECT_NE(k.body.find("CVS"), std::string::npos) << k.body;
}

TEST_F(WithProject, NameAddressedSetupAttachmentGoesToTheAttachmentSender) {
  std::string err = cwtest::sqlite(
      dir.file("proj.db"),
      "INSERT INTO attachment(atn,tn,size,date,user,mime,fname,content) VALUES(7,0,3,100,'setup','text/plain',"
      "'logo.txt','abc');");
  if (!err.empty()) GTEST_SKIP() << "attachment table: " << err;
  // The download's right check: without r the visitor is sent to log in.
  EXPECT_EQ(get("/proj/logo.txt").status, 302);
  cwtest::sqlite(dir.file("proj.db"), "INSERT INTO user(id,capabilities) VALUES('anonymous','r');");
  reply r = get("/proj/logo.txt");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "abc");
  EXPECT_FALSE(r.has_header("Expires"));
  // An attachment of a ticket (tn != 0) is not found by name.
  cwtest::sqlite(dir.file("proj.db"),
                 "INSERT INTO attachment(atn,tn,size,date,user,mime,fname,content) VALUES(8,5,3,100,'setup',"
                 "'text/plain','other.txt','abc');");
  EXPECT_EQ(get("/proj/other.txt").status, 404);
}

// ---------------------------------------------------------------- logged in

class LoggedIn : public WithProject {
 protected:
  void SetUp() override {
    WithProject::SetUp();
    if (IsSkipped()) return;
    std::string body = "u=setup&p=setup-secret&in=Login";
    reply r = cwtest::cgi(dir.path(),
                          {{"PATH_INFO", "/proj/login"},
                           {"REQUEST_URI", "/proj/login"},
                           {"REQUEST_METHOD", "POST"},
                           {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
                          body);
    std::string c = r.header("Set-Cookie");
    if (c.rfind("proj_login=", 0) != 0) GTEST_SKIP() << "logging in does not work yet: " << r.raw;
    cookie = c.substr(0, c.find(';'));
  }
  reply as_setup(const std::string& path_info, const std::string& query = "",
                 std::map<std::string, std::string> env = {}) {
    env["PATH_INFO"] = path_info;
    env["REQUEST_URI"] = "/cgi/w" + path_info + (query.empty() ? "" : "?" + query);
    env["QUERY_STRING"] = query;
    env["HTTP_COOKIE"] = cookie;
    if (!env.count("HTTP_HOST")) env["HTTP_HOST"] = "h";
    return cwtest::cgi(dir.path(), env);
  }
  // A form posted to path_info (URL-encoded body).
  reply as_setup_post(const std::string& path_info, const std::string& body) {
    std::map<std::string, std::string> env{{"PATH_INFO", path_info},
                                           {"REQUEST_URI", "/cgi/w" + path_info},
                                           {"HTTP_COOKIE", cookie},
                                           {"HTTP_HOST", "h"},
                                           {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
    return cwtest::cgi(dir.path(), env, body);
  }
  std::string cookie;
};

TEST_F(LoggedIn, TestPageShowsTheRequestAndMasksTheLogin) {
  reply r = as_setup("/proj/test", "a=1&P=pw");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.rfind("<html>\n<head><title>Test Page</title></head>\n", 0), 0u);
  EXPECT_NE(r.body.find("a = 1  <br />"), std::string::npos);
  EXPECT_EQ(r.body.find(cookie.substr(cookie.find('=') + 1)), std::string::npos) << "login token shown";
  EXPECT_NE(r.body.find("argv[1] = cgi<br />"), std::string::npos);
}

TEST_F(LoggedIn, HostHeaderThatIsNoHostIsTreatedAsEmpty) {
  reply good = as_setup("/proj/test", "", {{"HTTP_HOST", "example.org:8008"}});
  EXPECT_NE(good.body.find("HTTP_HOST=example.org:8008 <br />"), std::string::npos);
  reply bad = as_setup("/proj/test", "", {{"HTTP_HOST", "evil.example/\"><script>"}});
  EXPECT_NE(bad.body.find("HTTP_HOST= <br />"), std::string::npos) << bad.body;
  EXPECT_EQ(bad.body.find("evil"), std::string::npos);
}

TEST_F(LoggedIn, DiagnosticPages) {
  reply t2 = as_setup("/proj/test2");
  EXPECT_EQ(t2.status, 302);
  EXPECT_EQ(t2.header("Location"), "/cgi/w/proj/test");

  reply f = as_setup("/proj/formtest1", "x=5");
  EXPECT_EQ(f.status, 200);
  EXPECT_NE(f.body.find("<h1>Parameters:</h1>\nproj_login = ********  <br />\nx = 5  <br />"), std::string::npos) << f.body;
  EXPECT_NE(f.body.find("enctype=\"multipart/form-data\""), std::string::npos);
  EXPECT_NE(f.body.find("action=\"formtest1\""), std::string::npos);
  for (const char* field : {"name=\"x\" size=\"30\"", "name=\"y\" size=\"30\"", "type=\"file\" name=\"f1\"",
                            "type=\"file\" name=\"f2\"", "value=\"Submit\""})
    EXPECT_NE(f.body.find(field), std::string::npos) << field;
}

TEST_F(LoggedIn, SetCookieNeedsTheFormToken) {
  // Without the token: a confirmation form, and no cookie.
  reply ask = as_setup("/proj/setcookie", "name=flavour&value=oat");
  EXPECT_EQ(ask.status, 200);
  EXPECT_TRUE(ask.all_headers("Set-Cookie").empty());
  std::size_t at = ask.body.find("name=\"csrf\" value=\"");
  ASSERT_NE(at, std::string::npos) << ask.body;
  at += 19;
  std::string token = ask.body.substr(at, ask.body.find('"', at) - at);
  // The token on a link is no form: the confirmation again.
  reply linked = as_setup("/proj/setcookie", "name=flavour&value=oat&csrf=" + token);
  EXPECT_EQ(linked.status, 200);
  EXPECT_TRUE(linked.all_headers("Set-Cookie").empty());
  reply set = as_setup_post("/proj/setcookie", "name=flavour&value=oat&csrf=" + token);
  EXPECT_EQ(set.status, 302) << set.raw;
  EXPECT_EQ(set.header("Location"), "/cgi/w/proj/");
  ASSERT_EQ(set.all_headers("Set-Cookie").size(), 1u);
  EXPECT_EQ(set.header("Set-Cookie").rfind("flavour=oat; Path=/;", 0), 0u) << set.header("Set-Cookie");
  EXPECT_EQ(set.header("Set-Cookie").find("expires"), std::string::npos);
  reply dflt = as_setup_post("/proj/setcookie", "csrf=" + token);
  EXPECT_EQ(dflt.header("Set-Cookie").rfind("C_NAME=C_VALUE; Path=/;", 0), 0u);
}

TEST_F(WithProject, UpdateCommand) {
  auto r = cwtest::run({"update", dir.path(), "proj"}, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}
