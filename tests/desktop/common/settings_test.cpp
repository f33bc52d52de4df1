// CVSWickSvc.ini: defaults, the reading rules of each field, what a write
// keeps, and the two forms of LastBackupDate.
#include "common/settings.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "support/harness.h"

namespace {

// Reads the bytes unchanged, so that the comparison of the written ini also covers its line ends.
// A file that cannot be opened gives the empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes a temporary folder the tools folder, so that CVSWickSvc.ini and the default Database
// folder lie inside it. Tests that call Ini start from that text, the others from no settings file
// at all.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    SetToolsFolder(dir_.path());
    // LC_ALL and LC_MESSAGES take precedence over LANG. With both removed, the LANG set here
    // decides the default language whatever the environment of the test run.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.UTF-8", 1);
  }
  void TearDown() override { SetToolsFolder(""); }
  void Ini(const std::string& text) { dir_.write("CVSWickSvc.ini", text); }
  cwtest::temp_dir dir_;
};

TEST_F(Settings, FileNameAndDefaults) {
  EXPECT_EQ(SettingsFileName(), dir_.path() + "/CVSWickSvc.ini");
  TSettingsInfo info{};
  ReadSettings(info);
  EXPECT_EQ(info.DBPath, dir_.path() + "/Database");
  struct stat st{};
  EXPECT_TRUE(stat(info.DBPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode));  // created on read
  EXPECT_EQ(info.Port, 2040);
  EXPECT_EQ(info.LangID, 2052);  // from LANG
  EXPECT_EQ(info.ExeName, "cvswick_chs");
  EXPECT_EQ(info.LocalServer, "");
  EXPECT_FALSE(info.EnableLog);
  EXPECT_TRUE(info.EnableBackup);
  EXPECT_EQ(info.BackupCount, 7);
  EXPECT_EQ(ReadRunAs(), "cvswick");
}

// Each row names a field by a pointer to member, so one loop can check different fields. The info
// is zeroed anew for each row, which keeps a value from an earlier row from passing as the result
// of this one.
TEST_F(Settings, FieldsAreReadByTheirRules) {
  struct Case {
    const char* ini;
    std::string TSettingsInfo::*text;
    const char* want;
  } texts[] = {
      {"[Setup]\nLocalServer=  http://host:2040//  \n", &TSettingsInfo::LocalServer, "http://host:2040"},
      {"[Setup]\nLocalServer= / \n", &TSettingsInfo::LocalServer, ""},
      {"[Setup]\nDBPath=   \n", &TSettingsInfo::DBPath, "<tools>Database"},
      {"[Setup]\nDBPath=  /srv/project data \n", &TSettingsInfo::DBPath, "/srv/project data"},
      {"[setup]\nexename=cvswick\n", &TSettingsInfo::ExeName, "cvswick"},
  };
  for (const auto& c : texts) {
    Ini(c.ini);
    TSettingsInfo info{};
    ReadSettings(info);
    std::string want = c.want;
    // The temporary folder is known only at run time, so the table marks it with the seven
    // characters "<tools>". "<tools>Database" thus becomes the folder's path, a slash and
    // "Database".
    if (want.rfind("<tools>", 0) == 0) want = dir_.path() + "/" + want.substr(7);
    EXPECT_EQ(info.*c.text, want) << c.ini;
  }
  // A port that is no number or does not fit 32 bits falls back to 2040. The backup count is
  // instead moved to the nearest end of 1 to 99, so -5 gives 1 and 250 gives 99.
  struct IntCase {
    const char* ini;
    int32_t TSettingsInfo::*field;
    int32_t want;
  } ints[] = {
      {"[Setup]\nPort=8080\n", &TSettingsInfo::Port, 8080},
      {"[Setup]\nPort=eighty\n", &TSettingsInfo::Port, 2040},
      {"[Setup]\nPort=99999999999\n", &TSettingsInfo::Port, 2040},
      {"[Setup]\nLangID=1033\n", &TSettingsInfo::LangID, 1033},
      {"[Backup]\nBackupCount=0\n", &TSettingsInfo::BackupCount, 1},
      {"[Backup]\nBackupCount=-5\n", &TSettingsInfo::BackupCount, 1},
      {"[Backup]\nBackupCount=250\n", &TSettingsInfo::BackupCount, 99},
      {"[Backup]\nBackupCount=3\n", &TSettingsInfo::BackupCount, 3},
  };
  for (const auto& c : ints) {
    Ini(c.ini);
    TSettingsInfo info{};
    ReadSettings(info);
    EXPECT_EQ(info.*c.field, c.want) << c.ini;
  }
  // A switch is on for a number other than zero and not just for 1, as the 2 shows.
  Ini("[Setup]\nEnableLog=2\n[Backup]\nEnableBackup=0\n");
  TSettingsInfo info{};
  ReadSettings(info);
  EXPECT_TRUE(info.EnableLog);
  EXPECT_FALSE(info.EnableBackup);
}

