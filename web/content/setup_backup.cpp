// Backup and restore of the project database.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "content/setup.h"
#include "content/setup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"

namespace {

// A relative name, as is backup_file()'s, so both are looked up in the working directory of the
// process. page_setup_backup prints the two names to the user.
std::string database_file() { return g_project_name + ".db"; }
std::string backup_file() { return g_project_name + ".db.bu"; }

// Runs a whole online backup from src to dst, waiting up to ten seconds
// for locks held by other requests.  Returns an empty text or the failure.
std::string run_backup(sqlite3* dst, sqlite3* src) {
  // Both handles stay owned by the caller. When init fails it returns null, the reason is left in
  // dst, and nothing has been copied, hence the fixed 0 bytes.
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) return text_printf(_("Copy operation failed after %lld bytes.  Is the disk full?"), 0LL);
  int rc;
  int waited = 0;
  for (;;) {
    // -1 asks for all remaining pages in a single step, so the source can't change halfway through
    // the copy and a success is reported as SQLITE_DONE.
    rc = sqlite3_backup_step(b, -1);
    // Only lock conflicts are retried; any other code ends the loop at once. With 50 ms per sleep,
    // waited reaches 10000 after 200 sleeps, and the attempt after that is the last.
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited < 10000) {
      sqlite3_sleep(50);
      waited += 50;
      continue;
    }
    break;
  }
  // These counters belong to the backup object, so they must be read before sqlite3_backup_finish
  // frees it.
  long long pages = sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b);
  // Needed on failure too: it releases the locks and rolls back an unfinished write to dst.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    int page_size = 0;
    sqlite3_stmt* st = nullptr;
    // The page size turns the page count into bytes for the message: 100 pages with 30 remaining
    // at 4096 bytes give 70 * 4096 = 286720. If the query fails, page_size stays 0 and the message
    // says 0 bytes.
    if (sqlite3_prepare_v2(src, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      page_size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return text_printf(_("Copy operation failed after %lld bytes.  Is the disk full?"), pages * page_size);
  }
  return "";
}

// True when the file is an intact project database.
bool valid_project_database(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // quick_check answers with the single row "ok" or with rows that describe the damage, so the
  // first row decides.
  bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  if (!ok) return false;
  // An intact SQLite file need not be a project database. An empty one passes the check above, but
  // it has no config table, so this prepare fails and the file is refused.
  ok = sqlite3_prepare_v2(db, "SELECT value FROM config WHERE name='schema'", -1, &st, nullptr) == SQLITE_OK &&
       sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

std::string setup_backup_copy() {
  sqlite3* src = db_open();
  std::string target = backup_file();
  // The copy is written beside the backup and renamed over it at the end,
  // so a failed copy never leaves a half-written backup behind; two copies
  // at once each write their own.
  std::string temp = target + ".tmp" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  // The file is created here, not by SQLite, so that it has mode 0600 from the start. O_EXCL fails
  // if something already exists under the name, and the open below leaves out SQLITE_OPEN_CREATE,
  // so it can only use an existing file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) ::close(fd);
  sqlite3* dst = nullptr;
  if (fd < 0 || sqlite3_open_v2(temp.c_str(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 usually hands back a handle even when it fails, and that handle must still
    // be closed.
    if (dst) sqlite3_close(dst);
    ::unlink(temp.c_str());
    return text_printf(_("Unable to copy files - cannot open \"%h\" for writing."), target);
  }
  std::string err = run_backup(dst, src);
  // The copy is closed before the rename, so no connection still holds the file when it takes the
  // backup's name. An earlier message from run_backup is kept over a close failure.
  if (sqlite3_close(dst) != SQLITE_OK && err.empty())
    err = text_printf(_("Unable to copy files - cannot open \"%h\" for writing."), target);
  // Both names are in one directory, so the rename replaces the previous backup in one step.
  if (err.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
    err = text_printf(_("Unable to copy files - cannot open \"%h\" for writing."), target);
  if (!err.empty()) ::unlink(temp.c_str());
  return err;
}

std::string setup_backup_restore() {
  std::string source = backup_file();
  sqlite3* src = nullptr;
  // Opening reads no content, so success here says nothing about the file being a database;
  // valid_project_database finds that out.
  if (::access(source.c_str(), R_OK) != 0 ||
      sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    if (src) sqlite3_close(src);
    return text_printf(_("Unable to copy files - cannot open \"%h\" for reading."), source);
  }
  // This has to come before run_backup, which overwrites the live database page by page.
  if (!valid_project_database(src)) {
    sqlite3_close(src);
    return text_printf(_("The file \"%h\" is not an intact project database; the database was not changed."),
                       source);
  }
  std::string err = run_backup(db_open(), src);
  sqlite3_close(src);
  // Configuration values cached before the restore may differ from the restored ones, and the page
  // written next must not show them.
  config_drop_cache();
  return err;
}

void page_setup_backup() {
  std::string message, done;
  // setup_may_change is asked only when one of the buttons was sent, so a plain view of the page
  // changes nothing. If both were sent, the backup wins.
  if ((form_param("bkup") || form_param("rstr")) && setup_may_change()) {
    if (form_param("bkup")) {
      message = setup_backup_copy();
      if (message.empty()) done = _("The database was copied to the backup file.");
    } else {
      message = setup_backup_restore();
      if (message.empty()) done = _("The database was restored from the backup file.");
    }
  }
  setup_menu("setup_backup", "CvswickAdminBackup");
  page_header(_("Backup The Database"));
  // The messages are HTML already: the file names in them are escaped.
  if (!message.empty()) out_printf("<p><span class=\"error\">%s</span></p>\n", message);
  if (!done.empty()) out_printf("<p><b>%h</b></p>\n", done);
  out_printf(_("<p>The database of this project is the file <b>%h</b>; its backup is the file <b>%h</b> in the same directory. <b>Backup</b> copies the database to the backup file, replacing the previous backup. <b>Restore</b> copies the backup over the database: every change made since the backup is lost.</p>\n"
               "<p><span class=\"error\">Restoring from a bad copy destroys the database. A backup file that cannot be read or is not an intact project database is refused.</span></p>\n"),
             database_file(), backup_file());
  struct stat st;
  // Looked up after the action, so a backup just made shows its new time. Without a backup file
  // the line is left out.
  if (::stat(backup_file().c_str(), &st) == 0) {
    char when[64];
    time_t t = st.st_mtime;
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    out_printf(_("<p>The backup file was written %h.</p>\n"), when);
  }
  setup_form_begin("setup_backup");
  out_printf("<input type=\"submit\" name=\"bkup\" value=\"%h\">\n", _("Backup"));
  out_printf("<input type=\"submit\" name=\"rstr\" value=\"%h\">\n</form>\n", _("Restore"));
  page_footer();
  reply_send_and_exit();
}
