// Network helpers for end-to-end tests: processes in their own process
// group (killed with every child at the end), loopback connections, raw
// requests and curl.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace cwtest {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A process started in its own process group (so that it and every child
// it forks can be killed together), under the unprivileged account unless
// as_root.  The destructor kills the group.
class background {
 public:
  background(const std::vector<std::string>& argv, bool as_root = false, bool ignore_sigchld = false) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      if (geteuid() == 0 && !as_root) {
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(unprivileged_gid())) != 0 ||
            setuid(static_cast<uid_t>(unprivileged_uid())) != 0)
          _exit(125);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      std::string now = test_clock_value();
      if (!now.empty()) setenv("CVSWICK_TEST_NOW", now.c_str(), 1);
      // A fake clock's shared memory belongs to the account that started
      // it: the unprivileged process may not open it.
      unsetenv("FAKETIME_SHARED");
      signal(SIGPIPE, SIG_DFL);
      signal(SIGCHLD, ignore_sigchld ? SIG_IGN : SIG_DFL);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~background() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  background(const background&) = delete;
  background& operator=(const background&) = delete;
  pid_t pid() const { return pid_; }
  bool alive() {
    int st;
    return pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

inline int connect_to(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline bool wait_for_port(int port, background& p, double timeout = 10) {
  auto t = clock_type::now();
  while (seconds_since(t) < timeout) {
    int s = connect_to(port);
    if (s >= 0) {
      // Say nothing: the child answers an empty connection and exits.
      shutdown(s, SHUT_WR);
      char b[512];
      pollfd pf{s, POLLIN, 0};
      while (poll(&pf, 1, 2000) > 0 && read(s, b, sizeof b) > 0) {}
      close(s);
      return true;
    }
    if (!p.alive()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Reads until the peer closes the connection (or the time-out).
inline std::string read_all(int s, double timeout, bool* closed = nullptr) {
  std::string out;
  auto t = clock_type::now();
  char b[4096];
  if (closed) *closed = false;
  while (seconds_since(t) < timeout) {
    pollfd pf{s, POLLIN, 0};
    int left = static_cast<int>((timeout - seconds_since(t)) * 1000) + 1;
    if (poll(&pf, 1, left) <= 0) continue;
    ssize_t n = read(s, b, sizeof b);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(b, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends the bytes, closes the sending side, returns the reply.
inline std::string raw_request(int port, const std::string& bytes, double timeout = 20) {
  int s = connect_to(port);
  if (s < 0) return "(connect failed)";
  if (!bytes.empty() && write(s, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(s);
    return "(write failed)";
  }
  shutdown(s, SHUT_WR);
  std::string r = read_all(s, timeout);
  close(s);
  return r;
}

inline reply curl(const std::vector<std::string>& args) {
  run_options o;
  o.program = "/usr/bin/curl";
  o.timeout_seconds = 30;
  std::vector<std::string> a{"-s", "-i", "--max-time", "20"};
  a.insert(a.end(), args.begin(), args.end());
  run_result r = run(a, o);
  reply rep = parse_reply(r.out);
  rep.exit_code = r.exit_code;
  rep.err = r.err;
  return rep;
}

inline std::string url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

}  // namespace cwtest
