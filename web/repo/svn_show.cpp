// The Subversion back end's pages: differences and file contents through
// svnlook.  Versions from a request must be revision numbers.
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "repo/repo_tools.h"
#include "repo/scm.h"
#include "repo/svn_internal.h"

namespace {

// Answers three requests by running svnlook for a revision: one file's change, a check-in's whole
// change, a file's content. Each entry point returns -1 unless its version is a number, then
// expands a command template and streams the output. As svnlook diff prints the whole revision,
// the one-file page sends it line by line through svn_section_filter, which holds one line back
// until the next shows whether it was a header. svn_file_section applies the same filter to text
// in memory.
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
  // The rule is tested first, so a line starting with "Added: " inside a file's text is no header
  // unless 67 '=' follow it.
  if (!is_rule(next)) return 0;
  std::string l = line;
  if (!l.empty() && l.back() == '\n') l.pop_back();
  for (const char* start : k_section_starts) {
    std::size_t n = std::strlen(start);
    if (l.compare(0, n, start) != 0) continue;
    // The 7 is the length of " (from ": for trunk/b, the rest "trunk/b (from rev 5, trunk/a)" is
    // this file's, while "trunk/bc" is another's.
    std::string rest = l.substr(n);
    // "Copied: <to> (from rev <n>, <from>)"
    bool mine = rest == filename || (std::strcmp(start, "Copied: ") == 0 &&
                                     rest.compare(0, filename.size() + 7, filename + " (from ") == 0);
    return mine ? 2 : 1;
  }
  return 0;
}


}  // namespace

svn_section_filter::svn_section_filter(std::string filename, std::function<void(const std::string&)> emit)
    : filename_(std::move(filename)), emit_(std::move(emit)) {}

// Judges the held line by its successor; next is null at the end of the output, where the last
// line cannot be a header.
void svn_section_filter::take(const std::string* next) {
  if (!has_pending_ || done_) return;
  // A header is known only with the line after it (the rule).
  int kind = header_kind(pending_, next ? *next : std::string(), filename_);
  if (kind) {
    // Whatever header comes while inside ends the section and is not emitted itself; the file's
    // own first header is, since inside_ is set before the emit.
    if (inside_) done_ = true;
    inside_ = kind == 2;
  }
  if (inside_ && !done_) emit_(pending_);
}

void svn_section_filter::line(const std::string& l) {
  // The held line must be judged before l replaces it.
  take(&l);
  pending_ = l;
  has_pending_ = true;
}

void svn_section_filter::finish() {
  take(nullptr);
  has_pending_ = false;
}

std::string svn_file_section(const std::string& diff, const std::string& filename) {
  std::string out;
  svn_section_filter filter(filename, [&](const std::string& l) { out += l; });
  for (std::size_t at = 0; at < diff.size();) {
    std::size_t eol = diff.find('\n', at);
    std::size_t end = eol == std::string::npos ? diff.size() : eol + 1;
    filter.line(diff.substr(at, end - at));
    at = end;
  }
  filter.finish();
  return out;
}

int svn_show_file_diff(const char* old_vers, const char* new_vers, const char* filename) {
  if (!filename) return -1;
  std::string nv = new_vers ? new_vers : "", ov = old_vers ? old_vers : "";
  if (!tool_is_number(nv) || (!ov.empty() && !tool_is_number(ov))) return -1;
  std::string prev = db_short_value("", "SELECT prevvers FROM filechng WHERE filename=%Q AND vers=%Q", filename, nv);
  // V1 and V2 must stand before V, because the first matching name wins: with V first, %V2 for
  // revision 12 would become 122.
  command_pairs pairs = {{"F", filename}, {"V1", ov}, {"V2", nv}, {"RP", config_get("cvsroot", "")}, {"V", nv}};
  // Without an earlier version, or without a row for this one, the file's whole content is shown
  // instead of a difference.
  if (prev.empty()) return tool_emit_output(expand_command(config_get("filelist", k_filelist), pairs), false);
  // The difference of the whole revision is read line by line and only
  // this file's section is kept.
  std::string cmd = expand_command(config_get("filediff", k_filediff), pairs);
  FILE* in = tool_popen(cmd);
  if (!in) return -1;
  out_printf("<pre>\n");
  svn_section_filter filter(filename, [](const std::string& l) { out_printf("%h", l.c_str()); });
  std::string line;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, in)) {
    line += buf;
    // fgets returns at most 4095 bytes, so a longer line arrives in pieces; the filter needs it
    // whole to recognise headers and rules.
    if (line.back() != '\n') continue;
    filter.line(line);
    line.clear();
    if (filter.done()) break;
  }
  if (!line.empty()) filter.line(line);
  filter.finish();
  cmd_pclose(in);
  out_printf("</pre>\n");
  return 0;
}

