// The console's command-line switches, run as the real program from a tools
// folder of its own under the project's supervisor: "-i" installs and starts
// the service, whose web server then serves the data folder's projects, and
// "/U" stops and removes it.
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "platform/process.h"
#include "support/net.h"

using namespace cwconsoletest;

namespace {

TEST(Switches, InstallStartsTheServiceAndUninstallRemovesIt) {
  const int port = cwtest::free_port();
  TConsoleTools tools(1033, "Port=" + std::to_string(port) + "\n");
  // The service and the web program find their folder from their own file:
  // they are copied in, not linked.
  for (const char* p : {"CVSWickOption", "CVSWickSvc", "cvswick"}) {
    fs::remove(tools.File(p));
    fs::copy_file(std::string(CW_DIST_DIR) + "/" + p, tools.File(p));
    chmod(tools.File(p).c_str(), 0755);
  }
  tools.Init("proj");
  TSpawnOptions opt;
  opt.replaceEnv = true;
  opt.env = {"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "CVSWICK_SERVICE_MANAGER=supervisor",
             "CVSWICK_SERVICE_DIR=" + tools.File("service"), "HOME=" + tools.File("")};
  int status = RunProgram({tools.File("CVSWickOption"), "-i"}, opt);
  EXPECT_EQ(status, 0) << ExitStatusText(status);
  EXPECT_EQ(TIniFile(tools.File("CVSWickSvc.ini")).ReadString("Setup", "ExeName", ""), "cvswick");
  cwtest::reply r = cwtest::curl({cwtest::url(port, "/proj/index")});
  EXPECT_EQ(r.status, 302) << r.raw;  // to the login page of the project
  EXPECT_NE(r.header("Location").find("/proj/login"), std::string::npos) << r.raw;

  status = RunProgram({tools.File("CVSWickOption"), "/U"}, opt);
  EXPECT_EQ(status, 0) << ExitStatusText(status);
  EXPECT_FALSE(fs::exists(tools.File("service/CVSWickService.conf")));
  r = cwtest::curl({cwtest::url(port, "/proj/index")});
  EXPECT_NE(r.exit_code, 0) << r.raw;  // nothing listens any more
}

}  // namespace
