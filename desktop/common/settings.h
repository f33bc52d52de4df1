// The shared settings of the desktop tools (CVSWickSvc.ini in the tools
// folder) and the daily backup of the project databases.
//
//   [Setup]  DBPath, Port, LangID, ExeName, LocalServer, EnableLog, RunAs
//   [Backup] EnableBackup, BackupCount, LastBackupDate
//
// The file is read anew by every operation that needs a value.  Only the
// console writes the settings (WriteSettings); the backup writes
// LastBackupDate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct TSettingsInfo {
  std::string DBPath;       // folder of the project databases (<project>.db), no trailing "/"
  std::string LocalServer;  // base address users reach the web server at, no trailing "/"
  int32_t Port;             // port of `cvswick server`
  int32_t LangID;           // locale id of the tools' texts (1033, 2052, ...)
  std::string ExeName;      // web program the service starts, a file name in the tools folder
  bool EnableLog;           // the notification sender writes a run log
  bool EnableBackup;        // the daily backup runs
  int32_t BackupCount;      // copies kept per database, 1 to 99
};

// ToolsFolder() + "CVSWickSvc.ini".
std::string SettingsFileName();

// Reads every field (defaults for what is missing) and creates the DBPath
// folder (last level only, errors ignored).
void ReadSettings(TSettingsInfo& Info);
// Writes every field; DBPath is written empty when it is the default.
// LastBackupDate and every other line of the file are kept.  Throws
// std::runtime_error when the file cannot be written.
void WriteSettings(const TSettingsInfo& Info);

// Runs the backup schedule once: unless Force, only when EnableBackup is set
// and no backup was taken today.  Each "*.db" of DBPath is copied with
// SQLite's online backup and its copies rotated (<name>.db.001 the newest).
// LastBackupDate becomes today when every database was copied; otherwise
// std::runtime_error names each database that failed (the others are
// copied all the same).
void BackupDatabases(bool Force);

// Defaults and helpers the tools share.
inline constexpr int32_t kDefaultPort = 2040;
inline constexpr int32_t kDefaultBackupCount = 7;
inline constexpr std::string_view kDefaultExeName = "cvswick_chs";
inline constexpr std::string_view kDefaultRunAs = "cvswick";

// ToolsFolder() + "Database".
std::string DefaultDBPath();
// The locale id of the user's language, from LC_ALL, LC_MESSAGES or LANG
// (the first that is set); 1033 when none names a known language.
int32_t SystemLangID();
// The locale id of one locale name such as "zh_CN.UTF-8"; 0 when unknown.
int32_t LangIDOfLocale(std::string_view locale);
// The account the service runs the web program as: [Setup] RunAs.
std::string ReadRunAs();

// The backup schedule on a given calendar day (BackupDatabases uses the
// local date).
class TBackupDatabase {
 public:
  explicit TBackupDatabase(int32_t count);
  int32_t Count() const { return count_; }
  void Run(bool force, std::chrono::year_month_day today);
  // Backs one database file up and rotates its copies; throws
  // std::runtime_error.
  void BackupFile(const std::string& dbFile);
  // F + "." + i with at least three digits.
  static std::string CopyName(const std::string& dbFile, int i);

 private:
  int32_t count_;
};

// LastBackupDate: written as YYYY-MM-DD; read as that, else in the locale's
// short date form (files of older versions).  Text that is neither reads as
// "never", a date that is not ok().
std::string FormatBackupDate(std::chrono::year_month_day d);
std::chrono::year_month_day ParseBackupDate(std::string_view text);
std::chrono::year_month_day LocalToday();
