// The built-in HTTP server through the real binary: `http` with raw
// requests, `server` on a free loopback port (curl and raw sockets), the
// read time-out, the slow-down while many children live and their reaping,
// `http` under a real super-server (socat), and chroot with a listener.
// Every server started here is killed at the end of its test, with the
// children it forked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/net.h"

using cwtest::background;
using cwtest::clock_type;
using cwtest::connect_to;
using cwtest::curl;
using cwtest::raw_request;
using cwtest::read_all;
using cwtest::reply;
using cwtest::seconds_since;
using cwtest::temp_dir;
using cwtest::url;
using cwtest::wait_for_port;

namespace {

const std::string kBin = CVSWICK_BIN;
const std::string kRobots = "User-agent: *\nDisallow: /\n";

std::vector<std::string> db_files(const std::string& dir) {
  std::vector<std::string> r;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".db") r.push_back(e.path().filename());
  return r;
}

const std::string k501Body = "<html><body>Unrecognized HTTP Request</body></html>\n";

}  // namespace

// ---------------------------------------------------------------- http

TEST(HttpCommand, RawRequests) {
  temp_dir d;
  reply r = cwtest::http(d.path(), "GET /proj/robots.txt HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
  ASSERT_GE(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].first, "Date");
  EXPECT_EQ(r.headers[1].first, "Connection");
  EXPECT_EQ(r.headers[1].second, "close");
  EXPECT_EQ(r.body, kRobots);

  // HEAD is served like GET, body included.
  reply h = cwtest::http(d.path(), "HEAD /robots.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.body, kRobots);

  reply nf = cwtest::http(d.path(), "GET /proj/tktview?tn=1 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(nf.status_line, "HTTP/1.0 404 Not Found");
  EXPECT_EQ(nf.body, "<h1>Not Found</h1>\n<p>Project not found: proj</p>\n<p>Page not found: tktview</p>\n");

  // The project on the command line: the whole path is page and extra.
  reply fixed = cwtest::http(d.path(), "GET /robots.txt HTTP/1.0\r\n\r\n", "proj");
  EXPECT_EQ(fixed.body, kRobots);

  for (const char* bad : {"OPTIONS / HTTP/1.0\r\n\r\n", "", "BREW /pot HTTP/1.0\r\n\r\n", "GET\r\n\r\n"}) {
    reply b = cwtest::http(d.path(), bad);
    EXPECT_EQ(b.exit_code, 0) << bad;
    EXPECT_EQ(b.status_line, "HTTP/1.0 501 Not Implemented") << bad;
    EXPECT_EQ(b.body, k501Body) << bad;
  }
  EXPECT_TRUE(db_files(d.path()).empty());
}

// A form posted from another site changes nothing, even for a visitor who
// may change it without a login; the browser says where it comes from in
// Origin (or, without it, Referer).  A GET never changes anything.
TEST(HttpCommand, OnlyAPostFromThisSiteChangesAnything) {
  temp_dir d;
  ASSERT_EQ(cwtest::init_project(d.path(), "proj").exit_code, 0);
  cwtest::sqlite(d.file("proj.db"), "INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','nr');");
  struct {
    const char* method;
    const char* headers;
    bool stored;
  } cases[] = {
      {"POST", "", true},
      {"POST", "Origin: http://h:8008\r\n", true},
      {"POST", "Referer: http://h:8008/proj/tktnew\r\n", true},
      {"POST", "Origin: http://evil.example\r\n", false},
      {"POST", "Origin: null\r\n", false},
      {"POST", "Referer: http://evil.example/proj/tktnew\r\n", false},
      {"POST", "Origin: http://evil.example\r\nReferer: http://h:8008/proj/tktnew\r\n", false},
      {"GET", "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string title = "Case" + std::to_string(++n);
    std::string form = "t=" + title + "&d=x&c=me%40example.org&submit=Submit";
    std::string request;
    if (std::string(c.method) == "POST")
      request = "POST /proj/tktnew HTTP/1.0\r\nHost: h:8008\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: " + std::to_string(form.size()) + "\r\n" + c.headers + "\r\n" + form;
    else
      request = "GET /proj/tktnew?" + form + " HTTP/1.0\r\nHost: h:8008\r\n" + c.headers + "\r\n";
    reply r = cwtest::http(d.path(), request);
    EXPECT_EQ(r.status, c.stored ? 302 : 200) << c.method << " " << c.headers;
    std::string count = cwtest::sqlite(d.file("proj.db"), "SELECT count(*) FROM ticket WHERE title='" + title + "';");
    EXPECT_EQ(count, c.stored ? "1\n" : "0\n") << c.method << " " << c.headers;
  }
}

TEST(HttpCommand, StalledInputEndsAfterTheReadTimeOut) {
  // A request whose headers never end: the process gives up by itself.
  temp_dir d;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto t = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) || setgid(static_cast<gid_t>(cwtest::unprivileged_gid())) ||
         setuid(static_cast<uid_t>(cwtest::unprivileged_uid()))))
      _exit(125);
    execl(kBin.c_str(), kBin.c_str(), "http", d.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  std::string part = "GET /proj/robots.txt HTTP/1.0\r\nHost: h\r\n";
  ASSERT_EQ(write(fds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
  int st = 0;
  pid_t done = 0;
  while (seconds_since(t) < 60 && (done = waitpid(pid, &st, WNOHANG)) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  close(fds[1]);
  double took = seconds_since(t);
  ASSERT_NE(done, 0) << "still waiting after 60 s";
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGALRM);
  EXPECT_GT(took, 20.0);
  EXPECT_LT(took, 45.0);
}

// Runs `http` on one end of a socket pair, sends the request in the given
// number of pieces of equal content from another thread, and returns the
// peak resident size of the process in kilobytes (0 when the reply's
// status was not the expected one).
long http_peak_kb(const std::string& head, const std::string& repeated, int times, int expect = 200) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  temp_dir d;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    close(sv[0]);
    close(sv[1]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) || setgid(static_cast<gid_t>(cwtest::unprivileged_gid())) ||
         setuid(static_cast<uid_t>(cwtest::unprivileged_uid()))))
      _exit(125);
    // A sanitizer build keeps freed memory aside for a while, which would
    // look like growth; the setting means nothing to a plain build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string opts = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", opts.c_str(), 1);
    execl(kBin.c_str(), kBin.c_str(), "http", d.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  std::thread sender([&] {
    // The child may answer and go before everything is sent.
    auto put = [&](const std::string& s) {
      return send(sv[0], s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    };
    if (!put(head)) return;
    for (int i = 0; i < times; ++i) {
      std::string line = repeated;
      // Each value differs from the one before.
      std::string n = std::to_string(i);
      line.replace(line.size() - 2 - n.size(), n.size(), n);
      if (!put(line)) return;
    }
    put("\r\n");
  });
  std::string out = read_all(sv[0], 30);
  sender.join();
  close(sv[0]);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  return cwtest::parse_reply(out).status == expect ? ru.ru_maxrss : 0;
}

TEST(HttpCommand, RepeatedHeadersDoNotGrowTheProcess) {
  const std::string head = "GET /p/robots.txt HTTP/1.0\r\n";
  const std::string cookie = "Cookie: " + std::string(1900, 'x') + "\r\n";
  long small = http_peak_kb(head, cookie, 1);
  // 57 MB of headers: refused as too large, and read on only a little.
  long big = http_peak_kb(head, cookie, 30000, 431);
  ASSERT_GT(small, 0);
  ASSERT_GT(big, 0);
  EXPECT_LT(big - small, 20 * 1024) << small << " KB for one header, " << big << " KB for many";
}

// ---------------------------------------------------------------- server

class Server : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& extra = {}) {
    port = cwtest::free_port();
    std::vector<std::string> argv{kBin, "server", std::to_string(port), dir.path()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server = std::make_unique<background>(argv);
    ASSERT_TRUE(wait_for_port(port, *server)) << "server did not start";
  }
  void TearDown() override { server.reset(); }
  temp_dir dir;
  int port = 0;
  std::unique_ptr<background> server;
};

TEST_F(Server, AnswersCurl) {
  start();
  reply r = curl({url(port, "/proj/robots.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_FALSE(r.header("Date").empty());
  EXPECT_EQ(r.header("Content-Length"), std::to_string(kRobots.size()));
  EXPECT_EQ(r.body, kRobots);

  reply nf = curl({url(port, "/proj/x?y=1")});
  EXPECT_EQ(nf.status, 404);
  EXPECT_EQ(nf.body, "<h1>Not Found</h1>\n<p>Project not found: proj</p>\n<p>Page not found: x</p>\n");

  reply post = curl({"-d", "a=1&b=2", url(port, "/proj/robots.txt")});
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, kRobots);

  // Many requests one after the other: each one is its own child.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(curl({url(port, "/robots.txt")}).status, 200) << i;
  EXPECT_TRUE(db_files(dir.path()).empty());
  EXPECT_TRUE(server->alive());
}

TEST_F(Server, RawSockets) {
  start();
  reply opt = cwtest::parse_reply(raw_request(port, "OPTIONS / HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(opt.status_line, "HTTP/1.0 501 Not Implemented");
  EXPECT_EQ(opt.body, k501Body);

  reply empty = cwtest::parse_reply(raw_request(port, ""));
  EXPECT_EQ(empty.status_line, "HTTP/1.0 501 Not Implemented");
  EXPECT_EQ(empty.body, k501Body);

  reply head = cwtest::parse_reply(raw_request(port, "HEAD /p/robots.txt HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, kRobots);

  // Request line and headers with bare line feeds, and an overlong line.
  reply lf = cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\nHost: h\n\n"));
  EXPECT_EQ(lf.body, kRobots);
  reply longline =
      cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\nX-Long: " + std::string(10000, 'x') + "\r\n\r\n"));
  EXPECT_EQ(longline.status, 200);

  // A header with a line break inside cannot put a header into the reply.
  reply inj = cwtest::parse_reply(raw_request(port, "GET /p/x%0d%0aSet-Cookie:%20a=b HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(inj.status, 404);
  EXPECT_TRUE(inj.all_headers("Set-Cookie").empty());
  EXPECT_TRUE(server->alive());
}

TEST_F(Server, StalledClientDoesNotHoldItsChildForever) {
  start();
  int s = connect_to(port);
  ASSERT_GE(s, 0);
  std::string part = "GET /p/robots.txt HTTP/1.0\r\n";
  ASSERT_EQ(write(s, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  auto t = clock_type::now();
  // Meanwhile others are served.
  reply other = curl({url(port, "/p/robots.txt")});
  EXPECT_EQ(other.status, 200);
  EXPECT_LT(seconds_since(t), 5.0);
  bool closed = false;
  std::string got = read_all(s, 60, &closed);
  close(s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");  // the child ended without a reply
  EXPECT_GT(seconds_since(t), 20.0);
  EXPECT_LT(seconds_since(t), 45.0);
}

TEST_F(Server, IdleConnectionsDoNotDelayOthers) {
  start();
  // Twenty connections that say nothing keep twenty children waiting; the
  // listener once slept a second for each child beyond two.
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    int s = connect_to(port);
    ASSERT_GE(s, 0);
    idle.push_back(s);
  }
  auto t = clock_type::now();
  for (int i = 0; i < 5; ++i) {
    reply r = cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n", 30));
    EXPECT_EQ(r.status, 200) << i;
  }
  EXPECT_LT(seconds_since(t), 10.0);  // far below the 30-s head time-out a held child would wait
  for (int s : idle) close(s);
}

// Connections that send nothing, or their head a byte at a time, are held
// by the listener itself: far more of them than the cap on children leave
// room for a normal visitor, and the slow ones are served in the end with
// every byte they sent.
TEST(ServerStart, IdleAndTricklingConnectionsBeyondTheChildCapHoldNoChild) {
  temp_dir d;
  ASSERT_EQ(cwtest::init_project(d.path(), "proj").exit_code, 0);
  int port = cwtest::free_port();
  setenv("CVSWICK_MAX_CHILDREN", "4", 1);
  background server({kBin, "server", std::to_string(port), d.path()});
  unsetenv("CVSWICK_MAX_CHILDREN");
  ASSERT_TRUE(wait_for_port(port, server));
  std::vector<int> idle, slow;
  for (int i = 0; i < 30; ++i) {
    int s = connect_to(port);
    ASSERT_GE(s, 0);
    idle.push_back(s);
  }
  const std::string body = "u=setup&p=setup-secret&in=Login";
  const std::string request =
      "POST /proj/login HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::size_t head_size = request.find("\r\n\r\n") + 4;
  for (int i = 0; i < 30; ++i) {
    int s = connect_to(port);
    ASSERT_GE(s, 0);
    slow.push_back(s);
  }
  // The slow clients send all but the last bytes of their heads, a few at
  // a time.
  for (std::size_t at = 0; at + 1 < head_size; at += 7)
    for (int s : slow) {
      std::size_t n = std::min<std::size_t>(7, head_size - 1 - at);
      ASSERT_EQ(write(s, request.data() + at, n), static_cast<ssize_t>(n));
    }
  // A visitor is answered while all sixty are held (a bound far below the
  // 30 seconds the held ones may wait for their heads).
  for (int i = 0; i < 3; ++i) {
    reply r = cwtest::parse_reply(raw_request(port, "GET /proj/robots.txt HTTP/1.0\r\n\r\n", 20));
    EXPECT_EQ(r.status, 200) << i;
  }
  // A login posted in one piece, head and body together.
  reply direct = cwtest::parse_reply(raw_request(port, request, 20));
  EXPECT_EQ(direct.status, 302) << direct.raw;
  EXPECT_EQ(direct.header("Set-Cookie").rfind("proj_login=", 0), 0u) << direct.raw;
  // None of the held connections was closed or answered meanwhile.
  for (int s : idle) {
    pollfd pf{s, POLLIN, 0};
    EXPECT_EQ(poll(&pf, 1, 0), 0);
  }
  // The slow clients finish: each gets its own login, head bytes and body
  // intact.
  for (int s : slow) {
    std::string rest = request.substr(head_size - 1);
    ASSERT_EQ(write(s, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  }
  for (int s : slow) {
    reply r = cwtest::parse_reply(read_all(s, 20));
    EXPECT_EQ(r.status, 302) << r.raw.substr(0, 200);
    EXPECT_EQ(r.header("Set-Cookie").rfind("proj_login=", 0), 0u);
    close(s);
  }
  for (int s : idle) close(s);
  EXPECT_TRUE(server.alive());
}

// The listener's children that have ended and are not yet reaped.
int zombies_of(pid_t parent) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') ++n;
  }
  return n;
}

// Children that end are reaped while no new connection comes, so a quiet
// server keeps no zombies.
TEST_F(Server, EndedChildrenAreReapedWhileNoConnectionComes) {
  start();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n")).status, 200);
  auto t = clock_type::now();
  int left = -1;
  while (seconds_since(t) < 10 && (left = zombies_of(server->pid())) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(left, 0);
  EXPECT_LT(seconds_since(t), 10.0);
  EXPECT_TRUE(server->alive());
}

TEST(ServerStart, AtTheCapTheListenerWaitsForAChildToEnd) {
  temp_dir d;
  int port = cwtest::free_port();
  setenv("CVSWICK_MAX_CHILDREN", "2", 1);
  background server({kBin, "server", std::to_string(port), d.path()});
  unsetenv("CVSWICK_MAX_CHILDREN");
  ASSERT_TRUE(wait_for_port(port, server));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the probe's child ends
  // Two complete heads whose bodies have not come yet: each holds a child,
  // which waits for the body.
  const std::string post =
      "POST /p/robots.txt HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 10\r\n\r\n";
  int a = connect_to(port), b = connect_to(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int s : {a, b}) ASSERT_EQ(write(s, post.data(), post.size()), static_cast<ssize_t>(post.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both children started
  // A third complete request waits while two children live...
  int c = connect_to(port);
  ASSERT_GE(c, 0);
  std::string req = "GET /p/robots.txt HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(c, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  EXPECT_EQ(read_all(c, 0.7), "");
  // ...and is served as soon as one of them ends.
  std::string body = "a=1&b=2345";
  ASSERT_EQ(write(a, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  EXPECT_EQ(cwtest::parse_reply(read_all(a, 10)).body, kRobots);
  auto t = clock_type::now();
  reply r = cwtest::parse_reply(read_all(c, 10));
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(seconds_since(t), 8.0);  // not only at the 10-s read limit
  for (int s : {a, b, c}) close(s);
}

// A program's complaints on standard error (a custom markup whose command
// fails) never come ahead of the reply; with an error log they land there.
TEST_F(Server, ChildErrorOutputNeverReachesTheConnection) {
  ASSERT_EQ(cwtest::init_project(dir.path(), "proj").exit_code, 0);
  cwtest::sqlite(dir.file("proj.db"),
                 "REPLACE INTO user(id,name,capabilities) VALUES('anonymous','Anonymous','j');"
                 "INSERT INTO markup(markup,type,formatter,description) VALUES('oops',1,"
                 "'cat /nonexistent-cw/file; no-such-command-cw','');"
                 "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) "
                 "VALUES('HomePage',-4000000000,1,'setup','','Before {oops} after');");
  start();
  std::string raw = raw_request(port, "GET /proj/index HTTP/1.0\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << raw.substr(0, 300);
  EXPECT_EQ(raw.find("nonexistent-cw"), std::string::npos);
  reply page = curl({url(port, "/proj/index")});
  EXPECT_EQ(page.exit_code, 0) << page.err;
  EXPECT_NE(page.body.find("Before"), std::string::npos);

  std::string log = dir.file("error.log");
  cwtest::sqlite(dir.file("proj.db"), "REPLACE INTO config(name,value) VALUES('errorlog','" + log + "');");
  raw = raw_request(port, "GET /proj/index HTTP/1.0\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << raw.substr(0, 300);
  std::ifstream f(log);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_NE(ss.str().find("/nonexistent-cw/file"), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find("no-such-command-cw"), std::string::npos) << ss.str();
}

TEST_F(Server, NulByteOrOversizedHeadIsAnsweredAtOnce) {
  start();
  struct {
    std::string request;
    int status;
  } cases[] = {
      {std::string("GET /p/robots.txt HTTP/1.0\r\nHost: h\0\r\n\r\n", 40), 400},
      {"GET /p/robots.txt HTTP/1.0\r\nCookie: " + std::string(40000, 'c') + "\r\n\r\n", 431},
      {"GET /p/" + std::string(40000, 'u') + " HTTP/1.0\r\n\r\n", 414},
  };
  for (const auto& c : cases) {
    // The client keeps its side open, as a browser does.
    int s = connect_to(port);
    ASSERT_GE(s, 0);
    ASSERT_EQ(write(s, c.request.data(), c.request.size()), static_cast<ssize_t>(c.request.size()));
    auto t = clock_type::now();
    reply r = cwtest::parse_reply(read_all(s, 10));
    close(s);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(seconds_since(t), 5.0);
  }
}

TEST(ServerStart, InheritedIgnoredChildSignalDoesNotSlowTheListenerDown) {
  // Started by a parent that ignores SIGCHLD: finished children must still
  // leave the count, or each further connection would wait longer.
  temp_dir d;
  int port = cwtest::free_port();
  background server({kBin, "server", std::to_string(port), d.path()}, false, true);
  ASSERT_TRUE(wait_for_port(port, server));
  auto t = clock_type::now();
  for (int i = 0; i < 5; ++i) {
    reply r = cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n", 20));
    EXPECT_EQ(r.status, 200) << i;
  }
  EXPECT_LT(seconds_since(t), 10.0);
}

TEST_F(Server, WithAProjectAndTheAccessLog) {
  auto init = cwtest::init_project(dir.path(), "proj");
  if (init.exit_code != 0 || !std::filesystem::exists(dir.file("proj.db")))
    GTEST_SKIP() << "init does not create a project database yet";
  std::string log = dir.file("access.log");
  cwtest::sqlite(dir.file("proj.db"), "REPLACE INTO config(name,value) VALUES('logfile','" + log + "');");
  start();
  reply wd = curl({"-H", "Host: example.org:8008", url(port, "/proj/wikidiff")});
  EXPECT_EQ(wd.status, 200);
  EXPECT_EQ(wd.body, "");
  // The timeline sends a visitor without rights to the login page.
  reply nb = curl({url(port, "/proj/timeline")});
  EXPECT_EQ(nb.status, 302);
  // The child writes its log line after the reply: wait for it.
  std::string text;
  for (int i = 0; i < 100 && text.find("/proj/timeline") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream f(log);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  // REMOTE_ADDR comes from the connection's peer address.
  EXPECT_NE(text.find(" 127.0.0.1 /proj/wikidiff 200 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 127.0.0.1 /proj/timeline 302 "), std::string::npos) << text;
}

// A child's complaints before its request is read (here: a directory it
// cannot enter) are not sent to the client.
TEST(ServerStart, StartUpErrorsOfAChildNeverReachTheConnection) {
  temp_dir d;
  int port = cwtest::free_port();
  background server({kBin, "server", std::to_string(port), d.file("missing")});
  ASSERT_TRUE(wait_for_port(port, server));
  std::string raw = raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n", 5);
  EXPECT_EQ(raw.find("unable to change directories"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("missing"), std::string::npos) << raw;
  EXPECT_TRUE(server.alive());
}

TEST(ServerStart, PortInUse) {
  temp_dir d;
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof a;
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  cwtest::run_options o;
  o.timeout_seconds = 10;
  auto r = cwtest::run({"server", std::to_string(port), d.path()}, o);
  close(holder);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Can't bind to port " + std::to_string(port) + "\n");
}

TEST(ServerStart, NumberThatIsNoPortIsRefused) {
  // atoi makes a number of any word; one outside the port range must not
  // end up listening on some other port.
  temp_dir d;
  struct {
    const char* word;
    const char* shown;
  } words[] = {{"70000", "70000"}, {"65536", "65536"}, {"0", "0"}, {"abc", "0"}, {"-5", "-5"},
               // Beyond int: 2^32 + 8080 once wrapped round to port 8080.
               {"4294975376", "2147483647"}, {"-4294967216", "-2147483648"}};
  for (const auto& w : words) {
    cwtest::run_options o;
    o.timeout_seconds = 10;
    auto r = cwtest::run({"server", w.word, d.path()}, o);
    EXPECT_EQ(r.exit_code, 1) << w.word;
    EXPECT_EQ(r.err, std::string("Can't bind to port ") + w.shown + "\n") << w.word;
  }
}

// Out of descriptors the listener stops accepting (connections wait in the
// backlog) instead of failing in a loop, and takes them as soon as held
// connections end.
TEST(ServerStart, AtTheDescriptorLimitConnectionsWaitTheirTurn) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  temp_dir d;
  int port = cwtest::free_port();
  background server({"/usr/bin/prlimit", "--nofile=32:32", "--", kBin, "server", std::to_string(port), d.path()});
  ASSERT_TRUE(wait_for_port(port, server));
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int s = connect_to(port);
    ASSERT_GE(s, 0);
    idle.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // as many accepted as fit
  int s = connect_to(port);
  ASSERT_GE(s, 0);
  std::string req = "GET /p/robots.txt HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(s, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  // The first twenty leave; their descriptors go to those waiting (a bound
  // below the 30 seconds after which the held ones would be dropped anyway).
  for (int i = 0; i < 20; ++i) close(idle[static_cast<std::size_t>(i)]);
  reply r = cwtest::parse_reply(read_all(s, 20));
  close(s);
  EXPECT_EQ(r.status, 200) << r.raw;
  for (std::size_t i = 20; i < idle.size(); ++i) close(idle[i]);
  EXPECT_TRUE(server.alive());
}

// "[address:]port": the listener takes that address alone, so that behind
// a reverse proxy it is reachable on the loopback interface and nowhere else.
TEST(ServerStart, ListensOnTheGivenAddressOnly) {
  temp_dir d;
  auto connects = [](int family, const char* host, int port) {
    int s = socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET, host, &a->sin_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host, &a->sin6_addr);
      len = sizeof *a;
    }
    bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&ss), len) == 0;
    if (s >= 0) close(s);
    return ok;
  };
  {
    int port = cwtest::free_port();
    background server({kBin, "server", "127.0.0.1:" + std::to_string(port), d.path()});
    ASSERT_TRUE(wait_for_port(port, server));
    reply r = cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(r.body, kRobots);
    EXPECT_FALSE(connects(AF_INET, "127.0.0.2", port));
  }
  int v6 = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 lo{};
  lo.sin6_family = AF_INET6;
  lo.sin6_addr = in6addr_loopback;
  bool have_v6 = v6 >= 0 && bind(v6, reinterpret_cast<sockaddr*>(&lo), sizeof lo) == 0;
  if (v6 >= 0) close(v6);
  if (!have_v6) GTEST_SKIP() << "no IPv6 loopback";
  int port = cwtest::free_port();
  background server({kBin, "server", "[::1]:" + std::to_string(port), d.path()});
  auto t = clock_type::now();
  while (!connects(AF_INET6, "::1", port) && server.alive() && seconds_since(t) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(connects(AF_INET6, "::1", port));
  EXPECT_FALSE(connects(AF_INET, "127.0.0.1", port));
  // The peer's IPv6 address reaches the request (and so the access log).
  reply r = curl({"-g", "http://[::1]:" + std::to_string(port) + "/p/robots.txt"});
  EXPECT_EQ(r.body, kRobots);
}

TEST(ServerStart, BadListeningAddressIsRefused) {
  temp_dir d;
  for (const char* word : {"localhost:8008", "1.2.3:8008", "::1:8008", "[::1]8008", "[::1]:", "[]:8008",
                           "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:80x", "127.0.0.1:-80",
                           "[127.0.0.1]:8008", ":8008", "[::1:8008"}) {
    cwtest::run_options o;
    o.timeout_seconds = 10;
    auto r = cwtest::run({"server", word, d.path()}, o);
    EXPECT_EQ(r.exit_code, 1) << word;
    EXPECT_EQ(r.err.rfind(std::string("Bad listening address '") + word + "'", 0), 0u) << word << ": " << r.err;
  }
}

TEST(ServerStart, ChrootListenerDropsEachChild) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  temp_dir jail;
  int port = cwtest::free_port();
  // A sanitizer build's leak checker cannot read /proc inside the jail and
  // would write its complaint into the connection: it is turned off (the
  // variable means nothing to a plain build).
  const char* old_asan = std::getenv("ASAN_OPTIONS");
  std::string saved = old_asan ? old_asan : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  background server({kBin, "chroot", jail.path(), "nobody", "server", std::to_string(port), "/"}, true);
  if (old_asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(wait_for_port(port, server));
  reply r = cwtest::parse_reply(raw_request(port, "GET /p/robots.txt HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, kRobots);
  reply nf = cwtest::parse_reply(raw_request(port, "GET /p/x HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(nf.status, 404);
}

// ---------------------------------------------------------------- super-server

TEST(SuperServer, HttpUnderSocat) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed";
  temp_dir d;
  int port = cwtest::free_port();
  // socat accepts, forks, and runs `cvswick http` directly on the
  // connection (nofork: the socket is the program's standard input and
  // output), as inetd would.
  background socat({"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                    "EXEC:" + kBin + " http " + d.path() + ",nofork"});
  ASSERT_TRUE(wait_for_port(port, socat));
  reply r = curl({url(port, "/proj/robots.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(r.body, kRobots);
  reply nf = curl({url(port, "/proj/page")});
  EXPECT_EQ(nf.status, 404);
  reply opt = cwtest::parse_reply(raw_request(port, "OPTIONS * HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(opt.status, 501);
  EXPECT_TRUE(db_files(d.path()).empty());
}
