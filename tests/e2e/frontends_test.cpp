// The program behind the front ends its users run it with: as a CGI
// program under lighttpd (mod_cgi), and as `http` under an internet
// super-server that hands the accepted socket over as standard input,
// output and error (a small one of the test's own, as inetd does it).
// Through each a browser-like client logs in with a form, views a page
// with its login and finds its own address in the login's binding.
//
// The deployment examples of contrib/ run as they stand: Debian's own
// lighttpd configuration with contrib/lighttpd/90-cvswick.conf and the
// wrapper contrib/cvswick.cgi, and xinetd with contrib/xinetd/cvswick.
// Their paths (/usr/local/bin/cvswick, /srv/cvswick, /usr/lib/cgi-bin)
// and ports (80, 8008) are made real inside a mount and network namespace
// of the test's own, so nothing of the machine is touched or taken.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "support/harness.h"
#include "support/net.h"

namespace {

using cwtest::background;
using cwtest::reply;
using cwtest::temp_dir;

const std::string kBin = CVSWICK_BIN;
// The client connects from this loopback address, so that the address the
// program records is the connection's and no default.
const char kClientAddr[] = "127.0.0.2";

// An inetd of the test's own: accepts on a loopback port and runs one
// `cvswick http <dir>` per connection, under the unprivileged account,
// with the connection as standard input, output and error.
class tiny_inetd {
 public:
  tiny_inetd(int port, const std::string& dir) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ok_ = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 64) == 0;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      signal(SIGCHLD, SIG_IGN);  // children are not waited for
      for (;;) {
        int c = accept(s, nullptr, nullptr);
        if (c < 0) continue;
        if (fork() == 0) {
          close(s);
          if (geteuid() == 0 &&
              (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(cwtest::unprivileged_gid())) != 0 ||
               setuid(static_cast<uid_t>(cwtest::unprivileged_uid())) != 0))
            _exit(125);
          dup2(c, 0);
          dup2(c, 1);
          dup2(c, 2);
          if (c > 2) close(c);
          signal(SIGCHLD, SIG_DFL);
          execl(kBin.c_str(), kBin.c_str(), "http", dir.c_str(), static_cast<char*>(nullptr));
          _exit(127);
        }
        close(c);
      }
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    close(s);
  }
  ~tiny_inetd() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  tiny_inetd(const tiny_inetd&) = delete;
  tiny_inetd& operator=(const tiny_inetd&) = delete;
  bool ok() const { return ok_ && pid_ > 0; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

namespace fs = std::filesystem;

const std::string kContrib = std::string(CVSWICK_SOURCE_DIR) + "/contrib";

// Moves this test process (and every process it starts from now on) into
// mount and network namespaces of its own, with the loopback interface up.
// ctest runs each case in a process of its own.
std::string enter_private_namespaces() {
  if (geteuid() != 0) return "needs root for namespaces";
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return "unshare failed";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts failed";
  if (std::system("ip link set lo up") != 0) return "no loopback";
  return "";
}

// An empty writable folder in place of `path` (which must exist).
bool overlay_empty(const std::string& path) {
  return fs::is_directory(path) && mount("tmpfs", path.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

bool bind_mount(const std::string& from, const std::string& to) {
  return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// A copy of the file byte for byte, with the given mode.
bool install_copy(const std::string& from, const std::string& to, fs::perms mode) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(to, mode, ec);
  return !ec;
}

// Hands the folder and everything in it to the account.
void give_to(const std::string& dir, uid_t uid, gid_t gid) {
  if (chown(dir.c_str(), uid, gid) != 0) return;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (chown(e.path().c_str(), uid, gid) != 0) return;
}

bool wait_for(int port) {
  for (int i = 0; i < 250; ++i) {
    int s = cwtest::connect_to(port);
    if (s >= 0) {
      close(s);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class FrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cwtest::init_project(dir.path(), "proj").exit_code, 0);
    db = dir.file("proj.db");
  }

  reply client(const std::string& url, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--interface", kClientAddr, "-A", "FrontEndTest/1.0"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(url);
    return cwtest::curl(args);
  }

  // Log in with the form, view a page with the login, post a form with
  // the login; `base` is the URL of the project (".../proj").
  void walk_through(const std::string& base) {
    reply form = client(base + "/login");
    ASSERT_EQ(form.exit_code, 0) << form.err;
    ASSERT_EQ(form.status, 200) << form.raw;
    EXPECT_NE(form.body.find("name=\"u\""), std::string::npos);

    reply in = client(base + "/login", {"--data", "u=setup&p=setup-secret&in=Login"});
    ASSERT_EQ(in.status, 302) << in.raw;
    std::string sc = in.header("Set-Cookie");
    ASSERT_EQ(sc.rfind("proj_login=", 0), 0u) << in.raw;
    std::string cookie = sc.substr(0, sc.find(';'));
    // The login is bound to the client's own address and agent.
    EXPECT_EQ(cwtest::trim(query("SELECT ipaddr || ' ' || agent FROM cookie;")),
              std::string(kClientAddr) + " FrontEndTest/1.0");

    reply page = client(base + "/login", {"-H", "Cookie: " + cookie});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("You are current logged in as <b>setup</b>"), std::string::npos) << page.body;
    const std::string mark = "name=\"csrf\" value=\"";
    std::size_t p = page.body.find(mark);
    ASSERT_NE(p, std::string::npos);
    p += mark.size();
    std::string token = page.body.substr(p, page.body.find('"', p) - p);

    // A logged-in form post (logging out), with its anti-forgery token.
    reply out = client(base + "/login", {"-H", "Cookie: " + cookie, "--data", "out=Logout&csrf=" + token});
    EXPECT_EQ(out.status, 302) << out.raw;
    EXPECT_EQ(cwtest::trim(query("SELECT count(*) FROM cookie;")), "0");
  }

  // Reads the project database; once the databases' folder belongs to a
  // web server's account, as root (reading changes nothing).
  std::string query(const std::string& sql) {
    if (!handed_over) return cwtest::sqlite(db, sql);
    cwtest::run_options opt;
    opt.program = "/usr/bin/sqlite3";
    opt.input = sql;
    opt.as_root = true;
    cwtest::run_result rr = cwtest::run({"-cmd", ".timeout 10000", db}, opt);
    return rr.out + rr.err;
  }

  temp_dir dir;
  std::string db;
  bool handed_over = false;
};

TEST_F(FrontEnd, CgiUnderLighttpd) {
  if (access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
  int port = cwtest::free_port();
  // The program as /cgi-bin/cvswick: a script that runs it as CGI for the
  // test's directory; lighttpd hands the rest of the path as PATH_INFO.
  std::string www = dir.file("www");
  mkdir(www.c_str(), 0755);
  mkdir((www + "/cgi-bin").c_str(), 0755);
  dir.write("www/cgi-bin/cvswick", "#!/bin/sh\nexec " + kBin + " cgi " + dir.path() + "\n");
  chmod(dir.file("www/cgi-bin/cvswick").c_str(), 0755);
  dir.write("lighttpd.conf",
            "server.modules = (\"mod_cgi\")\n"
            "server.document-root = \"" + www + "\"\n"
            "server.bind = \"127.0.0.1\"\n"
            "server.port = " + std::to_string(port) + "\n"
            "server.errorlog = \"" + dir.file("lighttpd.log") + "\"\n"
            "cgi.assign = (\"/cvswick\" => \"\")\n");
  background server({"/usr/sbin/lighttpd", "-D", "-f", dir.file("lighttpd.conf")});
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    int s = cwtest::connect_to(port);
    if (s >= 0) {
      close(s);
      up = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(up) << "lighttpd did not start";
  walk_through("http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/cvswick/proj");
}

TEST_F(FrontEnd, HttpUnderAnInetd) {
  int port = cwtest::free_port();
  tiny_inetd inetd(port, dir.path());
  ASSERT_TRUE(inetd.ok());
  walk_through("http://127.0.0.1:" + std::to_string(port) + "/proj");
}

// The README's lighttpd set-up on Debian's own configuration: the wrapper
// in /usr/lib/cgi-bin, the snippet in conf-enabled, the databases' folder
// owned by lighttpd's user.
TEST_F(FrontEnd, LighttpdExampleAsItStands) {
  if (access("/usr/sbin/lighttpd", X_OK) != 0 || access("/etc/lighttpd/lighttpd.conf", R_OK) != 0)
    GTEST_SKIP() << "lighttpd is not installed";
  const passwd* www = getpwnam("www-data");
  if (!www) GTEST_SKIP() << "no www-data account";
  std::string why = enter_private_namespaces();
  if (!why.empty()) GTEST_SKIP() << why;
  for (const char* d : {"/usr/lib/cgi-bin", "/usr/local/bin", "/srv", "/etc/lighttpd/conf-enabled",
                        "/var/log/lighttpd", "/run"})
    ASSERT_TRUE(overlay_empty(d)) << d;
  ASSERT_TRUE(install_copy(kContrib + "/cvswick.cgi", "/usr/lib/cgi-bin/cvswick", fs::perms(0755)));
  ASSERT_TRUE(install_copy(kContrib + "/lighttpd/90-cvswick.conf", "/etc/lighttpd/conf-enabled/90-cvswick.conf",
                           fs::perms(0644)));
  fs::create_symlink(kBin, "/usr/local/bin/cvswick");
  fs::create_directory("/srv/cvswick");
  ASSERT_TRUE(bind_mount(dir.path(), "/srv/cvswick"));
  give_to(dir.path(), www->pw_uid, www->pw_gid);
  handed_over = true;
  give_to("/var/log/lighttpd", www->pw_uid, www->pw_gid);

  background server({"/usr/sbin/lighttpd", "-D", "-f", "/etc/lighttpd/lighttpd.conf"}, true);
  ASSERT_TRUE(wait_for(80)) << "lighttpd did not start";
  walk_through("http://127.0.0.1/cgi-bin/cvswick/proj");
}

// The README's xinetd set-up: the account cvswick owns the databases, the
// service file in /etc/xinetd.d, port 8008.
TEST_F(FrontEnd, XinetdExampleAsItStands) {
  if (access("/usr/sbin/xinetd", X_OK) != 0 || access("/etc/xinetd.conf", R_OK) != 0)
    GTEST_SKIP() << "xinetd is not installed";
  std::string why = enter_private_namespaces();
  if (!why.empty()) GTEST_SKIP() << why;
  // The account the README has the administrator create.
  const uid_t uid = 64999;
  const gid_t gid = 64999;
  std::string etc = dir.file("etc");
  fs::create_directory(etc);
  {
    std::ifstream p("/etc/passwd"), g("/etc/group");
    std::ofstream pw(etc + "/passwd"), gr(etc + "/group");
    pw << p.rdbuf() << "cvswick:x:" << uid << ":" << gid << "::/srv/cvswick:/usr/sbin/nologin\n";
    gr << g.rdbuf() << "cvswick:x:" << gid << ":\n";
  }
  fs::permissions(etc, fs::perms(0755));
  ASSERT_TRUE(bind_mount(etc + "/passwd", "/etc/passwd"));
  ASSERT_TRUE(bind_mount(etc + "/group", "/etc/group"));
  for (const char* d : {"/usr/local/bin", "/srv", "/etc/xinetd.d", "/run"}) ASSERT_TRUE(overlay_empty(d)) << d;
  ASSERT_TRUE(install_copy(kContrib + "/xinetd/cvswick", "/etc/xinetd.d/cvswick", fs::perms(0644)));
  fs::create_symlink(kBin, "/usr/local/bin/cvswick");
  fs::create_directory("/srv/cvswick");
  ASSERT_TRUE(bind_mount(dir.path(), "/srv/cvswick"));
  give_to(dir.path(), uid, gid);
  handed_over = true;

  background server({"/usr/sbin/xinetd", "-dontfork", "-pidfile", "/run/xinetd.pid"}, true);
  ASSERT_TRUE(wait_for(8008)) << "xinetd did not listen";
  walk_through("http://127.0.0.1:8008/proj");
}

}  // namespace
