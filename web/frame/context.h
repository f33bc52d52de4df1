// Process-wide request context.  One process serves one command or one
// request; this state is set by start-up and dispatch and read everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

extern std::string g_project_name;               // project (database is <project>.db)
extern std::string g_page_name;                  // page segment of PATH_INFO
extern std::optional<std::string> g_path_extra;  // decoded rest of PATH_INFO, or none
extern std::string g_base_url;                   // absolute URL of the project, no trailing '/'
extern std::vector<std::string> g_argv;          // command line after rewriting
extern std::string g_command;                    // "cgi", "http", "init", ...
extern bool g_project_given;                     // the command line names the project
extern bool g_utf8;                              // the locale's character set is UTF-8

// The repository back end in force.  Operations are filled in by the
// back ends; an operation the back end lacks stays empty.  Integer results:
// 0 done, -1 could not be done.  Printing operations write into the reply.
struct scm_backend_t {
  std::string name;   // "cvs", "svn", "git"
  std::string title;  // "CVS", "Subversion", "GIT"
  // The back end honours config "module" (the setup page shows the field).
  bool module_prefix_ok = false;
  // Brings chng, filechng and file up to date with the repository.
  void (*scan_history)(bool preserve_numbers) = nullptr;
  // The difference of one file between two versions, as HTML.
  int (*show_file_diff)(const char* old_vers, const char* new_vers, const char* filename) = nullptr;
  // The differences of every file of check-in cn; raw: plain patch bytes.
  int (*show_checkin_diff)(int cn, bool raw) = nullptr;
  // True when the file exists at the head of the repository.
  bool (*file_is_live)(const char* filename) = nullptr;
  // One version of a file; raw: the bytes unchanged.
  int (*show_file_version)(const char* vers, const char* filename, bool raw) = nullptr;
  // Creates or updates web users from the repository's user list.
  int (*import_users)() = nullptr;
  // Writes the users to the repository's password files; excluded is the id
  // of a user being deleted (or null).  Returns false on failure.
  bool (*export_users)(const char* excluded) = nullptr;
};
extern scm_backend_t scm_backend;

// Selects a registered back end by name ("cvs", "svn", "git"); false if
// unknown.  The record is filled by the back end's installer.
bool scm_select(const std::string& name);
// The registry of back ends: each back end (web/repo) registers its name
// and installer, which fills the whole record; the program registers them
// all at start-up.  Registering a name again replaces its installer.
void scm_register(const char* name, void (*install)(scm_backend_t& b));
// Whether a back end of that name is registered.
bool scm_known(const std::string& name);

// Environment lookup: the value of a CGI variable, or null.
const char* cgi_env(const char* name);
