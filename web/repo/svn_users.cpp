// The Subversion back end's users import: the users of the password file
// named in conf/svnserve.conf become web users.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/auth.h"
#include "frame/db.h"
#include "frame/proc.h"
#include "repo/scm.h"
#include "repo/svn_internal.h"

namespace {

// Turns the password file named by the repository's conf/svnserve.conf into web users. The
// settings are read first, since they give both that file's path and the capabilities shared by
// all its users. The import then hashes each password, gathers the users in temporary table tuser
// and has merge_repository_users carry them over in the same transaction. A file that cannot be
// read counts as one without entries.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The "key = value" lines of one section of an INI-style file.
std::vector<std::pair<std::string, std::string>> read_section(const std::string& path, const std::string& section) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string text;
  if (!file_read_all(path.c_str(), &text)) return out;
  bool inside = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    std::size_t end = eol == std::string::npos ? text.size() : eol;
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t p = 0;
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p >= line.size() || line[p] == '#') continue;
    if (line[p] == '[') {
      // section includes its brackets, as in "[users]", and text after it is ignored. A header met
      // while inside closes the section.
      inside = !inside && line.compare(p, section.size(), section) == 0;
      continue;
    }
    if (!inside || !std::isalnum(static_cast<unsigned char>(line[p]))) continue;
    std::size_t k = p;
    while (k < line.size() && !is_blank(line[k]) && line[k] != '=') ++k;
    std::string key = line.substr(p, k - p);
    while (k < line.size() && is_blank(line[k])) ++k;
    if (k >= line.size() || line[k] != '=') continue;
    ++k;
    while (k < line.size() && is_blank(line[k])) ++k;
    // The value ends at the first blank, which also drops the '\r' of a CRLF line; "key =" gives
    // an empty value.
    std::size_t v = k;
    while (v < line.size() && !is_blank(line[v])) ++v;
    out.emplace_back(key, line.substr(k, v - k));
  }
  return out;
}

}  // namespace

std::vector<svn_user> svn_read_users(const std::string& repository, std::string* capabilities) {
  *capabilities = "io";
  std::string password_db;
  // "io" stays in force when the file or its auth-access line is absent or the word is unknown; of
  // repeated keys the last known one counts.
  for (const auto& [key, value] : read_section(repository + "/conf/svnserve.conf", "[general]")) {
    if (key == "auth-access") {
      if (value == "write") *capabilities = "io";
      else if (value == "read") *capabilities = "o";
      else if (value == "none") *capabilities = "";
    } else if (key == "password-db") {
      // A relative name is taken from the conf directory: passwd in /srv/repo becomes
      // /srv/repo/conf/passwd.
      password_db = value.empty() || value[0] == '/' ? value : repository + "/conf/" + value;
    }
  }
  std::vector<svn_user> users;
  if (password_db.empty()) return users;
  for (const auto& [key, value] : read_section(password_db, "[users]")) users.push_back(svn_user{key, value});
  return users;
}

int svn_import_users() {
  std::string caps;
  std::vector<svn_user> users = svn_read_users(config_get("cvsroot", ""), &caps);
  db_begin_immediate();
  // The temporary table lasts as long as the connection, so rows of an earlier import are deleted.
  // Of duplicate ids the first is kept.
  db_execute(
      "CREATE TEMP TABLE IF NOT EXISTS tuser(id UNIQUE ON CONFLICT IGNORE, pswd, sysid, cap);"
      "DELETE FROM tuser;");
  for (const svn_user& u : users) {
    // An invalid id or a failed hash skips that user only; the rest are still imported.
    if (!user_id_valid(u.id)) continue;
    std::string hash;
    if (!password_hash(u.password, &hash)) continue;
    db_execute("INSERT INTO tuser VALUES(%Q,%Q,'',%Q)", u.id, hash, caps);
  }
  merge_repository_users();
  db_commit();
  return 0;
}
