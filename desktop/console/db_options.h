// The console's view of one project's settings and the operations on its
// database: the configuration keys the console edits (scm, cvsroot, module,
// cvs_user_id, charset, write_cvs_passwd, notify), the user-list export and
// import, the sender's notification command, repository paths and the
// repositories a CVSNT installation lists (its registry key stands in as an
// INI file, CVSWICK_REGISTRY, default /etc/cvswick/registry.ini).
//
// Every statement binds its values; writes run inside BEGIN IMMEDIATE with
// a 10 s busy time-out, so the web server may serve the project meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TDBOptionInfo {
  std::string Name;        // project name = database file name without ".db"
  int SCM = 0;             // 0 none, 1 cvs, 2 svn, 3 git
  std::string Repository;  // cvsroot
  std::string Module;      // module
  std::string CvsUser;     // cvs_user_id
  std::string Charset;     // charset
  bool Passwd = false;     // write_cvs_passwd
  int NotifyKind = 0;      // 0 none, 1 the notification sender, 2 another command
};

inline constexpr int kScmCount = 4;
// "", "cvs", "svn", "git" and "", "CVS", "Subversion", "GIT".
const char* ScmInternalName(int index);
const char* ScmDisplayName(int index);
// The index whose internal or display name matches (ASCII case-insensitive);
// 0 when none does.
int ScmIndexOf(std::string_view name);

inline constexpr int kBusyTimeoutMs = 10000;

// Reads the settings of the database; false when it cannot be opened or
// read (an old-format or damaged file).  Info.Name is left as it is.
bool ReadDBOptions(const std::string& FileName, TDBOptionInfo& Info);
// Writes the settings in one transaction; false on any database error.
bool WriteDBOptions(const std::string& FileName, const TDBOptionInfo& Info);
// The same, throwing ESQLiteException with SQLite's message.
void WriteDBOptionsOrThrow(const std::string& FileName, const TDBOptionInfo& Info);

// The notification kind a stored notify command stands for: 0 empty, 1 the
// notification sender, 2 anything else.
int NotifyKindOf(std::string_view command);
// The command that runs the notification sender of the tools folder for the
// project: every word in single quotes ('<tools>/QXSender' '<name>' '%n' '%u').
std::string SenderCommand(const std::string& ProjectName);
// One word for a POSIX shell: in single quotes, an inner quote as '\''.
std::string ShellQuote(std::string_view word);

// User lists: one line per user, "id,name,email,passwd,capabilities".  A
// field holding a comma, a double quote or a line end is written in double
// quotes with inner quotes doubled; other fields as they are.  The export is
// created with mode 0600 (it holds password hashes).
bool ExportUsers(const std::string& FileName, const std::string& ListFile);
// Inserts or updates one user per line of five fields (other lines are
// skipped), in one transaction; the user's other columns are kept.
bool ImportUsers(const std::string& FileName, const std::string& ListFile);
// Splits one user-list line into its fields.
std::vector<std::string> SplitUserLine(std::string_view line);
std::string JoinUserLine(const std::vector<std::string>& fields);

// Trimmed, one trailing "/" or "\" removed, every "\" turned into "/".
std::string NormalizeRepositoryPath(std::string_view Path);
// Appends the CVSNT repositories (values Repository0 .. Repository63 of
// [Software\CVS\Pserver] in the registry file), normalised, skipping empty
// ones and those already listed (compared case-sensitively).
void GetCVSNTRepositories(std::vector<std::string>& List);
std::string RegistryFileName();

// The file exists, is not empty and opens as an SQLite 3 database.
bool IsSQLite3File(const std::string& FileName);

// Text helpers of the console.
std::string Trim(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);
