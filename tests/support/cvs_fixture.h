// CVS repositories for tests, made with the real cvs and rcs tools under
// the unprivileged account (so the program, which runs under it too, can
// read them and write CVSROOT's user files).
//
// make_cvs_repository builds the standard repository, module "mod", by
// these steps (user: the unprivileged account; every commit message
// differs, so each commit is one check-in):
//
//   1. add README, src/main.c, src/old.c      "Initial files for #1"
//   2. modify src/main.c (1.2)                "Main returns 1, fixes #2."
//   3. rtag rel1 mod                          tag milestone "rel1"
//   4. rtag -b br1 mod                        branch tag "br1" (1.2.0.2)
//   5. on br1: modify src/main.c (1.2.2.1)    "Branch work"
//   6. remove src/old.c (1.2, into the Attic)  "Remove old.c"
//   7. add binary logo.gif (-kb)              "Logo"
//   8. rtag tmp mod; rtag -d tmp mod          no milestone remains
//
// The checkout in `work` is back on the trunk afterwards.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace cwtest {

struct cvs_repo {
  std::string root;  // the CVSROOT directory (config cvsroot)
  std::string work;  // the directory holding the checkout "mod"
};

// An empty repository (cvs init) with the module directory "mod".
cvs_repo make_empty_cvs_repository(const temp_dir& dir);
// The standard repository described above.
cvs_repo make_cvs_repository(const temp_dir& dir);

// Runs a shell script in repo.work under the unprivileged account with
// CVSROOT, HOME, TZ=UTC and LC_ALL=C set; args are $1, $2, ...
run_result cvs_shell(const cvs_repo& repo, const std::string& script, const std::vector<std::string>& args = {});

// Commits one revision of the repository file relpath ("mod/a.c") with
// the RCS tools at the given UTC time (seconds since 1970), author and
// message, and appends its record ('A' for a new file, else 'M', or the
// given type) to CVSROOT/history.  Returns the new revision number.
std::string rcs_commit(const cvs_repo& repo, const std::string& relpath, long long time, const std::string& author,
                       const std::string& message, const std::string& content, char type = 0);

// Appends one line to CVSROOT/history.
void cvs_history_append(const cvs_repo& repo, const std::string& line);

}  // namespace cwtest
