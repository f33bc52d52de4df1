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
// back ends; an operation the back end lacks stays empty.
struct scm_backend_t {
  std::string name;   // "cvs", "svn", "git"
  std::string title;  // "CVS", "Subversion", "GIT"
  // Writes the users to the repository's password files; excluded is the id
  // of a user being deleted (or null).  Returns false on failure.
  bool (*export_users)(const char* excluded) = nullptr;
  // Brings the check-in tables up to date from the repository.
  void (*scan_history)(bool preserve_numbers) = nullptr;
};
extern scm_backend_t scm_backend;

// Selects the back end by name ("cvs", "svn", "git"); false if unknown.
bool scm_select(const std::string& name);

// Environment lookup: the value of a CGI variable, or null.
const char* cgi_env(const char* name);
