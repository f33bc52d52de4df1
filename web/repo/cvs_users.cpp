// The CVS user files CVSROOT/passwd, readers and writers, read into web
// users (import) and rewritten from them (export).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/auth.h"
#include "frame/db.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

// The lines of a file, each cut at its first CR or LF; false when the
// file cannot be read.
bool read_lines(const std::string& path, std::vector<std::string>* lines) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char* buf = nullptr;
  std::size_t cap = 0;
  ssize_t n;
  while ((n = getline(&buf, &cap, f)) > 0) {
    std::string l(buf, static_cast<std::size_t>(n));
    l.resize(std::min(l.find_first_of("\r\n"), l.size()));
    lines->push_back(std::move(l));
  }
  std::free(buf);
  std::fclose(f);
  return true;
}

bool field_ok(const std::string& s) { return s.find_first_of(":\r\n") == std::string::npos; }

// Reads the user files of the repository into the temporary tables tuser
// (id, pswd, sysid, cap) and treadonly (id).  With web_ids_only (the
// import) only ids that a web user could have are taken; the export takes
// every entry, so that it writes back those of the repository's own users
// whose ids no web user could have.
void read_user_files(const std::string& root, bool web_ids_only) {
  db_execute(
      "DROP TABLE IF EXISTS temp.tuser; DROP TABLE IF EXISTS temp.treadonly;"
      "CREATE TEMP TABLE tuser(id text UNIQUE ON CONFLICT IGNORE, pswd text, sysid text, cap text);"
      "CREATE TEMP TABLE treadonly(id text UNIQUE ON CONFLICT IGNORE);");
  std::vector<std::string> lines;
  if (read_lines(root + "/CVSROOT/passwd", &lines)) {
    for (const std::string& l : lines) {
      std::size_t c1 = l.find(':');
      if (c1 == std::string::npos) continue;
      std::string id = l.substr(0, c1);
      std::size_t c2 = l.find(':', c1 + 1);
      std::string pw = l.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
      std::string sysid = c2 == std::string::npos ? id : l.substr(c2 + 1);
      if (id.empty() || (web_ids_only && !user_id_valid(id))) continue;
      db_execute("INSERT INTO tuser(id,pswd,sysid,cap) VALUES(%Q,%Q,%Q,'io')", id, pw, sysid);
    }
  }
  // As cvs reads them: a user listed in readers is read-only even when
  // writers lists it too; when writers exists, everyone it omits is.
  lines.clear();
  if (read_lines(root + "/CVSROOT/writers", &lines)) {
    db_execute("INSERT INTO treadonly(id) SELECT id FROM tuser");
    for (const std::string& l : lines) db_execute("DELETE FROM treadonly WHERE id=%Q", l);
  }
  lines.clear();
  if (read_lines(root + "/CVSROOT/readers", &lines))
    for (const std::string& l : lines) db_execute("INSERT INTO treadonly(id) VALUES(%Q)", l);
  db_execute("UPDATE tuser SET cap='o' WHERE id IN (SELECT id FROM treadonly)");
}

// Writes text to path through a temporary file in the same directory that
// takes the file's mode (0600 for a new file) and then replaces it.
bool replace_file(const std::string& path, const std::string& text) {
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  mode_t mode = existed ? (st.st_mode & 07777) : 0600;
  std::string tmp = path + ".cvswick-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // The file's group too, where the process may give it: a file that its
  // group may read (the account of the CVS server) stays readable to it.
  if (existed && st.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not a member of that group: the file gets the process's own.
  }
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace

int cvs_import_users() {
  std::string root = config_get("cvsroot", "");
  db_begin_immediate();
  read_user_files(root, true);
  merge_repository_users();
  db_commit();
  return 0;
}

bool cvs_export_users(const char* excluded) {
  std::string w = config_get("write_cvs_passwd", "yes");
  if (!w.empty() && w[0] == 'n') return true;
  std::string sysid = config_get("cvs_user_id", "nobody");
  std::string root = config_get("cvsroot", "");
  // No repository configured: nothing to keep in step.
  if (root.empty()) return true;
  // A system user that would break the file's lines writes nothing.
  if (!field_ok(sysid)) return false;
  read_user_files(root, false);
  db_result rows = db_query(
      "SELECT id, passwd, %Q, capabilities, 1 FROM user"
      " UNION ALL SELECT id, pswd, sysid, cap, 0 FROM tuser WHERE id NOT IN (SELECT id FROM user)"
      " ORDER BY 1",
      sysid);
  std::string passwd, writers, readers;
  for (std::size_t i = 0; i < rows.rows(); ++i) {
    const std::string& id = rows.at(i, 0);
    const std::string& pw = rows.at(i, 1);
    const std::string& sys = rows.at(i, 2);
    const std::string& caps = rows.at(i, 3);
    bool web_user = rows.at(i, 4) == "1";
    if (caps.find('o') == std::string::npos) continue;
    if (excluded && id == excluded) continue;
    // An empty password would let anyone in under that name.  A repository
    // user's id was read from the file and goes back as it was.
    if ((web_user ? !user_id_valid(id) : id.empty() || !field_ok(id)) || pw.empty() || !field_ok(pw) ||
        !field_ok(sys))
      continue;
    passwd += id + ":" + pw + ":" + sys + "\n";
    (caps.find('i') != std::string::npos ? writers : readers) += id + "\n";
  }
  if (!replace_file(root + "/CVSROOT/passwd", passwd)) return false;
  bool ok = replace_file(root + "/CVSROOT/writers", writers);
  ok = replace_file(root + "/CVSROOT/readers", readers) && ok;
  return ok;
}
