// The built-in HTTP server: `http` reads one request from standard input
// and turns it into the CGI environment; `server` listens on a TCP port and
// forks one child per connection, which then continues as `http`.
#include "frame/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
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

namespace {
// What the listener read from the connection before it forked this child.
std::string g_preread;
}  // namespace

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
  // Under `server` the listener has already read the head (and perhaps the
  // start of the body): those bytes come first.
  std::size_t pre = 0;
  auto next = [&pre]() -> int {
    if (pre < g_preread.size()) return static_cast<unsigned char>(g_preread[pre++]);
    return getc_unlocked(stdin);
  };
  std::map<std::string, std::string> vars;
  http_head verdict =
      http_read_head(next, [&vars](const char* name, const std::string& value) { vars[name] = value; });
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
  cgi_set_body_start(g_preread.substr(pre));
  g_preread.clear();
  cgi_init();
  alarm(0);
}

// ---------------------------------------------------------------- head scanner

bool http_head_scanner::feed(const std::string& bytes) {
  if (done_) return true;
  for (; pos_ < bytes.size(); ++pos_) {
    if (bytes[pos_] != '\n') continue;
    std::string line = bytes.substr(line_start_, pos_ - line_start_);
    line_start_ = pos_ + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first_) {
      first_ = false;
      // A request line the reader refuses outright ends the head: the
      // answer (501) needs no headers.
      std::size_t i = 0;
      line += '\n';
      auto next = [&]() -> int { return i < line.size() ? static_cast<unsigned char>(line[i++]) : -1; };
      if (http_read_head(next, [](const char*, const std::string&) {}) == http_head::unrecognized) {
        done_ = true;
        ++pos_;
        return true;
      }
      continue;
    }
    // The empty line (blanks at most) after the headers.
    const char* p = line.c_str();
    if (next_word(&p).empty()) {
      done_ = true;
      ++pos_;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- listener

bool http_listen_address(const std::string& word, sockaddr_storage* addr, socklen_t* len) {
  std::memset(addr, 0, sizeof *addr);
  std::string host, port;
  if (!word.empty() && word[0] == '[') {
    std::size_t close = word.find(']');
    if (close == std::string::npos || close + 1 >= word.size() || word[close + 1] != ':') return false;
    host = word.substr(1, close - 1);
    port = word.substr(close + 2);
    if (host.empty()) return false;
  } else {
    std::size_t colon = word.rfind(':');
    if (colon != std::string::npos) {
      host = word.substr(0, colon);
      port = word.substr(colon + 1);
      // An IPv6 address needs its brackets: "::1:8008" is ambiguous.
      if (host.empty() || host.find(':') != std::string::npos) return false;
    } else {
      port = word;
    }
  }
  long long n = 0;
  if (host.empty()) {
    // The plain port, read as it always was: its leading number.
    n = std::strtoll(port.c_str(), nullptr, 10);
  } else {
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), n, 10);
    if (port.empty() || ec != std::errc() || ptr != port.data() + port.size()) return false;
  }
  if (n <= 0 || n > 65535) return false;
  const auto port_n = htons(static_cast<uint16_t>(n));
  if (host.empty()) {
    auto* a = reinterpret_cast<sockaddr_in*>(addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = port_n;
    *len = sizeof *a;
    return true;
  }
  auto* a4 = reinterpret_cast<sockaddr_in*>(addr);
  if (word[0] != '[' && inet_pton(AF_INET, host.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    a4->sin_port = port_n;
    *len = sizeof *a4;
    return true;
  }
  auto* a6 = reinterpret_cast<sockaddr_in6*>(addr);
  if (word[0] == '[' && inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = port_n;
    *len = sizeof *a6;
    return true;
  }
  std::memset(addr, 0, sizeof *addr);
  return false;
}

namespace {

using steady = std::chrono::steady_clock;

// One connection the listener holds until its head is complete.
struct held_connection {
  std::string bytes;          // what the client has sent so far
  http_head_scanner scanner;  // where its head ends
  steady::time_point deadline;
  unsigned long serial = 0;   // tells a reused descriptor from the old one
};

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

// The listener: every connection is held in one epoll set until its head
// is complete (or the client has stopped sending, or the head is too
// large to be one), then a child is forked for it.  Idle and slow clients
// thus cost a descriptor each, never a child.  A head not complete within
// the read time-out closes the connection without an answer.
class listener {
 public:
  listener(int sock, int cap) : sock_(sock), cap_(cap) {}

  // Returns only in the child forked for a connection.
  void run() {
    // SIGCHLD arrives as a readable descriptor; the child restores the mask.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old_mask_);
    sigfd_ = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    if (ep_ < 0 || sigfd_ < 0) {
      std::fprintf(stderr, "Can't create a socket\n");
      std::exit(1);
    }
    watch(sock_, EPOLLIN);
    watch(sigfd_, EPOLLIN);

    std::vector<epoll_event> events(256);
    for (;;) {
      reap(live_);
      expire();
      retry_accepting();
      if (start_children()) return;
      int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), wait_ms());
      for (int i = 0; i < n; ++i) {
        int fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == sock_) accept_all();
        else if (fd == sigfd_) drain_signals();
        else read_from(fd, true);
      }
    }
  }

 private:
  void watch(int fd, std::uint32_t what) {
    epoll_event ev{};
    ev.events = what;
    ev.data.fd = fd;
    epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
  }

  void drop(int fd) {
    epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    held_.erase(fd);
    close(fd);
    resume_accepting();
  }

  // Out of descriptors: stop watching the listening socket (it would stay
  // readable) until one is freed.
  void pause_accepting() {
    if (paused_) return;
    paused_ = true;
    paused_at_ = steady::now();
    epoll_ctl(ep_, EPOLL_CTL_DEL, sock_, nullptr);
  }
  // Descriptors may also be freed elsewhere (the system's table): try
  // again after a second.
  void retry_accepting() {
    if (paused_ && steady::now() - paused_at_ >= std::chrono::seconds(1)) resume_accepting();
  }
  void resume_accepting() {
    if (!paused_) return;
    paused_ = false;
    watch(sock_, EPOLLIN);
  }

  void accept_all() {
    for (;;) {
      int c = accept4(sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pause_accepting();
        return;
      }
      held_[c] = held_connection{};
      // Most clients have sent their request by the time it is accepted:
      // read at once, and watch the connection only when its head is not
      // yet complete.
      read_from(c, false);
    }
  }

  void drain_signals() {
    signalfd_siginfo si;
    while (read(sigfd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {}
  }

  // Reads what the connection has sent; watched: it is in the epoll set
  // (else it is added there, with its time-out, if its head is not
  // complete).
  void read_from(int fd, bool watched) {
    auto it = held_.find(fd);
    if (it == held_.end()) return;
    held_connection& h = it->second;
    char buf[8192];
    bool ended = false;
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        h.bytes.append(buf, static_cast<std::size_t>(n));
        // A short read took all there was; the set tells of more.
        if (h.bytes.size() > http_head_limit || static_cast<std::size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n == 0) {
        ended = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      drop(fd);  // reset by the peer
      return;
    }
    // A child answers a finished head, a client that stopped sending (an
    // empty connection gets its 501), and a head too large to be one (431
    // or 414, read on by the child).
    if (h.scanner.feed(h.bytes) || ended || h.bytes.size() > http_head_limit) {
      if (watched) epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
      h.serial = 0;  // no longer subject to the head time-out
      ready_.push_back(fd);
    } else if (!watched) {
      h.deadline = steady::now() + std::chrono::seconds(kReadTimeoutSeconds);
      h.serial = ++serial_;
      deadlines_.push_back({h.deadline, fd, h.serial});
      watch(fd, EPOLLIN | EPOLLRDHUP);
    }
  }

  // Closes the connections whose head did not come in time.
  void expire() {
    const auto now = steady::now();
    while (!deadlines_.empty() && deadlines_.front().when <= now) {
      deadline d = deadlines_.front();
      deadlines_.pop_front();
      auto it = held_.find(d.fd);
      if (it != held_.end() && it->second.serial == d.serial) drop(d.fd);
    }
  }

  int wait_ms() const {
    if (!ready_.empty() && live_ < cap_) return 0;
    // The cap may free a slot without a SIGCHLD being seen (an inherited
    // "ignore"): look again within a second.
    long ms = 1000;
    if (!deadlines_.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadlines_.front().when - steady::now()).count();
      if (left < ms) ms = left < 0 ? 0 : left + 1;
    }
    return static_cast<int>(ms);
  }

  // Forks a child for each complete head while the cap allows; true in a
  // child.
  bool start_children() {
    while (!ready_.empty() && live_ < cap_) {
      int fd = ready_.front();
      ready_.pop_front();
      pid_t pid = fork();
      if (pid == 0) {
        become_child(fd);
        return true;
      }
      if (pid > 0) ++live_;
      held_.erase(fd);
      close(fd);
      resume_accepting();
    }
    return false;
  }

  void become_child(int fd) {
    g_preread = std::move(held_[fd].bytes);
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    // The connection blocks, whatever it took over from the listener.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Standard error stays the listener's: what the child may complain
    // of before its request is read (a directory it cannot enter, a user
    // it cannot become) is for whoever runs the server, never for the
    // client, and after the request it goes to the error log.
    dup2(fd, 0);
    dup2(fd, 1);
    // Every other descriptor (the listening socket, the epoll set, the
    // other held connections) in one call: a child per request must not
    // pay for each connection held.
    close_range(3, ~0U, 0);
    if (have_limit_) setrlimit(RLIMIT_NOFILE, &limit_);
    // The held connections' bookkeeping stays as it is: freeing it would
    // only copy the listener's pages into the child.
  }

 public:
  // The soft limit on descriptors as it was, given back to each child
  // (the programs it runs may walk every possible descriptor).
  void keep_limit(const rlimit& l) {
    limit_ = l;
    have_limit_ = true;
  }

 private:
  struct deadline {
    steady::time_point when;
    int fd;
    unsigned long serial;
  };

  int sock_;
  int cap_;
  int ep_ = -1;
  int sigfd_ = -1;
  int live_ = 0;
  bool paused_ = false;
  steady::time_point paused_at_{};
  unsigned long serial_ = 0;
  sigset_t old_mask_{};
  rlimit limit_{};
  bool have_limit_ = false;
  std::unordered_map<int, held_connection> held_;
  std::deque<deadline> deadlines_;  // in order of time: one time-out for all
  std::deque<int> ready_;           // complete heads waiting for a child
};

}  // namespace

