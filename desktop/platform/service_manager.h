// The service manager the desktop tools install and control the service
// through: systemd where it runs (/run/systemd/system exists), else the
// project's own small supervisor.  CVSWICK_SERVICE_MANAGER ("systemd" or
// "supervisor") overrides the choice.
//
// systemd: "install" writes the unit <name>.service (Type=notify,
// Restart=on-failure) into /etc/systemd/system (CVSWICK_SYSTEMD_UNIT_DIR
// overrides) and enables it; start, stop, remove and status run
// `systemctl`; the service reports through sd_notify.
//
// Supervisor: the registration <name>.conf and the state <name>.state live in
// the state folder (CVSWICK_SERVICE_DIR, default /var/lib/cvswick/service)
// beside events.log.  Start runs "<program> run" as a detached process and
// returns once it reports running or has ended; stop sends SIGTERM and waits
// for the process to end.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

enum class TServiceState { NotInstalled, Stopped, StartPending, Running, StopPending };

// "not installed", "stopped", "start pending", "running", "stop pending".
const char* ServiceStateText(TServiceState state);

class EServiceError : public std::runtime_error {
 public:
  enum Code { AlreadyExists, AlreadyRunning, NotInstalled, NotRunning, Failed };
  EServiceError(Code code, const std::string& text) : std::runtime_error(text), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

struct TServiceConfig {
  std::string Name;         // CVSWickService
  std::string DisplayName;  // "CVSWick Service"
  std::string Program;      // full path of the service program; started as "<Program> run"
};

class TServiceManager {
 public:
  virtual ~TServiceManager() = default;
  // The manager of this machine.
  static std::unique_ptr<TServiceManager> Open();
  static bool UsesSystemd();

  // Each throws EServiceError.
  virtual void Install(const TServiceConfig& config) = 0;
  virtual void Remove(const std::string& name) = 0;   // stops a running service first
  virtual void Start(const std::string& name) = 0;    // returns once running; a failed start throws
  virtual void Stop(const std::string& name) = 0;     // returns once stopped
  virtual TServiceState Status(const std::string& name) = 0;
};

// The running service's side: tells the manager how far it is.
class TServiceReporter {
 public:
  virtual ~TServiceReporter() = default;
  // For the service process itself: sd_notify when systemd started it
  // (NOTIFY_SOCKET set), else the supervisor's state file.
  static std::unique_ptr<TServiceReporter> ForThisProcess(const std::string& name);
  virtual void Report(TServiceState state, const std::string& status = "") = 0;
};

// The supervisor's state folder.
std::string ServiceStateFolder();
