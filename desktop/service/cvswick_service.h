// CVSWickSvc, the service: keeps one `cvswick server <Port> <DBPath>` running
// for the data folder (as the RunAs account, never as the superuser) and
// runs the daily backup on a 10-second tick.
//
// Life: ServiceCreate, ServiceStart (the child must still run after 1 s),
// the first backup check, then ticks until SIGTERM or SIGINT, then ServiceStop (the child's process
// group ends within 2 s).  A child that dies meanwhile is logged ("CVSWick
// server ended: ...") and started again at the next tick; the manager sees
// "start pending" until then, and a restart that fails ends the service.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/service_manager.h"

inline constexpr const char* kServiceName = "CVSWickService";
inline constexpr const char* kServiceDisplayName = "CVSWick Service";

class TCVSWickService {
 public:
  explicit TCVSWickService(std::unique_ptr<TServiceReporter> reporter);
  virtual ~TCVSWickService() = default;

  // Runs the service until it is asked to stop; returns the exit status.
  int Run();

 protected:
  virtual void ServiceCreate();
  virtual void ServiceStart(bool& Started);
  virtual void ServiceStop(bool& Stopped);
  virtual void tmrBackupTimer();

 private:
  // The web program's argument vector and its command line as the event log
  // shows it ("<folder>/<ExeName>" server <Port> "<DBPath>").
  void FormCommand();
  std::vector<std::string> ChildEnvironment(const std::string& account) const;

  std::unique_ptr<TServiceReporter> reporter_;
  TChildProcess ChildProcess;
  std::vector<std::string> argv_;
  std::string commandLine_;
  std::string path_;   // PATH for the child: the tools folder first
  // The day a scheduled backup failed: it is logged once and tried again
  // the next day (or at the next start), not at every tick, which would
  // rotate the older copies away.
  std::chrono::year_month_day failedDay_{};
};

// The tick of the backup timer, in milliseconds.
inline constexpr int kBackupTickMs = 10000;
