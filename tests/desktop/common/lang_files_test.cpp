// Language folders and files: which language is chosen, which files count
// as languages, and how message texts are looked up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/lang.h"

namespace fs = std::filesystem;

namespace {

class LangFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/cw-lang-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Only the path is set; the folder appears with the first Write, which lets a test run without
    // one.
    lang_ = root_ + "/Lang/";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes Lang/<folder>/<file> with the given bytes.
  void Write(const std::string& folder, const std::string& bytes, const std::string& file = "QXRTX.txt") {
    // Writing the same file again replaces its content, which later tests use to change a language
    // between two loads.
    fs::create_directories(lang_ + folder);
    std::ofstream(lang_ + folder + "/" + file, std::ios::binary) << bytes;
  }
  static std::string Header(int id, const std::string& name) {
    return "!LanguageID=" + std::to_string(id) + "\n!LanguageName=" + name + "\n";
  }

  std::string root_, lang_;
  TLanguageMgr mgr_;
};

TEST_F(LangFolder, ChoosesTheRequestedLanguageElseEnglishElseTheBuiltInTexts) {
  struct Case {
    std::vector<int> folders;
    int requested;
    int chosen;  // 0: none, the built-in texts
  } cases[] = {
      {{1033, 2052}, 2052, 2052},
      {{1033, 2052}, 1033, 1033},
      {{1033}, 2052, 1033},
      {{2052}, 1041, 0},
      {{}, 2052, 0},
  };
  // The fallback is 1033 alone: with only 2052 present and 1041 requested, nothing is chosen
  // although a language exists.
  for (const auto& c : cases) {
    // Folders of the case before would otherwise count as languages in this one.
    fs::remove_all(lang_);
    for (int id : c.folders) Write(std::to_string(id), Header(id, "L" + std::to_string(id)) + "SRTXName=name " + std::to_string(id) + "\n");
    TLanguageMgr mgr;
    mgr.Init(lang_, c.requested, "QXRTX.txt");
    SCOPED_TRACE("requested " + std::to_string(c.requested));
    EXPECT_EQ(mgr.CurrentID(), c.chosen);
    // All languages found are listed, even when none of them was chosen.
    EXPECT_EQ(mgr.Languages().size(), c.folders.size());
    EXPECT_EQ(mgr.Translate("SRTXName", "RTX 腾讯通插件"),
              c.chosen ? "name " + std::to_string(c.chosen) : std::string("RTX 腾讯通插件"));
  }
}

TEST_F(LangFolder, NoLanguageFolderLeavesEveryTextBuiltIn) {
  mgr_.Init(root_ + "/nowhere/", 2052, "QXRTX.txt");
  EXPECT_TRUE(mgr_.Languages().empty());
  // Without a current language the index is -1, and TranslateStr leaves the string it was given
  // unchanged.
  EXPECT_EQ(mgr_.CurrentIndex(), -1);
  std::string text = "提示";
  mgr_.TranslateStr(text, "SVqInformation");
  EXPECT_EQ(text, "提示");
}

TEST_F(LangFolder, OnlyFilesWithANonZeroIdInTheirFirstFiveLinesAreLanguages) {
  Write("1033", Header(1033, "English"));
  // Five filler lines push the id to line six, just past the part that is searched.
  Write("1031", "a\nb\nc\nd\ne\n!LanguageID=1031\n");        // id on the sixth line
  Write("1036", "!LanguageID=0\n!LanguageName=Zero\n");      // id 0
  Write("1040", "!LanguageID=it\n");                          // not a number
  // The byte order mark must be skipped for the id to be found, and the CR dropped, or the name
  // would end in one.
  Write("1041", "\xEF\xBB\xBF!LanguageID=1041\r\n!LanguageName=Japanese\r\n");  // BOM and CR LF
  // The header is valid, but Init was asked for QXRTX.txt and so passes over this folder.
  Write("1042", Header(1042, "Other program"), "QXNetSend.txt");                 // another program's file
  fs::create_directories(lang_ + "empty");
  std::ofstream(lang_ + "stray.txt") << Header(1, "a file, not a folder");
  mgr_.Init(lang_, 1041, "QXRTX.txt");
  std::vector<std::pair<int, std::string>> found;
  for (const auto& l : mgr_.Languages()) found.emplace_back(l.ID, l.Name);
  // The comparison covers the order of the list as well as its content.
  EXPECT_EQ(found, (std::vector<std::pair<int, std::string>>{{1033, "English"}, {1041, "Japanese"}}));
  EXPECT_EQ(mgr_.CurrentID(), 1041);
}

TEST_F(LangFolder, HeaderEntriesDescribeTheLanguage) {
  Write("1033",
        "!LanguageID=1033\n!LanguageName=English (United States)\n!TranslationAuthor=A. Writer\n"
        "!TranslationAuthorEmail=writer@example.org\n!TranslationDefaultFont=DejaVu Sans,9,0\n");
  mgr_.Init(lang_, 1033, "QXRTX.txt");
  // This must stop the test on failure, as the next line reads element 0.
  ASSERT_EQ(mgr_.Languages().size(), 1u);
  const TLanguage& l = mgr_.Languages()[0];
  EXPECT_EQ(l.Name, "English (United States)");
  EXPECT_EQ(l.Author, "A. Writer");
  EXPECT_EQ(l.AuthorEmail, "writer@example.org");
  EXPECT_EQ(l.FileName, lang_ + "1033/QXRTX.txt");
  EXPECT_EQ(mgr_.DefaultFont(), "DejaVu Sans,9,0");
  TLangFont f;
  // The font entry splits at its commas into name, size and character set.
  ASSERT_TRUE(ParseLangFont(mgr_.DefaultFont(), f));
  EXPECT_EQ(f.Name, "DejaVu Sans");
  EXPECT_EQ(f.Size, 9);
  EXPECT_EQ(f.Charset, 0);
}

