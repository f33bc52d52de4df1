// The built-in HTTP server: `http` reads one request from standard input
// and turns it into the CGI environment; `server` listens on a TCP port and
// forks one child per connection, which then continues as `http`.
#include "frame/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/proc.h"
#include "frame/format.h"
#include "frame/i18n.h"

namespace {

// A client that stalls while sending its request does not hold a process
// for longer than this (the signal's default action ends the process).
constexpr unsigned kReadTimeoutSeconds = 30;

// A request refused for its size is read on to the end of its head (so
// that the client gets the answer rather than a reset connection), but no
// further than this.
constexpr std::size_t kDrainLimit = 1024 * 1024;

// How long the listener waits for a connection before it reaps children.
constexpr int kReapSeconds = 1;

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

// "%00" somewhere in the text: an encoded NUL byte.
bool encodes_nul(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == '%' && s[i + 1] == '0' && s[i + 2] == '0') return true;
  return false;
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

[[noreturn]] void refuse(int code, const char* reason, const char* message) {
  alarm(0);
  g_project_name.clear();
  reply_reset();
  reply_set_status(code, reason);
  out_printf(_("<html><body><h1>%h</h1>\n<p>%h</p></body></html>\n"), reason, message);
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
    {"origin:", "HTTP_ORIGIN"},
    {"host:", "HTTP_HOST"},
    {"content-type:", "CONTENT_TYPE"},
    {"cookie:", "HTTP_COOKIE"},
    {"if-none-match:", "HTTP_IF_NONE_MATCH"},
    {"if-modified-since:", "HTTP_IF_MODIFIED_SINCE"},
    {"authorization:", "HTTP_AUTHORIZATION"},
    {"x-csrf-token:", "HTTP_X_CSRF_TOKEN"},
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

namespace {

// The lines of a request head, each measured by the bytes read (a NUL is
// a byte like any other, and is refused).  line() returns false at the end
// of input with nothing read; a line is returned without its line feed and
// a carriage return before it.
class head_reader {
 public:
  head_reader(const http_byte_source& next) : next_(next) {}

  // Reads one line.  Beyond the line limit the rest of the line is
  // consumed and *too_long set; *nul is set for a NUL byte.
  bool line(std::string& out, bool* too_long, bool* nul) {
    out.clear();
    *too_long = *nul = false;
    bool any = false;
    for (;;) {
      if (total_ >= http_head_limit + kDrainLimit) break;
      int c = next_();
      if (c < 0) break;
      any = true;
      ++total_;
      if (c == '\n') break;
      if (c == 0) *nul = true;
      if (out.size() < http_line_limit) out.push_back(static_cast<char>(c));
      else *too_long = true;
    }
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return any;
  }
  std::size_t total() const { return total_; }

 private:
  const http_byte_source& next_;
  std::size_t total_ = 0;
};

}  // namespace

void (*g_http_request_read)() = nullptr;

http_head http_read_head(const http_byte_source& next, const http_var_setter& set) {
  head_reader in(next);
  std::string line;
  bool too_long = false, nul = false;
  if (!in.line(line, &too_long, &nul)) return http_head::unrecognized;
  http_head verdict = http_head::ok;
  if (too_long) {
    verdict = http_head::uri_too_long;
  } else if (nul) {
    verdict = http_head::bad_request;
  } else {
    const char* p = line.c_str();
    std::string method = next_word(&p);
    std::string uri = next_word(&p);
    if (method.empty() || (method != "GET" && method != "POST" && method != "HEAD") || uri.empty())
      return http_head::unrecognized;
    std::size_t q = uri.find('?');
    std::string path = uri.substr(0, q);
    if (encodes_nul(path)) {
      // The decoded path would end at the NUL: the page served would be
      // another than the one asked for.
      verdict = http_head::bad_request;
    } else {
      set("GATEWAY_INTERFACE", "CGI/1.0");
      set("REQUEST_METHOD", method);
      set("REQUEST_URI", uri);
      // PATH_INFO as a CGI server hands it: decoded once, here.
      set("PATH_INFO", path_decode(path));
      set("QUERY_STRING", q == std::string::npos ? std::string() : uri.substr(q + 1));
    }
  }

  // The headers, up to the empty line.  After a refusal they are still
  // read (and dropped), so that the answer reaches a client that is still
  // sending.
  while (in.line(line, &too_long, &nul)) {
    if (verdict == http_head::ok) {
      if (too_long || in.total() > http_head_limit) verdict = http_head::too_large;
      else if (nul) verdict = http_head::bad_request;
    }
    const char* h = line.c_str();
    std::string name = next_word(&h);
    if (name.empty()) break;
    if (verdict != http_head::ok) continue;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const header_map& m : kHeaders) {
      if (name == m.name) {
        set(m.var, trimmed(h));
        break;
      }
    }
  }
  return verdict;
}

bool http_parse_head(const http_line_reader& read_line, const http_var_setter& set) {
  // The pieces of the line reader, byte by byte.
  std::vector<char> buf(http_line_limit + 2);
  std::size_t len = 0, pos = 0;
  bool done = false;
  auto next = [&]() -> int {
    while (pos >= len) {
      if (done || !read_line(buf.data(), static_cast<int>(buf.size()))) {
        done = true;
        return -1;
      }
      len = std::strlen(buf.data());
      pos = 0;
    }
    return static_cast<unsigned char>(buf[pos++]);
  };
  return http_read_head(next, set) == http_head::ok;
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

  // The head is read through standard input's own buffer, in blocks; what
  // the buffer holds beyond the head is the start of the body, which the
  // request parser reads from the same stream.
  // The variables are gathered first and set once: every setenv of a new
  // value keeps the old one allocated, so a client repeating a header for
  // as long as the time-out allows would otherwise grow the process
  // without bound.
  std::map<std::string, std::string> vars;
  http_head verdict = http_read_head([] { return getc_unlocked(stdin); },
                                     [&vars](const char* name, const std::string& value) { vars[name] = value; });
  switch (verdict) {
    case http_head::ok: break;
    case http_head::unrecognized: unrecognized();
    case http_head::bad_request:
      refuse(400, "Bad Request", _("The request line or a header holds a NUL byte."));
    case http_head::uri_too_long:
      refuse(414, "URI Too Long", _("The request line is longer than this server accepts."));
    case http_head::too_large:
      refuse(431, "Request Header Fields Too Large", _("The request headers are larger than this server accepts."));
  }
  for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
  // From here on nothing the program or its children write to standard
  // error may reach the client: it goes to the error log once the project
  // names one, and to the null device until then.
  proc_redirect_stderr(nullptr);
  if (g_http_request_read) g_http_request_read();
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

// Waits for one child to end (while the cap is reached).
void wait_for_one(int& live) {
  for (;;) {
    pid_t r = waitpid(-1, nullptr, 0);
    if (r > 0) {
      --live;
      return;
    }
    if (r < 0 && errno == EINTR) continue;
    live = 0;  // none left
    return;
  }
}

// The system's largest listen backlog.
int max_backlog() {
  int n = SOMAXCONN;
  if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
    int v = 0;
    if (std::fscanf(f, "%d", &v) == 1 && v > n) n = v;
    std::fclose(f);
  }
  return n;
}

}  // namespace

