// For in-process tests of the repository code: a project made by `init`
// in a temporary directory, which the program uses as the update command
// would (its database opened on first use), with the CVS back end
// installed; and the rows of a query as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace cwtest {

class repo_db_test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = init_project(dir.path(), "p");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    db_close();
    g_command = "update";
    g_project_name = dir.file("p");
    scm_select("cvs");
    config_drop_cache();
  }
  void TearDown() override { db_close(); }

  // Sets a configuration value as the setup pages do.
  void set(const char* key, const std::string& value) {
    db_execute("REPLACE INTO config(name,value) VALUES(%Q,%Q)", key, value);
    config_drop_cache();
  }
  // Every row, columns joined with '|', each row ended by a line feed.
  static std::string q(const std::string& sql) { return query_rows(sql); }

  temp_dir dir;
};

}  // namespace cwtest