std::map<std::string, bool> svn_diff_sections(const std::string& diff) {
  std::map<std::string, bool> sections;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < diff.size();) {
    std::size_t eol = diff.find('\n', at);
    std::size_t end = eol == std::string::npos ? diff.size() : eol;
    lines.emplace_back(diff.data() + at, end - at);
    at = end + 1;
  }
  const std::string rule(67, '=');
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i + 1] != rule) continue;
    std::string_view l = lines[i];
    std::string name;
    for (const char* start : {"Modified: ", "Added: ", "Deleted: ", "Copied: ", "Index: "}) {
      std::size_t n = std::strlen(start);
      if (l.substr(0, n) != start) continue;
      name.assign(l.substr(n));
      // "Copied: <to> (from rev <n>, <from>)"
      std::size_t from = name.rfind(" (from rev ");
      if (std::strcmp(start, "Copied: ") == 0 && from != std::string::npos) name.resize(from);
      break;
    }
    if (name.empty()) continue;
    bool binary = i + 2 < lines.size() && lines[i + 2] == "(Binary files differ)";
    bool& shown = sections.emplace(name, false).first->second;
    shown = shown || !binary;
  }
  return sections;
}

int svn_show_checkin_diff(int cn, bool raw) {
  std::string rev;
  if (!db_short_query(&rev, "SELECT vers FROM filechng WHERE cn=%d LIMIT 1", cn) || !tool_is_number(rev)) return -1;
  std::string cmd =
      expand_command("svnlook diff -r '%V' -- '%RP' 2>/dev/null", {{"V", rev}, {"RP", config_get("cvsroot", "")}});
  if (!raw) return tool_emit_output(cmd, false);
  std::string diff;
  if (tool_capture(cmd, &diff) == -1) return -1;
  // svnlook leaves out the files of a copied or removed directory and
  // shows no binary file: the patch names each of them first.
  std::map<std::string, bool> sections = svn_diff_sections(diff);
  db_result files = db_query("SELECT filename, chngtype FROM filechng WHERE cn=%d ORDER BY filename", cn);
  for (std::size_t i = 0; i < files.rows(); ++i) {
    const std::string& name = files.at(i, 0);
    if (name.empty() || name.back() == '/') continue;
    auto it = sections.find(name);
    if (it != sections.end() && it->second) continue;
    const char* why = it != sections.end()     ? N_("Left out of this patch (a binary file): %s\n")
                      : files.at(i, 1) == "1" ? N_("Left out of this patch (added with its directory): %s\n")
                      : files.at(i, 1) == "2" ? N_("Left out of this patch (removed with its directory): %s\n")
                                              : N_("Left out of this patch (not in the difference): %s\n");
    out_printf(_(why), name);
  }
  reply_append(diff.data(), diff.size());
  return 0;
}

int svn_show_file_version(const char* vers, const char* filename, bool raw) {
  if (!filename || !*filename) return -1;
  std::string v = vers ? vers : "";
  if (!v.empty() && !tool_is_number(v)) return -1;
  // A path that is no file at that revision, or a revision the repository
  // does not have yet, is refused before anything is sent: the caller
  // answers it, and an empty answer is never kept as the file's bytes.
  command_pairs pairs = {{"V", v}, {"RP", config_get("cvsroot", "")}, {"F", filename}};
  std::string size;
  if (tool_capture(expand_command(v.empty() ? "svnlook filesize -- '%RP' '%F' 2>/dev/null"
                                            : "svnlook filesize -r '%V' -- '%RP' '%F' 2>/dev/null",
                                  pairs),
                   &size) != 0)
    return -1;
  // emit_file_version starts the command itself: the locale goes in front.
  std::string cmd = v.empty() ? "LC_ALL=C.UTF-8 svnlook cat -- '%RP' '%F' 2>/dev/null"
                              : "LC_ALL=C.UTF-8 svnlook cat -r '%V' -- '%RP' '%F' 2>/dev/null";
  return emit_file_version(expand_command(cmd, pairs), vers, filename, raw);
}
