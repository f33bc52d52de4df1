// The GIT back end: imports every commit reachable from a branch head or a
// tag as one check-in, makes one Event milestone per ref, and shows
// differences and file contents, all through Git's plumbing commands run on
// the repository directory of config cvsroot.
//
// The import reads the refs with one "git for-each-ref" (packed and nested
// refs count; annotated tags are peeled to their commits), lists the new
// commits with one "git rev-list" that stops at the commits the stored refs
// pointed at, and reads the new commits' texts and changed files with
// long-running "git cat-file --batch" and "git diff-tree --stdin" processes
// fed with many commits at a time.  Each commit is compared with its first
// parent only; a root commit lists every file of its tree as added.  The
// ids of imported commits are remembered in table gitcommit, so a commit is
// never imported twice, even when it changed no file.
#include "repo/git_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "repo/repo_tools.h"
#include "repo/scm.h"

namespace {

// Commits handed to one cat-file or diff-tree process: the list travels in
// a here-document of the shell command, which must stay below the size the
// kernel allows for one argument.
constexpr std::size_t k_batch = 1000;

using git_ref = git_ref_row;

struct stored_ref {
  std::string object;
  int cn = 0;
};

struct file_entry {
  std::string path;
  int chngtype = 0;  // 0 modified, 1 added, 2 removed
};

struct new_commit {
  std::string id;
  std::size_t seq = 0;  // position in rev-list's order: parents first
  git_commit_text text;
  std::vector<file_entry> files;
};

// The rows of heads or tags by name; none when the table does not exist.
std::map<std::string, stored_ref> load_stored(const char* kind) {
  std::map<std::string, stored_ref> m;
  if (!db_exists("SELECT 1 FROM sqlite_master WHERE type='table' AND name=%Q", kind)) return m;
  db_result r = db_query("SELECT name, object, cn FROM %s", kind);
  for (std::size_t i = 0; i < r.rows(); ++i) m[r.at(i, 0)] = stored_ref{r.at(i, 1), std::atoi(r.at(i, 2).c_str())};
  return m;
}

bool ref_changed(const git_ref& ref, const std::map<std::string, stored_ref>& heads,
                 const std::map<std::string, stored_ref>& tags) {
  const auto& m = ref.kind == "heads" ? heads : tags;
  auto it = m.find(ref.name);
  return it == m.end() || it->second.object != ref.commit;
}

// Runs a plumbing command whose whole output is needed; a command that
// cannot be started or fails ends the request on the error page.
std::string git_read(const char* what, const std::string& command, const std::string& shown) {
  std::string out;
  int status = tool_capture(command, &out);
  if (status != 0) git_error(what, shown, tool_status_text(status));
  return out;
}

// The command followed by a here-document holding one line per entry.
std::string with_lines(const std::string& command, const std::vector<std::string>& lines, std::size_t from,
                       std::size_t to) {
  std::string c = command + " <<'CW_END_OF_LIST'\n";
  for (std::size_t i = from; i < to; ++i) c += lines[i] + "\n";
  c += "CW_END_OF_LIST\n";
  return c;
}

// Reads the texts of the commits with "git cat-file --batch".
void read_commit_texts(std::vector<new_commit>& commits) {
  std::vector<std::string> ids;
  for (const auto& c : commits) ids.push_back(c.id);
  const std::string base = git_command("cat-file --batch --end-of-options");
  for (std::size_t from = 0; from < ids.size(); from += k_batch) {
    std::size_t to = std::min(ids.size(), from + k_batch);
    std::string out = git_read(N_("Reading commit"), with_lines(base, ids, from, to), base);
    std::size_t at = 0;
    for (std::size_t i = from; i < to; ++i) {
      std::size_t eol = out.find('\n', at);
      if (eol == std::string::npos) git_error(N_("Reading commit"), base, "short output");
      std::string header = out.substr(at, eol - at);
      // "<id> commit <size>", or "<id> missing".
      std::size_t sp1 = header.find(' ');
      std::size_t sp2 = sp1 == std::string::npos ? sp1 : header.find(' ', sp1 + 1);
      if (sp2 == std::string::npos || header.compare(sp1 + 1, sp2 - sp1 - 1, "commit") != 0)
        git_error(N_("Reading commit"), base, header);
      std::size_t size = std::strtoull(header.c_str() + sp2 + 1, nullptr, 10);
      if (eol + 1 + size > out.size()) git_error(N_("Reading commit"), base, "short output");
      commits[i].text = git_parse_commit(out.substr(eol + 1, size));
      at = eol + 1 + size + 1;
    }
  }
}

// Keeps a changed path when neither side is a directory or a submodule
// (git diff-tree -r lists submodules with mode 160000).
bool is_file_mode(const std::string& mode) {
  return mode == "000000" || (mode.size() == 6 && mode[0] == '1' && mode.compare(0, 2, "16") != 0);
}

// The commits of a shallow repository whose parents it does not hold
// (listed in its file "shallow").
std::unordered_set<std::string> shallow_commits(const std::string& root) {
  std::unordered_set<std::string> ids;
  std::string text;
  if (!file_read_all((root + "/shallow").c_str(), &text)) return ids;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    std::string id = text.substr(at, eol - at);
    if (tool_is_hex_id(id)) ids.insert(id);
    at = eol + 1;
  }
  return ids;
}

