// Pieces of the CVS back end shared between its files, its tests and its
// fuzz targets: the history-record, RCS file and rlog readers, RCS file
// lookup, revision numbers and the checks of names that reach the RCS
// tools.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- history
// One record of CVSROOT/history: a type letter, a hexadecimal time and
// fields separated by '|' ("M6b2d7ce9|joe|/home/joe/*0|mod|1.2|a.txt").
struct cvs_history_record {
  char type = 0;        // 'A' added, 'M' modified, 'R' removed, 'T' tag
  long long time = 0;   // seconds since 1970
  // fields[k] is the text after the k-th '|' (fields[0] the type and time);
  // at most 19 fields, further '|' stay inside the last one.
  std::vector<std::string> fields;
};
// Reads one line (its line end is optional); false for lines that are no
// A, M, R or T record with a hexadecimal time.
bool cvs_history_parse(std::string_view line, cvs_history_record* out);

// The parts of an A, M or R record ("M<time>|user|workdir|dir|vers|name")
// or a T record ("T<time>|user|workdir|kind|tag|dir").  The working
// directory, the repository directory and the file name may each hold
// '|'.  The plain reading takes the name (or a tag's directory) as the
// rest after the fifth '|'; when what it names does not exist, the other
// ways to cut the record are tried in order and the first whose file (or
// directory) exists is taken.  exists gets the repository-relative path
// of a file ("mod/a|b.c") or of a directory (ending in '/').  False for a
// record with too few fields.
struct cvs_record_parts {
  std::string user, dir, vers, file;  // A, M, R
  std::string kind, tag;              // T (dir is the tag's directory)
};
bool cvs_history_parts(const cvs_history_record& rec, const std::function<bool(const std::string&)>& exists,
                       cvs_record_parts* out);

// ---------------------------------------------------------------- RCS files
// One revision as the RCS file records it.
struct rcs_delta {
  std::string vers;
  std::string date_text;  // "2027.01.03.20.26.23"
  long long date = 0;     // seconds since 1970 (UTC)
  std::string author, state;
  std::vector<std::string> branches;  // the first revisions of its branches
  std::string log;                    // exactly as stored
  bool has_log = false;
};
struct rcs_archive {
  std::vector<rcs_delta> deltas;
  std::string description;
  const rcs_delta* find(std::string_view vers) const;
};
// Reads the admin phrases, the deltas, the description and every log
// (the file texts are skipped).  False for text that is no RCS file.
bool rcs_archive_parse(std::string_view text, rcs_archive* out);
bool rcs_archive_read(const std::string& path, rcs_archive* out);
// The number of lines rlog prints for a log (is_log) or a description.
int rcs_printed_lines(const std::string& text, bool is_log);

// ---------------------------------------------------------------- rlog
struct rlog_revision {
  std::string vers;      // 1.4, 1.2.2.1
  long long date = 0;    // seconds since 1970 (UTC)
  std::string author;
  std::string branch;    // the branch's symbolic name, "" on the trunk
  std::string comment;   // trailing white space removed
  int ins = 0, del = 0;  // lines inserted and deleted
  bool dead = false;     // state "dead": the file was removed
};

// Reads the output of rlog for one file, line by line.  With the file's
// archive, the description and every log are skipped by the number of
// lines rlog prints for them, so that no line they hold is read as
// rlog's own; only revisions the archive has are taken, each once, with
// the archive's date, author, state and log.
class rlog_reader {
 public:
  explicit rlog_reader(std::function<void(const rlog_revision&)> emit, const rcs_archive* archive = nullptr)
      : emit_(std::move(emit)), archive_(archive) {}
  // One line, with or without its line end.
  void line(std::string_view l);
  int revisions() const { return revisions_; }
  bool saw_symbolic_names() const { return saw_symbols_; }
  // rlog read the RCS file: its "total revisions:" line was seen (also
  // when no revision lies in the time range).
  bool read_the_file() const { return saw_total_; }

 private:
  std::function<void(const rlog_revision&)> emit_;
  const rcs_archive* archive_;
  const rcs_delta* delta_ = nullptr;  // the archive's record of the current revision
  std::vector<std::string> taken_;    // revisions already given
  int skip_ = 0;                      // lines of a text still to pass over
  bool past_header_ = false;          // the description has begun
  // Branch prefixes ("1.2.4.") and their names, in order of appearance.
  std::vector<std::pair<std::string, std::string>> branches_;
  rlog_revision cur_;
  bool in_revision_ = false;
  bool after_separator_ = false;
  bool in_symbols_ = false;
  bool saw_symbols_ = false;
  bool saw_total_ = false;
  int revisions_ = 0;
};

// ---------------------------------------------------------------- revisions
// True for a revision number: digits and dots, starting and ending with a
// digit, no empty component.
bool cvs_revision_ok(std::string_view vers);
// The nearest earlier revision on the same line of development, or the
// branch point, that filechng knows for the file ("" when none is known);
// with a null filename the first step only.
std::string previous_revision(const char* vers, const char* filename);
// True when vers is "", or filechng has no row (filename, vers), or the
// row is a removal.
bool version_is_absent(const char* filename, const char* vers);

// ---------------------------------------------------------------- files
// "<root>/<relpath>,v", else the same in the Attic of its directory, else "".
std::string rcs_file_locate(const std::string& root, const std::string& relpath);
// The RCS file of a repository path under config cvsroot ("" when unset or
// not found); runs of '/' are collapsed and a trailing '/' dropped.
std::string rcs_file_for(const std::string& path);
// 0 text, 1 binary (keyword expansion "b"), 2 the file cannot be opened.
int rcs_is_binary(const std::string& rcs_path);
// The repository path of a file named by a request, when it may reach the
// RCS tools: relative, no "." or ".." segment, no control character,
// inside config module when set and known to the file table.  Runs of '/'
// are collapsed first.  Empty when refused.
std::string cvs_checked_path(const char* path);

// ---------------------------------------------------------------- running
// While alive, child processes get LC_ALL=C.UTF-8 and no RCSINIT (which
// could change rlog's date format and the tools' options); the request
// process's own environment is restored afterwards.
class rcs_environment {
 public:
  rcs_environment();
  ~rcs_environment();
  rcs_environment(const rcs_environment&) = delete;
  rcs_environment& operator=(const rcs_environment&) = delete;

 private:
  bool had_lc_all_ = false, had_rcsinit_ = false;
  std::string lc_all_, rcsinit_;
};

// The operations of the back end (installed by cvs_backend_install).
void cvs_scan_history(bool preserve_numbers);
int cvs_show_file_diff(const char* old_vers, const char* new_vers, const char* filename);
int cvs_show_checkin_diff(int cn, bool raw);
bool cvs_file_is_live(const char* filename);
int cvs_show_file_version(const char* vers, const char* filename, bool raw);
int cvs_import_users();
bool cvs_export_users(const char* excluded);

