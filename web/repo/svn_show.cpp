// The Subversion back end's pages: differences and file contents through
// svnlook.  Versions from a request must be revision numbers.
#include <cstdio>
#include <cstring>

#include "frame/db.h"
#include "frame/format.h"
#include "repo/repo_tools.h"
#include "repo/scm.h"
#include "repo/svn_internal.h"

namespace {

const char k_filediff[] = "svnlook diff -r '%V2' -- '%RP' 2>/dev/null";
const char k_filelist[] = "svnlook cat -r '%V' -- '%RP' '%F' 2>/dev/null";

// A section begins with one of these, the file name and a line of 67 '='.
const char* const k_section_starts[] = {"Modified: ", "Added: ", "Deleted: ", "Copied: "};

bool is_rule(const std::string& line) {
  std::string l = line;
  if (!l.empty() && l.back() == '\n') l.pop_back();
  return l == std::string(67, '=');
}

// 0: not a section header; 1: another file's; 2: this file's.
int header_kind(const std::string& line, const std::string& next, const std::string& filename) {
  if (!is_rule(next)) return 0;
  std::string l = line;
  if (!l.empty() && l.back() == '\n') l.pop_back();
  for (const char* start : k_section_starts) {
    std::size_t n = std::strlen(start);
    if (l.compare(0, n, start) != 0) continue;
    std::string rest = l.substr(n);
    // "Copied: <to> (from rev <n>, <from>)"
    bool mine = rest == filename || (std::strcmp(start, "Copied: ") == 0 &&
                                     rest.compare(0, filename.size() + 7, filename + " (from ") == 0);
    return mine ? 2 : 1;
  }
  return 0;
}


}  // namespace

std::string svn_file_section(const std::string& diff, const std::string& filename) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < diff.size();) {
    std::size_t eol = diff.find('\n', at);
    std::size_t end = eol == std::string::npos ? diff.size() : eol + 1;
    lines.push_back(diff.substr(at, end - at));
    at = end;
  }
  std::string out;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int kind = header_kind(lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string(), filename);
    if (kind) {
      if (inside) break;
      inside = kind == 2;
    }
    if (inside) out += lines[i];
  }
  return out;
}

int svn_show_file_diff(const char* old_vers, const char* new_vers, const char* filename) {
  if (!filename) return -1;
  std::string nv = new_vers ? new_vers : "", ov = old_vers ? old_vers : "";
  if (!tool_is_number(nv) || (!ov.empty() && !tool_is_number(ov))) return -1;
  std::string prev = db_short_value("", "SELECT prevvers FROM filechng WHERE filename=%Q AND vers=%Q", filename, nv);
  command_pairs pairs = {{"F", filename}, {"V1", ov}, {"V2", nv}, {"RP", config_get("cvsroot", "")}, {"V", nv}};
  if (prev.empty()) return tool_emit_output(expand_command(config_get("filelist", k_filelist), pairs), false);
  std::string out;
  if (tool_capture(expand_command(config_get("filediff", k_filediff), pairs), &out) == -1) return -1;
  out_printf("<pre>\n%h</pre>\n", svn_file_section(out, filename).c_str());
  return 0;
}

int svn_show_checkin_diff(int cn, bool raw) {
  std::string rev;
  if (!db_short_query(&rev, "SELECT vers FROM filechng WHERE cn=%d LIMIT 1", cn) || !tool_is_number(rev)) return -1;
  return tool_emit_output(expand_command("svnlook diff -r '%V' -- '%RP' 2>/dev/null",
                                    {{"V", rev}, {"RP", config_get("cvsroot", "")}}),
                     raw);
}

int svn_show_file_version(const char* vers, const char* filename, bool raw) {
  if (!filename || !*filename) return -1;
  std::string v = vers ? vers : "";
  if (!v.empty() && !tool_is_number(v)) return -1;
  // emit_file_version starts the command itself: the locale goes in front.
  std::string cmd = v.empty() ? "LC_ALL=C.UTF-8 svnlook cat -- '%RP' '%F' 2>/dev/null"
                              : "LC_ALL=C.UTF-8 svnlook cat -r '%V' -- '%RP' '%F' 2>/dev/null";
  return emit_file_version(expand_command(cmd, {{"V", v}, {"RP", config_get("cvsroot", "")}, {"F", filename}}),
                           vers, filename, raw);
}
