// Request side of the CGI layer: the parameter table and its parsers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/cgi.h"

namespace {
struct param { std::string name, value; };
std::vector<param> g_params;
bool g_params_sorted = true;

const param* find_param(const char* name) {
  if (!name) return nullptr;
  if (!g_params_sorted) {
    std::sort(g_params.begin(), g_params.end(), [](const param& a, const param& b) { return a.name < b.name; });
    g_params_sorted = true;
  }
  auto it = std::lower_bound(g_params.begin(), g_params.end(), name,
                             [](const param& p, const char* n) { return p.name < n; });
  if (it == g_params.end() || it->name != name) return nullptr;
  return &*it;
}
}  // namespace

void cgi_init() {}
const char* query_param(const char* name, const char* dflt) {
  const param* p = find_param(name);
  return p ? p->value.c_str() : dflt;
}
std::size_t query_param_size(const char* name) {
  const param* p = find_param(name);
  return p ? p->value.size() : 0;
}
const char* cookie_param(const char* name, const char* dflt) { return dflt; }
void param_add(const std::string& name, const std::string& value) {
  g_params.push_back({name, value});
  g_params_sorted = false;
}
void param_set(const char* name, const char* value) { param_add(name ? name : "", value ? value : ""); }
bool param_any(std::initializer_list<const char*> names) {
  for (const char* n : names) if (find_param(n)) return true;
  return false;
}
bool param_all(std::initializer_list<const char*> names) {
  for (const char* n : names) if (!find_param(n)) return false;
  return true;
}
void param_dump() {}
bool param_is_secret(const char* name) { return false; }
