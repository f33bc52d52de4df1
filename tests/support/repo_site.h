// The logged-in-visitor fixture of tests/support/site.h with one more kind
// of request, a GET with extra CGI variables (If-Modified-Since) and a path
// that may run past the page name (fileview/mod/a.c), and a check that a
// downloaded patch applies with `patch`.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/site.h"

namespace cwtest {

class repo_site_test : public site_test {
 protected:
  reply get_env(const site_client& c, const std::string& path, const std::string& query,
                const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env{
        {"PATH_INFO", "/proj/" + path},
        {"REQUEST_URI", "/cgi-bin/cvswick/proj/" + path + (query.empty() ? "" : "?" + query)},
        {"SCRIPT_NAME", "/cgi-bin/cvswick"},
        {"HTTP_HOST", "localhost"},
        {"HTTP_USER_AGENT", c.agent},
        {"REMOTE_ADDR", c.addr},
    };
    if (!query.empty()) env["QUERY_STRING"] = query;
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    for (const auto& kv : extra) env[kv.first] = kv.second;
    return cgi(dir.path(), env);
  }

  // Applies a patch with `patch -E -p<strip>` in a scratch directory that
  // holds the given files (path -> content), under the unprivileged
  // account; returns the files afterwards and patch's success in *ok.
  std::map<std::string, std::string> apply_patch(const std::string& patch, int strip,
                                                 const std::map<std::string, std::string>& files, bool* ok) {
    std::string script = "rm -rf scratch; mkdir scratch; cd scratch\n";
    std::vector<std::string> args{"-ec", "", "sh", patch, std::to_string(strip)};
    int k = 3;
    for (const auto& f : files) {
      std::string name = "$" + std::to_string(k), content = "${" + std::to_string(k + 1) + "}";
      script += "mkdir -p \"$(dirname \"" + name + "\")\"; printf '%s' \"" + content + "\" > \"" + name + "\"\n";
      args.push_back(f.first);
      args.push_back(f.second);
      k += 2;
    }
    script += "printf '%s' \"$1\" | patch -s -E -p\"$2\" >../patch.log 2>&1 || echo FAILED\n"
              "find . -type f | sort | while read f; do printf '=%s\\n' \"$f\"; cat \"$f\"; done\n";
    args[1] = script;
    run_options opt;
    opt.program = "/bin/sh";
    opt.cwd = dir.path();
    opt.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    run_result r = run(args, opt);
    *ok = r.exit_code == 0 && r.out.find("FAILED") == std::string::npos;
    std::map<std::string, std::string> out;
    std::string name;
    std::size_t pos = 0;
    while (pos < r.out.size()) {
      std::size_t nl = r.out.find('\n', pos);
      std::string line = r.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
      pos = nl == std::string::npos ? r.out.size() : nl + 1;
      if (line.rfind("=./", 0) == 0) {
        name = line.substr(3, line.size() - 4);
        out[name];
      } else if (!name.empty()) {
        out[name] += line;
      }
    }
    return out;
  }
};

}  // namespace cwtest
