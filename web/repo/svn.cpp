// The Subversion back end: imports every revision as one check-in through
// svnlook on the repository directory of config cvsroot, with each changed
// path as one filechng row whose version is the revision number.  A copied
// directory lists the files of its source, as the source was at the
// revision copied from, as added; a deleted directory lists its live files
// as removed.  Versions are compared as numbers, never as text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "repo/repo_tools.h"
#include "repo/scm.h"
#include "repo/svn_internal.h"

namespace {

std::string svn_root() { return config_get("cvsroot", ""); }

// "svnlook <rest>" with the repository as %RP (the template's other codes
// from pairs).
std::string svnlook(const std::string& rest, command_pairs pairs = {}) {
  pairs.insert(pairs.begin(), {"RP", svn_root()});  // before "R"
  return expand_command("svnlook " + rest, pairs);
}

[[noreturn]] void command_error(const std::string& command) {
  if (!sqlite3_get_autocommit(db_open())) db_rollback();
  int count = 0;
  repo_error_begin(&count);
  out_printf(_("<li><p>Unable to execute the following command:\n<blockquote><pre>\n%h\n"
               "</pre></blockquote></p></li>\n"),
             command);
  repo_error_end(count);
  std::exit(0);
}

// The whole output of an svnlook command; one that cannot be started or
// fails ends the request on the error page.
std::string svn_read(const std::string& command) {
  std::string out;
  if (tool_capture(command, &out) != 0) command_error(command);
  return out;
}

// Whether the repository may have changed since the last look: its
// youngest revision (the first number of db/current) differs from the
// last imported one, the file cannot be read, or the last look is more
// than an hour old.
bool worth_a_look(const std::string& root, long long last) {
  std::string current;
  if (!file_read_all((root + "/db/current").c_str(), &current)) return true;
  if (std::strtoll(current.c_str(), nullptr, 10) != last) return true;
  long long seen = std::atoll(config_get("svnlastupdate", "0").c_str());
  return static_cast<long long>(clock_now()) > seen + 3600;
}

// Every path below prefix ("" for all) whose newest row at or before
// revision rev is not a removal, with that row's version.
db_result live_below(const std::string& prefix, long long rev) {
  const char* newest =
      "CAST(fc.vers AS INTEGER)=(SELECT MAX(CAST(fc2.vers AS INTEGER)) FROM filechng fc2"
      " WHERE fc2.filename=fc.filename AND CAST(fc2.vers AS INTEGER)<=%lld) AND fc.chngtype<>2";
  if (prefix.empty())
    return db_query_sql(db_printf("SELECT fc.filename, fc.vers FROM filechng fc WHERE ") + db_printf(newest, rev));
  // The prefix ends with '/'; '0' follows '/' in byte order, so the range
  // holds exactly the names that begin with the prefix.
  std::string upper = prefix.substr(0, prefix.size() - 1) + "0";
  return db_query_sql(db_printf("SELECT fc.filename, fc.vers FROM filechng fc WHERE fc.filename>=%Q AND "
                                "fc.filename<%Q AND substr(fc.filename,1,%d)=%Q AND ",
                                prefix, upper, static_cast<int>(prefix.size()), prefix) +
                      db_printf(newest, rev));
}

void record_path(int cn, long long rev, const std::string& path, const std::string& prevvers, int chngtype,
                 bool full_read) {
  db_execute("REPLACE INTO filechng(cn,filename,vers,prevvers,chngtype) VALUES(%d,%Q,%lld,%Q,%d)", cn, path, rev,
             prevvers, chngtype);
  if (!full_read) file_table_touch(path, cn);
}

std::string strip_slashes(std::string p) {
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  while (!p.empty() && p.back() == '/') p.pop_back();
  return p;
}

void import_revision(long long rev, int cn, bool full_read) {
  std::vector<svn_change> changes = svn_parse_changed(
      svn_read(svnlook("changed --copy-info -r %R -- '%RP' 2>/dev/null", {{"R", std::to_string(rev)}})));
  for (const svn_change& c : changes) {
    int type;
    if (c.status == 'U') {
      type = 0;
    } else if (c.status == 'D') {
      type = 2;
      if (c.path.back() == '/') {
        db_result r = live_below(c.path, rev);
        for (std::size_t i = 0; i < r.rows(); ++i)
          if (r.at(i, 0).back() != '/') record_path(cn, rev, r.at(i, 0), r.at(i, 1), 2, full_read);
      }
    } else if (c.status == 'A') {
      type = 1;
      if (c.path.back() == '/' && c.copied) {
        std::string source = strip_slashes(c.from_path);
        if (!source.empty()) source += "/";
        std::string target = strip_slashes(c.path);
        db_result r = live_below(source, c.from_rev);
        for (std::size_t i = 0; i < r.rows(); ++i) {
          const std::string& name = r.at(i, 0);
          if (name.back() == '/') continue;
          std::string rest = name.substr(source.size());
          record_path(cn, rev, target.empty() ? rest : target + "/" + rest, "", 1, full_read);
        }
      }
    } else {
      continue;
    }
    std::string prev = db_short_value("",
                                      "SELECT vers FROM filechng WHERE filename=%Q AND CAST(vers AS INTEGER)<%lld "
                                      "ORDER BY CAST(vers AS INTEGER) DESC LIMIT 1",
                                      c.path, rev);
    record_path(cn, rev, c.path, prev, type, full_read);
  }
}

void svn_scan_history(bool preserve_numbers) {
  const std::string root = svn_root();
  if (root.empty()) return;
  if (config_get_int("historysize", 0) != 0 && !worth_a_look(root, config_get_int("historysize", 0))) return;

  db_begin_immediate();
  const long long last =
      std::atoll(db_short_value("0", "SELECT value FROM config WHERE name='historysize'").c_str());
  const bool full_read = last == 0;
  const std::string youngest_cmd = svnlook("youngest -- '%RP' 2>/dev/null");
  std::string out = svn_read(youngest_cmd);
  std::string first = out.substr(0, out.find('\n'));
  const long long youngest = std::atoll(first.c_str());
  if (youngest <= 0) {
    db_rollback();
    int count = 0;
    repo_error_begin(&count);
    out_printf(_("<li><p>Repository '%h' appears empty. Latest revision\nseems to be '%h'</p></li>\n"), root,
               first);
    repo_error_end(count);
    std::exit(0);
  }
  const long long now = static_cast<long long>(clock_now());
  if (youngest == last) {
    db_execute("REPLACE INTO config(name,value) VALUES('svnlastupdate',%lld)", now + 1);
    config_drop_cache();
    db_commit();
    return;
  }

  // A Rescan keeps the filechng rows: a revision keeps its check-in.
  std::map<long long, int> kept;
  if (preserve_numbers) {
    db_result r = db_query("SELECT vers, min(cn) FROM filechng WHERE cn IN (SELECT cn FROM chng) GROUP BY vers");
    for (std::size_t i = 0; i < r.rows(); ++i)
      if (tool_is_number(r.at(i, 0))) kept[std::atoll(r.at(i, 0).c_str())] = std::atoi(r.at(i, 1).c_str());
  }
  int next = std::atoi(db_short_value("1", "SELECT coalesce(max(cn),0)+1 FROM chng").c_str());
  for (long long rev = last + 1; rev <= youngest; ++rev) {
    const command_pairs r = {{"R", std::to_string(rev)}};
    std::string author = svn_read(svnlook("author -r %R -- '%RP' 2>/dev/null", r));
    std::string date = svn_read(svnlook("date -r %R -- '%RP' 2>/dev/null", r));
    svn_info info = svn_parse_info(author, date, svn_read(svnlook("log -r %R -- '%RP' 2>/dev/null", r)));
    int cn;
    auto it = kept.find(rev);
    if (it != kept.end() && it->second > 0) {
      cn = it->second;
    } else {
      cn = next++;
      db_execute("INSERT INTO chng(cn, date, branch, milestone, user, message) VALUES(%d,%lld,'',0,%Q,%Q)", cn,
                 info.date, info.author, info.message);
      xref_add_from_message(cn, info.message.c_str());
    }
    import_revision(rev, cn, full_read);
  }
  if (full_read) file_table_rebuild();
  db_execute("REPLACE INTO config(name,value) VALUES('historysize',%lld)", youngest);
  db_execute("REPLACE INTO config(name,value) VALUES('svnlastupdate',%lld)", now + 1);
  config_drop_cache();
  db_commit();
}

}  // namespace

