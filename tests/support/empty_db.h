// For in-process tests: points the program at a new, empty project
// database <dir>/<name>.db, as a command (not a request) would see it
// (the database itself is opened on first use), and reads query results
// as text.
#pragma once

#include <cstdio>
#include <string>

#include "frame/context.h"
#include "frame/db.h"
#include "support/harness.h"

namespace cwtest {

inline void use_empty_database(const temp_dir& dir, const std::string& name, const char* command = "update") {
  g_command = command;
  g_project_name = dir.file(name);
  std::FILE* f = std::fopen((g_project_name + ".db").c_str(), "w");
  if (f) std::fclose(f);
}

// Every row of the query, columns joined with '|', each row ended by a
// line feed.
inline std::string query_rows(const std::string& sql) {
  db_result r = db_query_sql(sql);
  std::string out;
  for (std::size_t i = 0; i < r.rows(); ++i) {
    for (int c = 0; c < r.ncols; ++c) out += (c ? "|" : "") + r.at(i, c);
    out += "\n";
  }
  return out;
}

}  // namespace cwtest
