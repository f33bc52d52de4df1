// Reading and writing CVSWickSvc.ini.
#include "common/settings.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

std::string Trimmed(std::string s) {
  const char* blanks = " \t\r\n\f\v";
  std::size_t b = s.find_first_not_of(blanks);
  // Text of nothing but blanks ends here as an empty string. Otherwise both ends are included: "
  // ab " has b = 2 and e = 3 and yields two characters.
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Clamped while still 64 bits wide, so a huge number becomes 99 rather than wrapping in the cast;
// 0 and negative numbers become 1.
int32_t ClampCount(long long n) { return static_cast<int32_t>(std::clamp<long long>(n, 1, 99)); }

int32_t ToInt32(long long v, int32_t def) {
  // An out-of-range value falls back to def instead of being cut down: 4294967297 would otherwise
  // become 1.
  if (v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

struct LangEntry {
  const char* name;   // "ll_CC", or "ll" for the language's main locale
  int32_t id;
};

// Locale ids of the languages the tools are likely to meet.
constexpr LangEntry kLangs[] = {
    {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"zh_MO", 5124}, {"zh", 2052},
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
    {"en_IN", 16393}, {"en", 1033},   {"ja_JP", 1041}, {"ja", 1041},    {"ko_KR", 1042}, {"ko", 1042},
    {"de_DE", 1031}, {"de_AT", 3079}, {"de_CH", 2055}, {"de", 1031},    {"fr_FR", 1036}, {"fr_BE", 2060},
    {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr", 1036},    {"es_ES", 3082}, {"es_MX", 2058}, {"es", 3082},
    {"it_IT", 1040}, {"it", 1040},    {"pt_BR", 1046}, {"pt_PT", 2070}, {"pt", 2070},    {"ru_RU", 1049},
    {"ru", 1049},    {"nl_NL", 1043}, {"nl_BE", 2067}, {"nl", 1043},    {"pl_PL", 1045}, {"pl", 1045},
    {"sv_SE", 1053}, {"sv", 1053},    {"da_DK", 1030}, {"da", 1030},    {"nb_NO", 1044}, {"nb", 1044},
    {"fi_FI", 1035}, {"fi", 1035},    {"cs_CZ", 1029}, {"cs", 1029},    {"hu_HU", 1038}, {"hu", 1038},
    {"tr_TR", 1055}, {"tr", 1055},    {"el_GR", 1032}, {"el", 1032},    {"uk_UA", 1058}, {"uk", 1058},
    {"ar_SA", 1025}, {"ar", 1025},    {"he_IL", 1037}, {"he", 1037},    {"th_TH", 1054}, {"th", 1054},
    {"vi_VN", 1066}, {"vi", 1066},
};

}  // namespace

std::string SettingsFileName() { return ToolsFolder() + "CVSWickSvc.ini"; }

std::string DefaultDBPath() { return ToolsFolder() + "Database"; }

// Cuts off encoding and modifier, then tries the full name before the bare language, since a
// regional id can differ from the main one. "de_AT.UTF-8" gives 3079 directly; "de_LU.UTF-8" has
// no entry, so "de" gives 1031; "C" gives 0.
int32_t LangIDOfLocale(std::string_view locale) {
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  for (const auto& e : kLangs)
    if (name == e.name) return e.id;
  std::string_view lang = name.substr(0, name.find('_'));
  for (const auto& e : kLangs)
    if (lang == e.name) return e.id;
  return 0;
}

int32_t SystemLangID() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    // The first non-empty variable decides even when its locale is unknown: LC_ALL=C with
    // LANG=de_DE gives 1033, because LANG is no longer consulted.
    int32_t id = LangIDOfLocale(v);
    return id ? id : 1033;
  }
  return 1033;
}

void ReadSettings(TSettingsInfo& Info) {
  TIniFile ini(SettingsFileName());
  Info.DBPath = Trimmed(ini.ReadString("Setup", "DBPath", ""));
  if (Info.DBPath.empty()) Info.DBPath = DefaultDBPath();
  // For an existing folder mkdir simply fails, which is the normal case. Each read has this side
  // effect, those made by TPluginMgr::LangID included.
  mkdir(Info.DBPath.c_str(), 0755);
  Info.Port = ToInt32(ini.ReadInteger("Setup", "Port", kDefaultPort), kDefaultPort);
  Info.LangID = ToInt32(ini.ReadInteger("Setup", "LangID", SystemLangID()), SystemLangID());
  Info.ExeName = ini.ReadString("Setup", "ExeName", kDefaultExeName);
  Info.LocalServer = Trimmed(ini.ReadString("Setup", "LocalServer", ""));
  while (!Info.LocalServer.empty() && Info.LocalServer.back() == '/') Info.LocalServer.pop_back();
  Info.EnableLog = ini.ReadBool("Setup", "EnableLog", false);
  Info.EnableBackup = ini.ReadBool("Backup", "EnableBackup", true);
  Info.BackupCount = ClampCount(ini.ReadInteger("Backup", "BackupCount", kDefaultBackupCount));
}

// An empty DBPath stands for the default, which ReadSettings rebuilds from the current tools
// folder, so moving that folder leaves no stale path behind.
void WriteSettings(const TSettingsInfo& Info) {
  TIniFile ini(SettingsFileName());
  // Case matters on Linux: a folder that differs only by case is another one.
  ini.WriteString("Setup", "DBPath", Info.DBPath == DefaultDBPath() ? std::string() : Info.DBPath);
  ini.WriteInteger("Setup", "Port", Info.Port);
  ini.WriteInteger("Setup", "LangID", Info.LangID);
  ini.WriteString("Setup", "ExeName", Info.ExeName);
  ini.WriteString("Setup", "LocalServer", Info.LocalServer);
  ini.WriteBool("Setup", "EnableLog", Info.EnableLog);
  ini.WriteBool("Backup", "EnableBackup", Info.EnableBackup);
  // Info may hold a count that never went through ReadSettings, so the range is enforced here as
  // well.
  ini.WriteInteger("Backup", "BackupCount", ClampCount(Info.BackupCount));
  ini.UpdateFile();
}

std::string ReadRunAs() {
  TIniFile ini(SettingsFileName());
  // RunAs is not part of TSettingsInfo, so WriteSettings does not set it. A value of blanks alone
  // counts as missing.
  std::string name = Trimmed(ini.ReadString("Setup", "RunAs", ""));
  return name.empty() ? std::string(kDefaultRunAs) : name;
}
