// Starting programs with an argument vector: what arrives in the child, the
// detached child's surroundings, and the errors the caller sees.
#include "platform/process.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "support/harness.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int WaitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Process, ArgumentsArriveExactlyWithoutAShell) {
  cwtest::temp_dir dir;
  const std::string out = dir.file("args");
  // The script prints its arguments one per line; a shell would split or
  // expand them.
  dir.write("show.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$OUT\"\n");
  chmod(dir.file("show.sh").c_str(), 0755);
  TSpawnOptions opt;
  opt.replaceEnv = true;
  opt.env = {"OUT=" + out};
  pid_t pid = SpawnProcess({dir.file("show.sh"), "server", "2040", "/srv/my data", "$HOME", "a;b", ""}, opt);
  EXPECT_EQ(WaitStatus(pid), 0);
  EXPECT_EQ(Slurp(out), "[server]\n[2040]\n[/srv/my data]\n[$HOME]\n[a;b]\n[]\n");
}

std::string Link(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(Process, DetachedChildHasItsOwnSessionNullStreamsAndNoInheritedDescriptors) {
  cwtest::temp_dir dir;
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec: must still not reach the child
  ASSERT_GE(leaked, 3);
  TSpawnOptions opt;
  opt.detached = true;
  opt.workdir = dir.path();
  pid_t pid = SpawnProcess({"/bin/sleep", "30"}, opt);
  close(leaked);
  const std::string proc = "/proc/" + std::to_string(pid);
  // SpawnProcess returns after the exec: the child is the new program.
  EXPECT_EQ(Link(proc + "/exe"), std::filesystem::canonical("/bin/sleep").string());
  // The dynamic loader of the new program opens its libraries for a moment;
  // an inherited descriptor would stay.
  std::vector<std::string> fds;
  for (int tries = 0; tries < 200; ++tries, usleep(10000)) {
    fds.clear();
    for (int fd = 0; fd < 64; ++fd)
      if (!Link(proc + "/fd/" + std::to_string(fd)).empty()) fds.push_back(Link(proc + "/fd/" + std::to_string(fd)));
    if (fds.size() == 3) break;
  }
  EXPECT_EQ(fds, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(Link(proc + "/cwd"), dir.path());
  std::string stat = Slurp(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, std::to_string(pid));
  EXPECT_EQ(pgrp, std::to_string(pid));
  kill(pid, SIGKILL);
  WaitStatus(pid);
}

TEST(Process, RunAsChangesTheAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change the account";
  cwtest::temp_dir dir;
  TSpawnOptions opt;
  opt.workdir = dir.path();
  opt.runAs = getenv("CVSWICK_TEST_USER") ? getenv("CVSWICK_TEST_USER") : "nobody";
  pid_t pid = SpawnProcess({"/bin/sh", "-c", "id -u > uid; id -g > gid"}, opt);
  EXPECT_EQ(WaitStatus(pid), 0);
  EXPECT_EQ(Slurp(dir.file("uid")), std::to_string(cwtest::unprivileged_uid()) + "\n");
  EXPECT_EQ(Slurp(dir.file("gid")), std::to_string(cwtest::unprivileged_gid()) + "\n");
}

TEST(Process, FailuresBeforeTheProgramRunsAreErrorsOfTheCaller) {
  cwtest::temp_dir dir;
  struct Case {
    std::vector<std::string> argv;
    std::string workdir, runAs;
    const char* text;
  } cases[] = {
      {{dir.file("missing")}, "", "", "cannot execute"},
      {{"no-such-program-here"}, "", "", "not found on PATH"},
      {{"/bin/true"}, dir.file("nowhere"), "", "cannot change to the working folder"},
      {{"/bin/true"}, "", "no-such-account-x", "unknown account no-such-account-x"},
      {{}, "", "", "no program"},
  };
  for (const auto& c : cases) {
    TSpawnOptions opt;
    opt.workdir = c.workdir;
    opt.runAs = c.runAs;
    try {
      SpawnProcess(c.argv, opt);
      ADD_FAILURE() << "started: " << c.text;
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST(Process, EndGroupEndsTheWholeGroupEvenWhenSigtermIsIgnored) {
  cwtest::temp_dir dir;
  TSpawnOptions opt;
  opt.detached = true;
  opt.workdir = dir.path();
  // A leader that ignores SIGTERM, with a grandchild in its group.
  pid_t pid = SpawnProcess({"/bin/sh", "-c", "trap '' TERM; sleep 300 & echo $! > kid; wait"}, opt);
  TChildProcess child(pid);
  for (int i = 0; i < 200 && Slurp(dir.file("kid")).empty(); ++i) usleep(10000);
  pid_t kid = std::stoi(Slurp(dir.file("kid")));
  EXPECT_TRUE(child.Running());
  int status = child.EndGroup(std::chrono::milliseconds(300));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ExitStatusText(status), "signal 9 (Killed)");
  EXPECT_FALSE(child.Valid());
  // The grandchild is gone (it may linger as a zombie of init for a moment).
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat = Slurp("/proc/" + std::to_string(kid) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST(Process, ExitStatusTexts) {
  EXPECT_EQ(ExitStatusText(1 << 8), "exit status 1");
  EXPECT_EQ(ExitStatusText(0), "exit status 0");
  EXPECT_EQ(ExitStatusText(SIGTERM), "signal 15 (Terminated)");
}

}  // namespace
