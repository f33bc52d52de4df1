// Repositories made by the fixture scripts (git_fixture.sh, svn_fixture.sh)
// and a project database that imports them with the real svnwick/gitwick.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace cwtest {

// Runs a tool as the test's own user; its standard output.
inline std::string tool(const std::vector<std::string>& args, const std::string& input = "", int* exit_code = nullptr) {
  run_options opt;
  opt.program = args.at(0);
  opt.as_root = true;
  opt.input = input;
  opt.env["LC_ALL"] = "C.UTF-8";
  opt.env["HOME"] = "/tmp";
  run_result r = run(std::vector<std::string>(args.begin() + 1, args.end()), opt);
  if (exit_code) *exit_code = r.exit_code;
  return r.out;
}

// Runs one of the fixture scripts with the directory as its argument.
inline void make_fixture(const std::string& script, const std::string& dir) {
  int code = 0;
  tool({"/bin/sh", std::string(CVSWICK_SOURCE_DIR) + "/tests/support/" + script, dir}, "", &code);
  if (code != 0) throw std::runtime_error(script + " failed");
}

// A project "proj" in dir for the back end "svn" or "git", with cvsroot
// set to the repository.
struct repo_project {
  std::string dir, db, program;
  repo_project(const std::string& d, const std::string& kind, const std::string& repository)
      : dir(d), db(d + "/proj.db"), program(std::string(CVSWICK_BUILD_DIR) + "/" + kind + "wick") {
    run_options opt;
    opt.program = program;
    run({"init", dir, "proj"}, opt);
    sqlite(db, "UPDATE config SET value='" + repository + "' WHERE name='cvsroot';");
  }
  // "<kind>wick update" under the unprivileged account, with the PATH a
  // CGI server gives its programs (or the one given).
  run_result update(const std::string& path = "/usr/local/bin:/usr/bin:/bin") const {
    run_options opt;
    opt.program = program;
    opt.env["PATH"] = path;
    return run({"update", dir, "proj"}, opt);
  }
  std::string query(const std::string& sql) const { return trim(sqlite(db, sql)); }
};

}  // namespace cwtest
