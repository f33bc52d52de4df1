// The parts of the Subversion back end shared by its import, its pages
// and its users import.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// One revision: its author, date and log.
struct svn_info {
  std::string author;   // at most 90 bytes
  long long date = 0;   // seconds since 1970 (UTC); 0 when the date does not scan
  std::string message;
};
// Reads the outputs of "svnlook author", "svnlook date" and "svnlook log"
// for one revision.  Each is read on its own, so line ends inside the
// author or the log cannot move the other texts; only the line end that
// svnlook writes after each value is removed.
svn_info svn_parse_info(const std::string& author, const std::string& date, const std::string& log);

// One line of "svnlook changed --copy-info".
struct svn_change {
  char status = 0;         // 'A', 'D', 'U', '_' ...
  std::string path;        // from the fifth character; directories end in '/'
  bool copied = false;     // a "(from <path>:r<rev>)" line followed
  std::string from_path;
  long long from_rev = 0;
};
std::vector<svn_change> svn_parse_changed(const std::string& out);

int svn_show_file_diff(const char* old_vers, const char* new_vers, const char* filename);
int svn_show_checkin_diff(int cn, bool raw);
int svn_show_file_version(const char* vers, const char* filename, bool raw);

// Reads the users of conf/svnserve.conf and its password file: pairs of
// (user, plain password) and the capabilities every one of them gets.
struct svn_user {
  std::string id, password;
};
std::vector<svn_user> svn_read_users(const std::string& repository, std::string* capabilities);
int svn_import_users();

// The files that have a section in a revision's difference output, each
// with whether the section shows it (false: "(Binary files differ)").
std::map<std::string, bool> svn_diff_sections(const std::string& diff);

// The part of a revision's difference output that belongs to one file:
// from its section header up to the next section header.
std::string svn_file_section(const std::string& diff, const std::string& filename);
// The same, line by line: every line of the file's section is handed to
// emit; done() once the section has ended (the rest need not be read).
class svn_section_filter {
 public:
  svn_section_filter(std::string filename, std::function<void(const std::string&)> emit);
  // One line, with its line end.
  void line(const std::string& l);
  // The end of the output.
  void finish();
  bool done() const { return done_; }

 private:
  void take(const std::string* next);
  std::string filename_;
  std::function<void(const std::string&)> emit_;
  std::string pending_;
  bool has_pending_ = false, inside_ = false, done_ = false;
};
