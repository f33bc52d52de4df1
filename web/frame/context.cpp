// The process-wide request context and the repository back-end record.
#include "frame/context.h"

#include <cstdlib>
#include <cstring>
#include <vector>

std::string g_project_name;
std::string g_page_name;
std::optional<std::string> g_path_extra;
std::string g_base_url;
std::vector<std::string> g_argv;
std::string g_command;
bool g_project_given = false;
bool g_utf8 = false;

scm_backend_t scm_backend;

namespace {
struct scm_entry {
  std::string name;
  void (*install)(scm_backend_t&);
};
std::vector<scm_entry> g_backends;

const scm_entry* find_backend(const std::string& name) {
  for (const scm_entry& e : g_backends)
    if (e.name == name) return &e;
  return nullptr;
}
}  // namespace

void scm_register(const char* name, void (*install)(scm_backend_t& b)) {
  for (scm_entry& e : g_backends)
    if (e.name == name) {
      e.install = install;
      return;
    }
  g_backends.push_back({name, install});
}

bool scm_known(const std::string& name) { return !name.empty() && find_backend(name) != nullptr; }

bool scm_select(const std::string& name) {
  // Selecting replaces the whole record: operations of a previously
  // selected back end never survive a change of back end.
  const scm_entry* e = name.empty() ? nullptr : find_backend(name);
  if (!e || !e->install) return false;
  scm_backend_t b;
  e->install(b);
  scm_backend = b;
  return true;
}

const char* cgi_env(const char* name) { return name ? std::getenv(name) : nullptr; }
