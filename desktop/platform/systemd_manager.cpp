// The service under systemd: a unit file and `systemctl` (argument vectors).
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/service_manager_impl.h"

namespace {

// Manages a service by writing its unit file into UnitFolder() and calling systemctl. The presence
// of that file alone tells Status whether the service is installed; systemctl supplies the running
// state. Install, Remove, Start and Stop ask Status first and throw the matching EServiceError
// before they change anything. After a unit file is added or deleted, daemon-reload follows,
// because systemd works from the units it has loaded.
std::string Unit(const std::string& name) { return name + ".service"; }

// Runs systemctl with these arguments; throws EServiceError when it fails.
std::string Systemctl(const std::vector<std::string>& args, bool mustSucceed = true) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  int status;
  try {
    status = RunProgram(argv, TSpawnOptions{}, &out);
  } catch (const std::system_error& e) {
    throw EServiceError(EServiceError::Failed, e.what());
  }
  // Without mustSucceed a non-zero exit is passed over and the caller gets whatever was printed; a
  // systemctl that cannot be run throws in either case.
  if (mustSucceed && status != 0) {
    std::string line = "systemctl";
    for (const auto& a : args) line += " " + a;
    throw EServiceError(EServiceError::Failed, line + " failed (" + ExitStatusText(status) + ")");
  }
  return out;
}

// One word of ExecStart=: quoted, with systemd's specifiers and variables
// taken literally.
std::string UnitWord(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    // systemd reads %% and $$ as the plain characters, so /opt/50%/app is written as
    // "/opt/50%%/app".
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string TSystemdManager::UnitFolder() {
  const char* dir = std::getenv("CVSWICK_SYSTEMD_UNIT_DIR");
  // An empty variable counts as unset.
  return dir && *dir ? dir : "/etc/systemd/system";
}

std::string TSystemdManager::UnitText(const TServiceConfig& config) {
  // A line end would close the Description= or ExecStart= line and turn the rest into a directive
  // of its own, so such values are refused.
  if (config.Program.find_first_of("\r\n") != std::string::npos || config.DisplayName.find_first_of("\r\n") != std::string::npos)
    throw EServiceError(EServiceError::Failed, "line end in the service's program path or name");
  // With Type=notify, "systemctl start" returns only after the process has reported itself ready,
  // or has failed. Restart=on-failure leaves a service alone that ended normally.
  return "[Unit]\n"
         "Description=" + config.DisplayName + "\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + UnitWord(config.Program) + " run\n"
         "Restart=on-failure\n"
         "TimeoutStopSec=10\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

TServiceState TSystemdManager::Status(const std::string& name) {
  struct stat st{};
  if (stat((UnitFolder() + "/" + Unit(name)).c_str(), &st) != 0) return TServiceState::NotInstalled;
  std::string out = Systemctl({"show", "--property=ActiveState", Unit(name)}, false);
  std::string state;
  std::size_t p = out.find("ActiveState=");
  // Cuts out the value behind the 12 characters of "ActiveState=": in "ActiveState=active" plus a
  // line end, p is 0 and the line end is at 18, which leaves 6 characters. Without a line end the
  // length is huge and substr stops at the end of the text.
  if (p != std::string::npos) state = out.substr(p + 12, out.find('\n', p) - p - 12);
  if (state == "active" || state == "reloading") return TServiceState::Running;
  if (state == "activating") return TServiceState::StartPending;
  if (state == "deactivating") return TServiceState::StopPending;
  // Covers "inactive" and "failed" as well as output with no state in it.
  return TServiceState::Stopped;
}

void TSystemdManager::Install(const TServiceConfig& config) {
  std::string path = UnitFolder() + "/" + Unit(config.Name);
  if (Status(config.Name) != TServiceState::NotInstalled)
    throw EServiceError(EServiceError::AlreadyExists, "The specified service already exists.");
  std::string text = UnitText(config);
  // Written beside the target and renamed, so systemd never meets a half-written unit; it does not
  // take a name ending in .tmp for a unit.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    // Closing flushes, so a full disk shows in the stream before the rename.
    out.close();
    if (!out || rename(tmp.c_str(), path.c_str()) != 0) {
      unlink(tmp.c_str());
      throw EServiceError(EServiceError::Failed, "cannot write " + path + ": " + std::strerror(errno));
    }
  }
  // The umask may have left the new file with narrower rights.
  chmod(path.c_str(), 0644);
  Systemctl({"daemon-reload"});
  Systemctl({"enable", Unit(config.Name)});
}

void TSystemdManager::Remove(const std::string& name) {
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled)
    throw EServiceError(EServiceError::NotInstalled, "The specified service does not exist as an installed service.");
  // stop and disable come while the unit file still exists, since systemctl finds the service
  // through it; the reload after the deletion makes systemd forget it.
  if (state != TServiceState::Stopped) Systemctl({"stop", Unit(name)});
  Systemctl({"disable", Unit(name)});
  unlink((UnitFolder() + "/" + Unit(name)).c_str());
  Systemctl({"daemon-reload"});
}

void TSystemdManager::Start(const std::string& name) {
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled)
    throw EServiceError(EServiceError::NotInstalled, "The specified service does not exist as an installed service.");
  // The pending states are refused too, so a service still stopping cannot be started until it has
  // ended.
  if (state != TServiceState::Stopped)
    throw EServiceError(EServiceError::AlreadyRunning, "An instance of the service is already running.");
  Systemctl({"start", Unit(name)});
}

void TSystemdManager::Stop(const std::string& name) {
  TServiceState state = Status(name);
  if (state == TServiceState::NotInstalled)
    throw EServiceError(EServiceError::NotInstalled, "The specified service does not exist as an installed service.");
  // A service that is still starting passes this check and can be stopped.
  if (state == TServiceState::Stopped) throw EServiceError(EServiceError::NotRunning, "The service has not been started.");
  Systemctl({"stop", Unit(name)});
}
