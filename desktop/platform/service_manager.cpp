// The choice of service manager, the state names and the reporters.
#include "platform/service_manager.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini_file.h"
#include "platform/service_manager_impl.h"

#ifdef CW_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

const char* ServiceStateText(TServiceState state) {
  switch (state) {
    case TServiceState::NotInstalled: return "not installed";
    case TServiceState::Stopped: return "stopped";
    case TServiceState::StartPending: return "start pending";
    case TServiceState::Running: return "running";
    case TServiceState::StopPending: return "stop pending";
  }
  return "stopped";
}

std::string ServiceStateFolder() {
  const char* dir = std::getenv("CVSWICK_SERVICE_DIR");
  std::string folder = dir && *dir ? dir : "/var/lib/cvswick/service";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool TServiceManager::UsesSystemd() {
  const char* choice = std::getenv("CVSWICK_SERVICE_MANAGER");
  if (choice && std::string(choice) == "systemd") return true;
  if (choice && std::string(choice) == "supervisor") return false;
  struct stat st{};
  return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<TServiceManager> TServiceManager::Open() {
  if (UsesSystemd()) return std::make_unique<TSystemdManager>();
  return std::make_unique<TSupervisor>(ServiceStateFolder());
}

namespace {

#ifdef CW_HAVE_SYSTEMD
class TSystemdReporter : public TServiceReporter {
 public:
  void Report(TServiceState state, const std::string& status) override {
    std::string msg;
    if (state == TServiceState::Running) msg = "READY=1\n";
    if (state == TServiceState::StopPending) msg = "STOPPING=1\n";
    msg += "STATUS=" + (status.empty() ? std::string(ServiceStateText(state)) : status);
    sd_notify(0, msg.c_str());
  }
};
#endif

class TStateFileReporter : public TServiceReporter {
 public:
  explicit TStateFileReporter(std::string path) : path_(std::move(path)) {}
  void Report(TServiceState state, const std::string& status) override {
    try {
      TIniFile ini(path_);
      ini.WriteString("State", "State", ServiceStateText(state));
      ini.WriteInteger("State", "Pid", getpid());
      ini.WriteString("State", "Start", ProcessStartTime(getpid()));
      ini.WriteString("State", "Status", status);
      ini.UpdateFile();
    } catch (const std::exception&) {
      // the supervisor then sees the process alone
    }
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<TServiceReporter> TServiceReporter::ForThisProcess(const std::string& name) {
#ifdef CW_HAVE_SYSTEMD
  const char* notify = std::getenv("NOTIFY_SOCKET");
  if (notify && *notify) return std::make_unique<TSystemdReporter>();
#endif
  std::string folder = ServiceStateFolder();
  mkdir(folder.c_str(), 0755);
  return std::make_unique<TStateFileReporter>(folder + "/" + name + ".state");
}
