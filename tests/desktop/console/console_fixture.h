// A tools folder of the console's own for a test: the built web programs,
// sender and service linked in from the build's tools folder, the language
// files and plug-ins copied, a settings file that runs `init` as the
// unprivileged account and names the SQLite 2 stand-in, a data folder the
// web program may write, and a trash and registry file inside the test's
// folder.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/plugin_mgr.h"
#include "console/sqlite2.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/harness.h"

namespace cwconsoletest {

namespace fs = std::filesystem;

using cwdesktest::ReadFile;
using cwdesktest::WriteFile;

inline std::string UnprivilegedName() {
  passwd* pw = getpwuid(static_cast<uid_t>(cwtest::unprivileged_uid()));
  return pw ? pw->pw_name : "nobody";
}

class TConsoleTools {
 public:
  explicit TConsoleTools(int langID = 2052, const std::string& extraSetup = "") {
    chmod(dir_.path().c_str(), 0755);
    for (const char* p : {"cvswick", "cvswick_chs", "QXSender", "CVSWickSvc"})
      fs::create_symlink(std::string(CW_DIST_DIR) + "/" + p, File(p));
    fs::copy(std::string(CW_DIST_DIR) + "/Lang", File("Lang"), fs::copy_options::recursive);
    mkdir(File("Plugin").c_str(), 0755);
    mkdir(Data().c_str(), 0755);
    chown(Data().c_str(), uid_t(cwtest::unprivileged_uid()), gid_t(cwtest::unprivileged_gid()));
    WriteFile(File("CVSWickSvc.ini"), "[Setup]\nDBPath=" + Data() + "\nLangID=" + std::to_string(langID) +
                                          "\nRunAs=" + UnprivilegedName() + "\nSQLite2Library=" + CW_SQLITE2_STANDIN +
                                          "\n" + extraSetup);
    setenv("XDG_DATA_HOME", File("xdg").c_str(), 1);
    setenv("CVSWICK_REGISTRY", File("registry.ini").c_str(), 1);
    setenv("CVSWICK_SERVICE_MANAGER", "supervisor", 1);
    setenv("CVSWICK_SERVICE_DIR", File("service").c_str(), 1);
    SetToolsFolder(dir_.path());
    TSQLite2Library::Reset();
    TPluginMgr& m = PluginMgr();
    m.PluginPath = File("Plugin/");
    m.LangPath = File("Lang/");
    m.DBPath = Data();
  }
  ~TConsoleTools() {
    PluginMgr().Clear();
    SetToolsFolder("");
    TSQLite2Library::Reset();
  }
  TConsoleTools(const TConsoleTools&) = delete;
  TConsoleTools& operator=(const TConsoleTools&) = delete;

  std::string File(const std::string& name) const { return dir_.file(name); }
  std::string Data() const { return dir_.file("Database"); }
  std::string DB(const std::string& project) const { return Data() + "/" + project + ".db"; }
  std::string Trash() const { return File("xdg/Trash/files"); }

  // Copies Plugin/<name>.so from the build's tools folder.
  void AddPlugin(const std::string& name) {
    const std::string to = File("Plugin/" + name + ".so");
    fs::copy_file(std::string(CW_DIST_DIR) + "/Plugin/" + name + ".so", to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
  }

  // A project made by the real `cvswick init` (setup password "setup-secret").
  std::string Init(const std::string& project) {
    cwtest::run_result r = cwtest::init_project(Data(), project);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return DB(project);
  }

  // Runs sqlite3 on a project's database.
  std::string Sql(const std::string& project, const std::string& sql) {
    return cwtest::trim(cwtest::sqlite(DB(project), sql));
  }

  // An old-format database in the stand-in's fixture format.
  void OldFormat(const std::string& project, const std::string& body) {
    WriteFile(DB(project), "CWSQLITE2\n" + body);
    chown(DB(project).c_str(), uid_t(cwtest::unprivileged_uid()), gid_t(cwtest::unprivileged_gid()));
  }

  // Registry file listing these CVSNT repositories as Repository0, 1, ...
  void Registry(const std::vector<std::string>& repos) {
    std::string text = "[Software\\CVS\\Pserver]\n";
    for (std::size_t i = 0; i < repos.size(); ++i) text += "Repository" + std::to_string(i) + "=" + repos[i] + "\n";
    WriteFile(File("registry.ini"), text);
  }

 private:
  cwtest::temp_dir dir_;
};

// One page of a project through the real web program, as `cvswick http`;
// with the login cookie of user/password when given.
inline cwtest::reply WebPage(const std::string& data, const std::string& project, const std::string& page,
                             const std::string& user = "", const std::string& password = "") {
  std::string cookie;
  if (!user.empty()) {
    const std::string body = "u=" + cwtest::form_encode(user) + "&p=" + cwtest::form_encode(password) + "&in=Login";
    cwtest::reply r = cwtest::http(data,
                                   "POST /" + project + "/login HTTP/1.0\r\nHost: localhost\r\nUser-Agent: T\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
    std::string sc = r.header("Set-Cookie");
    EXPECT_FALSE(sc.empty()) << r.raw;
    cookie = "Cookie: " + sc.substr(0, sc.find(';')) + "\r\n";
  }
  return cwtest::http(data, "GET /" + project + "/" + page + " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: T\r\n" +
                                cookie + "\r\n");
}

}  // namespace cwconsoletest
