// The built-in HTTP server: `http` reads one request from standard input
// and turns it into the CGI environment; `server` listens on a TCP port and
// forks one child per connection, which then continues as `http`.
#include "frame/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/dispatch.h"
#include "frame/format.h"
#include "frame/i18n.h"

namespace {

// A client that stalls while sending its request does not hold a process
// for longer than this (the signal's default action ends the process).
constexpr unsigned kReadTimeoutSeconds = 30;

constexpr int kLineSize = 2000;

// Reads one line of at most size-1 bytes (the rest of a longer line comes
// as the next line), never reading past its line feed, so that the body
// stays unread for the request parser.  False at the end of input with
// nothing read.
bool read_line(char* buf, int size, bool socket_input) {
  int fill = 0;
  while (fill < size - 1) {
    if (socket_input) {
      ssize_t n = recv(0, buf + fill, static_cast<std::size_t>(size - 1 - fill), MSG_PEEK);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const void* nl = std::memchr(buf + fill, '\n', static_cast<std::size_t>(n));
      ssize_t take = nl ? static_cast<const char*>(nl) - (buf + fill) + 1 : n;
      ssize_t got = 0;
      while (got < take) {
        ssize_t k = recv(0, buf + fill + got, static_cast<std::size_t>(take - got), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += k;
      }
      fill += static_cast<int>(got);
      if (got < take || nl) break;
    } else {
      char c;
      ssize_t n = read(0, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buf[fill++] = c;
      if (c == '\n') break;
    }
  }
  buf[fill] = 0;
  return fill > 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next white-space-delimited word of *p.
std::string next_word(const char** p) {
  const char* s = *p;
  while (*s && is_space(*s)) ++s;
  const char* e = s;
  while (*e && !is_space(*e)) ++e;
  *p = e;
  return std::string(s, e);
}

std::string trimmed(const char* s) {
  while (*s && is_space(*s)) ++s;
  const char* e = s + std::strlen(s);
  while (e > s && is_space(e[-1])) --e;
  return std::string(s, e);
}

[[noreturn]] void unrecognized() {
  alarm(0);
  // This answer needs no project database: none is opened for it.
  g_project_name.clear();
  reply_reset();
  reply_set_status(501, "Not Implemented");
  out_printf(_("<html><body>Unrecognized HTTP Request</body></html>\n"));
  reply_send();
  std::exit(0);
}

struct header_map {
  const char* name;  // lower case, with its colon
  const char* var;
};
constexpr header_map kHeaders[] = {
    {"user-agent:", "HTTP_USER_AGENT"},
    {"content-length:", "CONTENT_LENGTH"},
    {"referer:", "HTTP_REFERER"},
    {"host:", "HTTP_HOST"},
    {"content-type:", "CONTENT_TYPE"},
    {"cookie:", "HTTP_COOKIE"},
    {"if-none-match:", "HTTP_IF_NONE_MATCH"},
    {"if-modified-since:", "HTTP_IF_MODIFIED_SINCE"},
};

void set_remote_addr() {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(0, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    if (!inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) return;
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      if (!inet_ntop(AF_INET, reinterpret_cast<const unsigned char*>(&a->sin6_addr) + 12, text, sizeof text)) return;
    } else if (!inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text)) {
      return;
    }
  } else {
    return;
  }
  setenv("REMOTE_ADDR", text, 1);
}

}  // namespace

bool http_parse_head(const http_line_reader& read_line, const http_var_setter& set) {
  char line[kLineSize];
  if (!read_line(line, kLineSize)) return false;
  const char* p = line;
  std::string method = next_word(&p);
  std::string uri = next_word(&p);
  if (method.empty() || (method != "GET" && method != "POST" && method != "HEAD") || uri.empty()) return false;

  set("GATEWAY_INTERFACE", "CGI/1.0");
  set("REQUEST_METHOD", method);
  set("REQUEST_URI", uri);
  std::size_t q = uri.find('?');
  // PATH_INFO as a CGI server hands it: decoded once, here.
  set("PATH_INFO", path_decode(uri.substr(0, q)));
  set("QUERY_STRING", q == std::string::npos ? std::string() : uri.substr(q + 1));

  bool line_start = std::strchr(line, '\n') != nullptr;
  while (read_line(line, kLineSize)) {
    bool continued = !line_start;
    line_start = std::strchr(line, '\n') != nullptr;
    const char* h = line;
    std::string name = next_word(&h);
    if (name.empty()) {
      // An empty line ends the headers; the line-feed tail of an overlong
      // line does not.
      if (continued) continue;
      break;
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const header_map& m : kHeaders) {
      if (name == m.name) {
        set(m.var, trimmed(h));
        break;
      }
    }
  }
  return true;
}

void http_read_request() {
  reply_set_http_mode(true);
  std::signal(SIGALRM, SIG_DFL);
  alarm(kReadTimeoutSeconds);

  // The request alone decides these: nothing is inherited from whoever
  // started the program.
  for (const header_map& h : kHeaders) unsetenv(h.var);
  for (const char* v : {"REMOTE_ADDR", "HTTPS", "SCRIPT_NAME", "PATH_INFO", "QUERY_STRING", "REQUEST_URI"})
    unsetenv(v);

  struct stat st;
  bool socket_input = fstat(0, &st) == 0 && S_ISSOCK(st.st_mode);
  if (socket_input) set_remote_addr();

  // The variables are gathered first and set once: every setenv of a new
  // value keeps the old one allocated, so a client repeating a header for
  // as long as the time-out allows would otherwise grow the process
  // without bound.
  std::map<std::string, std::string> vars;
  bool ok = http_parse_head([socket_input](char* buf, int size) { return read_line(buf, size, socket_input); },
                            [&vars](const char* name, const std::string& value) { vars[name] = value; });
  if (!ok) unrecognized();
  for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
  request_project_early();
  cgi_init();
  alarm(0);
}

namespace {

// Reaps every finished child without blocking.  No child left to wait
// for means none is alive, whatever the count says.
void reap(int& live) {
  while (live > 0) {
    pid_t r = waitpid(-1, nullptr, WNOHANG);
    if (r > 0) {
      --live;
    } else {
      if (r < 0 && errno == ECHILD) live = 0;
      break;
    }
  }
}

}  // namespace

void http_listen(int port) {
  // Children are counted by reaping them: an inherited "ignore" for
  // SIGCHLD would have them vanish unseen, the count would only grow, and
  // the listener would sleep longer and longer before each connection.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    std::fprintf(stderr, "Can't create a socket\n");
    std::exit(1);
  }
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A number that is no TCP port would otherwise be cut to some other port
  // (or 0, any free one) and the server would listen where nobody looks.
  if (port <= 0 || port > 65535 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 10) != 0) {
    std::fprintf(stderr, "Can't bind to port %d\n", port);
    std::exit(1);
  }
  std::fflush(stdout);
  std::fflush(stderr);

  int live = 0;
  for (;;) {
    // Slow down while many connections are being served.  Only children
    // still at work count: those that finished since the last round are
    // reaped first, and those that have answered and are just exiting are
    // given a moment to go (else one client sending its requests one after
    // the other would meet the sleep again and again).
    reap(live);
    for (int k = 0; live > 2 && k < 20; ++k) {
      usleep(5000);
      reap(live);
    }
    if (live > 2) sleep(static_cast<unsigned>(live - 2));
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{60, 0};
    int r = select(s + 1, &readable, nullptr, nullptr, &wait);
    if (r > 0 && FD_ISSET(s, &readable)) {
      int c = accept(s, nullptr, nullptr);
      if (c >= 0) {
        pid_t pid = fork();
        if (pid == 0) {
          close(s);
          dup2(c, 0);
          dup2(c, 1);
          dup2(c, 2);
          if (c > 2) close(c);
          return;
        }
        if (pid > 0) ++live;
        close(c);
      }
    }
    reap(live);
  }
}