int http_max_children() {
  const char* v = std::getenv("CVSWICK_MAX_CHILDREN");
  if (!v || !*v) return http_default_max_children;
  long long n = 0;
  auto [ptr, ec] = std::from_chars(v, v + std::strlen(v), n, 10);
  if (ec != std::errc() || *ptr || n < 1) return http_default_max_children;
  return n > 100000 ? 100000 : static_cast<int>(n);
}

void http_listen(const std::string& where) {
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  if (!http_listen_address(where, &addr, &addr_len)) {
    // The plain word as atoi would read it, held within int.
    long long n = std::strtoll(where.c_str(), nullptr, 10);
    n = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : n;
    if (where.find_first_of(":[]") == std::string::npos) {
      // A plain number that is no TCP port would otherwise be cut to some
      // other port (or 0, any free one) and the server would listen where
      // nobody looks.
      std::fprintf(stderr, "Can't bind to port %lld\n", n);
    } else {
      std::fprintf(stderr,
                   "Bad listening address '%s': give a port (8008), an IPv4 address and port "
                   "(127.0.0.1:8008) or a bracketed IPv6 address and port ([::1]:8008)\n",
                   where.c_str());
    }
    std::exit(1);
  }
  // Children are counted by reaping them: an inherited "ignore" for
  // SIGCHLD would have them vanish unseen and the count would only grow.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, nullptr);
  int s = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    std::fprintf(stderr, "Can't create a socket\n");
    std::exit(1);
  }
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // "[::1]:8008" means that address alone, not the IPv4 ones as well.
  if (addr.ss_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  const int port = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0 || listen(s, max_backlog()) != 0) {
    std::fprintf(stderr, "Can't bind to port %d\n", port);
    std::exit(1);
  }
  // Readiness is only a hint (a client may leave before its connection is
  // accepted): accept must not then block.
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  std::fflush(stdout);
  std::fflush(stderr);

  // Never destroyed: the child that run() returns in leaves it untouched.
  listener& l = *new listener(s, http_max_children());
  // Thousands of held connections need as many descriptors as the system
  // lets this process have.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    l.keep_limit(lim);
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  l.run();
}
