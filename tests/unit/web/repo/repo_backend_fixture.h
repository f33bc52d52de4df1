// In-process tests of a back end's operations on a repository made by a
// fixture script and imported once by the real program: each test works on
// its own copy of the project database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/harness.h"
#include "support/repo_fixture.h"

namespace cwtest {

struct imported_repo {
  temp_dir dir;
  std::unique_ptr<repo_project> project;
};

// A test suite base: kind "svn" or "git", the fixture script and the
// repository path below the fixture's directory.
template <const char* kKind, const char* kScript, const char* kRepo>
class repo_backend_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new imported_repo;
    make_fixture(kScript, repo_->dir.path());
    repo_->project = std::make_unique<repo_project>(repo_->dir.path(), kKind, repo_->dir.file(kRepo));
    run_result r = repo_->project->update();
    if (r.exit_code != 0) throw std::runtime_error("import failed: " + r.out + r.err);
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }
  void SetUp() override {
    db_ = own_.file("proj.db");
    std::filesystem::copy_file(repo_->project->db, db_);
    if (::geteuid() == 0 && ::chown(db_.c_str(), unprivileged_uid(), unprivileged_gid()) != 0)
      throw std::runtime_error("chown failed");
    g_command = "cgi";
    g_project_name = "proj";
    db_detail::set_path(db_);
    config_drop_cache();
    scm_select(kKind);
    g_user = visitor_t{};
    g_user.caps['o' - 'a'] = true;
  }
  void TearDown() override {
    db_close();
    db_detail::set_path("");
    g_user = visitor_t{};
  }
  std::string repo_path() const { return repo_->dir.file(kRepo); }
  std::string query(const std::string& sql) const { return trim(sqlite(db_, sql)); }
  // Runs op in a child: its result, a line end, then the reply body.
  std::string call(const std::function<int()>& op) {
    run_result r = in_child([&] {
      reply_reset();
      int rc = op();
      std::printf("%d\n", rc);
      const std::string& body = reply_body();
      std::fwrite(body.data(), 1, body.size(), stdout);
      std::fflush(stdout);
    });
    return r.out;
  }
  static inline imported_repo* repo_ = nullptr;
  temp_dir own_;
  std::string db_;
};

}  // namespace cwtest
