// CVSWickSvc: the service itself ("run") and its front end for the service
// manager (install, remove, start, stop, status) and a forced backup.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/settings.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "service/cvswick_service.h"

namespace {

// Prints to standard error and returns 2, which main passes on as the exit status for wrong usage.
// Failures at run time give 1 instead.
int Usage(const char* prog) {
  std::fprintf(stderr,
               "Usage: %s install|remove|start|stop|status|run|backup\n"
               "  install  register the service (and create its account when missing)\n"
               "  remove   stop and unregister the service\n"
               "  start    start the service and wait until it runs\n"
               "  stop     stop the service and wait until it has ended\n"
               "  status   show the service's state (exit status 0 when running)\n"
               "  run      be the service (the service manager starts this)\n"
               "  backup   back up every project database now\n",
               prog);
  return 2;
}

// The account the web program runs as, created when missing.
void EnsureAccount(const std::string& name) {
  // An existing account is left as it is, so installing again needs no useradd.
  if (getpwnam(name.c_str())) return;
  if (geteuid() != 0) throw std::runtime_error("the account " + name + " does not exist; install as root to create it");
  // A system account without a home folder or login shell, but with a group of its own.
  std::vector<std::string> argv{"useradd", "--system", "--user-group", "--home-dir", "/nonexistent",
                                "--no-create-home", "--shell", "/usr/sbin/nologin", name};
  int status;
  try {
    status = RunProgram(argv, TSpawnOptions{});
  } catch (const std::system_error&) {
    // A system_error from the first try leads to a second one with the full path, since the PATH
    // of the installing user may lack the sbin folders. If this throws as well, main reports it.
    argv[0] = "/usr/sbin/useradd";
    status = RunProgram(argv, TSpawnOptions{});
  }
  if (status != 0) throw std::runtime_error("useradd " + name + " failed (" + ExitStatusText(status) + ")");
  if (!getpwnam(name.c_str())) throw std::runtime_error("useradd did not create the account " + name);
  std::printf("Created the account %s.\n", name.c_str());
}

// The web program writes the databases and their journals in DBPath: a
// folder that root owns (as the first read of the settings creates it) is
// given to the account.
void GiveDataFolder(const std::string& account) {
  TSettingsInfo info{};
  ReadSettings(info);
  struct stat st{};
  passwd* pw = getpwnam(account.c_str());
  // Only a folder still owned by root is handed over. A second install finds the account as owner
  // and changes nothing, and a folder the administrator gave to someone else stays theirs.
  if (!pw || stat(info.DBPath.c_str(), &st) != 0 || st.st_uid != 0 || pw->pw_uid == 0) return;
  // This changes the folder itself, not the files already in it. A failure is printed but does not
  // undo or fail the install.
  if (chown(info.DBPath.c_str(), pw->pw_uid, pw->pw_gid) == 0)
    std::printf("The data folder %s now belongs to %s.\n", info.DBPath.c_str(), account.c_str());
  else
    std::fprintf(stderr, "cannot give %s to %s: %s\n", info.DBPath.c_str(), account.c_str(), std::strerror(errno));
}

// Carries out one command that main has already checked against its list. An unknown word would
// fall through all branches here and merely print the state.
int Control(const std::string& cmd) {
  auto mgr = TServiceManager::Open();
  if (cmd == "status") {
    TServiceState state = mgr->Status(kServiceName);
    std::printf("%s: %s\n", kServiceDisplayName, ServiceStateText(state));
    // Scripts can tell the cases apart: 0 is running, 4 is not installed, and every other state,
    // such as start pending, gives 3.
    return state == TServiceState::Running ? 0 : state == TServiceState::NotInstalled ? 4 : 3;
  }
  if (cmd == "install") {
    std::string account = ReadRunAs();
    // The account comes first, because GiveDataFolder looks it up. If creating it throws, nothing
    // has been registered yet.
    EnsureAccount(account);
    mgr->Install({kServiceName, kServiceDisplayName, ToolsFolder() + "CVSWickSvc"});
    GiveDataFolder(account);
  } else if (cmd == "remove") {
    mgr->Remove(kServiceName);
  } else if (cmd == "start") {
    mgr->Start(kServiceName);
  } else if (cmd == "stop") {
    mgr->Stop(kServiceName);
  }
  // Asks the manager again, so the line shows the state after the command and not the one
  // requested.
  std::printf("%s: %s\n", kServiceDisplayName, ServiceStateText(mgr->Status(kServiceName)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage(argv[0]);
  std::string cmd = argv[1];
  // Errors thrown by any command, including those that escape the service's own loop, end up as
  // one message and exit status 1.
  try {
    if (cmd == "run") {
      TCVSWickService service(TServiceReporter::ForThisProcess(kServiceName));
      return service.Run();
    }
    if (cmd == "backup") {
      // The argument is true here and false in the service's timer check, which marks this backup
      // as the forced one.
      BackupDatabases(true);
      std::printf("Backup done.\n");
      return 0;
    }
    if (cmd == "install" || cmd == "remove" || cmd == "start" || cmd == "stop" || cmd == "status") return Control(cmd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return Usage(argv[0]);
}