// Reads the changed files of the commits with "git diff-tree --stdin",
// each against its first parent, a root commit against the empty tree.
// The first commits of a shallow repository, whose parents are not there,
// are read as root commits: every file is added.
void read_changed_files(std::vector<new_commit>& commits, const std::string& root) {
  std::unordered_set<std::string> shallow = shallow_commits(root);
  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    index[commits[i].id] = i;
    const auto& parents = commits[i].text.parents;
    if (!parents.empty() && shallow.count(commits[i].id)) commits[i].text.parents.clear();
    lines.push_back(parents.empty() ? commits[i].id : commits[i].id + " " + parents[0]);
  }
  const std::string base = git_command("diff-tree --stdin -r -z --root --end-of-options");
  for (std::size_t from = 0; from < lines.size(); from += k_batch) {
    std::size_t to = std::min(lines.size(), from + k_batch);
    std::string out = git_read(N_("Reading tree"), with_lines(base, lines, from, to), base);
    new_commit* cur = nullptr;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t end = out.find('\0', at);
      if (end == std::string::npos) end = out.size();
      std::string tok = out.substr(at, end - at);
      at = end + 1;
      if (tok.empty()) continue;
      if (tok[0] != ':') {
        auto it = index.find(tok);
        cur = it == index.end() ? nullptr : &commits[it->second];
        continue;
      }
      // ":<old mode> <new mode> <old id> <new id> <status>", then the path.
      std::size_t pend = out.find('\0', at);
      if (pend == std::string::npos) pend = out.size();
      std::string path = out.substr(at, pend - at);
      at = pend + 1;
      if (!cur || tok.size() < 15) continue;
      std::string old_mode = tok.substr(1, 6), new_mode = tok.substr(8, 6);
      if (!is_file_mode(old_mode) || !is_file_mode(new_mode)) continue;
      char status = tok[tok.rfind(' ') + 1];
      int type = (status == 'A' || status == 'N') ? 1 : status == 'D' ? 2 : 0;
      cur->files.push_back(file_entry{path, type});
    }
  }
}

long long file_mtime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : 0;
}

int next_cn() { return std::atoi(db_short_value("1", "SELECT coalesce(max(cn),0)+1 FROM chng").c_str()); }

// Rows of one table written many at a time: one statement per few
// hundred rows instead of one per row.
class row_batch {
 public:
  explicit row_batch(const char* insert) : insert_(insert) {}
  row_batch(const row_batch&) = delete;
  row_batch& operator=(const row_batch&) = delete;
  void add(const std::string& values) {
    sql_ += (rows_++ ? "," : insert_) + values;
    if (rows_ >= 500) flush();
  }
  void flush() {
    if (rows_) db_execute_sql(sql_);
    sql_.clear();
    rows_ = 0;
  }

 private:
  std::string insert_, sql_;
  int rows_ = 0;
};

struct import_rows {
  row_batch files{"INSERT INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES"};
  row_batch checkins{"INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES"};
  row_batch commits{"INSERT OR REPLACE INTO gitcommit(vers,cn,nfiles) VALUES"};
  void flush() {
    files.flush();
    checkins.flush();
    commits.flush();
  }
};

