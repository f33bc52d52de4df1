// For in-process tests: points the program at a new, empty project
// database <dir>/<name>.db, as a command (not a request) would see it.
// The database itself is opened on first use.
#pragma once

#include <cstdio>
#include <string>

#include "frame/context.h"
#include "support/harness.h"

namespace cwtest {

inline void use_empty_database(const temp_dir& dir, const std::string& name, const char* command = "update") {
  g_command = command;
  g_project_name = dir.file(name);
  std::FILE* f = std::fopen((g_project_name + ".db").c_str(), "w");
  if (f) std::fclose(f);
}

}  // namespace cwtest
