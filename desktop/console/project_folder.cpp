// The projects of the data folder (see project_folder.h).
#include "console/project_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/lang.h"
#include "common/settings.h"
#include "common/sqlite_db.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// lstat looks at the link itself, so a symbolic link with a missing target still counts as
// existing and keeps its name taken.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Reads errno at the moment of the call, so call it before anything else that may change errno.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The environment of `init`: what a program needs, and the password.
std::vector<std::string> InitEnvironment(const std::string& password, const std::string& account) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "TZ"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  // The caller's HOME is passed on only when no other account is to run the program; for another
  // account it would name the wrong folder.
  if (account.empty()) {
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  }
  // The password goes through the environment because command-line arguments show up in process
  // listings.
  env.push_back("CVSWICK_SETUP_PASSWORD=" + password);
  return env;
}

// Copies a live database page by page through SQLite, so a copy taken
// while the web server writes is whole.
void BackupCopy(const std::string& from, const std::string& to) {
  TSQLiteDatabase src(from, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
  TSQLiteDatabase dst(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kBusyTimeoutMs);
  sqlite3_backup* b = sqlite3_backup_init(dst.Handle(), "main", src.Handle(), "main");
  if (!b) throw EProjectError(to + ": " + sqlite3_errmsg(dst.Handle()));
  int rc;
  // -1 asks for all remaining pages in one step, so a finished copy returns SQLITE_DONE. A busy or
  // locked database is tried again after 20 ms; any other code ends the loop.
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    sqlite3_sleep(20);
  // Finishing comes before the check so that the backup handle is released on failure too; rc
  // still holds the result of the last step.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw EProjectError(to + ": " + sqlite3_errstr(rc));
}

// The new file belongs to whoever owns the original (the web server's
// account), whoever made it.
void SameOwner(const std::string& original, const std::string& copy) {
  struct stat st {};
  if (stat(original.c_str(), &st) != 0) return;
  // The mask drops the file type and keeps the permission bits: a mode of 0100640 gives 0640.
  chmod(copy.c_str(), st.st_mode & 07777);
  // Giving a file to another owner needs root, so for other users the copy stays with the account
  // that made it.
  if (geteuid() == 0 && chown(copy.c_str(), st.st_uid, st.st_gid) != 0) throw EProjectError(ErrnoText(copy));
}

}  // namespace

// Trailing slashes are cut, so "/srv/data//" becomes "/srv/data", while a lone "/" stays. Paths
// are built as folder, slash, name.
TProjectFolder::TProjectFolder(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::vector<TProjectEntry> TProjectFolder::List() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder_.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The name must be longer than the suffix, so a file called just ".db" is skipped, and
      // "shop.db.bu" fails because it ends differently.
      if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".db") != 0) continue;
      struct stat st {};
      // stat follows links, so a link to a regular database file is listed; empty files are not.
      if (stat((folder_ + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
      names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(d);
  }
  // readdir returns names in no set order. This sort goes by bytes, so "Zoo" comes before "abc".
  std::sort(names.begin(), names.end());
  std::vector<TProjectEntry> list;
  for (const std::string& n : names) {
    TProjectEntry e;
    e.Info.Name = n;
    // A database whose options cannot be read stays in the list, marked as old format.
    e.OldFormat = !ReadDBOptions(DBFile(n), e.Info);
    list.push_back(std::move(e));
  }
  return list;
}

// Returns Base itself when it is free, otherwise the first free number after it: with "shop" and
// "shop1" taken, the result is "shop2". The comparison is case-sensitive.
std::string TProjectFolder::FreeName(const std::string& Base, const std::vector<std::string>& Taken) {
  auto taken = [&Taken](const std::string& n) { return std::find(Taken.begin(), Taken.end(), n) != Taken.end(); };
  if (!taken(Base)) return Base;
  for (int i = 1;; ++i)
    if (!taken(Base + std::to_string(i))) return Base + std::to_string(i);
}

bool TProjectFolder::ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The name becomes part of a path, hence no slash. The unsigned type matters: as negative chars,
  // UTF-8 bytes from 0x80 up would fall below 0x20 and be refused.
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  return true;
}

