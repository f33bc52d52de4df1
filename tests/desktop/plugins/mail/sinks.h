// The receiving ends of the notification plug-ins' tests: real servers on
// the loopback, written in Python (smtp_sink.py with aiosmtpd, hook_sink.py
// with http.server), started as processes that report their port through a
// file and record what they receive into their folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"

namespace cwsinktest {

using cwdesktest::ReadFile;

class TSink {
 public:
  // Starts `script folder args...`; waits (up to a minute) for its port.
  TSink(const std::string& script, const std::string& folder, const std::vector<std::string>& args) : folder_(folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> argv = {"/usr/bin/python3", script, folder};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> p;
    for (auto& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid_, p[0], &fa, &attr, p.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    for (int i = 0; i < 6000 && port_ == 0; ++i) {
      std::string s = ReadFile(folder + "/port");
      if (!s.empty()) port_ = std::stoi(s);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(port_, 0) << script << " did not start";
  }
  ~TSink() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  TSink(const TSink&) = delete;
  TSink& operator=(const TSink&) = delete;

  int Port() const { return port_; }
  // The lines of the tries file: one per try the server saw.
  std::vector<std::string> Tries() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(folder_ + "/tries"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The K-th record (1-based) once it exists (waits up to a minute).
  nlohmann::json Record(int k) const {
    const std::string path = folder_ + "/msg-" + std::to_string(k) + ".json";
    for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string s = ReadFile(path);
    if (s.empty()) {
      ADD_FAILURE() << "no record " << path;
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(s);
  }
  std::string Raw(int k, const std::string& ext) const { return ReadFile(folder_ + "/msg-" + std::to_string(k) + ext); }
  int Count() const {
    int n = 0;
    while (std::filesystem::exists(folder_ + "/msg-" + std::to_string(n + 1) + ".json")) ++n;
    return n;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace cwsinktest
