// The parts of the GIT back end shared by its import and its pages.
#pragma once

#include <string>
#include <vector>

#include "repo/scm.h"

// "git --literal-pathspecs --git-dir='<cvsroot>' " followed by rest, a
// command template expanded with the pairs ("%%" stands for '%').
std::string git_command(const std::string& rest, const command_pairs& pairs = {});

// Ends the request on the repository error page: what (a text to be
// translated) could not be done with the command, and why.  An open
// transaction is rolled back first.
[[noreturn]] void git_error(const char* what, const std::string& command, const std::string& why);

// A commit as its check-in records it.
struct git_commit_text {
  std::string author;                // trimmed; the committer when empty
  long long time = 0;                // committer time
  std::string message;               // with the "Committer: " line
  std::vector<std::string> parents;  // in order
};
// Reads the text of a commit object as "git cat-file commit" prints it.
// The message holds the lines after the headers (below 10000 bytes, long
// lines read in pieces of 519 bytes), "Empty log message" when there are
// none, and "\n\nCommitter: <name>" when it fits.  A commit whose
// "encoding" header names another encoding is converted to UTF-8 first
// (kept as it is when the encoding is unknown or the text is not in it).
git_commit_text git_parse_commit(const std::string& raw);

// A branch head or tag.
struct git_ref_row {
  std::string kind;    // "heads" or "tags"
  std::string name;    // below refs/<kind>/ (nested names keep their '/')
  std::string commit;  // the commit it points at (an annotated tag peeled)
};
// Every ref below refs/heads and refs/tags that points at a commit.
std::vector<git_ref_row> git_read_refs();

int git_show_file_diff(const char* old_vers, const char* new_vers, const char* filename);
int git_show_checkin_diff(int cn, bool raw);
int git_show_file_version(const char* vers, const char* filename, bool raw);
