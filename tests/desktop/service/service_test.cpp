// The service driven through its front end under the project's supervisor:
// the web server it keeps running (as the unprivileged account), the event
// log's texts for a start that fails, stop, a child that dies, and the
// daily backup.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "common/settings.h"
#include "platform/ini_file.h"
#include "service/cvswick_service.h"
#include "support/harness.h"
#include "support/net.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Account() {
  const char* u = std::getenv("CVSWICK_TEST_USER");
  return u && *u ? u : "nobody";
}

struct ProcInfo {
  int pid;
  int pgrp;
  int uid;
};

// Live (not zombie) processes whose argv[0] is `program`.
std::vector<ProcInfo> LiveProcesses(const std::string& program) {
  std::vector<ProcInfo> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = Slurp(e.path() / "cmdline");
    if (cmd.substr(0, cmd.find('\0')) != program) continue;
    std::string stat = Slurp(e.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream f(stat.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0;
    f >> state >> ppid >> pgrp;
    if (state == "Z" || state == "X") continue;
    struct stat st{};
    if (::stat(e.path().c_str(), &st) != 0) continue;
    found.push_back({std::stoi(name), pgrp, static_cast<int>(st.st_uid)});
  }
  return found;
}

// Live processes of that process group.
int LiveInGroup(int pgrp) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = Slurp(e.path() / "stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream f(stat.substr(close + 2));
    std::string state;
    int ppid = 0, g = 0;
    f >> state >> ppid >> g;
    if (g == pgrp && state != "Z" && state != "X") ++n;
  }
  return n;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = dir_.file("tools");
    fs::create_directory(tools_);
    for (const char* p : {"CVSWickSvc", "cvswick", "cvswick_chs"})
      fs::copy_file(std::string(CW_DIST_DIR) + "/" + p, tools_ + "/" + p);
    fs::permissions(tools_, fs::perms(0755));
    data_ = dir_.file("project data");   // a folder with a space
    fs::create_directory(data_);
    chown(data_.c_str(), static_cast<uid_t>(cwtest::unprivileged_uid()), static_cast<gid_t>(cwtest::unprivileged_gid()));
    auto r = cwtest::init_project(data_, "proj");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    state_ = dir_.file("state");
    port_ = cwtest::free_port();
    WriteIni("");
  }
  void TearDown() override {
    Svc("stop");
    for (const auto& p : LiveProcesses(tools_ + "/" + exe_)) kill(-p.pgrp, SIGKILL);
  }
  void WriteIni(const std::string& extraSetup, const std::string& backup = "") {
    std::ofstream(tools_ + "/CVSWickSvc.ini")
        << "[Setup]\nDBPath=" << data_ << "\nPort=" << port_ << "\nRunAs=" << Account() << "\n"
        << extraSetup << "[Backup]\n" << backup;
  }
  cwtest::run_result Svc(const std::string& cmd) {
    cwtest::run_options opt;
    opt.program = tools_ + "/CVSWickSvc";
    opt.as_root = true;
    opt.env = {{"CVSWICK_SERVICE_MANAGER", "supervisor"}, {"CVSWICK_SERVICE_DIR", state_}, {"LANG", "C.UTF-8"}};
    return cwtest::run({cmd}, opt);
  }
  std::string Events() { return Slurp(state_ + "/events.log"); }
  std::string CommandLine(const std::string& exe) {
    return "\"" + tools_ + "/" + exe + "\" server " + std::to_string(port_) + " \"" + data_ + "\"";
  }
  cwtest::reply Get(const std::string& path) {
    return cwtest::parse_reply(cwtest::raw_request(port_, "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n"));
  }
  // Waits (up to `seconds`) until fn() holds.
  template <class Fn>
  bool WaitUntil(Fn fn, double seconds) {
    auto start = cwtest::clock_type::now();
    while (!fn()) {
      if (cwtest::seconds_since(start) > seconds) return false;
      usleep(50000);
    }
    return true;
  }

  cwtest::temp_dir dir_;
  std::string tools_, data_, state_;
  std::string exe_ = "cvswick_chs";
  int port_ = 0;
};