TEST_F(LangFolder, ValuesAreLookedUpAsTheFileWritesThem) {
  // The name ends at the first equals sign, so SEquals keeps "x = y=z". A <BR> in any letter case
  // becomes CR LF, and a line without the sign is passed over.
  Write("1033", Header(1033, "English") +
                    "SOne=first<BR>second\r\n"
                    "STwo=a<br>b<Br>c\n"
                    "SEquals=x = y=z\n"
                    "sCase=lower-case name\n"
                    "SEmpty=\n"
                    "SDup=first wins\n"
                    "SDup=second\n"
                    "a line without the sign\n"
                    "SLast=no line end");
  mgr_.Init(lang_, 1033, "QXRTX.txt");
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"SOne", "first\r\nsecond"},
      {"STwo", "a\r\nb\r\nc"},
      {"SEquals", "x = y=z"},
      {"SCASE", "lower-case name"},
      {"SEmpty", "built-in"},
      {"SMissing", "built-in"},
      {"SDup", "first wins"},
      {"SLast", "no line end"},
  };
  // Names match in any letter case, so SCASE finds sCase. An empty value counts as missing and
  // leaves the built-in text, and the first of two equal names wins.
  for (const auto& c : cases) {
    std::string text = "built-in";
    mgr_.TranslateStr(text, c.name);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST_F(LangFolder, SwitchingToAMissingLanguageKeepsTheCurrentOne) {
  Write("1033", Header(1033, "English") + "SRTXName=RTX plug-in\n");
  Write("2052", Header(2052, "简体中文") + "SRTXName=RTX 插件\n");
  int changes = 0;
  // Set before Init, because the first load already reports a change.
  mgr_.OnLanguageChanged = [&] { ++changes; };
  mgr_.Init(lang_, 2052, "QXRTX.txt");
  EXPECT_EQ(changes, 1);
  // A failed switch returns false, keeps the current language and reports no change.
  EXPECT_FALSE(mgr_.SwitchLanguage(1041));
  EXPECT_EQ(mgr_.CurrentID(), 2052);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(mgr_.SwitchLanguage(1033));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(mgr_.Translate("SRTXName", "x"), "RTX plug-in");
  // The entries of the language left behind are gone.
  Write("1033", Header(1033, "English"));
  // Switching to the language already in use reads its file again; the rewritten file lacks
  // SRTXName, so the default comes back.
  mgr_.SwitchLanguage(1033);
  EXPECT_EQ(mgr_.Translate("SRTXName", "x"), "x");
}

// The value is compared with known names after blanks are trimmed. Anything else, such as a path
// or a name with an extension, gives the built-in cvswick_chs.
TEST_F(LangFolder, AWebProgramNameFromALanguageFileIsTakenOnlyWhenKnown) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"cvswick", "cvswick"},
      {"cvswick_chs", "cvswick_chs"},
      {" cvswick ", "cvswick"},
      {"cvswick.exe", "cvswick_chs"},
      {"../../bin/sh", "cvswick_chs"},
      {"/usr/bin/id", "cvswick_chs"},
      {"cvswick;id", "cvswick_chs"},
  };
  for (const auto& c : cases) {
    Write("1033", Header(1033, "English") + "SExeName=" + c.value + "\n", "CVSWickOption.txt");
    // InitLanguage works on the language of the whole process, not on mgr_, so its effect lasts
    // beyond this test.
    InitLanguage(lang_, 1033, "CVSWickOption.txt");
    EXPECT_EQ(CurrentExeName(), c.expected) << c.value;
  }
  InitLanguage(root_ + "/nowhere/", 1033, "CVSWickOption.txt");
  EXPECT_EQ(CurrentExeName(), "cvswick_chs");
}

TEST_F(LangFolder, FrameworkTextsFollowTheLanguage) {
  Write("1033", Header(1033, "English") + "SVqInformation=Information\nSVqError=Error\n");
  // Loading from a folder that does not exist first clears any language left by another test.
  InitLanguage(root_ + "/nowhere/", 1033, "QXRTX.txt");
  ReloadFrameworkTexts();
  EXPECT_EQ(FrameworkTexts().SVqInformation, "提示");
  EXPECT_EQ(FrameworkTexts().SVqError, "错误");
  InitLanguage(lang_, 1033, "QXRTX.txt");
  // The framework texts are refreshed by this call, so it has to come after InitLanguage.
  ReloadFrameworkTexts();
  EXPECT_EQ(FrameworkTexts().SVqInformation, "Information");
  EXPECT_EQ(FrameworkTexts().SVqError, "Error");
  EXPECT_EQ(FrameworkTexts().SVqMsgDlgOK, "确定");  // not in the file: built in
}

}  // namespace
