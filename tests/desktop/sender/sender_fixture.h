// A tools folder of its own for the sender tests: a copy of the real
// QXSender, a settings file, a Plugin/ folder for fixture plug-ins and a
// data folder with a project made by the real `cvswick init`.  The sender
// runs as a process under the unprivileged account, like the web program
// that starts it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "support/harness.h"

namespace cwdesktest {

class SenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plugins = tools.file("Plugin");
    data = tools.file("db");
    sender = tools.file("QXSender");
    mkdir(plugins.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(data.c_str(), cwtest::unprivileged_uid(), cwtest::unprivileged_gid()), 0);
    }
    std::filesystem::copy_file(QXSENDER_BIN, sender);
    chmod(sender.c_str(), 0755);
    settings(true);
    ASSERT_EQ(cwtest::init_project(data, "proj").exit_code, 0);
    db = data + "/proj.db";
  }

  void settings(bool enableLog) {
    write_file(tools.file("CVSWickSvc.ini"),
               "[Setup]\nDBPath=" + data + "\nLocalServer= http://tracker.example:8080// \nPort=8080\nLangID=1033\n"
               "EnableLog=" + std::string(enableLog ? "1" : "0") + "\n");
  }
  // Which plug-ins are active for a project: "[Active]" and its lines.
  void active(const std::string& project, const std::string& lines) {
    write_file(data + "/" + project + ".ini", "[Active]\n" + lines);
  }
  std::string record(const std::string& name) { return tools.file(name + ".rec"); }
  void recorder(const std::string& name, const std::string& extra = "") {
    add_plugin(plugins, "recorder", name);
    configure_recorder(plugins, name, record(name), extra);
  }
  std::string sql(const std::string& q) { return cwtest::trim(cwtest::sqlite(db, q)); }

  // Runs the sender with these arguments; the environment holds at least TZ.
  cwtest::run_result run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    cwtest::run_options o;
    o.program = sender;
    if (!env.count("TZ")) env["TZ"] = kZone;
    o.env = env;
    return cwtest::run(args, o);
  }

  // The run logs, in name order.
  std::vector<std::string> log_files() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tools.file("Log"), ec))
      files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The only run log's lines, every date-time line written as "<time>".
  std::vector<std::string> only_log() {
    auto files = log_files();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {};
    std::vector<std::string> lines = lines_of(read_file(files[0]));
    static const std::regex time(R"(\d{4}-\d\d-\d\d( \d\d:\d\d:\d\d)?)");
    for (auto& l : lines)
      if (std::regex_match(l, time)) l = "<time>";
    return lines;
  }
  std::string cmdline(const std::vector<std::string>& args) {
    std::string s = "CmdLine: " + sender;
    for (const auto& a : args) s += " " + a;
    return s;
  }

  // Waits (up to a minute, for slow machines) until the file holds the text.
  static bool wait_for(const std::string& file, const std::string& text) {
    for (int i = 0; i < 6000; i++) {
      if (contains(read_file(file), text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Central European time with its daylight-saving rule, spelled out so
  // that no time-zone database is needed.
  static constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

  cwtest::temp_dir tools;
  std::string plugins, data, sender, db;
};

}  // namespace cwdesktest