TEST_F(Service, StartServesTheDataFolderAsTheAccountAndStopLeavesNoProcess) {
  EXPECT_EQ(Svc("status").exit_code, 4);
  EXPECT_EQ(Svc("status").out, "CVSWick Service: not installed\n");
  EXPECT_EQ(Svc("start").exit_code, 1);
  ASSERT_EQ(Svc("install").exit_code, 0);
  auto again = Svc("install");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("The specified service already exists."), std::string::npos) << again.err;
  EXPECT_EQ(Svc("stop").err.find("The service has not been started.") != std::string::npos, true);

  auto start = Svc("start");
  ASSERT_EQ(start.exit_code, 0) << start.err << Events();
  EXPECT_EQ(start.out, "CVSWick Service: running\n");
  auto status = Svc("status");
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, "CVSWick Service: running\n");
  auto twice = Svc("start");
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("An instance of the service is already running."), std::string::npos) << twice.err;

  // The page comes from the project of the folder with a space in its name,
  // served by the Chinese build running as the unprivileged account.
  cwtest::reply page = Get("/proj/about");
  EXPECT_EQ(page.status, 200) << page.raw;
  EXPECT_NE(page.body.find("2.0.1"), std::string::npos);
  auto children = LiveProcesses(tools_ + "/cvswick_chs");
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].uid, cwtest::unprivileged_uid());
  EXPECT_EQ(children[0].pgrp, children[0].pid);   // its own process group
  auto services = LiveProcesses(tools_ + "/CVSWickSvc");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].uid, 0);

  auto stop = Svc("stop");
  EXPECT_EQ(stop.exit_code, 0) << stop.err;
  EXPECT_EQ(stop.out, "CVSWick Service: stopped\n");
  EXPECT_EQ(LiveInGroup(children[0].pgrp), 0);
  EXPECT_TRUE(LiveProcesses(tools_ + "/CVSWickSvc").empty());
  EXPECT_LT(cwtest::connect_to(port_), 0);   // nothing listens any more

  // The port is free again for the next start; remove stops a running service.
  ASSERT_EQ(Svc("start").exit_code, 0) << Events();
  EXPECT_EQ(Get("/proj/about").status, 200);
  EXPECT_EQ(Svc("remove").exit_code, 0);
  EXPECT_EQ(Svc("status").out, "CVSWick Service: not installed\n");
  EXPECT_TRUE(LiveProcesses(tools_ + "/cvswick_chs").empty());
  EXPECT_EQ(Events().find("error"), std::string::npos) << Events();
}

TEST_F(Service, AStartThatFailsLeavesTheServiceStoppedWithTheEventText) {
  ASSERT_EQ(Svc("install").exit_code, 0);
  // A program that is there but no executable regular file of the folder.
  fs::create_directory(tools_ + "/folder");
  std::ofstream(tools_ + "/notes.txt") << "text\n";
  struct Case {
    std::string exe;
    std::string runAs;
    const char* prefix;
  } cases[] = {
      {"missing", Account(), "CreateProcess Error: "},
      {"../tools/cvswick", Account(), "CreateProcess Error: "},
      {"..", Account(), "CreateProcess Error: "},
      {"folder", Account(), "CreateProcess Error: "},
      {"notes.txt", Account(), "CreateProcess Error: "},
      {"cvswick", "root", "CreateProcess Error: "},                   // never as the superuser
      {"cvswick", "no-such-account-zz", "CreateProcess Error: "},
      {"cvswick", Account(), "Start CVSWick Error: "},                // the port is taken
  };
  int busy = -1;
  for (const auto& c : cases) {
    if (std::string(c.prefix) == "Start CVSWick Error: ") {
      busy = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(busy, 1), 0);
    }
    std::ofstream(tools_ + "/CVSWickSvc.ini")
        << "[Setup]\nRunAs=" << c.runAs << "\nExeName=" << c.exe << "\nDBPath=" << data_ << "\nPort=" << port_
        << "\n";
    fs::remove(state_ + "/events.log");
    auto start = Svc("start");
    EXPECT_EQ(start.exit_code, 1) << c.exe;
    EXPECT_EQ(Svc("status").out, "CVSWick Service: stopped\n") << c.exe;
    std::string events = Events();
    std::string want = std::string("CVSWickService error: ") + c.prefix + CommandLine(c.exe) + "\n";
    EXPECT_NE(events.find(want), std::string::npos) << c.exe << "\nwant: " << want << "events:\n" << events;
    EXPECT_TRUE(LiveProcesses(tools_ + "/" + c.exe).empty()) << c.exe;
  }
  close(busy);
}

