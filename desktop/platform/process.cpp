// Process creation with fork and exec: the account change needs code between
// the two, which posix_spawn does not offer.  Everything the child needs is
// prepared before the fork; the child only makes system calls.
#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

// Where a child failed, sent back through the close-on-exec pipe.
enum Step : int { kStepSession = 1, kStepStreams, kStepFolder, kStepAccount, kStepExec };

const char* StepText(int step) {
  switch (step) {
    case kStepSession: return "cannot start a new session";
    case kStepStreams: return "cannot open /dev/null";
    case kStepFolder: return "cannot change to the working folder";
    case kStepAccount: return "cannot change to the account";
    default: return "cannot execute";
  }
}

[[noreturn]] void ChildFail(int pipeFd, int step) {
  int msg[2] = {step, errno};
  ssize_t ignored = write(pipeFd, msg, sizeof msg);
  (void)ignored;
  _exit(127);
}

std::vector<char*> CVector(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& opt) {
  if (argv.empty() || argv[0].empty())
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no program to start");
  const std::string& prog = argv[0];

  // The account.
  bool changeAccount = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  if (!opt.runAs.empty()) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwnam_r(opt.runAs.c_str(), &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || !found)
      throw std::system_error(rc ? rc : ENOENT, std::generic_category(),
                              "cannot start " + prog + ": unknown account " + opt.runAs);
    uid = pw.pw_uid;
    gid = pw.pw_gid;
    changeAccount = uid != geteuid() || gid != getegid();
    if (changeAccount) {
      int n = 32;
      groups.resize(static_cast<std::size_t>(n));
      if (getgrouplist(opt.runAs.c_str(), gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        getgrouplist(opt.runAs.c_str(), gid, groups.data(), &n);
      }
      groups.resize(static_cast<std::size_t>(n));
    }
  }

  std::vector<char*> args = CVector(argv);
  std::vector<char*> envs = CVector(opt.env);
  char** envp = opt.replaceEnv ? envs.data() : environ;
  // PATH lookup is done here, with the caller's PATH (execvpe would read the
  // PATH of the child's new environment only in some C libraries).
  std::string path = prog;
  if (prog.find('/') == std::string::npos) {
    const char* p = std::getenv("PATH");
    std::string dirs = p && *p ? p : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    std::string found;
    while (start <= dirs.size()) {
      std::size_t colon = dirs.find(':', start);
      std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      std::string cand = (dir.empty() ? "." : dir) + "/" + prog;
      struct stat st{};
      if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0) {
        found = cand;
        break;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (found.empty())
      throw std::system_error(ENOENT, std::generic_category(), "cannot start " + prog + ": not found on PATH");
    path = found;
  }

  rlimit lim{};
  int maxFd = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 1048576
                  ? static_cast<int>(lim.rlim_cur)
                  : 65536;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot start " + prog);

  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Default dispositions and an empty mask for the new program.
    for (int s = 1; s < NSIG; ++s) {
      if (s == SIGKILL || s == SIGSTOP) continue;
      struct sigaction sa{};
      sa.sa_handler = SIG_DFL;
      sigaction(s, &sa, nullptr);
    }
    if (opt.detached) {
      if (setsid() < 0) ChildFail(fds[1], kStepSession);
      int null = open("/dev/null", O_RDWR);
      if (null < 0) ChildFail(fds[1], kStepStreams);
      for (int i = 0; i < 3; ++i)
        if (dup2(null, i) < 0) ChildFail(fds[1], kStepStreams);
      if (null > 2) close(null);
      // Every descriptor but the streams and the report pipe (close-on-exec).
      int keep = fds[1];
      long rc = 0;
      if (keep > 3) rc = syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
      if (rc == 0) rc = syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
      if (rc != 0) {
        // Kernels before close_range: every possible descriptor.
        for (int fd = 3; fd < maxFd; ++fd)
          if (fd != keep) close(fd);
      }
    }
    if (!opt.detached && opt.stdoutFd >= 0 && opt.stdoutFd != 1) {
      if (dup2(opt.stdoutFd, 1) < 0) ChildFail(fds[1], kStepStreams);
    }
    if (changeAccount) {
      if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        ChildFail(fds[1], kStepAccount);
    }
    if (!opt.workdir.empty() && chdir(opt.workdir.c_str()) != 0) ChildFail(fds[1], kStepFolder);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(path.c_str(), args.data(), envp);
    ChildFail(fds[1], kStepExec);
  }
  int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    throw std::system_error(forkErr, std::generic_category(), "cannot start " + prog);
  }
  int msg[2] = {0, 0};
  ssize_t n;
  while ((n = read(fds[0], msg, sizeof msg)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof msg)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string what = std::string("cannot start ") + prog + ": " + StepText(msg[0]);
    if (msg[0] == kStepAccount) what += " " + opt.runAs;
    if (msg[0] == kStepFolder) what += " " + opt.workdir;
    throw std::system_error(msg[1], std::generic_category(), what);
  }
  return pid;
}

int RunProgram(const std::vector<std::string>& argv, const TSpawnOptions& opt, std::string* out) {
  TSpawnOptions o = opt;
  int pipeFds[2] = {-1, -1};
  if (out) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot start " + (argv.empty() ? "" : argv[0]));
    o.detached = false;
    o.stdoutFd = pipeFds[1];
  }
  pid_t pid;
  try {
    pid = SpawnProcess(argv, o);
  } catch (...) {
    if (out) {
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    throw;
  }
  if (out) {
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      out->append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string ExitStatusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = sigdescr_np(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
  }
  return "wait status " + std::to_string(status);
}

TChildProcess::TChildProcess(pid_t pid) : pid_(pid) {
  pidfd_ = PidfdOpen(pid);
  if (pidfd_ < 0) {
    int err = errno;
    pid_ = -1;
    throw std::system_error(err, std::generic_category(), "cannot hold process " + std::to_string(pid));
  }
  fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

TChildProcess::~TChildProcess() { Close(); }

TChildProcess::TChildProcess(TChildProcess&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    Close();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    other.pid_ = -1;
    other.pidfd_ = -1;
  }
  return *this;
}

void TChildProcess::Close() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

bool TChildProcess::Running() const { return Valid() && !WaitFor(std::chrono::milliseconds(0)); }

bool TChildProcess::WaitFor(std::chrono::milliseconds timeout) const {
  if (!Valid()) return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd_, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

int TChildProcess::Reap() {
  if (!Valid()) return 0;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Close();
  return status;
}

int TChildProcess::EndGroup(std::chrono::milliseconds grace) {
  if (!Valid()) return 0;
  // The leader is unreaped until the end, so its id (the group's) is ours.
  if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
  bool ended = WaitFor(grace);
  // Stragglers of the group (requests being served) and a leader that
  // ignored SIGTERM.
  kill(-pid_, SIGKILL);
  if (!ended) {
    kill(pid_, SIGKILL);
    WaitFor(std::chrono::milliseconds(1000));
  }
  return Reap();
}
