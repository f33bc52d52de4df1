// The process-wide request context and the repository back-end record.
#include "frame/context.h"

#include <cstdlib>
#include <cstring>

std::string g_project_name;
std::string g_page_name;
std::optional<std::string> g_path_extra;
std::string g_base_url;
std::vector<std::string> g_argv;
std::string g_command;
bool g_project_given = false;
bool g_utf8 = false;

scm_backend_t scm_backend;

bool scm_select(const std::string& name) {
  // Selecting replaces the whole record: operations of a previously
  // selected back end never survive a change of back end.
  scm_backend_t b;
  if (name == "cvs") {
    cvs_backend_install(b);
  } else if (name == "svn") {
    svn_backend_install(b);
  } else if (name == "git") {
    git_backend_install(b);
  } else {
    return false;
  }
  scm_backend = b;
  return true;
}

const char* cgi_env(const char* name) { return name ? std::getenv(name) : nullptr; }