TEST_F(Service, AKilledServerIsLoggedAndStartedAgainAtTheNextTick) {
  exe_ = "cvswick";
  WriteIni("ExeName=cvswick\n");
  ASSERT_EQ(Svc("install").exit_code, 0);
  ASSERT_EQ(Svc("start").exit_code, 0) << Events();
  auto first = LiveProcesses(tools_ + "/cvswick");
  ASSERT_EQ(first.size(), 1u);
  kill(first[0].pid, SIGKILL);
  // Logged at once; the manager is not told "running" over a dead server.
  ASSERT_TRUE(WaitUntil([&] { return Events().find("CVSWick server ended: signal 9 (Killed)") != std::string::npos; }, 5))
      << Events();
  std::string between = Svc("status").out;
  EXPECT_TRUE(between == "CVSWick Service: start pending\n" || !LiveProcesses(tools_ + "/cvswick").empty()) << between;
  // Started again at the next tick (every 10 s).
  ASSERT_TRUE(WaitUntil([&] { return LiveProcesses(tools_ + "/cvswick").size() == 1 && Svc("status").exit_code == 0; },
                        kBackupTickMs / 1000.0 + 10));
  auto second = LiveProcesses(tools_ + "/cvswick");
  EXPECT_NE(second[0].pid, first[0].pid);
  EXPECT_EQ(second[0].uid, cwtest::unprivileged_uid());
  EXPECT_EQ(Get("/proj/about").status, 200);
  EXPECT_EQ(Svc("stop").exit_code, 0);
  EXPECT_EQ(LiveInGroup(second[0].pgrp), 0);
}

TEST_F(Service, BacksUpWhenStartedAndNotAgainTheSameDay) {
  WriteIni("", "BackupCount=3\nLastBackupDate=2000-01-01\n");
  ASSERT_EQ(Svc("install").exit_code, 0);
  // The backup's day lies between the days before the start and after it
  // (a start just before midnight may back up on either).
  const std::string day_before = FormatBackupDate(LocalToday());
  ASSERT_EQ(Svc("start").exit_code, 0) << Events();
  const std::string copy1 = data_ + "/proj.db.001", copy2 = data_ + "/proj.db.002";
  auto date = [&] { return TIniFile(tools_ + "/CVSWickSvc.ini").ReadString("Backup", "LastBackupDate", ""); };
  // Right after the start, before the first tick.
  ASSERT_TRUE(WaitUntil([&] { return date() != "2000-01-01"; }, 5));
  EXPECT_TRUE(fs::exists(copy1));
  const std::string first = date();
  const std::string day_after = FormatBackupDate(LocalToday());
  EXPECT_TRUE(first == day_before || first == day_after) << first << " " << day_before << " " << day_after;
  // Two more ticks: no second copy, unless the day itself changed meanwhile.
  sleep(2 * kBackupTickMs / 1000 + 1);
  if (date() == first) {
    EXPECT_FALSE(fs::exists(copy2));
  }
  EXPECT_EQ(Svc("stop").exit_code, 0);
  EXPECT_EQ(Events().find("error"), std::string::npos) << Events();
}

}  // namespace

namespace {

TEST_F(Service, AFailedBackupIsLoggedOnceAndNotRepeatedAtEveryTick) {
  // A file that is no database beside the project: its backup fails.
  std::ofstream(data_ + "/broken.db") << "this is not an SQLite database, only text of some length\n";
  WriteIni("", "BackupCount=3\nLastBackupDate=2000-01-01\n");
  ASSERT_EQ(Svc("install").exit_code, 0);
  ASSERT_EQ(Svc("start").exit_code, 0) << Events();
  sleep(2 * kBackupTickMs / 1000 + 1);
  EXPECT_TRUE(fs::exists(data_ + "/proj.db.001"));
  EXPECT_EQ(Svc("stop").exit_code, 0);
  std::string events = Events();
  std::size_t first = events.find("CVSWickService error: Backup failed: ");
  ASSERT_NE(first, std::string::npos) << events;
  EXPECT_NE(events.find("broken.db", first), std::string::npos) << events;
  EXPECT_EQ(events.find("Backup failed", events.find('\n', first)), std::string::npos) << events;
  // The good copies were not rotated at every tick, and the date says "not done".
  EXPECT_FALSE(fs::exists(data_ + "/proj.db.002"));
  EXPECT_EQ(TIniFile(tools_ + "/CVSWickSvc.ini").ReadString("Backup", "LastBackupDate", ""), "2000-01-01");
}

}  // namespace