void record_commit(import_rows& rows, int cn, const new_commit& c, bool full_read) {
  const std::string parent = c.text.parents.empty() ? std::string() : c.text.parents[0];
  for (const file_entry& f : c.files) {
    rows.files.add(db_printf("(%d,%Q,%Q,%Q,%d,0,0)", cn, f.path, c.id,
                             f.chngtype == 1 ? std::string() : parent, f.chngtype));
    if (!full_read) file_table_touch(f.path, cn);
  }
  rows.checkins.add(db_printf("(%d,%lld,'',0,%Q,%Q)", cn, c.text.time, c.text.author, c.text.message));
  xref_add_from_message(cn, c.text.message.c_str());
  rows.commits.add(db_printf("(%Q,%d,%d)", c.id, cn, static_cast<int>(c.files.size())));
}

// The ref's row and its milestone: the milestone follows the ref to the
// check-in of its commit and keeps its number; a commit without a
// check-in that has files gets none.
void record_ref(const std::string& root, const git_ref& ref, int old_cn) {
  long long seen = file_mtime(root + "/refs/" + ref.kind + "/" + ref.name);
  int number = old_cn;
  std::string cn;
  if (db_short_query(&cn, "SELECT cn FROM gitcommit WHERE vers=%Q AND nfiles>0", ref.commit) &&
      std::atoi(cn.c_str()) > 0) {
    db_result ci = db_query("SELECT date, user FROM chng WHERE cn=%d", std::atoi(cn.c_str()));
    if (!ci.empty()) {
      if (number <= 0) number = next_cn();
      std::string text = text_printf("%s (%s, commit [%d], object %s)", ref.name, ref.kind, std::atoi(cn.c_str()),
                                     ref.commit);
      db_execute("REPLACE INTO chng(cn,date,branch,milestone,user,directory,message) VALUES(%d,%s,'',2,%Q,'',%Q)",
                 number, ci.at(0, 0).empty() ? "0" : ci.at(0, 0).c_str(), ci.at(0, 1), text);
    }
  }
  db_execute("REPLACE INTO %s(name,cn,object,seen) VALUES(%Q,%d,%Q,%lld)", ref.kind.c_str(), ref.name,
             number, ref.commit, seen);
}

void create_tables() {
  db_execute(
      "CREATE TABLE IF NOT EXISTS heads(name text primary key, object text,cn,seen,UNIQUE(name));"
      "CREATE TABLE IF NOT EXISTS tags(name text primary key, object text,cn,seen,UNIQUE(name));"
      "CREATE TABLE IF NOT EXISTS gitcommit(vers text primary key, cn int, nfiles int);"
      "CREATE INDEX IF NOT EXISTS gitcommit_cn ON gitcommit(cn);");
}

// What the refs are, read without starting Git: the contents of HEAD and
// of every loose ref under refs/heads and refs/tags (a few bytes each), and
// the size, time and file number of packed-refs (Git writes it anew and
// renames it into place).  "" when the folder cannot be read.
std::string refs_stamp(const std::string& root) {
  std::string stamp;
  auto add_file = [&stamp](const std::string& path, const std::string& name) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n < 0) return;
    stamp += name;
    stamp += '\0';
    stamp.append(buf, static_cast<std::size_t>(n));
    stamp += '\0';
  };
  struct stat st {};
  if (stat((root + "/HEAD").c_str(), &st) != 0) return "";
  add_file(root + "/HEAD", "HEAD");
  if (stat((root + "/packed-refs").c_str(), &st) == 0)
    stamp += text_printf("packed-refs %lld %lld.%09ld %llu", static_cast<long long>(st.st_size),
                         static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                         static_cast<unsigned long long>(st.st_ino)) +
             '\0';
  for (const char* top : {"refs/heads", "refs/tags"}) {
    std::error_code ec;
    std::vector<std::string> names;
    std::filesystem::recursive_directory_iterator it(root + "/" + top, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) return "";  // a folder that cannot be read: Git decides
      if (it->is_regular_file(ec)) names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) add_file(n, n.substr(root.size()));
  }
  // A long text is kept as its hash.
  return "v1 " + fast_hash_hex(stamp);
}

