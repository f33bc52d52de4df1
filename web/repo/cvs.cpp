// The CVS back end: the record, RCS file lookup, revision numbers and the
// environment of the RCS tools.  The history import is in
// cvs_history.cpp, the history-record and rlog readers in cvs_rlog.cpp,
// the reader of an RCS file's own structure in cvs_rcsfile.cpp,
// differences and file versions in cvs_diff.cpp, the user files in
// cvs_users.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/db.h"
#include "repo/cvs_internal.h"
#include "repo/history_hooks.h"

// Fills in the back end's function table and supplies the path, revision and environment helpers
// that the diff and import code builds on. A requested path passes through cvs_checked_path, then
// rcs_file_for, which puts cvsroot in front and leaves the search to rcs_file_locate. These path
// helpers answer failure with an empty string, which callers must test before they build a
// command. An rcs_environment object has to stay in scope while the RCS tools run, because it
// changes the environment they inherit.
void cvs_backend_install(scm_backend_t& b) {
  // Resetting the whole record first leaves no stale member from an earlier back end.
  b = scm_backend_t{};
  b.name = "cvs";
  b.title = "CVS";
  b.module_prefix_ok = true;
  b.scan_history = cvs_scan_history;
  b.show_file_diff = cvs_show_file_diff;
  b.show_checkin_diff = cvs_show_checkin_diff;
  b.file_is_live = cvs_file_is_live;
  b.show_file_version = cvs_show_file_version;
  b.import_users = cvs_import_users;
  b.export_users = cvs_export_users;
}

// ---------------------------------------------------------------- revisions

bool cvs_revision_ok(std::string_view v) {
  if (v.empty() || v.size() > 99) return false;
  bool digit_before = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
    } else {
      return false;
    }
  }
  return digit_before;
}

// Steps back until filechng knows the revision for this file, or no step is left and the result is
// empty. Without a filename, a single step is returned unchecked.
std::string previous_revision(const char* vers, const char* filename) {
  std::string v = vers ? std::string(vers).substr(0, 99) : std::string();
  for (;;) {
    v = history_previous_revision_step(v);
    if (v.empty() || !filename) return v;
    if (db_exists("SELECT 1 FROM filechng WHERE filename=%Q AND vers=%Q", filename, v)) return v;
  }
}

// An unrecorded revision counts as absent, just like a recorded removal (chngtype 2).
bool version_is_absent(const char* filename, const char* vers) {
  if (!vers || !*vers) return true;
  std::string t;
  if (!db_short_query(&t, "SELECT chngtype FROM filechng WHERE filename=%Q AND vers=%Q", filename ? filename : "",
                      vers))
    return true;
  return t == "2";
}

// ---------------------------------------------------------------- files

namespace {
bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Turns "a//b/" into "a/b"; a lone "/" becomes empty.
std::string collapse_slashes(const char* path) {
  std::string out;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' && !out.empty() && out.back() == '/') continue;
    out += *p;
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}
}  // namespace

// The live place wins over the Attic: for "lib/a.c" it tries lib/a.c,v and then lib/Attic/a.c,v.
std::string rcs_file_locate(const std::string& root, const std::string& relpath) {
  std::string direct = root + "/" + relpath + ",v";
  if (is_file(direct)) return direct;
  std::size_t slash = relpath.rfind('/');
  std::string attic = slash == std::string::npos
                          ? root + "/Attic/" + relpath + ",v"
                          : root + "/" + relpath.substr(0, slash) + "/Attic/" + relpath.substr(slash + 1) + ",v";
  if (is_file(attic)) return attic;
  return "";
}

std::string rcs_file_for(const std::string& path) {
  std::string root = config_get("cvsroot", "");
  if (root.empty()) return "";
  std::string full = root + "/" + collapse_slashes(path.c_str());
  std::size_t slash = full.rfind('/');
  if (slash == std::string::npos) return rcs_file_locate(".", full);
  return rcs_file_locate(full.substr(0, slash), full.substr(slash + 1));
}

// Returns 1 for binary, 0 for text and 2 when the file can't be opened. Callers test for nonzero,
// so an unreadable file is never diffed as text.
int rcs_is_binary(const std::string& rcs_path) {
  FILE* f = std::fopen(rcs_path.c_str(), "r");
  if (!f) return 2;
  int result = 0;
  char line[80];
  while (std::fgets(line, sizeof line, f)) {
    // The first blank line ends the search, so text further down can't pass for an expand setting.
    if (line[0] == '\n' || line[0] == '\r') break;
    if (std::strncmp(line, "expand", 6) == 0 && std::strchr(line + 6, 'b')) {
      result = 1;
      break;
    }
  }
  std::fclose(f);
  return result;
}

std::string cvs_checked_path(const char* path) {
  if (!path || !*path || path[0] == '/') return "";
  std::string p = collapse_slashes(path);
  if (p.empty()) return "";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = p.find('/', start);
    std::string seg = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (seg == "." || seg == "..") return "";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Unsigned, so that UTF-8 bytes above 0x7f don't turn negative and fail the control character
  // test.
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return "";
  std::string module = config_get("module", "");
  if (!module.empty() && p.compare(0, module.size(), module) != 0) return "";
  std::size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only a non-directory entry of the file table is accepted, so a file not yet imported there is
  // refused.
  if (!db_exists("SELECT 1 FROM file WHERE dir=%Q AND base=%Q AND NOT isdir", dir, base)) return "";
  return p;
}

bool cvs_file_is_live(const char* filename) {
  if (!filename || !*filename || filename[0] == '/') return false;
  std::string p = collapse_slashes(filename);
  // Refuses ".." only as a whole segment: "a/../b" fails, "a..b" passes.
  if (p == ".." || p.rfind("../", 0) == 0 || p.find("/../") != std::string::npos ||
      (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0))
    return false;
  return history_file_is_live("cvs", p);
}

// ---------------------------------------------------------------- running

rcs_environment::rcs_environment() {
  // The value is copied because setenv may invalidate getenv's pointer; the flag tells an empty
  // variable from an unset one.
  if (const char* v = std::getenv("LC_ALL")) {
    had_lc_all_ = true;
    lc_all_ = v;
  }
  if (const char* v = std::getenv("RCSINIT")) {
    had_rcsinit_ = true;
    rcsinit_ = v;
  }
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("RCSINIT");
}

rcs_environment::~rcs_environment() {
  // Objects may nest, as when cvs_show_checkin_diff calls cvs_show_file_diff: the inner one
  // restores the outer one's settings.
  if (had_lc_all_) setenv("LC_ALL", lc_all_.c_str(), 1);
  else unsetenv("LC_ALL");
  if (had_rcsinit_) setenv("RCSINIT", rcsinit_.c_str(), 1);
}
