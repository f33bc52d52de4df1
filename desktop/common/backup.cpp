// The daily backup of the project databases (see settings.h).
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "common/settings.h"
#include "platform/ini_file.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// The project databases of a folder: regular "*.db" files directly in it,
// in name order.
std::vector<std::string> DatabaseFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() <= 3 || name[0] == '.' || name.compare(name.size() - 3, 3, ".db") != 0) continue;
    std::string path = folder + "/" + name;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

std::string SqliteError(sqlite3* db, int rc) {
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Copies the database `from` into the new file `to` with the online backup:
// one step over all pages under a read lock, so the copy is one consistent
// state while other processes write.  Busy: retried for up to 10 seconds.
void OnlineCopy(const std::string& from, const std::string& to) {
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  auto fail = [&](const std::string& what) {
    sqlite3_close(src);
    sqlite3_close(dst);
    throw std::runtime_error(what);
  };
  int rc = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) fail("cannot open " + from + ": " + SqliteError(src, rc));
  sqlite3_busy_timeout(src, 10000);
  rc = sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) fail("cannot open " + to + ": " + SqliteError(dst, rc));
  // The temporary file is thrown away on any failure, so it needs no
  // journal and no syncs of its own: one fsync before the rename instead.
  sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) fail("cannot back up " + from + ": " + SqliteError(dst, SQLITE_ERROR));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    rc = sqlite3_backup_step(b, -1);
    if (rc == SQLITE_DONE) break;
    if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    sqlite3_backup_finish(b);
    fail("cannot back up " + from + ": " + sqlite3_errstr(rc));
  }
  rc = sqlite3_backup_finish(b);
  if (rc != SQLITE_OK) fail("cannot back up " + from + ": " + SqliteError(dst, rc));
  sqlite3_close(src);
  src = nullptr;
  if (sqlite3_close(dst) != SQLITE_OK) {
    dst = nullptr;
    fail("cannot finish " + to);
  }
  int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) throw std::runtime_error("cannot write " + to + " to disk");
}

}  // namespace

TBackupDatabase::TBackupDatabase(int32_t count) : count_(std::clamp<int32_t>(count, 1, 99)) {}

std::string TBackupDatabase::CopyName(const std::string& dbFile, int i) {
  char num[16];
  std::snprintf(num, sizeof num, ".%03d", i);
  return dbFile + num;
}

void TBackupDatabase::BackupFile(const std::string& dbFile) {
  // The new copy first, in a temporary file beside the database (a name that
  // is no "*.db"), created for the owner only.
  std::size_t slash = dbFile.rfind('/');
  std::string folder = slash == std::string::npos ? "." : dbFile.substr(0, slash);
  std::string base = slash == std::string::npos ? dbFile : dbFile.substr(slash + 1);
  std::string tmpl = folder + "/." + base + ".backup.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot create a backup file beside " + dbFile);
  close(fd);
  std::string tmp = name.data();
  try {
    OnlineCopy(dbFile, tmp);
  } catch (...) {
    unlink(tmp.c_str());
    unlink((tmp + "-journal").c_str());
    throw;
  }
  // Then the rotation: the oldest copy and any beyond the count (up to the
  // first gap) go, the others move up by one, the new one becomes 001.
  for (int i = count_; Exists(CopyName(dbFile, i)); ++i) unlink(CopyName(dbFile, i).c_str());
  bool moved = true;
  for (int i = count_ - 1; i >= 1; --i) {
    std::string from = CopyName(dbFile, i);
    if (Exists(from) && rename(from.c_str(), CopyName(dbFile, i + 1).c_str()) != 0) moved = false;
  }
  if (rename(tmp.c_str(), CopyName(dbFile, 1).c_str()) != 0) {
    unlink(tmp.c_str());
    throw std::runtime_error("cannot rename the backup of " + dbFile + " to " + CopyName(dbFile, 1));
  }
  if (!moved) throw std::runtime_error("cannot rotate the backup copies of " + dbFile);
}

std::chrono::year_month_day LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string FormatBackupDate(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

std::chrono::year_month_day ParseBackupDate(std::string_view text) {
  using namespace std::chrono;
  const year_month_day never{year{0}, month{0}, day{0}};
  std::string s(text);
  int y, m, d, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &n) == 3 && n == static_cast<int>(s.size()) &&
      s.size() == 10) {
    year_month_day r{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    return r.ok() ? r : never;
  }
  // The short date of the locale (LC_ALL, LC_TIME or LANG).
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (!loc) return never;
  std::tm tm{};
  const char* end = strptime_l(s.c_str(), "%x", &tm, loc);
  freelocale(loc);
  if (!end || *end != '\0' || s.empty()) return never;
  year_month_day r{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                   day{static_cast<unsigned>(tm.tm_mday)}};
  return r.ok() ? r : never;
}

void TBackupDatabase::Run(bool force, std::chrono::year_month_day today) {
  TSettingsInfo info;
  ReadSettings(info);
  if (!force) {
    if (!info.EnableBackup) return;
    TIniFile ini(SettingsFileName());
    if (ParseBackupDate(ini.ReadString("Backup", "LastBackupDate", "")) == today) return;
  }
  std::string failed;
  for (const auto& file : DatabaseFiles(info.DBPath)) {
    try {
      BackupFile(file);
    } catch (const std::exception& e) {
      failed += failed.empty() ? "" : "; ";
      failed += e.what();
    }
  }
  if (!failed.empty()) throw std::runtime_error("Backup failed: " + failed);
  TIniFile ini(SettingsFileName());
  ini.WriteString("Backup", "LastBackupDate", FormatBackupDate(today));
  ini.UpdateFile();
}

void BackupDatabases(bool Force) {
  TSettingsInfo info;
  ReadSettings(info);
  TBackupDatabase(info.BackupCount).Run(Force, LocalToday());
}
