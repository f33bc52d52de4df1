// Inside the service manager layer: the two managers behind
// TServiceManager::Open.  Only the platform layer includes this header.
#pragma once

#include <string>

#include "platform/service_manager.h"

// Field 22 of /proc/<pid>/stat (the start time in clock ticks since boot),
// which tells a process from a later one with the same id; "" when the
// process does not exist or has ended.
std::string ProcessStartTime(int pid);

class TSupervisor : public TServiceManager {
 public:
  explicit TSupervisor(std::string folder) : folder_(std::move(folder)) {}
  void Install(const TServiceConfig& config) override;
  void Remove(const std::string& name) override;
  void Start(const std::string& name) override;
  void Stop(const std::string& name) override;
  TServiceState Status(const std::string& name) override;

 private:
  std::string File(const std::string& name, const char* ext) const { return folder_ + "/" + name + ext; }
  void StopLocked(const std::string& name);
  // The service process's id when it is alive, else 0.
  int LivePid(const std::string& name, TServiceState* state) const;
  std::string folder_;
};

class TSystemdManager : public TServiceManager {
 public:
  void Install(const TServiceConfig& config) override;
  void Remove(const std::string& name) override;
  void Start(const std::string& name) override;
  void Stop(const std::string& name) override;
  TServiceState Status(const std::string& name) override;

  // The unit file's text for this service.
  static std::string UnitText(const TServiceConfig& config);
  static std::string UnitFolder();
};
