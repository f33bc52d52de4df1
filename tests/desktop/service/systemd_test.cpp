// The service under systemd, with a recording `systemctl` (and `useradd`)
// first on PATH: the unit file written, and the argument vectors of each
// call of the front end.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes. A file that cannot be opened gives "", which Calls() relies on
// when no tool was run.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records each call as one line, its arguments separated by "|"; `show`
// answers with the state that `start` and `stop` leave.
const char* kRecorder =
    "#!/bin/sh\n"
    "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; printf '\\n'; } >> \"$RECORD\"\n"
    "case \"$1\" in\n"
    "  show) printf 'ActiveState=%s\\n' \"$(cat \"$RECORD.state\" 2>/dev/null || echo inactive)\" ;;\n"
    "  start) echo active > \"$RECORD.state\" ;;\n"
    "  stop) echo inactive > \"$RECORD.state\" ;;\n"
    "esac\n";

// Each test gets a fresh fixture, so the units, the recorded calls and the recorder's state file
// start empty. Svc() runs the front end against these folders, and Calls() then tells what it ran.
// The state file is separate from the call log, so the active or inactive state carries over from
// one Svc() to the next.
class Systemd : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tools folder whose path needs quoting in a unit file.
    tools_ = dir_.file("tools 100% $HOME");
    fs::create_directory(tools_);
    fs::copy_file(std::string(CW_DIST_DIR) + "/CVSWickSvc", tools_ + "/CVSWickSvc");
    bin_ = dir_.file("bin");
    units_ = dir_.file("units");
    fs::create_directory(bin_);
    fs::create_directory(units_);
    // The tools are found through PATH, so each script needs its execute bit. The temporary stream
    // closes at the end of its statement, before the mode is set.
    for (const char* tool : {"systemctl", "useradd"}) {
      std::ofstream(bin_ + "/" + tool) << kRecorder;
      fs::permissions(bin_ + "/" + tool, fs::perms(0755));
    }
    fs::create_directory(tools_ + "/Database");
    std::ofstream(tools_ + "/CVSWickSvc.ini") << "[Setup]\nRunAs=" << Account() << "\n";
  }
  // The account written as RunAs. An unset or empty CVSWICK_TEST_USER gives "nobody". The install
  // test expects the data folder to end up with the uid of cwtest::unprivileged_uid(), so the two
  // must name the same account.
  static std::string Account() {
    const char* u = std::getenv("CVSWICK_TEST_USER");
    return u && *u ? u : "nobody";
  }
  cwtest::run_result Svc(const std::string& cmd) {
    cwtest::run_options opt;
    opt.program = tools_ + "/CVSWickSvc";
    opt.as_root = true;
    // bin_ stands before the system folders, so the recorders are found ahead of the real
    // systemctl and useradd. The system folders stay because the recorder script itself needs cat.
    opt.env = {{"CVSWICK_SERVICE_MANAGER", "systemd"},
               {"CVSWICK_SYSTEMD_UNIT_DIR", units_},
               {"RECORD", dir_.file("calls")},
               {"PATH", bin_ + ":/usr/bin:/bin"}};
    return cwtest::run({cmd}, opt);
  }
  // Hands over the calls recorded since the last time and removes the log, so each check sees only
  // its own step. Leaving out a call here would mix one step's lines into the next.
  std::string Calls() {
    std::string calls = Slurp(dir_.file("calls"));
    fs::remove(dir_.file("calls"));
    return calls;
  }
  cwtest::temp_dir dir_;
  std::string tools_, bin_, units_;
};

TEST_F(Systemd, InstallWritesTheUnitAndEveryCommandGoesThroughSystemctl) {
  EXPECT_EQ(Svc("status").out, "CVSWick Service: not installed\n");
  EXPECT_EQ(Calls(), "");   // no unit file: not asked

  auto install = Svc("install");
  ASSERT_EQ(install.exit_code, 0) << install.err;
  // The folder name "tools 100% $HOME" must come out as "tools 100%% $$HOME" inside quotes:
  // systemd would otherwise expand % and $ and split the path at its spaces.
  EXPECT_EQ(Slurp(units_ + "/CVSWickService.service"),
            "[Unit]\n"
            "Description=CVSWick Service\n"
            "After=network.target\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "ExecStart=\"" + dir_.path() + "/tools 100%% $$HOME/CVSWickSvc\" run\n"
            "Restart=on-failure\n"
            "TimeoutStopSec=10\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
  // The data folder the web program writes in belongs to its account.
  struct stat data{};
  ASSERT_EQ(stat((tools_ + "/Database").c_str(), &data), 0);
  EXPECT_EQ(static_cast<int>(data.st_uid), cwtest::unprivileged_uid());
  EXPECT_EQ(Calls(),
            "systemctl|daemon-reload\n"
            "systemctl|enable|CVSWickService.service\n"
            "systemctl|show|--property=ActiveState|CVSWickService.service\n");
  auto again = Svc("install");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("The specified service already exists."), std::string::npos);
  // Drops whatever the refused install recorded, so the first step below compares only its own
  // calls.
  Calls();

  // The steps run in order and depend on each other. The first start finds no state file, so show
  // answers inactive, start is called and the second show answers active. The repeated start then
  // stops after one show with exit code 1. The last start leaves the service running, so remove
  // has to stop it before disabling it.
  struct Step {
    const char* command;
    int exit_code;
    const char* out;
    const char* calls;
  } steps[] = {
      {"start", 0, "CVSWick Service: running\n",
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"
       "systemctl|start|CVSWickService.service\n"
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"status", 0, "CVSWick Service: running\n", "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"start", 1, "", "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"stop", 0, "CVSWick Service: stopped\n",
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"
       "systemctl|stop|CVSWickService.service\n"
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"status", 3, "CVSWick Service: stopped\n", "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"start", 0, "CVSWick Service: running\n",
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"
       "systemctl|start|CVSWickService.service\n"
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"},
      {"remove", 0, "CVSWick Service: not installed\n",
       "systemctl|show|--property=ActiveState|CVSWickService.service\n"
       "systemctl|stop|CVSWickService.service\n"
       "systemctl|disable|CVSWickService.service\n"
       "systemctl|daemon-reload\n"},
  };
  for (const auto& s : steps) {
    auto r = Svc(s.command);
    EXPECT_EQ(r.exit_code, s.exit_code) << s.command << ": " << r.err;
    EXPECT_EQ(r.out, s.out) << s.command;
    EXPECT_EQ(Calls(), s.calls) << s.command;
  }
  EXPECT_FALSE(fs::exists(units_ + "/CVSWickService.service"));
}

TEST_F(Systemd, AMissingAccountIsCreatedByUseradd) {
  // Opening the stream truncates the settings file from SetUp(), so this RunAs is the only one
  // left.
  std::ofstream(tools_ + "/CVSWickSvc.ini") << "[Setup]\nRunAs=cvswick-missing-acct\n";
  auto install = Svc("install");
  // The recording useradd creates nothing, so the install stops there.
  EXPECT_EQ(install.exit_code, 1);
  EXPECT_NE(install.err.find("useradd did not create the account cvswick-missing-acct"), std::string::npos)
      << install.err;
  // The two literals join into one recorded line. No systemctl line follows, so the account is
  // dealt with before systemd is told anything.
  EXPECT_EQ(Calls(),
            "useradd|--system|--user-group|--home-dir|/nonexistent|--no-create-home|--shell|/usr/sbin/nologin|"
            "cvswick-missing-acct\n");
  EXPECT_FALSE(fs::exists(units_ + "/CVSWickService.service"));
}

}  // namespace