void git_scan_history(bool /*preserve_numbers*/) {
  const std::string root = config_get("cvsroot", "");
  if (root.empty()) return;
  if (config_get_int("historysize", 0) == 0 && access((root + "/HEAD").c_str(), R_OK) != 0) {
    int count = 0;
    repo_error_begin(&count);
    out_printf(_("<b>Error</b>\n<li><p>Unable to locate:\n<blockquote><pre>\n%h\n</pre></blockquote></p></li>\n"
                 "Are you sure this is a GIT repository?\n"),
               root + "/HEAD");
    repo_error_end(count);
  }
  // The refs as they were when last imported: no Git at all.  The stamp is
  // taken before Git reads them, so a ref that moves meanwhile changes the
  // next stamp and is read then.
  const std::string stamp = refs_stamp(root);
  const bool imported_before = config_get_int("historysize", 0) != 0;
  if (imported_before && !stamp.empty() && stamp == config_get("gitrefstamp", "")) return;
  std::vector<git_ref> refs = git_read_refs();
  // Nothing moved since the last run: no transaction, only the new stamp.
  if (imported_before) {
    auto heads = load_stored("heads"), tags = load_stored("tags");
    bool any = !db_exists("SELECT 1 FROM sqlite_master WHERE type='table' AND name='gitcommit'");
    for (const auto& ref : refs) any = any || ref_changed(ref, heads, tags);
    if (!any) {
      if (!stamp.empty()) {
        db_execute("REPLACE INTO config(name,value) VALUES('gitrefstamp',%Q)", stamp);
        config_drop_cache();
      }
      return;
    }
  }

  db_begin_immediate();
  // Another import may have stored newer refs while this one waited: the
  // refs are read again, so that none is taken back to what it was.
  refs = git_read_refs();
  const int imported = std::atoi(db_short_value("0", "SELECT value FROM config WHERE name='historysize'").c_str());
  const bool full_read = imported == 0;
  create_tables();
  if (full_read) {
    // Commits already in filechng (kept by a Rescan) are not imported again.
    db_execute(
        "DELETE FROM heads; DELETE FROM tags; DELETE FROM gitcommit;"
        "INSERT INTO gitcommit(vers,cn,nfiles) SELECT vers, min(cn), count(*) FROM filechng GROUP BY vers;");
  }
  auto heads = load_stored("heads"), tags = load_stored("tags");
  std::vector<const git_ref*> moved;
  for (const auto& ref : refs)
    if (ref_changed(ref, heads, tags)) moved.push_back(&ref);
  if (moved.empty()) {
    if (!stamp.empty()) db_execute("REPLACE INTO config(name,value) VALUES('gitrefstamp',%Q)", stamp);
    config_drop_cache();
    db_commit();
    return;
  }

  // The new commits: reachable from the moved refs, not from what the
  // stored refs pointed at (all of those were imported).
  // The command travels as one argument of the shell, which the kernel
  // limits (128 KiB): the moved refs are listed by as many commands as it
  // takes, each holding at most k_list_bytes of them and as much of the
  // stored ones (without those the known commits are filtered below).
  constexpr std::size_t k_list_bytes = 60000;
  std::vector<std::string> tips(1);
  for (const git_ref* r : moved) {
    if (tips.back().size() + r->commit.size() + 1 > k_list_bytes) tips.emplace_back();
    tips.back() += " " + r->commit;
  }
  std::string negatives;
  for (const auto* m : {&heads, &tags})
    for (const auto& [name, s] : *m)
      if (tool_is_hex_id(s.object)) negatives += " ^" + s.object;
  if (negatives.size() > k_list_bytes) negatives.clear();
  const std::string list_cmd = git_command("rev-list --date-order --reverse --ignore-missing --end-of-options");
  std::string listed;
  for (const std::string& t : tips) listed += git_read(N_("Reading commit"), list_cmd + t + negatives, list_cmd);
  std::vector<new_commit> commits;
  // A long list is checked against the known commits read at once.
  std::unordered_map<std::string, bool> known;
  const bool bulk = listed.size() > 41 * 1000;
  if (bulk) {
    db_result r = db_query("SELECT vers FROM gitcommit");
    for (const std::string& v : r.cells) known[v] = true;
  }
  // A commit reachable from the refs of several lists is listed by each.
  std::unordered_set<std::string> listed_once;
  std::size_t at = 0;
  while (at < listed.size()) {
    std::size_t eol = listed.find('\n', at);
    if (eol == std::string::npos) eol = listed.size();
    std::string id = listed.substr(at, eol - at);
    at = eol + 1;
    if (!tool_is_hex_id(id)) continue;
    if (tips.size() > 1 && !listed_once.insert(id).second) continue;
    if (bulk ? known.count(id) > 0 : db_exists("SELECT 1 FROM gitcommit WHERE vers=%Q", id)) continue;
    new_commit c;
    c.id = id;
    c.seq = commits.size();
    commits.push_back(std::move(c));
  }

  if (!commits.empty()) {
    read_commit_texts(commits);
    read_changed_files(commits, root);
    std::stable_sort(commits.begin(), commits.end(), [](const new_commit& a, const new_commit& b) {
      return a.text.time != b.text.time ? a.text.time < b.text.time : a.seq < b.seq;
    });
    int cn = next_cn();
    import_rows rows;
    for (const new_commit& c : commits) record_commit(rows, cn++, c, full_read);
    rows.flush();
  }

  std::vector<const git_ref*> ordered = moved;
  std::stable_sort(ordered.begin(), ordered.end(), [](const git_ref* a, const git_ref* b) {
    return a->kind != b->kind ? a->kind == "heads" : a->name < b->name;
  });
  for (const git_ref* r : ordered) {
    const auto& m = r->kind == "heads" ? heads : tags;
    auto it = m.find(r->name);
    record_ref(root, *r, it == m.end() ? 0 : it->second.cn);
  }
  // After a full read the count is that of every known commit: a Rescan
  // keeps the check-ins of the commits with files, and their count keeps
  // the next runs from reading everything (and making new milestones for
  // every ref) again.
  int total = imported + static_cast<int>(commits.size());
  if (full_read) total = std::atoi(db_short_value("0", "SELECT count(*) FROM gitcommit").c_str());
  db_execute("REPLACE INTO config(name,value) VALUES('historysize',%d)", total);
  db_execute("REPLACE INTO config(name,value) VALUES('gitrefstamp',%Q)", stamp);
  config_drop_cache();
  if (full_read) file_table_rebuild();
  db_commit();
}

}  // namespace

