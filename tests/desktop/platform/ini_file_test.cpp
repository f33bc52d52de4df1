// The INI class: reading rules, writes that keep every other line, and
// writers in several processes that never lose each other's keys.
#include "platform/ini_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "support/harness.h"

namespace {

// Runs TIniFile against real files in a temporary folder. Spit puts down a starting text, a
// TIniFile reads it, Write and Delete calls change it in memory, and UpdateFile brings the changes
// to disk, where Slurp or a fresh TIniFile checks them. Slurp reads in binary mode, so line ends
// are compared as well. The last two tests let several objects, then several processes, write the
// same file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's whole content. The stream is closed on return, so the text is on disk before
// a TIniFile opens it.
void Spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Holds the awkward cases on purpose: port twice with different case, numbers that are none or too
// big, blanks inside a section header, and Setup again as [SETUP] after another section.
const char* kSample =
    "; tools settings\r\n"
    "[Setup]\r\n"
    "  DBPath =  /srv/my data  \r\n"
    "port=2041\r\n"
    "Port=9999\r\n"
    "LangID=abc\r\n"
    "Neg=-12\r\n"
    "Plus=+7\r\n"
    "Big=99999999999999999999\r\n"
    "Flag=2\r\n"
    "Off=0\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "# a comment = not a key\r\n"
    "[ backup ]\r\n"
    "LastBackupDate=2026-12-31\r\n"
    "[SETUP]\r\n"
    "Extra=second section\r\n";

TEST(IniFile, ReadsByTheFileRules) {
  cwtest::temp_dir dir;
  Spit(dir.file("a.ini"), kSample);
  TIniFile ini(dir.file("a.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"Setup", "DBPath", "/srv/my data"},   // blanks around key and value dropped
      {"setup", "PORT", "2041"},             // names compare without case, first match wins
      {"Setup", "Empty", ""},
      {"Setup", "Eq", "a=b"},                // the first "=" splits
      {"Setup", "# a comment", "<none>"},    // comments are no keys
      {"Backup", "LastBackupDate", "2026-12-31"},
      {"Setup", "Extra", "second section"},  // a repeated section is searched too
      {"Setup", "Missing", "<none>"},
      {"Nowhere", "DBPath", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.want) << c.key;

  struct IntCase {
    const char* key;
    long long want;
  } ints[] = {{"Port", 2041}, {"LangID", 5}, {"Neg", -12}, {"Plus", 7}, {"Big", 5}, {"Empty", 5}, {"Missing", 5}};
  // Port gives 2041 because the first match wins over 9999. The default 5 stands in for "abc", for
  // an empty value, for a missing key and for Big, whose twenty nines do not fit in 64 bits.
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("Setup", c.key, 5), c.want) << c.key;
  EXPECT_TRUE(ini.ReadBool("Setup", "Flag", false));   // any non-zero value is true
  EXPECT_FALSE(ini.ReadBool("Setup", "Off", true));
  EXPECT_TRUE(ini.ReadBool("Setup", "LangID", true));  // not a number: the default
  EXPECT_TRUE(ini.ValueExists("SETUP", "empty"));
  EXPECT_FALSE(ini.ValueExists("Setup", "Missing"));
  EXPECT_TRUE(ini.SectionExists("BACKUP"));
  // [SETUP] is not listed again, and each name keeps the spelling of its first header, without the
  // blanks of "[ backup ]".
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Setup", "backup"}));
  // Keys follow the file's order; the second Port is dropped as a duplicate, and Extra joins from
  // the repeated section.
  EXPECT_EQ(ini.ReadSection("Setup"), (std::vector<std::string>{"DBPath", "port", "LangID", "Neg", "Plus", "Big",
                                                                "Flag", "Off", "Empty", "Eq", "Extra"}));
}

TEST(IniFile, AByteOrderMarkIsNoPartOfTheFirstSection) {
  cwtest::temp_dir dir;
  // Were the three mark bytes kept, the first line would not start with "[" and the Setup section
  // would be lost.
  Spit(dir.file("a.ini"), "\xEF\xBB\xBF[Setup]\r\nPort=2041\r\n");
  TIniFile ini(dir.file("a.ini"));
  EXPECT_EQ(ini.ReadInteger("Setup", "Port", 0), 2041);
  ini.WriteInteger("Setup", "Port", 2042);
  ini.UpdateFile();
  // Writing drops the mark and turns the CRLF line ends into plain LF.
  EXPECT_EQ(Slurp(dir.file("a.ini")), "[Setup]\nPort=2042\n");
}

TEST(IniFile, MissingFileIsEmptyAndWritingCreatesIt) {
  cwtest::temp_dir dir;
  TIniFile ini(dir.file("none.ini"));
  EXPECT_EQ(ini.ReadString("Setup", "DBPath", "def"), "def");
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.UpdateFile();  // nothing to write: no file yet
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
  ini.WriteString("Setup", "DBPath", "/x");
  ini.WriteBool("Setup", "EnableLog", true);
  ini.WriteInteger("Backup", "BackupCount", -3);
  ini.UpdateFile();
  // Sections and keys appear in the order they were first written, with a blank line between
  // sections and true stored as 1.
  EXPECT_EQ(Slurp(dir.file("none.ini")), "[Setup]\nDBPath=/x\nEnableLog=1\n\n[Backup]\nBackupCount=-3\n");
}

TEST(IniFile, WritesInPlaceAndKeepsEveryOtherLine) {
  cwtest::temp_dir dir;
  Spit(dir.file("a.ini"),
       "; keep me\n[Setup]\nDBPath=/old\nUnknown = kept\n\n[Backup]\nLastBackupDate=2026-12-31\n\n[Other]\nx=1\n");
  TIniFile ini(dir.file("a.ini"));
  ini.WriteString("setup", "dbpath", "/new");      // updated in place, the file's spelling of the name goes
  ini.WriteInteger("Setup", "Port", 2040);         // appended to its section, before the blank line
  ini.WriteBool("Backup", "EnableBackup", false);
  ini.WriteString("Plugin", "Name", "QXRTX");      // a new section at the end
  ini.DeleteKey("Other", "x");
  ini.UpdateFile();
  // Deleting x, the last key of Other, leaves the empty section header in place; EraseSection
  // below is what removes it.
  EXPECT_EQ(Slurp(dir.file("a.ini")),
            "; keep me\n[Setup]\ndbpath=/new\nUnknown = kept\nPort=2040\n\n[Backup]\nLastBackupDate=2026-12-31\n"
            "EnableBackup=0\n\n[Other]\n\n[Plugin]\nName=QXRTX\n");
  ini.EraseSection("other");
  ini.UpdateFile();
  // Read through new objects, so the answer comes from the disk and not from what ini holds in
  // memory. Plugin, the section after the erased one, must survive.
  EXPECT_FALSE(TIniFile(dir.file("a.ini")).SectionExists("Other"));
  EXPECT_EQ(TIniFile(dir.file("a.ini")).ReadString("Plugin", "Name", ""), "QXRTX");
}

TEST(IniFile, RefusesTextsThatWouldBreakTheFile) {
  cwtest::temp_dir dir;
  TIniFile ini(dir.file("a.ini"));
  // Refused at the Write call, before UpdateFile. A line break would start a new line in the file,
  // "a=b" would read back as key a, "]" would end the section name early, and a key starting with
  // "[" would look like a header.
  EXPECT_THROW(ini.WriteString("Setup", "Key", "two\nlines"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("Setup", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("Se]tup", "k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("Setup", "[k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("", "k", "v"), std::invalid_argument);
}

TEST(IniFile, TwoObjectsWritingTheSameFileKeepBothChanges) {
  cwtest::temp_dir dir;
  Spit(dir.file("a.ini"), "[Setup]\nPort=1\n");
  TIniFile console(dir.file("a.ini"));
  // Both objects are created before either writes, so service still holds Port=1 when it updates.
  // It must apply its own change to the file as it is then; writing back its old view would undo
  // console's Port=2.
  TIniFile service(dir.file("a.ini"));
  console.WriteInteger("Setup", "Port", 2);
  service.WriteString("Backup", "LastBackupDate", "2027-01-01");
  console.UpdateFile();
  service.UpdateFile();
  TIniFile after(dir.file("a.ini"));
  EXPECT_EQ(after.ReadInteger("Setup", "Port", 0), 2);
  EXPECT_EQ(after.ReadString("Backup", "LastBackupDate", ""), "2027-01-01");
  EXPECT_EQ(service.ReadInteger("Setup", "Port", 0), 2);  // the writer now holds the file as written
}

TEST(IniFile, ConcurrentWritersInProcessesLoseNothingAndReadersNeverSeeHalfAFile) {
  cwtest::temp_dir dir;
  const std::string path = dir.file("a.ini");
  Spit(path, "[Setup]\nFixed=1\n");
  constexpr int kWriters = 6, kRounds = 40;
  std::vector<pid_t> kids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int r = 0; r < kRounds; ++r) {
        // A new object each round, so every round goes through the full cycle of reading, changing
        // and replacing the file while the others do the same.
        TIniFile ini(path);
        ini.WriteInteger("W" + std::to_string(w), "Round", r);
        ini.UpdateFile();
      }
      // _exit ends the child at once; a return would let it carry on with the parent's remaining
      // tests, and exit would run the cleanup inherited from the parent.
      _exit(0);
    }
    kids.push_back(pid);
  }
  pid_t reader = fork();
  if (reader == 0) {
    for (int i = 0; i < 400; ++i) {
      TIniFile ini(path);
      // A truncated or half-written file would lack Fixed and give 0. The child's own test results
      // do not reach the parent, so it reports through its exit status.
      if (ini.ReadInteger("Setup", "Fixed", 0) != 1) _exit(1);
    }
    _exit(0);
  }
  kids.push_back(reader);
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Covers the writers too: one that is killed or ends through an uncaught exception fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TIniFile ini(path);
  // Each writer has a section of its own, W0 to W5, and its last round is 39. A lost update would
  // show an older round, or -1 for a section that is gone.
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(ini.ReadInteger("W" + std::to_string(w), "Round", -1), kRounds - 1);
  EXPECT_EQ(ini.ReadInteger("Setup", "Fixed", 0), 1);
}

}  // namespace