void TProjectFolder::Create(const TDBOptionInfo& Info, const std::string& setupPassword) const {
  if (!ValidName(Info.Name)) throw EProjectError("invalid project name: " + Info.Name);
  const std::string db = DBFile(Info.Name);
  if (Exists(db)) throw EProjectError(db + ": the file exists already");
  TSpawnOptions opt;
  opt.workdir = folder_;
  if (geteuid() == 0) opt.runAs = ReadRunAs();
  opt.replaceEnv = true;
  opt.env = InitEnvironment(setupPassword, opt.runAs);
  const std::vector<std::string> argv{ToolsFolder() + CurrentExeName(), "init", folder_, Info.Name};
  int status = -1;
  // Collects the first failure, whether from the start of the program, its exit status or a
  // missing database, so that all of them share the cleanup below.
  std::string why;
  try {
    std::string out;
    status = RunProgram(argv, opt, &out);
  } catch (const std::exception& e) {
    why = e.what();
  }
  struct stat st {};
  // An exit status of 0 is not enough; init must also have left a regular, non-empty file.
  const bool made = stat(db.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    why = argv[0] + " init: " + ExitStatusText(status);
  else if (why.empty() && !made)
    why = argv[0] + " init made no database " + db;
  if (!why.empty()) {
    // The file did not exist before init ran, so this removes only what the failed run left.
    // Otherwise the next try would stop at "the file exists already".
    unlink(db.c_str());
    unlink((db + "-journal").c_str());
    throw EProjectError(why);
  }
  try {
    WriteDBOptionsOrThrow(db, Info);
  } catch (const ESQLiteException& e) {
    throw EProjectError(db + ": " + e.what());
  }
}

std::vector<std::string> TProjectFolder::OwnFiles(const std::string& name, bool withBu) const {
  std::vector<std::string> files;
  const std::string db = DBFile(name);
  for (const std::string& f : {db, db + ".bu", IniFile(name)}) {
    if (f == db + ".bu" && !withBu) continue;
    if (Exists(f)) files.push_back(f);
  }
  // Numbered copies are followed from 1 up to the first gap: with copies 1, 2 and 4 present, only
  // 1 and 2 are returned.
  for (int i = 1; Exists(TBackupDatabase::CopyName(db, i)); ++i) files.push_back(TBackupDatabase::CopyName(db, i));
  return files;
}

void TProjectFolder::Copy(const std::string& From, const std::string& To) const {
  if (!ValidName(To)) throw EProjectError("invalid project name: " + To);
  const std::string db = DBFile(From), newDb = DBFile(To);
  const std::string ini = IniFile(From), newIni = IniFile(To);
  for (const std::string& f : {newDb, newIni})
    if (Exists(f)) throw EProjectError(f + ": the file exists already");
  try {
    // Only an SQLite 3 file can go through the backup interface; a database in another format is
    // copied byte by byte.
    if (IsSQLite3File(db)) {
      BackupCopy(db, newDb);
      TDBOptionInfo info;
      TSQLiteDatabase d(newDb, SQLITE_OPEN_READWRITE, kBusyTimeoutMs);
      TSQLiteTable t = d.GetTable("SELECT value FROM config WHERE name='notify'");
      // A notify command of kind 1 is built from the project name, so the copy gets one made for
      // its own name. Other kinds are kept as copied.
      if (!t.Eof() && NotifyKindOf(t.FieldAsString(0)) == 1)
        d.ExecSQL("UPDATE config SET value=? WHERE name='notify'", {SenderCommand(To)});
    } else {
      fs::copy_file(db, newDb, fs::copy_options::none);
    }
    SameOwner(db, newDb);
    if (Exists(ini)) {
      fs::copy_file(ini, newIni, fs::copy_options::none);
      SameOwner(ini, newIni);
    }
  } catch (const std::exception& e) {
    unlink(newDb.c_str());
    unlink((newDb + "-journal").c_str());
    if (!Exists(ini) || Exists(newIni)) unlink(newIni.c_str());
    throw EProjectError(e.what());
  }
}

void TProjectFolder::Rename(const std::string& From, const std::string& To) const {
  if (From == To) return;
  if (!ValidName(To)) throw EProjectError("invalid project name: " + To);
  const std::string oldBase = folder_ + "/" + From, newBase = folder_ + "/" + To;
  std::vector<std::pair<std::string, std::string>> moves;
  // Each file keeps its suffix: renaming "a" to "b" cuts "/d/a" from "/d/a.db.bu" and puts "/d/b"
  // before ".db.bu".
  for (const std::string& f : OwnFiles(From, true)) moves.emplace_back(f, newBase + f.substr(oldBase.size()));
  // The new name must not be another project's, in any of its files.
  if (const auto theirs = OwnFiles(To, true); !theirs.empty())
    throw EProjectError(theirs.front() + ": the file exists already");
  // Catches targets the check above misses, such as a numbered copy 2 of the new name without a
  // copy 1, where OwnFiles stops early.
  for (const auto& [from, to] : moves)
    if (Exists(to)) throw EProjectError(to + ": the file exists already");
  std::vector<std::pair<std::string, std::string>> done;
  for (const auto& [from, to] : moves) {
    // RENAME_NOREPLACE makes the call fail if the target has appeared since the checks, instead of
    // overwriting it.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      // The text is taken before the rollback, whose own renames may change errno. The files moved
      // so far then go back in reverse order.
      std::string why = ErrnoText(to);
      for (auto it = done.rbegin(); it != done.rend(); ++it)
        renameat2(AT_FDCWD, it->second.c_str(), AT_FDCWD, it->first.c_str(), RENAME_NOREPLACE);
      throw EProjectError(why);
    }
    done.emplace_back(from, to);
  }
}

// The ".bu" file is left in place, unlike in Rename, which moves it along.
void TProjectFolder::Delete(const std::string& name) const {
  for (const std::string& f : OwnFiles(name, false)) MoveToTrash(f);
}

std::vector<std::string> MissingHistoryFiles(const std::vector<std::string>& repositories) {
  std::vector<std::string> files;
  for (const std::string& r : repositories) {
    if (r.empty()) continue;
    const std::string root = r + "/CVSROOT", history = root + "/history";
    struct stat st {};
    // A folder without a CVSROOT directory is not treated as a repository. The history file is
    // only reported here, not created.
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || Exists(history)) continue;
    if (std::find(files.begin(), files.end(), history) == files.end()) files.push_back(history);
  }
  return files;
}

std::string InitialSetupPassword() {
  return TIniFile(SettingsFileName()).ReadString("Setup", "SetupPassword", "setup");
}

void MoveToTrash(const std::string& path) {
  // The trash lives in the data home, which a fresh account may not have yet.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // The exception ends the loop in Delete at the first file that cannot be moved; files moved
  // before it stay in the trash.
  if (!QFile::moveToTrash(QString::fromStdString(path))) throw EProjectError(path + ": cannot be moved to the trash");
}