// ---------------------------------------------------------------- shared

std::string git_command(const std::string& rest, const command_pairs& pairs) {
  command_pairs all = pairs;
  all.emplace_back("RP", config_get("cvsroot", ""));
  return expand_command("git --literal-pathspecs --git-dir='%RP' " + rest, all);
}

void git_error(const char* what, const std::string& command, const std::string& why) {
  if (!sqlite3_get_autocommit(db_open())) db_rollback();
  int count = 0;
  repo_error_begin(&count);
  out_printf(_("<b>%h</b>\n<li><p>Unable to execute the following command:\n<blockquote><pre>\n%h\n"
               "</pre></blockquote></p></li>\n<b>%h</b>\n"),
             _(what), command, why);
  repo_error_end(count);
  std::exit(0);
}

namespace {

// The value of the commit's "encoding" header, or "" (UTF-8) without one.
std::string commit_encoding(const std::string& raw) {
  std::size_t at = 0;
  while (at < raw.size() && raw[at] != '\n') {
    std::size_t eol = raw.find('\n', at);
    if (eol == std::string::npos) eol = raw.size();
    if (raw.compare(at, 9, "encoding ") == 0) return raw.substr(at + 9, eol - at - 9);
    at = eol + 1;
  }
  return "";
}

bool is_utf8_name(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.empty() || name == "utf-8" || name == "utf8";
}

// The text converted from the encoding to UTF-8, as git log shows it; the
// text as it is when the encoding is unknown or the text is not in it.
std::string to_utf8(const std::string& text, const std::string& encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  std::vector<char> in(text.begin(), text.end());
  char* src = in.data();
  std::size_t left = in.size();
  char buf[4096];
  bool ok = true;
  while (ok && left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) && errno != E2BIG) ok = false;
    out.append(buf, static_cast<std::size_t>(dst - buf));
  }
  if (ok) {
    // The sequence that returns a stateful encoding to its initial state.
    char* dst = buf;
    std::size_t room = sizeof buf;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) ok = false;
    out.append(buf, static_cast<std::size_t>(dst - buf));
  }
  iconv_close(cd);
  return ok ? out : text;
}

}  // namespace