// ---------------------------------------------------------------- readers

svn_info svn_parse_info(const std::string& author, const std::string& date, const std::string& log) {
  auto value = [](const std::string& out) {
    return !out.empty() && out.back() == '\n' ? out.substr(0, out.size() - 1) : out;
  };
  svn_info info;
  info.author = value(author).substr(0, 90);
  info.message = value(log);
  // "2026-12-24 20:00:00 +0100 (Thu, 24 Dec 2026)"
  int y, mo, d, h, mi, s;
  char zone[8] = {0};
  if (std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d %7s", &y, &mo, &d, &h, &mi, &s, zone) == 7 &&
      (zone[0] == '+' || zone[0] == '-') && std::strlen(zone) == 5) {
    int zh = (zone[1] - '0') * 10 + (zone[2] - '0');
    int zm = (zone[3] - '0') * 10 + (zone[4] - '0');
    long long offset = zh * 3600LL + zm * 60LL;
    info.date = utc_to_epoch(y - 1900, mo - 1, d, h, mi, s) - (zone[0] == '-' ? -offset : offset);
  }
  return info;
}

std::vector<svn_change> svn_parse_changed(const std::string& out) {
  std::vector<svn_change> changes;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t eol = out.find('\n', at);
    std::size_t end = eol == std::string::npos ? out.size() : eol;
    std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;
    // "    (from <path>:r<rev>)" follows the line of a copied path.
    if (line.compare(0, 10, "    (from ") == 0 && line.back() == ')' && !changes.empty()) {
      std::size_t colon = line.rfind(":r");
      if (colon != std::string::npos && colon > 10) {
        changes.back().copied = true;
        changes.back().from_path = line.substr(10, colon - 10);
        changes.back().from_rev = std::atoll(line.c_str() + colon + 2);
      }
      continue;
    }
    if (line.size() + 1 <= 3 || line.size() < 5) continue;
    svn_change c;
    c.status = line[0];
    c.path = line.substr(4);
    changes.push_back(std::move(c));
  }
  return changes;
}

void svn_backend_install(scm_backend_t& b) {
  b = scm_backend_t{};
  b.name = "svn";
  b.title = "Subversion";
  b.module_prefix_ok = false;
  b.scan_history = svn_scan_history;
  b.show_file_diff = svn_show_file_diff;
  b.show_checkin_diff = svn_show_checkin_diff;
  b.show_file_version = svn_show_file_version;
  b.import_users = svn_import_users;
}
