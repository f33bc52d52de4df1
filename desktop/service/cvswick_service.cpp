// The service's handlers and its main loop (signalfd, timerfd and the
// child's pidfd in one poll).
#include "service/cvswick_service.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <poll.h>
#include <pwd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "common/settings.h"
#include "platform/event_log.h"
#include "platform/paths.h"

namespace {

void Log(TEventType type, const std::string& text) { LogEvent(kServiceName, type, text); }

// ExeName must name a regular executable file of the tools folder itself.
std::string CheckExeName(const std::string& name) {
  // Rejecting every slash, along with the two dot names, keeps the joined path inside the tools
  // folder. The return value is the problem text, so an empty string means the name passed.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return "ExeName must be a file name in the tools folder: " + name;
  struct stat st{};
  std::string path = ToolsFolder() + name;
  // stat follows symbolic links, so a link in the tools folder passes when its target is a regular
  // executable file.
  if (stat(path.c_str(), &st) != 0) return "no such program: " + path;
  // Any one of the three execute bits is enough here. Whether the RunAs account itself may execute
  // the file only shows when it is spawned.
  if (!S_ISREG(st.st_mode) || !(st.st_mode & 0111)) return "not an executable file: " + path;
  return "";
}

}  // namespace

TCVSWickService::TCVSWickService(std::unique_ptr<TServiceReporter> reporter) : reporter_(std::move(reporter)) {}

void TCVSWickService::ServiceCreate() {
  // The tools folder first on the child's PATH, so that the web program and
  // what it runs (the notification sender) find the tools.
  std::string folder = ToolsFolder();
  // Drops the trailing slash, so "/opt/tools/" becomes "/opt/tools" on the PATH. The root folder
  // "/" is left alone, as it would turn into an empty entry.
  if (folder.size() > 1) folder.pop_back();
  const char* path = std::getenv("PATH");
  // An empty PATH is treated like an unset one. Appending it would leave an empty entry at the
  // end, which a PATH search takes as the current folder.
  path_ = folder + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
}

void TCVSWickService::FormCommand() {
  TSettingsInfo info{};
  ReadSettings(info);
  std::string program = ToolsFolder() + info.ExeName;
  // The child gets its arguments from this vector, without a shell, so spaces in DBPath need no
  // quoting. The quoted commandLine_ below is used for log entries.
  argv_ = {program, "server", std::to_string(info.Port), info.DBPath};
  commandLine_ = "\"" + program + "\" server " + std::to_string(info.Port) + " \"" + info.DBPath + "\"";
}

