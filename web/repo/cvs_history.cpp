// The CVS history import: reads what CVSROOT/history gained since the
// byte offset config historysize, asks rlog about every changed file over
// the records' time range, and writes check-ins, their files and tag
// milestones, all in one transaction.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

long long to_ll(const std::string& s) {
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// One import run.
struct import_run {
  int errors = 0;
  int next_cn = 1;

  template <class... A>
  void report(const char* format, A&&... args) {
    repo_error_begin(&errors);
    out_printf(format, std::forward<A>(args)...);
  }
  // Ends the error page without storing anything of this run.
  [[noreturn]] void abandon() {
    db_rollback();
    repo_error_end(errors);
    reply_send_and_exit();  // not reached: errors > 0
  }
};

// Ends the page when the program is not on PATH (nothing of the run is kept).
void find_program_on_path(import_run& run, const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) {
    run.report(_("<li><p>No PATH environment variable</p></li>\n"));
    run.abandon();
  }
  std::string p = path;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  run.report(_("<li><p>Unable to locate program \"<b>%h</b>\".\n(uid=%d, PATH=%h)</p></li>\n"), name,
             static_cast<int>(getuid()), path);
  run.abandon();
}

// A T record: a tag added, deleted, or made from a date or another tag.
void apply_tag(import_run& run, const cvs_history_record& r, const cvs_record_parts& parts) {
  const std::string& user = parts.user;
  const std::string& kind = parts.kind;
  const std::string& name = parts.tag;
  const std::string& dir = parts.dir;
  long long date = 0;
  int y, mo, d, h, mi, s;
  char tail;
  if (kind == "A" || kind == "D") {
    date = r.time;
  } else if (std::sscanf(kind.c_str(), "%d.%d.%d.%d.%d.%d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6) {
    date = utc_to_epoch(y - 1900, mo - 1, d, h, mi, s);
  } else if (!kind.empty()) {
    // Made from another tag: that milestone's date.  Made from the head, a
    // revision or a branch (which have no milestone): the record's time.
    date = to_ll(db_short_value(
        "0", "SELECT date FROM chng WHERE milestone>0 AND message=%Q ORDER BY cn DESC LIMIT 1", kind));
    if (date == 0) date = r.time;
  } else {
    return;
  }
  // The same tag read again (a retried stretch of the history file) keeps
  // its milestone and number.
  std::string same;
  bool keep = kind != "D" &&
              db_short_query(&same,
                             "SELECT cn FROM chng WHERE milestone>0 AND milestone=2 AND message=%Q AND directory=%Q"
                             " AND date=%lld AND user=%Q ORDER BY cn LIMIT 1",
                             name, dir, date, user);
  // Only the tag milestones of that directory: an Event entered by hand
  // has no directory and stays.
  db_execute(
      "DELETE FROM chng WHERE milestone>0 AND milestone=2 AND message=%Q AND directory=%Q"
      " AND cn<>%d",
      name, dir, keep ? static_cast<int>(to_ll(same)) : 0);
  if (kind == "D" || keep) return;
  db_execute("INSERT INTO chng(cn,date,branch,milestone,user,message,directory) VALUES(%d,%lld,'',2,%Q,%Q,%Q)",
             run.next_cn++, date, user, name, dir);
}

std::string utc_text(long long t) {
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

void cvs_scan_history(bool preserve_numbers) {
  int window = config_get_int("checkin_time_window", 30);
  if (window < 30) window = 30;
  std::string root = config_get("cvsroot", "");
  std::string history = root + "/CVSROOT/history";

  // The cheap test of every page view: one stat, no transaction.
  struct stat st;
  if (stat(history.c_str(), &st) != 0) {
    // A repository that keeps no history has nothing to import; a cvsroot
    // that names no repository at all is reported, not taken for one.
    if (!root.empty() && (stat((root + "/CVSROOT").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      import_run run;
      run.report(_("<li><p>Unable to locate the CVS repository %h: it has no CVSROOT directory.</p></li>\n"), root);
      repo_error_end(run.errors);
    }
    return;
  }
  if (static_cast<long long>(st.st_size) == to_ll(config_get("historysize", "0"))) return;

  // Another request may have imported since the value was cached: it is
  // read again inside the transaction, which also keeps a second importer
  // waiting until this one has committed.
  db_begin_immediate();
  long long done = to_ll(db_short_value("0", "SELECT value FROM config WHERE name='historysize'"));
  if (stat(history.c_str(), &st) != 0 || static_cast<long long>(st.st_size) == done) {
    db_commit();
    config_drop_cache();
    return;
  }
  import_run run;
  long long size = static_cast<long long>(st.st_size);
  if (size < done) {
    run.report(_("<li><p>The history file %h is shorter (%lld bytes) than the part already read (%lld "
                 "bytes); it is read again from the start.</p></li>\n"),
               history, size, done);
    done = 0;
  }
  bool full = done == 0;

  FILE* in = std::fopen(history.c_str(), "r");
  if (!in) {
    run.report(_("<li><p>Unable to open the history file %h.</p></li>\n"), history);
    run.abandon();
  }

  db_execute(
      "DROP TABLE IF EXISTS temp.fc; DROP TABLE IF EXISTS temp.rev;"
      "CREATE TEMP TABLE fc(time int, user text, file text, chngtype int, vers text, pos int);"
      "CREATE TEMP TABLE rev(time int, ins int, del int, user text, branch text, vers text, file text,"
      " comment text, dead int);");
  run.next_cn = static_cast<int>(to_ll(db_short_value("0", "SELECT max(cn) FROM chng"))) + 1;

  // The records after the offset.  A last line without its line end is
  // still being written: it is left for the next run.
  long long low = LLONG_MAX, high = 0;
  long long pos = done;
  if (fseeko(in, static_cast<off_t>(done), SEEK_SET) != 0) {
    pos = 0;
    full = true;
    fseeko(in, 0, SEEK_SET);
  }
  char* buf = nullptr;
  std::size_t cap = 0;
  ssize_t n;
  cvs_history_record rec;
  cvs_record_parts parts;
  // Whether a repository path exists: a file (its RCS file, also in the
  // Attic) or, ending in '/', a directory.
  auto exists = [&root](const std::string& path) {
    if (!path.empty() && path.back() == '/') {
      struct stat ds;
      return stat((root + "/" + path).c_str(), &ds) == 0 && S_ISDIR(ds.st_mode);
    }
    return !rcs_file_locate(root, path).empty();
  };
  while ((n = getline(&buf, &cap, in)) > 0) {
    if (buf[n - 1] != '\n') break;
    long long line_pos = pos;
    pos += n;
    if (!cvs_history_parse(std::string_view(buf, static_cast<std::size_t>(n)), &rec)) continue;
    if (rec.time < low) low = rec.time;
    if (rec.time > high) high = rec.time;
    if (!cvs_history_parts(rec, exists, &parts)) continue;
    if (rec.type == 'T') {
      apply_tag(run, rec, parts);
    } else {
      db_execute("INSERT INTO fc(time,user,file,chngtype,vers,pos) VALUES(%lld,%Q,%Q,%d,%Q,%lld)", rec.time,
                 parts.user, parts.dir + "/" + parts.file, rec.type == 'A' ? 1 : rec.type == 'R' ? 2 : 0,
                 parts.vers, line_pos);
    }
  }
  std::free(buf);
  std::fclose(in);
  long long read_to = pos;

  if (low > high) {
    db_execute("REPLACE INTO config(name,value) VALUES('historysize','%lld')", read_to);
    db_commit();
    config_drop_cache();
    repo_error_end(run.errors);
    return;
  }

  std::string module = config_get("module", "");
  if (!module.empty())
    db_execute("DELETE FROM fc WHERE substr(file,1,%d)<>%Q", static_cast<int>(module.size()), module);

  std::string range = utc_text(low - 3600) + "<=" + utc_text(high + 3600);
  std::string tmpl = config_get("rlog", "rlog '-d%TR' '%F' 2>/dev/null");
  long long retry_from = LLONG_MAX;
  bool checked_rlog = false;
  db_result files = db_query("SELECT file, min(pos) FROM fc GROUP BY file");
  {
    rcs_environment env;
    for (std::size_t i = 0; i < files.rows(); ++i) {
      const std::string& file = files.at(i, 0);
      long long first_pos = to_ll(files.at(i, 1));
      bool shape_ok = !file.empty() && file[0] != '/' && file.find("/../") == std::string::npos &&
                      file.rfind("../", 0) != 0;
      std::string rcs = shape_ok ? rcs_file_locate(root, file) : std::string();
      if (rcs.empty()) {
        run.report(_("<li><p>Unable to locate the file %h in the\nCVS repository</p></li>\n"), file);
        continue;
      }
      // rlog's output is read against the file's own structure: a log
      // line never passes for a revision.
      rcs_archive archive;
      if (!rcs_archive_read(rcs, &archive)) {
        run.report(_("<li><p>Unable to read the RCS file %h: it is not in the RCS format.</p></li>\n"), rcs);
        continue;
      }
      std::string cmd = expand_command(tmpl, {{"F", rcs}, {"TR", range}, {"RP", root}});
      std::string shown = cmd;
      FILE* out = cmd_popen(cmd, "r");
      if (!out) {
        run.report(_("<li><p>Unable to execute the following command:\n<blockquote><pre>\n%h\n</pre></blockquote>"
                     "</p></li>\n"),
                   shown);
        if (first_pos < retry_from) retry_from = first_pos;
        continue;
      }
      rlog_reader reader([&](const rlog_revision& r) {
        db_execute(
            "INSERT INTO rev(time,ins,del,user,branch,vers,file,comment,dead)"
            " VALUES(%lld,%d,%d,%Q,%Q,%Q,%Q,%Q,%d)",
            r.date, r.ins, r.del, r.author, r.branch, r.vers, file, r.comment, r.dead ? 1 : 0);
      }, &archive);
      char* lb = nullptr;
      std::size_t lcap = 0;
      ssize_t ln;
      while ((ln = getline(&lb, &lcap, out)) > 0) reader.line(std::string_view(lb, static_cast<std::size_t>(ln)));
      std::free(lb);
      cmd_pclose(out);
      if (reader.revisions() == 0) {
        if (!checked_rlog) {
          checked_rlog = true;
          find_program_on_path(run, "rlog");
        }
        run.report(_("<p><li>No revision information found in <b>rlog</b> output:\n<blockquote><pre>\n%h;\n"
                     "</pre></blockquote></p></li>\n"),
                   shown);
        // Read again by the next run when the tool failed (a file being
        // written, a tool that failed); an RCS file that rlog read but that
        // has no revision in the range (revisions deleted since) would stop
        // every later run here.
        if (!reader.read_the_file() && first_pos < retry_from) retry_from = first_pos;
      } else if (!reader.saw_symbolic_names()) {
        run.report(_("<p><li>No \"<b>symbolic names:</b>\" line seen in <b>rlog</b> output:\n<blockquote><pre>\n"
                     "%h;\n</pre></blockquote></p></li>\n"),
                   shown);
      }
    }
  }

  // Revisions already known are dropped, so overlapping ranges add nothing twice.
  db_execute(
      "CREATE INDEX temp.rev_idx1 ON rev(file, vers);"
      "DELETE FROM rev WHERE EXISTS (SELECT 1 FROM filechng WHERE filechng.filename=rev.file"
      " AND filechng.vers=rev.vers);");

  db_result revs = db_query("SELECT time, ins, del, user, branch, vers, file, comment, dead FROM rev"
                            " ORDER BY time, comment, user, branch");
  int cn = 0;
  long long prev_time = 0;
  for (std::size_t i = 0; i < revs.rows(); ++i) {
    long long time = to_ll(revs.at(i, 0));
    const std::string& user = revs.at(i, 3);
    const std::string& branch = revs.at(i, 4);
    const std::string& vers = revs.at(i, 5);
    const std::string& file = revs.at(i, 6);
    const std::string& comment = revs.at(i, 7);
    bool dead = revs.at(i, 8) == "1";
    bool starts = i == 0 || comment != revs.at(i - 1, 7) || user != revs.at(i - 1, 3) ||
                  branch != revs.at(i - 1, 4) || time - prev_time > window;
    prev_time = time;
    if (starts) {
      int reuse = 0;
      if (preserve_numbers)
        reuse = static_cast<int>(to_ll(db_short_value(
            "0", "SELECT cn FROM chng WHERE date=%lld AND user=%Q AND milestone=0 ORDER BY cn LIMIT 1", time, user)));
      if (reuse > 0) {
        cn = reuse;
      } else {
        cn = run.next_cn++;
        db_execute("INSERT INTO chng(cn,date,branch,milestone,user,message) VALUES(%d,%lld,%Q,0,%Q,%Q)", cn, time,
                   branch, user, comment);
        xref_add_from_message(cn, comment.c_str());
      }
    }
    // Removed only when rlog says the revision is dead; added when no
    // earlier live revision is known.
    std::string prev = previous_revision(vers.c_str(), file.c_str());
    int type = 0;
    if (dead) {
      type = 2;
    } else if (prev.empty() || version_is_absent(file.c_str(), prev.c_str())) {
      type = 1;
      prev.clear();
    }
    db_execute("REPLACE INTO filechng(cn,filename,vers,prevvers,chngtype,nins,ndel) VALUES(%d,%Q,%Q,%Q,%d,%lld,%lld)",
               cn, file, vers, prev, type, to_ll(revs.at(i, 1)), to_ll(revs.at(i, 2)));
    if (!full) file_table_touch(file, cn);
  }
  if (full) file_table_rebuild();

  // The records of a file whose rlog failed are read again next time.
  long long stored = retry_from < read_to ? retry_from : read_to;
  db_execute("REPLACE INTO config(name,value) VALUES('historysize','%lld')", stored);
  db_commit();
  config_drop_cache();
  repo_error_end(run.errors);
}
