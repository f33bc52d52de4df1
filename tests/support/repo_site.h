// The logged-in-visitor fixture of tests/support/site.h with one more kind
// of request: a GET with extra CGI variables (If-Modified-Since) and a path
// that may run past the page name (fileview/mod/a.c).
#pragma once

#include <map>
#include <string>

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
};

}  // namespace cwtest