int http_max_children() {
  const char* v = std::getenv("CVSWICK_MAX_CHILDREN");
  if (!v || !*v) return http_default_max_children;
  long long n = 0;
  auto [ptr, ec] = std::from_chars(v, v + std::strlen(v), n, 10);
  if (ec != std::errc() || *ptr || n < 1) return http_default_max_children;
  return n > 100000 ? 100000 : static_cast<int>(n);
}

void http_listen(int port) {
  // Children are counted by reaping them: an inherited "ignore" for
  // SIGCHLD would have them vanish unseen and the count would only grow.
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
  if (port <= 0 || port > 65535 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, max_backlog()) != 0) {
    std::fprintf(stderr, "Can't bind to port %d\n", port);
    std::exit(1);
  }
  // Readiness is only a hint (a client may leave before its connection is
  // accepted): accept must not then block the reaping.
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  std::fflush(stdout);
  std::fflush(stderr);

  // One child per connection.  The load is bounded by a cap on the
  // children alive at once: at the cap the listener waits for one to end
  // before it accepts the next connection, which meanwhile waits in the
  // backlog.
  const int cap = http_max_children();
  int live = 0;
  for (;;) {
    reap(live);
    while (live >= cap) wait_for_one(live);
    // A child that ends while no connection comes is reaped within a
    // second, not left a zombie until the next connection.
    pollfd ready{s, POLLIN, 0};
    if (poll(&ready, 1, kReapSeconds * 1000) <= 0) continue;
    int c = accept(s, nullptr, nullptr);
    if (c < 0) continue;
    pid_t pid = fork();
    if (pid == 0) {
      close(s);
      // The connection blocks, whatever it took over from the listener.
      fcntl(c, F_SETFL, fcntl(c, F_GETFL) & ~O_NONBLOCK);
      // Standard error stays the listener's: what the child may complain
      // of before its request is read (a directory it cannot enter, a user
      // it cannot become) is for whoever runs the server, never for the
      // client, and after the request it goes to the error log.
      dup2(c, 0);
      dup2(c, 1);
      if (c > 2) close(c);
      return;
    }
    if (pid > 0) ++live;
    close(c);
  }
}
