// The request reader of the built-in server, run in a child process with
// the request on its standard input (a pipe, or a real TCP connection).
#include "frame/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/cgi.h"
#include "support/harness.h"

namespace {

const char* kVars[] = {"GATEWAY_INTERFACE", "REQUEST_METHOD", "REQUEST_URI", "PATH_INFO", "QUERY_STRING",
                       "HTTP_USER_AGENT", "CONTENT_LENGTH", "HTTP_REFERER", "HTTP_HOST", "CONTENT_TYPE",
                       "HTTP_COOKIE", "HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE", "REMOTE_ADDR"};

// Reads the request and prints every variable as NAME=<value> or NAME unset.
void read_and_print() {
  http_read_request();
  for (const char* v : kVars) {
    const char* s = std::getenv(v);
    if (s) std::printf("%s=<%s>\n", v, s);
    else std::printf("%s unset\n", v);
  }
}

std::string var(const std::string& out, const std::string& name) {
  std::size_t p = out.find(name + "=<");
  if (p == std::string::npos) return "(unset)";
  p += name.size() + 2;
  return out.substr(p, out.find(">\n", p) - p);
}

}  // namespace

TEST(HttpRequest, RequestLineBecomesTheCgiVariables) {
  auto r = cwtest::in_child(read_and_print, "GET /proj/timeline?d=7 HTTP/1.1\r\nHost: h:8008\r\n\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "GATEWAY_INTERFACE"), "CGI/1.0");
  EXPECT_EQ(var(r.out, "REQUEST_METHOD"), "GET");
  EXPECT_EQ(var(r.out, "REQUEST_URI"), "/proj/timeline?d=7");
  EXPECT_EQ(var(r.out, "PATH_INFO"), "/proj/timeline");
  EXPECT_EQ(var(r.out, "QUERY_STRING"), "d=7");
  EXPECT_EQ(var(r.out, "HTTP_HOST"), "h:8008");
  // A pipe has no peer address.
  EXPECT_EQ(var(r.out, "REMOTE_ADDR"), "(unset)");
}

TEST(HttpRequest, PathInfoIsDecodedOnceQueryIsNot) {
  auto r = cwtest::in_child(read_and_print, "GET /p/wiki/x%20y+z%2541?q=a%20b HTTP/1.0\r\n\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "PATH_INFO"), "/p/wiki/x y+z%41");
  EXPECT_EQ(var(r.out, "REQUEST_URI"), "/p/wiki/x%20y+z%2541?q=a%20b");
  EXPECT_EQ(var(r.out, "QUERY_STRING"), "q=a%20b");
}

TEST(HttpRequest, NoQueryGivesEmptyQueryString) {
  auto r = cwtest::in_child(read_and_print, "HEAD /p/x HTTP/1.0\r\n\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "REQUEST_METHOD"), "HEAD");
  EXPECT_EQ(var(r.out, "QUERY_STRING"), "");
}

TEST(HttpRequest, HeaderMapping) {
  std::string req =
      "GET /p/x HTTP/1.0\r\n"
      "User-Agent:   Mozilla/5.0 (X11)  \r\n"
      "COOKIE:  a=1; b=2  \r\n"
      "Referer: http://r/\r\n"
      "If-None-Match: \"abc\"\r\n"
      "if-modified-since: Sun, 6 Nov 1994 08:49:37 GMT\r\n"
      "X-Forwarded-For: 1.2.3.4\r\n"
      "Host:h\r\n"  // no blank after the colon: not the name "host:"
      "Accept: */*\r\n"
      "\r\n";
  auto r = cwtest::in_child(read_and_print, req);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "HTTP_USER_AGENT"), "Mozilla/5.0 (X11)");
  EXPECT_EQ(var(r.out, "HTTP_COOKIE"), "a=1; b=2");
  EXPECT_EQ(var(r.out, "HTTP_REFERER"), "http://r/");
  EXPECT_EQ(var(r.out, "HTTP_IF_NONE_MATCH"), "\"abc\"");
  EXPECT_EQ(var(r.out, "HTTP_IF_MODIFIED_SINCE"), "Sun, 6 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(var(r.out, "HTTP_HOST"), "(unset)");
}

TEST(HttpRequest, InheritedVariablesDoNotLeakIntoTheRequest) {
  auto r = cwtest::in_child([] {
    setenv("HTTP_COOKIE", "p_login=stolen", 1);
    setenv("REMOTE_ADDR", "10.9.9.9", 1);
    setenv("CONTENT_LENGTH", "99", 1);
    read_and_print();
  }, "GET /p/x HTTP/1.0\r\n\r\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "HTTP_COOKIE"), "(unset)");
  EXPECT_EQ(var(r.out, "REMOTE_ADDR"), "(unset)");
  EXPECT_EQ(var(r.out, "CONTENT_LENGTH"), "(unset)");
}

TEST(HttpRequest, PostBodyIsLeftForTheParameterParser) {
  auto r = cwtest::in_child([] {
    http_read_request();
    std::printf("a=<%s> b=<%s> c=%s\n", query_param("a", "?"), query_param("b", "?"), query_param("c", "absent"));
  }, "POST /p/x HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\na=1&bc=3");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "a=<1> b=<> c=absent\n");
}

TEST(HttpRequest, MalformedRequestLinesAnswer501) {
  // An empty connection (the child's copy of the pipe would never reach
  // its end, so standard input is /dev/null here).
  auto empty = cwtest::in_child([] {
    freopen("/dev/null", "r", stdin);
    read_and_print();
  });
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(cwtest::parse_reply(empty.out).status, 501);
  for (const char* req : {"\r\n", "OPTIONS / HTTP/1.0\r\n\r\n", "get / HTTP/1.0\r\n\r\n", "GET\r\n\r\n",
                          "PUT /p/x HTTP/1.0\r\n\r\n", "   \r\n"}) {
    auto r = cwtest::in_child(read_and_print, req);
    SCOPED_TRACE(req);
    EXPECT_EQ(r.exit_code, 0);
    cwtest::reply rep = cwtest::parse_reply(r.out);
    EXPECT_EQ(rep.status_line, "HTTP/1.0 501 Not Implemented");
    EXPECT_EQ(rep.body, "<html><body>Unrecognized HTTP Request</body></html>\n");
    EXPECT_EQ(r.out.find("REQUEST_METHOD"), std::string::npos);
  }
}

TEST(HttpRequest, LongLinesAreReadWhole) {
  // A URI and a Cookie header far beyond a small line buffer come whole:
  // a login cookie after a long Cookie header is not lost, and the URI
  // keeps its tail.
  std::string uri = "/p/" + std::string(9000, 'a') + "?tail=1";
  std::string cookie = "x=" + std::string(3000, 'c') + "; p_login=token";
  std::string req = "GET " + uri + " HTTP/1.0\r\nCookie: " + cookie + "\r\nUser-Agent: u\r\n\r\n";
  auto r = cwtest::in_child(read_and_print, req);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(var(r.out, "REQUEST_URI"), uri);
  EXPECT_EQ(var(r.out, "QUERY_STRING"), "tail=1");
  EXPECT_EQ(var(r.out, "HTTP_COOKIE"), cookie);
  EXPECT_EQ(var(r.out, "HTTP_USER_AGENT"), "u");
}

// A literal with NUL bytes inside, whole (without its terminator).
template <std::size_t N>
std::string with_nul(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Requests beyond the limits, and NUL bytes, get a clear refusal and
// never a page for some other request.
TEST(HttpRequest, OversizedHeadsAndNulBytesAreRefused) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "X-Filler-" + std::to_string(i) + ": " + std::string(2000, 'f') + "\r\n";
  struct {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GET /p/" + std::string(http_line_limit, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 414 URI Too Long"},
      {"GET /p/x HTTP/1.0\r\nCookie: " + std::string(http_line_limit, 'c') + "\r\n\r\n",
       "HTTP/1.0 431 Request Header Fields Too Large"},
      {"GET /p/x HTTP/1.0\r\n" + many + "\r\n", "HTTP/1.0 431 Request Header Fields Too Large"},
      // A NUL on the last header line once hid its line feed, and the
      // reader waited for more.
      {with_nul("GET /p/x HTTP/1.0\r\nHost: h\0\r\n\r\n"), "HTTP/1.0 400 Bad Request"},
      {with_nul("GET /p/x\0y HTTP/1.0\r\n\r\n"), "HTTP/1.0 400 Bad Request"},
      // Encoded in the path it once cut the path short, so that
      // /p/index%00x was served as /p/index.
      {"GET /p/index%00x HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /p/attach_get/1/a.html%00.png?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line + " for " + c.request.substr(0, 40));
    auto r = cwtest::in_child(read_and_print, c.request);
    EXPECT_EQ(r.exit_code, 0);
    cwtest::reply rep = cwtest::parse_reply(r.out);
    EXPECT_EQ(rep.status_line, c.status_line);
    EXPECT_EQ(r.out.find("REQUEST_METHOD"), std::string::npos);
  }
}

TEST(HttpRequest, ChildErrorOutputGoesToTheNullDevice) {
  auto r = cwtest::in_child([] {
    http_read_request();
    std::fputs("own message\n", stderr);
    std::fflush(stderr);
    if (std::system("echo child message >&2; ls /nonexistent-cw-dir") < 0) std::printf("no shell\n");
    std::printf("done\n");
  }, "GET /p/x HTTP/1.0\r\n\r\n");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(r.err, "");
}

TEST(HttpRequest, RemoteAddressOfATcpPeerAndBodyOverASocket) {
  auto r = cwtest::in_child([] {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(ls, 1) ||
        getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len))
      _exit(3);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a)) _exit(4);
    int s = accept(ls, nullptr, nullptr);
    // The whole request arrives at once: the reader must not swallow the
    // body while it looks for the end of the headers.
    std::string req = "POST /p/x?q=1 HTTP/1.0\r\nContent-Length: 7\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n\r\nname=zz";
    if (write(c, req.data(), req.size()) != static_cast<ssize_t>(req.size())) _exit(5);
    dup2(s, 0);
    http_read_request();
    std::printf("addr=<%s> name=<%s> q=<%s>\n", std::getenv("REMOTE_ADDR"), query_param("name", "?"),
                query_param("q", "?"));
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "addr=<127.0.0.1> name=<zz> q=<1>\n");
}