// Builds the child's whole environment, since ServiceStart replaces the inherited one with it. It
// needs path_, so ServiceCreate has to run first.
std::vector<std::string> TCVSWickService::ChildEnvironment(const std::string& account) const {
  std::vector<std::string> env{"PATH=" + path_};
  if (passwd* pw = getpwnam(account.c_str())) {
    env.push_back(std::string("HOME=") + pw->pw_dir);
    env.push_back("USER=" + account);
    env.push_back("LOGNAME=" + account);
  }
  // Locale and time zone are passed on only where the service has them set, so an unset variable
  // stays unset in the child.
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "TZ"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// Run calls this for the first start and again after the child has died. Settings and RunAs are
// read anew each time, so a changed port takes effect at a restart. Started becomes true only at
// the very end, and every failure is logged here before returning.
void TCVSWickService::ServiceStart(bool& Started) {
  Started = false;
  FormCommand();
  std::string account = ReadRunAs();
  // Cuts the folder off again to get ExeName as FormCommand used it: with "/opt/tools/" the first
  // 11 characters go and "cvswick" remains.
  std::string problem = CheckExeName(argv_[0].substr(ToolsFolder().size()));
  if (problem.empty()) {
    passwd* pw = getpwnam(account.c_str());
    if (!pw)
      problem = "no such account (RunAs): " + account;
    else if (pw->pw_uid == 0)
      problem = "the web program does not run as the superuser (RunAs): " + account;
  }
  if (problem.empty()) {
    TSpawnOptions opt;
    opt.detached = true;
    opt.workdir = ToolsFolder();
    opt.replaceEnv = true;
    opt.env = ChildEnvironment(account);
    opt.runAs = account;
    try {
      ChildProcess = TChildProcess(SpawnProcess(argv_, opt));
    } catch (const std::system_error& e) {
      problem = e.what();
    }
  }
  if (!problem.empty()) {
    Log(TEventType::Error, "CreateProcess Error: " + commandLine_);
    Log(TEventType::Error, problem);
    return;
  }
  // A true result means the child ended within the second, for example because it could not use
  // its port. It is reaped at once for its exit status.
  if (ChildProcess.WaitFor(std::chrono::milliseconds(1000))) {
    int status = ChildProcess.Reap();
    Log(TEventType::Error, "Start CVSWick Error: " + commandLine_);
    Log(TEventType::Error, "CVSWick server ended: " + ExitStatusText(status));
    return;
  }
  Started = true;
}

void TCVSWickService::ServiceStop(bool& Stopped) {
  if (ChildProcess.Valid()) ChildProcess.EndGroup(std::chrono::milliseconds(1500));
  Stopped = true;
}

void TCVSWickService::tmrBackupTimer() {
  std::chrono::year_month_day today = LocalToday();
  // The default failedDay_ has month 0 and day 0, so it never equals a real date and the first
  // check goes through.
  if (today == failedDay_) return;
  try {
    BackupDatabases(false);
  } catch (const std::exception& e) {
    failedDay_ = today;
    Log(TEventType::Error, e.what());
  }
}

int TCVSWickService::Run() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  // The signals must be blocked before signalfd can deliver them. Unblocked, SIGTERM would take
  // its default action and kill the service without ServiceStop.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of ending the
  // service.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);   // no terminal to lose, nothing to reload
  int sigfd = signalfd(-1, &mask, SFD_CLOEXEC);
  int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (sigfd < 0 || timer < 0) {
    Log(TEventType::Error, std::string("cannot set up the service: ") + std::strerror(errno));
    reporter_->Report(TServiceState::Stopped);
    return 1;
  }

  reporter_->Report(TServiceState::StartPending);
  ServiceCreate();
  bool started = false;
  ServiceStart(started);
  if (!started) {
    reporter_->Report(TServiceState::Stopped, "the web server did not start");
    return 1;
  }
  reporter_->Report(TServiceState::Running);
  // The first backup check once the server is up, so that a large data
  // folder neither delays the start nor makes the manager give up on it.
  tmrBackupTimer();

  itimerspec tick{};
  tick.it_interval.tv_sec = kBackupTickMs / 1000;
  tick.it_interval.tv_nsec = (kBackupTickMs % 1000) * 1000000L;
  // The first expiry is one full interval away: 10000 ms gives 10 s and 0 ns. A zero it_value
  // would leave the timer disarmed.
  tick.it_value = tick.it_interval;
  timerfd_settime(timer, 0, &tick, nullptr);

  int exitStatus = 0;
  bool restart = false;
  for (;;) {
    // Built anew in each round because a restarted child has a new pidfd. Without a child only the
    // first two entries are polled.
    pollfd fds[3] = {{sigfd, POLLIN, 0}, {timer, POLLIN, 0}, {ChildProcess.PidFd(), POLLIN, 0}};
    int n = poll(fds, ChildProcess.Valid() ? 3 : 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop request is looked at first, so it wins over a child's end or a tick reported by the
    // same poll.
    if (fds[0].revents & POLLIN) break;   // stop
    if (ChildProcess.Valid() && (fds[2].revents & POLLIN)) {
      int status = ChildProcess.Reap();
      Log(TEventType::Error, "CVSWick server ended: " + ExitStatusText(status));
      reporter_->Report(TServiceState::StartPending, "the web server ended; starting it again");
      restart = true;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t expirations;
      // The read clears the timer's readiness; without it poll would return at once forever. Ticks
      // missed during a long backup arrive as one expiration count, so they cause a single check.
      ssize_t got = read(timer, &expirations, sizeof expirations);
      (void)got;
      // Waiting for a tick spaces out the restarts of a child that keeps dying. If the tick came
      // in the same poll as the child's end, the restart follows immediately.
      if (restart) {
        restart = false;
        bool again = false;
        ServiceStart(again);
        if (!again) {
          exitStatus = 1;
          break;
        }
        reporter_->Report(TServiceState::Running);
      }
      tmrBackupTimer();
    }
  }
  reporter_->Report(TServiceState::StopPending);
  bool stopped = false;
  ServiceStop(stopped);
  reporter_->Report(TServiceState::Stopped, exitStatus ? "the web server could not be started again" : "");
  close(timer);
  close(sigfd);
  return exitStatus;
}