git_commit_text git_parse_commit(const std::string& stored) {
  // A commit written in another encoding names it in a header: its
  // author, committer and message are read in UTF-8, as git log shows them.
  const std::string encoding = commit_encoding(stored);
  const std::string raw = is_utf8_name(encoding) ? stored : to_utf8(stored, encoding);
  constexpr std::size_t k_limit = 10000;  // message bytes
  constexpr std::size_t k_piece = 519;    // longest line piece read at once
  git_commit_text t;
  std::string committer;
  bool in_message = false, full = false;
  std::size_t at = 0;
  auto name_before_lt = [](const std::string& s, std::size_t from, std::string* name) {
    std::size_t lt = s.find('<', from);
    if (lt == std::string::npos || lt == from) return std::string::npos;
    *name = s.substr(from, std::min<std::size_t>(lt - from, 90));
    std::size_t b = name->find_first_not_of(" \t"), e = name->find_last_not_of(" \t");
    *name = b == std::string::npos ? std::string() : name->substr(b, e - b + 1);
    return s.find('>', lt);
  };
  while (at < raw.size()) {
    std::size_t eol = raw.find('\n', at);
    std::size_t end = eol == std::string::npos ? raw.size() : eol + 1;
    std::string line = raw.substr(at, end - at);
    at = end;
    if (!in_message) {
      if (line == "\n") {
        in_message = true;
      } else if (line.compare(0, 7, "parent ") == 0) {
        std::size_t n = std::strspn(line.c_str() + 7, "0123456789abcdefABCDEF");
        if (n) t.parents.push_back(line.substr(7, std::min<std::size_t>(n, 64)));
      } else if (line.compare(0, 7, "author ") == 0) {
        name_before_lt(line, 7, &t.author);
      } else if (line.compare(0, 10, "committer ") == 0) {
        std::size_t gt = name_before_lt(line, 10, &committer);
        if (gt != std::string::npos) t.time = std::strtoll(line.c_str() + gt + 1, nullptr, 10);
      }
      continue;
    }
    // The message, read in pieces as a line reader with a small buffer
    // would, while the total stays below the limit.
    for (std::size_t p = 0; p < line.size() && !full; p += k_piece) {
      std::string piece = line.substr(p, k_piece);
      if (t.message.size() + piece.size() >= k_limit) full = true;
      else t.message += piece;
    }
  }
  if (in_message && t.message.empty()) t.message = "Empty log message";
  if (!committer.empty()) {
    std::string tail = "\n\nCommitter: " + committer;
    if (t.message.size() + tail.size() < k_limit) t.message += tail;
    if (t.author.empty()) t.author = committer;
  }
  return t;
}

std::vector<git_ref_row> git_read_refs() {
  const std::string cmd = git_command(
      "for-each-ref --format='%%(objectname) %%(objecttype) %%(*objectname) %%(*objecttype) %%(refname)' "
      "--end-of-options refs/heads refs/tags");
  std::string out = git_read(N_("Reading refs"), cmd, cmd);
  std::vector<git_ref_row> refs;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t eol = out.find('\n', at);
    if (eol == std::string::npos) eol = out.size();
    std::string line = out.substr(at, eol - at);
    at = eol + 1;
    // Ref names hold no blanks, so the five fields split at single blanks.
    std::vector<std::string> f;
    std::size_t p = 0;
    for (int i = 0; i < 4; ++i) {
      std::size_t sp = line.find(' ', p);
      if (sp == std::string::npos) break;
      f.push_back(line.substr(p, sp - p));
      p = sp + 1;
    }
    if (f.size() != 4) continue;
    std::string refname = line.substr(p);
    git_ref_row r;
    if (refname.compare(0, 11, "refs/heads/") == 0) {
      r.kind = "heads";
      r.name = refname.substr(11);
    } else if (refname.compare(0, 10, "refs/tags/") == 0) {
      r.kind = "tags";
      r.name = refname.substr(10);
    } else {
      continue;
    }
    if (f[1] == "commit") r.commit = f[0];
    else if (f[1] == "tag" && f[3] == "commit") r.commit = f[2];
    else continue;  // a tag of a tree, a blob or another tag
    if (r.name.empty() || !tool_is_hex_id(r.commit)) continue;
    refs.push_back(std::move(r));
  }
  return refs;
}

void git_backend_install(scm_backend_t& b) {
  b = scm_backend_t{};
  b.name = "git";
  b.title = "GIT";
  b.module_prefix_ok = false;
  b.scan_history = git_scan_history;
  b.show_file_diff = git_show_file_diff;
  b.show_checkin_diff = git_show_checkin_diff;
  b.show_file_version = git_show_file_version;
}
