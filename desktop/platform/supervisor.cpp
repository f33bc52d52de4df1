// The project's own supervisor, for machines without systemd: a
// registration and a state file per service in the state folder, the
// service process started detached and watched through a pidfd.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/service_manager_impl.h"

namespace {

// Keeps services running where no service manager exists, with files in folder_ as the only shared
// state: .conf holds the registration, .state what the process reports, .lock the turn of control
// operations. Install, Remove, Start and Stop create the folder, take the lock and then read
// Status, so operations on one name take turns; Status itself reads without the lock. LivePid
// decides whether the process named in .state still is the service, and Status, Start and
// StopLocked rely on it. Start launches through StartOrphan and polls .state, while StopLocked
// signals through a pidfd and expects its caller to hold the lock.
const char* kNotInstalled = "The specified service does not exist as an installed service.";

// Makes each parent and then the folder itself: /a/b/c gives /a, /a/b and /a/b/c. The search
// starts at 1 so that the leading slash yields no empty path. Results are ignored because the
// folders usually exist; a real failure shows when the lock file cannot be opened.
void MakeFolders(const std::string& folder) {
  for (std::size_t p = folder.find('/', 1); p != std::string::npos; p = folder.find('/', p + 1))
    mkdir(folder.substr(0, p).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
}

// An exclusive lock on <folder>/<name>.lock for one control operation.
class TControlLock {
 public:
  explicit TControlLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EServiceError(EServiceError::Failed, "cannot open " + path + ": " + std::strerror(errno));
    // Blocks until the other holder is done; a signal may interrupt the wait, which then starts
    // again.
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Closing the descriptor releases the lock. The file stays, even after Remove: if it were
  // deleted, a waiting operation and a new one could each lock a different file of the same name.
  ~TControlLock() { close(fd_); }
  // A copy would close the same descriptor twice.
  TControlLock(const TControlLock&) = delete;
  TControlLock& operator=(const TControlLock&) = delete;

 private:
  int fd_;
};

// Knows only the states of a living service; empty or unknown text, as from a missing state file,
// counts as Stopped.
TServiceState StateOfText(const std::string& text) {
  for (TServiceState s : {TServiceState::StartPending, TServiceState::Running, TServiceState::StopPending})
    if (text == ServiceStateText(s)) return s;
  return TServiceState::Stopped;
}

// The descriptor stays tied to this one process even if the pid is reused later; negative on
// failure.
int PidfdOpen(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// A pidfd becomes readable when its process ends, so true means ended and false means timeout or a
// failed poll. An interrupted wait begins again with the full timeout.
bool WaitPidfd(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  while ((rc = poll(&p, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  return rc > 0;
}

// Starts "<program> run" so that it is no child of this process (a long-lived
// caller such as the console would keep it as a zombie): a short-lived
// middle process starts it and ends.
int StartOrphan(const std::string& program) {
  // Carries the pid and the error number back from the middle process. O_CLOEXEC keeps the started
  // program from holding the pipe open.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw EServiceError(EServiceError::Failed, "cannot start " + program);
  pid_t middle = fork();
  if (middle < 0) throw EServiceError(EServiceError::Failed, "cannot start " + program);
  if (middle == 0) {
    close(fds[0]);
    int result[2] = {0, 0};
    try {
      TSpawnOptions opt;
      opt.detached = true;
      opt.workdir = "/";
      result[0] = SpawnProcess({program, "run"}, opt);
    } catch (const std::system_error& e) {
      // A failure must not travel as error 0, so EINVAL stands in when the exception carries no
      // code.
      result[1] = e.code().value() ? e.code().value() : EINVAL;
    }
    ssize_t n = write(fds[1], result, sizeof result);
    // _exit skips the exit handlers and stdio buffers that fork copied from the parent.
    _exit(n == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  // With its own write end open the parent would never see the end of the pipe if the middle
  // process died without writing.
  close(fds[1]);
  int result[2] = {0, 0};
  ssize_t n;
  while ((n = read(fds[0], result, sizeof result)) < 0 && errno == EINTR) {
  }
  close(fds[0]);
  int status;
  // Reaps the middle process, which would otherwise stay as a zombie itself.
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof result) || result[0] <= 0)
    throw EServiceError(EServiceError::Failed,
                        "cannot start " + program + ": " + std::strerror(result[1] ? result[1] : EINVAL));
  return result[0];
}

}  // namespace

// Gives the start time of the process, field 22 of its stat file, as text. Together with the pid
// it identifies a process, since a reused pid has another start time. Empty when the process is
// missing or already dead but not yet reaped.
std::string ProcessStartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may contain blanks or ')' itself, so the fields are
  // counted from the last one.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 2));
  std::string field, state;
  fields >> state;
  if (state == "Z" || state == "X") return "";
  // The state was field 3, so the loop begins at 4 and leaves field 22 in the variable.
  for (int i = 4; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// Returns the pid with the reported state, or 0 with Stopped when no matching process lives.
int TSupervisor::LivePid(const std::string& name, TServiceState* state) const {
  TIniFile st(File(name, ".state"));
  *state = StateOfText(st.ReadString("State", "State", ""));
  int pid = static_cast<int>(st.ReadInteger("State", "Pid", 0));
  std::string start = st.ReadString("State", "Start", "");
  // After a crash or a reboot the file may still say Running while its pid is gone or belongs to
  // another program; the start time tells them apart.
  if (pid <= 0 || start.empty() || ProcessStartTime(pid) != start) {
    *state = TServiceState::Stopped;
    return 0;
  }
  return pid;
}

TServiceState TSupervisor::Status(const std::string& name) {
  struct stat st{};
  // The registration alone decides this; a left-over state file does not make a service installed.
  if (stat(File(name, ".conf").c_str(), &st) != 0) return TServiceState::NotInstalled;
  TServiceState state;
  return LivePid(name, &state) ? state : TServiceState::Stopped;
}

void TSupervisor::Install(const TServiceConfig& config) {
  MakeFolders(folder_);
  TControlLock lock(File(config.Name, ".lock"));
  // Checked under the lock, so two installs cannot both find the name free.
  if (Status(config.Name) != TServiceState::NotInstalled)
    throw EServiceError(EServiceError::AlreadyExists, "The specified service already exists.");
  TIniFile conf(File(config.Name, ".conf"));
  conf.WriteString("Service", "Name", config.Name);
  conf.WriteString("Service", "DisplayName", config.DisplayName);
  conf.WriteString("Service", "Program", config.Program);
  try {
    conf.UpdateFile();
  } catch (const std::exception& e) {
    throw EServiceError(EServiceError::Failed, e.what());
  }
}

void TSupervisor::Remove(const std::string& name) {
  MakeFolders(folder_);
  TControlLock lock(File(name, ".lock"));
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled) throw EServiceError(EServiceError::NotInstalled, kNotInstalled);
  // Not Stop, which would open the lock file again and wait forever for the lock held here.
  if (state != TServiceState::Stopped) StopLocked(name);
  unlink(File(name, ".conf").c_str());
  unlink(File(name, ".state").c_str());
}

void TSupervisor::Start(const std::string& name) {
  MakeFolders(folder_);
  TControlLock lock(File(name, ".lock"));
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled) throw EServiceError(EServiceError::NotInstalled, kNotInstalled);
  if (state != TServiceState::Stopped)
    throw EServiceError(EServiceError::AlreadyRunning, "An instance of the service is already running.");
  std::string program = TIniFile(File(name, ".conf")).ReadString("Service", "Program", "");
  int pid = StartOrphan(program);
  int fd = PidfdOpen(pid);
  // Running once the process says so; a failed start ends the process.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    TServiceState now;
    int live = LivePid(name, &now);
    // The pid comparison keeps a state file from an earlier run from passing as this start.
    if (live == pid && now == TServiceState::Running) {
      if (fd >= 0) close(fd);
      return;
    }
    // Doubles as the pause of 10 ms between two looks at the state file; true means the process
    // ended before it reported Running.
    if (fd < 0 || WaitPidfd(fd, std::chrono::milliseconds(10))) {
      if (fd >= 0) close(fd);
      throw EServiceError(EServiceError::Failed,
                          "The " + name + " service did not start; see " + folder_ + "/events.log.");
    }
  }
  close(fd);
  throw EServiceError(EServiceError::Failed, "The " + name + " service did not report running in time.");
}

void TSupervisor::Stop(const std::string& name) {
  MakeFolders(folder_);
  TControlLock lock(File(name, ".lock"));
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled) throw EServiceError(EServiceError::NotInstalled, kNotInstalled);
  if (state == TServiceState::Stopped) throw EServiceError(EServiceError::NotRunning, "The service has not been started.");
  StopLocked(name);
}

// Asks with SIGTERM, waits up to 30 seconds, then uses SIGKILL and waits up to 5 more. Returns
// quietly when the process is already gone.
void TSupervisor::StopLocked(const std::string& name) {
  TServiceState state;
  int pid = LivePid(name, &state);
  if (!pid) return;
  int fd = PidfdOpen(pid);
  if (fd < 0) return;  // ended meanwhile
  // The pidfd holds this very process: check once more that it is the one
  // the state file names, then signal it through the pidfd.
  if (ProcessStartTime(pid) != TIniFile(File(name, ".state")).ReadString("State", "Start", "")) {
    close(fd);
    return;
  }
  syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  if (!WaitPidfd(fd, std::chrono::seconds(30))) {
    syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    WaitPidfd(fd, std::chrono::seconds(5));
  }
  close(fd);
  TIniFile st(File(name, ".state"));
  // A killed process could not record its own end. A failed write is ignored because LivePid finds
  // the process gone and reports Stopped anyway.
  if (st.ReadString("State", "State", "") != ServiceStateText(TServiceState::Stopped)) {
    st.WriteString("State", "State", ServiceStateText(TServiceState::Stopped));
    try {
      st.UpdateFile();
    } catch (const std::exception&) {
    }
  }
}