// Where the listener sees a head end, fed in pieces as a slow client sends
// it: the same place as the request reader stops.
TEST(HttpHeadScanner, CompleteExactlyWhereTheReaderStops) {
  struct scan_case {
    std::string bytes;
    bool complete;
  };
  const scan_case cases[] = {
      {"GET /p/robots.txt HTTP/1.0\r\n\r\n", true},
      {"GET /p/robots.txt HTTP/1.0\n\n", true},
      {"GET /p/robots.txt HTTP/1.0\r\nHost: h\r\n  \r\n", true},  // a blank line ends it too
      {"GET /p/robots.txt HTTP/1.0\r\nHost: h\r\n", false},
      {"GET /p/robots.txt HTTP/1.0\r\nHost: h\r\n\r", false},
      {"GET /p/robots.txt HTTP/1.0", false},
      {"GET /p/robots.txt HTTP/1.0\r\n", false},
      {"", false},
      // Refused at the request line: the 501 needs nothing more.
      {"OPTIONS / HTTP/1.0\r\n", true},
      {"\r\n", true},
      {"GET\r\n", true},
      {"POST /p/login HTTP/1.0\r\nContent-Length: 5\r\n\r\na=1&b", true},
  };
  for (const auto& c : cases) {
    // All at once, and one byte after the other.
    http_head_scanner whole;
    EXPECT_EQ(whole.feed(c.bytes), c.complete) << c.bytes;
    http_head_scanner slow;
    std::string so_far;
    bool done = false;
    for (char ch : c.bytes) {
      so_far += ch;
      done = slow.feed(so_far);
      if (done) break;
    }
    EXPECT_EQ(done, c.complete) << c.bytes;
  }
  // Once complete, it stays so as the body comes.
  http_head_scanner s;
  std::string bytes = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(s.feed(bytes));
  bytes += "more";
  EXPECT_TRUE(s.feed(bytes));
}