TEST_F(Settings, LanguageIdFromTheLocaleEnvironment) {
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
  // With en_GB, zh_CN and zh_TW the result is 2057, from LC_ALL. Encoding and modifier after the
  // dot or @ do not count, and an unknown locale or none at all gives 1033.
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    int32_t want;
  } cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", 2052},     {nullptr, nullptr, "zh_TW.Big5", 1028},
      {nullptr, nullptr, "en_US.UTF-8", 1033},     {nullptr, nullptr, "de_DE@euro", 1031},
      {nullptr, nullptr, "ja_JP", 1041},           {nullptr, nullptr, "fr", 1036},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", 2052}, {"en_GB.UTF-8", "zh_CN.UTF-8", "zh_TW", 2057},
      {"", "", "zh_TW.UTF-8", 1028},               {nullptr, nullptr, "C.UTF-8", 1033},
      {nullptr, nullptr, "xx_YY", 1033},           {nullptr, nullptr, nullptr, 1033},
  };
  for (const auto& c : cases) {
    // Null removes the variable while "" sets it to an empty value. Both must be tried, because
    // both have to let the next variable decide.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(SystemLangID(), c.want) << (c.lang ? c.lang : "-");
    // There is no settings file in this test, so LangID must come out as the same number that
    // SystemLangID finds.
    TSettingsInfo info{};
    ReadSettings(info);
    EXPECT_EQ(info.LangID, c.want);
  }
}

TEST_F(Settings, WriteKeepsUnknownKeysAndTheBackupDateAndStoresTheDefaultFolderEmpty) {
  Ini("; written by hand\n[Setup]\nDBPath=\nRunAs=svc\nMine=1\n[Backup]\nLastBackupDate=2026-12-31\n");
  TSettingsInfo info{};
  ReadSettings(info);
  EXPECT_EQ(info.DBPath, dir_.path() + "/Database");
  info.Port = 2041;
  info.LocalServer = "http://example.org";
  info.BackupCount = 3;
  WriteSettings(info);
  // Compares the whole file, since the order counts too. The comment and the keys already there
  // keep their places, and missing keys are added at the end of their section: Port follows Mine,
  // and EnableBackup follows LastBackupDate. DBPath stays empty because the folder is the default
  // one.
  EXPECT_EQ(Slurp(SettingsFileName()),
            "; written by hand\n[Setup]\nDBPath=\nRunAs=svc\nMine=1\nPort=2041\nLangID=2052\nExeName=cvswick_chs\n"
            "LocalServer=http://example.org\nEnableLog=0\n[Backup]\nLastBackupDate=2026-12-31\nEnableBackup=1\n"
            "BackupCount=3\n");
  EXPECT_EQ(ReadRunAs(), "svc");

  // Another folder is stored as it is; one differing only by case is another folder.
  for (std::string other : {std::string("/srv/cvswick data"), dir_.path() + "/database"}) {
    info.DBPath = other;
    WriteSettings(info);
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Setup", "DBPath", "?"), other);
  }
  // The last folder written in the loop is the lower-case one. Reading it back as it is shows that
  // it was not taken for the default Database folder.
  TSettingsInfo back{};
  ReadSettings(back);
  EXPECT_EQ(back.DBPath, dir_.path() + "/database");
  EXPECT_EQ(back.Port, 2041);
  EXPECT_EQ(back.BackupCount, 3);
  EXPECT_EQ(back.LocalServer, "http://example.org");
}

TEST(BackupDate, BothStoredFormsRead) {
  using namespace std::chrono;
  setenv("LC_ALL", "C", 1);   // the C locale's short date is mm/dd/yy
  // Wanted dates built from year 0, month 0 and day 0 are not valid calendar dates and stand for
  // text that must be refused. The two-digit years show the century rule: 27 is read as 2027 and
  // 99 as 1999. "2027-02-30" has the right form but is no real day.
  struct Case {
    const char* text;
    year_month_day want;
  } cases[] = {
      {"2027-01-03", 2027y / January / 3},
      {"1999-12-31", 1999y / December / 31},
      {"01/03/27", 2027y / January / 3},       // written by an older version in the C locale
      {"12/31/99", 1999y / December / 31},
      {"2027-02-30", year_month_day{year{0}, month{0}, day{0}}},
      {"garbage", year_month_day{year{0}, month{0}, day{0}}},
      {"", year_month_day{year{0}, month{0}, day{0}}},
      {"0", year_month_day{year{0}, month{0}, day{0}}},
      {"2027-01-03x", year_month_day{year{0}, month{0}, day{0}}},
  };
  for (const auto& c : cases) {
    year_month_day got = ParseBackupDate(c.text);
    // For refused text only the validity is compared, so the test does not depend on which invalid
    // date the parser returns.
    EXPECT_EQ(got.ok(), c.want.ok()) << c.text;
    if (c.want.ok()) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
  EXPECT_EQ(FormatBackupDate(2027y / January / 3), "2027-01-03");
  const auto today = LocalToday();  // once: two calls may fall on either side of midnight
  EXPECT_EQ(ParseBackupDate(FormatBackupDate(today)), today);
  unsetenv("LC_ALL");
}

}  // namespace
