// Differences and file versions of the CVS back end, produced on demand
// with co, rcsdiff and diff.  Every file name and revision is checked for
// its shape before a command runs (cvs_checked_path, cvs_revision_ok).
#include <string>
#include <vector>

#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

// Runs the command and copies its output through emit_command_output.
int run_to_page(std::string cmd) {
  FILE* out = cmd_popen(cmd, "r");
  if (!out) return -1;
  emit_command_output(out, false);
  cmd_pclose(out);
  return 0;
}

// The deletion of a file: its last version against nothing.
void show_file_removal(const std::string& path, const std::string& prev, const std::string& vers) {
  out_printf("%h  %h -> %h\n\n", path, prev, vers);
  std::string rcs = rcs_file_for(path);
  if (rcs.empty() || !cvs_revision_ok(prev)) return;
  if (rcs_is_binary(rcs) != 0) {
    out_printf(_("<p>\n%h is a binary file\n</p>\n"), path);
    return;
  }
  run_to_page(expand_command("co -q -p'%V' '%F' | diff -c - /dev/null 2>/dev/null", {{"V", prev}, {"F", rcs}}));
}

// A patch's file names are the repository path on both the "---" and the
// "+++" line (whatever the tools wrote), so that "patch -p0" applies it in
// a checkout.  A tab ends the name (with the date after it, when the tool
// wrote one): without it patch would cut a name at its first blank.
void append_patch(const std::string& output, const std::string& path) {
  std::size_t p = 0;
  bool in_header = true;
  while (p < output.size()) {
    std::size_t e = output.find('\n', p);
    std::size_t end = e == std::string::npos ? output.size() : e + 1;
    std::string_view line(output.data() + p, end - p);
    if (in_header && line.substr(0, 2) == "@@") in_header = false;
    if (in_header && (line.substr(0, 4) == "--- " || line.substr(0, 4) == "+++ ")) {
      std::size_t tab = line.find('\t');
      std::string fixed(line.substr(0, 4));
      fixed += path;
      if (tab != std::string_view::npos) fixed += line.substr(tab);
      else fixed += "\t\n";
      reply_append(fixed.data(), fixed.size());
    } else {
      reply_append(line.data(), line.size());
    }
    p = end;
  }
}

}  // namespace

int cvs_show_file_diff(const char* old_vers, const char* new_vers, const char* filename) {
  std::string path = cvs_checked_path(filename);
  bool has_old = old_vers && *old_vers;
  if (path.empty() || !new_vers || !cvs_revision_ok(new_vers) || (has_old && !cvs_revision_ok(old_vers))) return -1;
  std::string rcs = rcs_file_for(path);
  if (rcs.empty()) return -1;
  rcs_environment env;
  if (rcs_is_binary(rcs) != 0) {
    out_printf(_("<p>\n%h is a binary file\n</p>\n"), path);
    return 0;
  }
  std::string cmd;
  if (has_old) {
    out_printf("%h  %h -> %h\n", path, old_vers, new_vers);
    cmd = expand_command(config_get("filediff", "rcsdiff -q '-r%V1' '-r%V2' -u '%F' 2>/dev/null"),
                         {{"F", rcs}, {"V1", old_vers}, {"V2", new_vers}, {"RP", config_get("cvsroot", "")}});
  } else {
    out_printf("%h  -> %h\n", path, new_vers);
    cmd = expand_command(config_get("filelist", "co -q -p'%V' '%F' | diff -c /dev/null - 2>/dev/null"),
                         {{"F", rcs}, {"V", new_vers}, {"RP", config_get("cvsroot", "")}});
  }
  out_printf("\n");
  return run_to_page(cmd);
}

int cvs_show_checkin_diff(int cn, bool raw) {
  db_result rows = db_query("SELECT filename, vers, prevvers FROM filechng WHERE cn=%d ORDER BY filename", cn);
  std::string root = config_get("cvsroot", "");
  rcs_environment env;
  // A patch first names the files it leaves out: binary files, and those
  // whose RCS file is not there (or whose name or revision no tool may get).
  std::vector<std::string> rcs_files(rows.rows());
  if (raw) {
    for (std::size_t i = 0; i < rows.rows(); ++i) {
      const std::string& file = rows.at(i, 0);
      const std::string& prev = rows.at(i, 2);
      bool usable = !cvs_checked_path(file.c_str()).empty() && cvs_revision_ok(rows.at(i, 1)) &&
                    (prev.empty() || cvs_revision_ok(prev));
      std::string rcs = usable ? rcs_file_locate(root, file) : std::string();
      if (rcs.empty()) {
        out_printf(_("Left out of this patch (not found in the repository): %s\n"), file);
      } else if (rcs_is_binary(rcs) != 0) {
        out_printf(_("Left out of this patch (a binary file): %s\n"), file);
      } else {
        rcs_files[i] = rcs;
      }
    }
  }
  for (std::size_t i = 0; i < rows.rows(); ++i) {
    const std::string& file = rows.at(i, 0);
    const std::string& vers = rows.at(i, 1);
    const std::string& prev = rows.at(i, 2);
    if (!raw) {
      out_printf("<hr>\n");
      if (version_is_absent(file.c_str(), vers.c_str()) && !prev.empty()) show_file_removal(file, prev, vers);
      else cvs_show_file_diff(prev.c_str(), vers.c_str(), file.c_str());
      continue;
    }
    const std::string& rcs = rcs_files[i];
    if (rcs.empty()) continue;
    std::string cmd;
    if (version_is_absent(file.c_str(), prev.c_str())) {
      cmd = expand_command("co -q -kk -p'%V' '%F' | diff -u /dev/null - -L'%R' 2>/dev/null",
                           {{"V", vers}, {"F", rcs}, {"R", file}});
    } else if (version_is_absent(file.c_str(), vers.c_str())) {
      cmd = expand_command("co -q -kk -p'%V' '%F' | diff -u - /dev/null -L'%R' 2>/dev/null",
                           {{"V", prev}, {"F", rcs}, {"R", file}});
    } else {
      cmd = expand_command("rcsdiff -q -kk '-r%V1' '-r%V2' -u '%F' 2>/dev/null",
                           {{"V1", prev}, {"V2", vers}, {"F", rcs}, {"R", file}});
    }
    out_printf("Index: %s\nRCS File: %s\n%s\n", file, rcs, cmd);
    std::string run = cmd;
    FILE* out = cmd_popen(run, "r");
    if (!out) continue;
    std::string text;
    stream_read_all(out, &text);
    cmd_pclose(out);
    append_patch(text, file);
  }
  return 0;
}

int cvs_show_file_version(const char* vers, const char* filename, bool raw) {
  std::string path = cvs_checked_path(filename);
  // An empty version is the head of the trunk ("co -p" without a number).
  if (path.empty() || !vers || (*vers && !cvs_revision_ok(vers))) return -1;
  std::string rcs = rcs_file_for(path);
  if (rcs.empty()) return -1;
  // A revision the file does not have (yet) is refused before anything is
  // sent: co would print nothing, and the empty answer would be kept as
  // that version's bytes.
  rcs_archive archive;
  if (*vers && (!rcs_archive_read(rcs, &archive) || !archive.find(vers))) return -1;
  if (!raw && rcs_is_binary(rcs) != 0) {
    out_printf(_("<tt>%h</tt> is a binary file.\n"), path);
    return 0;
  }
  rcs_environment env;
  return emit_file_version(expand_command("co -q '-p%V' '%F' 2>/dev/null", {{"V", vers}, {"F", rcs}}), vers,
                           path.c_str(), raw);
}
