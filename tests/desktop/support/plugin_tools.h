// A tools folder of its own for a plug-in test: the built plug-ins and
// language files copied from the build's tools folder (CW_DIST_DIR), the
// settings file, a Database/ folder with real projects made by
// `cvswick init`, and the process's plug-in manager pointed at it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/plugin_mgr.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/harness.h"

namespace cwplugintest {

namespace fs = std::filesystem;

using cwdesktest::ReadFile;
using cwdesktest::WriteFile;

class TToolsFolder {
 public:
  TToolsFolder() {
    chmod(dir_.path().c_str(), 0755);
    mkdir(File("Plugin").c_str(), 0755);
    fs::copy(std::string(CW_DIST_DIR) + "/Lang", File("Lang"), fs::copy_options::recursive);
    Settings(1033);
    SetToolsFolder(dir_.path());
    TPluginMgr& m = PluginMgr();
    m.PluginPath = File("Plugin/");
    m.LangPath = File("Lang/");
    m.DBPath = File("Database");
    m.OnLog = [this](const std::string& msg) { Log.push_back(msg); };
    m.OnFilter = nullptr;
  }
  ~TToolsFolder() {
    PluginMgr().Clear();
    PluginMgr().OnLog = nullptr;
    SetToolsFolder("");
  }
  TToolsFolder(const TToolsFolder&) = delete;
  TToolsFolder& operator=(const TToolsFolder&) = delete;

  std::string File(const std::string& name) const { return dir_.file(name); }

  // The language of the tools (LangID of CVSWickSvc.ini).
  void Settings(int langID) {
    WriteFile(File("CVSWickSvc.ini"), "[Setup]\nLangID=" + std::to_string(langID) + "\n");
  }

  // Copies Plugin/<name>.so from the build's tools folder (once: a loaded
  // file is never overwritten), loads the folder and returns the plug-in.
  TPluginDll& Load(const std::string& name) {
    const std::string to = File("Plugin/" + name + ".so");
    if (!fs::exists(to)) {
      fs::copy_file(std::string(CW_DIST_DIR) + "/Plugin/" + name + ".so", to);
      chmod(to.c_str(), 0755);
    }
    PluginMgr().LoadPlugins();
    for (int i = 0; i < PluginMgr().Count(); ++i)
      if (PluginMgr().Items(i).PluginName() == name) return PluginMgr().Items(i);
    ADD_FAILURE() << name << " did not load";
    throw std::runtime_error(name + " did not load");
  }

  // Database/<name>.db made by `cvswick init`, its users replaced by these
  // (id, full name) pairs.
  std::string Project(const std::string& name, const std::vector<std::pair<std::string, std::string>>& users) {
    const std::string folder = File("Database");
    mkdir(folder.c_str(), 0755);
    chown(folder.c_str(), uid_t(cwtest::unprivileged_uid()), gid_t(cwtest::unprivileged_gid()));
    cwtest::run_result r = cwtest::init_project(folder, name);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string sql = "DELETE FROM user;";
    for (const auto& [id, full] : users) sql += "INSERT INTO user(id, name) VALUES(" + Sql(id) + ", " + Sql(full) + ");";
    cwtest::sqlite(folder + "/" + name + ".db", sql);
    return folder + "/" + name + ".db";
  }

  std::vector<std::string> Log;

 private:
  static std::string Sql(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
  }
  cwtest::temp_dir dir_;
};

}  // namespace cwplugintest
