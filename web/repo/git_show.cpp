// The GIT back end's pages: differences and file contents.  Every version
// from a request must be a hexadecimal object id, and every command ends
// its options before its operands, so no request value is read as an
// option.
#include <cstdio>
#include <cstring>

#include "frame/db.h"
#include "frame/i18n.h"
#include "repo/git_internal.h"
#include "repo/repo_tools.h"
#include "repo/scm.h"

int git_show_file_diff(const char* old_vers, const char* new_vers, const char* filename) {
  if (!new_vers || !filename || !*filename || !tool_is_hex_id(new_vers)) return -1;
  std::string old = old_vers ? old_vers : "";
  if (!old.empty() && !tool_is_hex_id(old)) return -1;
  // Without an old version (an added file) the commit is compared with its
  // first parent, a root commit with the empty tree.
  std::string cmd = old.empty()
                        ? git_command("diff-tree -p -r --root --diff-merges=first-parent --end-of-options '%V2' -- "
                                      "'%F' 2>/dev/null",
                                      {{"V2", new_vers}, {"F", filename}})
                        : git_command("diff-tree -p -r --end-of-options '%V1' '%V2' -- '%F' 2>/dev/null",
                                      {{"V1", old}, {"V2", new_vers}, {"F", filename}});
  return tool_emit_output(cmd, false);
}

int git_show_checkin_diff(int cn, bool raw) {
  std::string commit;
  bool found = db_exists("SELECT 1 FROM sqlite_master WHERE type='table' AND name='gitcommit'") &&
               db_short_query(&commit, "SELECT vers FROM gitcommit WHERE cn=%d", cn);
  if (!found && !db_short_query(&commit, "SELECT vers FROM filechng WHERE cn=%d LIMIT 1", cn)) return -1;
  if (!tool_is_hex_id(commit)) return -1;
  // A patch is complete: binary files as binary patches, and full object
  // ids, so that git apply makes the commit's tree again.
  return tool_emit_output(git_command(raw ? "diff-tree -p -r --binary --full-index --root "
                                            "--diff-merges=first-parent --end-of-options '%V' 2>/dev/null"
                                          : "diff-tree -p -r --root --diff-merges=first-parent --end-of-options '%V' "
                                            "2>/dev/null",
                                      {{"V", commit}}),
                          raw);
}

namespace {

// The blob of the file in the commit (a commit id or HEAD), or "".
std::string blob_of(const std::string& commit, const char* filename) {
  std::string cmd = git_command("ls-tree -r -z --full-tree --end-of-options '%V' -- '%F' 2>/dev/null",
                                {{"V", commit}, {"F", filename}});
  std::string out;
  int status = tool_capture(cmd, &out);
  if (status == -1) git_error(N_("Reading tree"), cmd, tool_status_text(status));
  // "<mode> <type> <id>\t<path>\0" per entry; the path must match exactly.
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\0', at);
    if (end == std::string::npos) end = out.size();
    std::string entry = out.substr(at, end - at);
    at = end + 1;
    std::size_t tab = entry.find('\t');
    if (tab == std::string::npos || entry.compare(tab + 1, std::string::npos, filename) != 0) continue;
    std::size_t sp1 = entry.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : entry.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || sp2 > tab || entry.compare(sp1 + 1, sp2 - sp1 - 1, "blob") != 0) continue;
    std::string id = entry.substr(sp2 + 1, tab - sp2 - 1);
    if (tool_is_hex_id(id)) return id;
  }
  return "";
}

}  // namespace

int git_show_file_version(const char* vers, const char* filename, bool raw) {
  if (!filename || !*filename) return -1;
  std::string v = vers ? vers : "";
  if (!v.empty() && !tool_is_hex_id(v)) return -1;
  // Without a version: the file as the head commit has it.
  std::string blob = blob_of(v.empty() ? std::string("HEAD") : v, filename);
  // The commit that removed the file shows the version it removed.
  std::string parent;
  if (blob.empty() && !v.empty() &&
      db_short_query(&parent, "SELECT prevvers FROM filechng WHERE filename=%Q AND vers=%Q AND chngtype=2",
                     filename, v) &&
      tool_is_hex_id(parent))
    blob = blob_of(parent, filename);
  if (blob.empty()) return -1;
  return emit_file_version(git_command("cat-file blob --end-of-options '%V' 2>/dev/null", {{"V", blob}}), vers,
                           filename, raw);
}
