/*
 * Starts a program or a function in a child process with its three standard streams on pipes, and
 * turns what comes back into results that tests can inspect. Both `run` and `in_child` fork, hand
 * the parent's pipe ends to `pump`, then reap the child and fold its wait status into one exit
 * code. `cgi` and `http` build on `run` and pass its output through `parse_reply`, while `page`
 * only prepares the CGI variables for `cgi`. When the tests run as root, temporary files are
 * handed to the unprivileged account and `run` switches to it before the exec, unless told
 * otherwise.
 */
#include "support/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace cwtest {

namespace {

bool is_root() { return geteuid() == 0; }

// Reads and writes the child's pipes until both outputs close.
void pump(int in_fd, const std::string& input, int out_fd, int err_fd, std::string* out,
          std::string* err, pid_t pid, int timeout_seconds, bool* timed_out) {
  std::size_t written = 0;
  // With nothing to send, the pipe is closed at once, so a child that reads its standard input
  // sees the end instead of waiting.
  if (input.empty() && in_fd >= 0) { close(in_fd); in_fd = -1; }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buf[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    // The slots in fds shift as descriptors close, so each stream remembers its index for this
    // round; -1 means it was not polled.
    int iout = -1, ierr = -1, iin = -1;
    if (out_fd >= 0) { fds[n] = {out_fd, POLLIN, 0}; iout = n++; }
    if (err_fd >= 0) { fds[n] = {err_fd, POLLIN, 0}; ierr = n++; }
    if (in_fd >= 0) { fds[n] = {in_fd, POLLOUT, 0}; iin = n++; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      *timed_out = true;
      // Leaving the loop here matters as much as the kill: a grandchild may still hold the output
      // pipes open, and waiting for their end could outlast the deadline.
      kill(pid, SIGKILL);
      break;
    }
    int r = poll(fds, n, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes round again, so that the deadline check above does the
    // killing.
    if (r <= 0) continue;
    if (iin >= 0 && (fds[iin].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A failed write means the child has stopped reading. That is no error: its output is still
      // collected. Callers must have SIGPIPE ignored, or the write would end the test process
      // instead.
      if (w < 0 || written >= input.size()) { close(in_fd); in_fd = -1; }
    }
    // POLLHUP counts as readable because data may remain after the writer has gone; only a read
    // that returns nothing closes the stream.
    if (iout >= 0 && (fds[iout].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(out_fd, buf, sizeof buf);
      if (k > 0) out->append(buf, static_cast<std::size_t>(k));
      else { close(out_fd); out_fd = -1; }
    }
    if (ierr >= 0 && (fds[ierr].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(err_fd, buf, sizeof buf);
      if (k > 0) err->append(buf, static_cast<std::size_t>(k));
      else { close(err_fd); err_fd = -1; }
    }
  }
  // Input can still be open here if the child closed both outputs without reading everything, or
  // if the time ran out.
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// An account name from the environment that does not exist is passed over silently, and the lookup
// goes on to "nobody" and then to the fixed number.
int unprivileged_uid() {
  if (const char* u = std::getenv("CVSWICK_TEST_USER")) {
    if (passwd* pw = getpwnam(u)) return static_cast<int>(pw->pw_uid);
  }
  if (passwd* pw = getpwnam("nobody")) return static_cast<int>(pw->pw_uid);
  return 65534;
}

// Uses the primary group of the account named in the environment. Without one it looks up the
// group "nogroup", not the primary group of "nobody".
int unprivileged_gid() {
  if (const char* u = std::getenv("CVSWICK_TEST_USER")) {
    if (passwd* pw = getpwnam(u)) return static_cast<int>(pw->pw_gid);
  }
  if (group* gr = getgrnam("nogroup")) return static_cast<int>(gr->gr_gid);
  return 65534;
}

temp_dir::temp_dir() {
  const char* base = std::getenv("CVSWICK_TEST_TMP");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cwtest.XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy of the
  // template.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (is_root() && chown(path_.c_str(), unprivileged_uid(), unprivileged_gid()) != 0)
    throw std::runtime_error("chown failed");
  // mkdtemp creates the directory with mode 0700; this lets other accounts enter and list it too.
  chmod(path_.c_str(), 0755);
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

void temp_dir::write(const std::string& name, const std::string& content) const {
  std::string p = file(name);
  {
    // The inner scope closes the stream, so the content is flushed before the owner changes.
    std::ofstream f(p, std::ios::binary);
    f << content;
  }
  if (is_root()) (void)chown(p.c_str(), unprivileged_uid(), unprivileged_gid());
}

std::string test_clock_value() {
  const char* v = std::getenv("CVSWICK_TEST_NOW");
  if (!v || !*v) return "";
  bool number = true;
  // Only plain digits count as a number: "1700000000" is passed on unchanged, while "-5" or "12s"
  // gives the current time.
  for (const char* p = v; *p; ++p)
    if (*p < '0' || *p > '9') number = false;
  if (number) return v;
  return std::to_string(static_cast<long long>(std::time(nullptr)));
}

run_result run(const std::vector<std::string>& args, const run_options& opt) {
  run_result res;
  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of the executed program. The copies that dup2 makes
  // on 0, 1 and 2 do not inherit the flag and stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> envs;
  bool has_path = false;
  for (auto& [k, v] : opt.env) {
    envs.push_back(k + "=" + v);
    if (k == "PATH") has_path = true;
  }
  if (!has_path) envs.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  // The sanitizers' settings reach the program under test, and so does the
  // tests' time zone: a test that computes a local day does so in the
  // program's zone.
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    const char* v = std::getenv(k);
    // A value the test put in opt.env wins; the inherited one is added only when the key is absent
    // there.
    if (v && !opt.env.count(k)) envs.push_back(std::string(k) + "=" + v);
  }
  // So do a fake clock (faketime) and its settings, which reach every
  // dynamically linked tool: the suite can run as if at another date.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string k = kv.substr(0, kv.find('='));
    // Not its shared clock, though: that belongs to the account that
    // started faketime and the unprivileged program may not open it.
    if (k == "FAKETIME_SHARED") continue;
    if ((k == "LD_PRELOAD" || k.rfind("FAKETIME", 0) == 0) && !opt.env.count(k)) envs.push_back(kv);
  }
  if (!opt.env.count("CVSWICK_TEST_NOW")) {
    std::string now = test_clock_value();
    if (!now.empty()) envs.push_back("CVSWICK_TEST_NOW=" + now);
  }
  // These pointers refer to the strings inside envs, so envs must not grow or change from here
  // until the exec.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s;
  argv_s.push_back(opt.argv0.empty() ? opt.program : opt.argv0);
  for (auto& a : args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Setup failures in the child show up as exit codes: 126 for the directory, 125 for dropping
    // privileges, 127 for the exec itself.
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
    if (is_root() && !opt.as_root) {
      gid_t g = static_cast<gid_t>(unprivileged_gid());
      // The order is essential: once setuid has given up root, the process may no longer change
      // its groups.
      if (setgroups(0, nullptr) != 0 || setgid(g) != 0 || setuid(static_cast<uid_t>(unprivileged_uid())) != 0)
        _exit(125);
    }
    // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE after its first
    // run, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    execve(opt.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends. While it held a write end of out or err,
  // reading them would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  bool timed_out = false;
  // Writing to a child that has already exited then fails with an error instead of killing the
  // tests. The setting stays in force for the whole test process.
  signal(SIGPIPE, SIG_IGN);
  pump(in[1], opt.input, out[0], err[0], &res.out, &res.err, pid, opt.timeout_seconds, &timed_out);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) res.exit_code = 128 + WTERMSIG(status);
  if (timed_out) res.err += "\n[harness: timed out]\n";
  return res;
}

std::string reply::header(const std::string& name) const {
  std::string n = lower(name);
  for (auto& [k, v] : headers)
    if (lower(k) == n) return v;
  return "";
}

std::vector<std::string> reply::all_headers(const std::string& name) const {
  std::vector<std::string> r;
  std::string n = lower(name);
  for (auto& [k, v] : headers)
    if (lower(k) == n) r.push_back(v);
  return r;
}

bool reply::has_header(const std::string& name) const {
  std::string n = lower(name);
  for (auto& [k, v] : headers)
    if (lower(k) == n) return true;
  return false;
}

reply parse_reply(const std::string& raw) {
  reply r;
  r.raw = raw;
  std::size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    std::size_t e = raw.find("\r\n", pos);
    // Text without a closing CRLF is not taken as a header; it remains available only in raw.
    if (e == std::string::npos) break;
    std::string line = raw.substr(pos, e - pos);
    pos = e + 2;
    if (line.empty()) {
      r.body = raw.substr(pos);
      break;
    }
    if (first) {
      first = false;
      if (line.rfind("HTTP/", 0) == 0) {
        r.status_line = line;
        // For "HTTP/1.0 200 OK" the space is at index 8, so atoi starts at index 9 and reads 200.
        r.status = std::atoi(line.c_str() + line.find(' ') + 1);
        continue;
      }
    }
    std::size_t c = line.find(':');
    std::string k = c == std::string::npos ? line : line.substr(0, c);
    std::string v = c == std::string::npos ? "" : line.substr(c + 1);
    while (!v.empty() && v[0] == ' ') v.erase(0, 1);
    // A CGI reply carries its code in this header: "Status: 404 Not Found" gives 404. Unlike an
    // HTTP status line, it is also kept in the header list.
    if (lower(k) == "status") {
      r.status_line = line;
      r.status = std::atoi(v.c_str());
    }
    r.headers.emplace_back(k, v);
  }
  return r;
}

reply cgi(const std::string& dir, const std::map<std::string, std::string>& env,
          const std::string& body, const std::string& project, const std::string& program) {
  run_options opt;
  opt.program = program;
  opt.env = env;
  // The defaults fill in only what env lacks, so a test can send a deliberately odd method or
  // content length.
  if (!opt.env.count("REQUEST_METHOD")) opt.env["REQUEST_METHOD"] = body.empty() ? "GET" : "POST";
  if (!opt.env.count("GATEWAY_INTERFACE")) opt.env["GATEWAY_INTERFACE"] = "CGI/1.1";
  if (!body.empty() && !opt.env.count("CONTENT_LENGTH")) opt.env["CONTENT_LENGTH"] = std::to_string(body.size());
  opt.input = body;
  std::vector<std::string> args{"cgi", dir};
  if (!project.empty()) args.push_back(project);
  run_result rr = run(args, opt);
  reply r = parse_reply(rr.out);
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

// The project is named in PATH_INFO, so no project argument is passed on. The method for a GET and
// the content length are left to `cgi`. A POST keeps its query string as well.
reply page(const std::string& dir, const page_request& r) {
  std::map<std::string, std::string> env{
      {"PATH_INFO", "/proj/" + r.page},
      {"REQUEST_URI", "/cgi-bin/cvswick/proj/" + r.page + (r.query.empty() ? "" : "?" + r.query)},
      {"SCRIPT_NAME", "/cgi-bin/cvswick"},
      {"HTTP_HOST", "localhost"},
      {"HTTP_USER_AGENT", r.agent},
  };
  if (!r.addr.empty()) env["REMOTE_ADDR"] = r.addr;
  if (!r.query.empty()) env["QUERY_STRING"] = r.query;
  if (!r.cookie.empty()) env["HTTP_COOKIE"] = r.cookie;
  if (!r.body.empty()) {
    env["REQUEST_METHOD"] = "POST";
    env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
  }
  return cgi(dir, env, r.body, "", r.program);
}

reply http(const std::string& dir, const std::string& request, const std::string& project) {
  run_options opt;
  opt.input = request;
  std::vector<std::string> args{"http", dir};
  if (!project.empty()) args.push_back(project);
  run_result rr = run(args, opt);
  reply r = parse_reply(rr.out);
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

run_result init_project(const std::string& dir, const std::string& name, const std::string& setup_password) {
  run_options opt;
  // The password travels in the environment, not among the arguments.
  opt.env["CVSWICK_SETUP_PASSWORD"] = setup_password;
  return run({"init", dir, name}, opt);
}

std::string sqlite(const std::string& db, const std::string& sql) {
  run_options opt;
  opt.program = "/usr/bin/sqlite3";
  opt.input = sql;
  // A request's process may still be folding the write-ahead log back as
  // it ends: the tool waits for such a moment's lock instead of failing.
  run_result rr = run({"-cmd", ".timeout 10000", db}, opt);
  // Error text is appended to the output, so a failing statement shows up in the string a test
  // compares.
  return rr.out + rr.err;
}

run_result in_child(const std::function<void()>& fn, const std::string& input) {
  run_result res;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // Anything still buffered at the fork would be copied into the child and printed a second time,
  // into the captured output.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The pipes' other ends stay open across fork: close them so that the
    // child sees the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    fn();
    fflush(stdout);
    fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the test process; that
    // is why the buffers are flushed by hand first.
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  bool timed_out = false;
  signal(SIGPIPE, SIG_IGN);
  // The limit is fixed at 60 seconds, and a time-out adds no note to err.
  pump(in[1], input, out[0], err[0], &res.out, &res.err, pid, 60, &timed_out);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) res.exit_code = 128 + WTERMSIG(status);
  return res;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string form_encode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned so that the shift gives an index from 0 to 15. A slash, 0x2F,
  // becomes "%2F", and a space becomes "%20", not "+".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to choose an unused port, which getsockname then reads back. The socket
  // is closed before returning so that the program under test can bind that port.
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

}  // namespace cwtest
