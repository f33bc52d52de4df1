// Language support of the desktop tools.
//
// The built-in texts of the console and the plug-ins are Simplified Chinese;
// every other language comes from a language file in the language folder
// (tools folder + "Lang/"), one subfolder per language named by its decimal
// language id, one file per program or plug-in named after it with ".txt"
// (Lang/1033/QXRTX.txt).  A language file holds one "name=value" entry a
// line (UTF-8, a trailing CR dropped, lines without "=" ignored, "<BR>" in a
// value is a line break); the header entries !LanguageID, !LanguageName,
// !TranslationAuthor, !TranslationAuthorEmail and !TranslationDefaultFont
// stand among the first five lines, and a file without a non-zero
// !LanguageID there is not offered.  Other names are text identifiers
// (SRTXName) or property paths of a form (TQXXOptionForm.btnTest.Caption),
// which gui/lang_form.h applies to Qt forms.
//
// Each program and each plug-in has its own language manager (LanguageMgr();
// a plug-in's shared object keeps its own copy, since its symbols are
// hidden).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One language found in the language folder.
struct TLanguage {
  int32_t ID = 0;
  std::string Name;         // !LanguageName, shown in the console's language box
  std::string FileName;     // full path of the language file
  std::string Author;       // !TranslationAuthor
  std::string AuthorEmail;  // !TranslationAuthorEmail
  std::string DefaultFont;  // !TranslationDefaultFont, "name,size,charset"
};

// A font named by a language file: "name,size,charset" (size in points;
// the character set is kept for the file's sake and not used on Linux).
struct TLangFont {
  std::string Name;
  int Size = 0;       // 0: keep the size
  int Charset = -1;   // -1: not given
};
// Parses "name,size,charset"; false when the name is empty.
bool ParseLangFont(std::string_view text, TLangFont& font);

class TLanguageMgr {
 public:
  using TEntry = std::pair<std::string, std::string>;  // name, raw value

  // Sets the folder and file name up, scans the languages and selects the
  // one with LangID, else 1033, else none (the built-in texts).  An empty
  // FileName means the running program's file name with ".txt".
  void Init(std::string langPath, int32_t langID, std::string fileName);

  // Scans the language folder anew (keeps the current language when it is
  // still there, by id).
  void Scan();

  // Selects the language with this id when it exists and returns true;
  // otherwise keeps the current one and returns false.
  bool SwitchLanguage(int32_t langID);

  // Loads the language at Index of Languages() (-1: the built-in texts) and
  // calls OnLanguageChanged.
  void SelectIndex(int index);

  // Text := the current language's non-empty value for Name, with "<BR>"
  // turned into CR LF; unchanged otherwise.
  void TranslateStr(std::string& text, std::string_view name) const;
  // The same, returning the text: Translate("SRTXName", "RTX 腾讯通插件").
  std::string Translate(std::string_view name, std::string_view builtin) const;

  // The current language's value for Name (names compared ASCII
  // case-insensitively, the first entry wins), "<BR>" not yet replaced;
  // nullptr when there is none.
  const std::string* Find(std::string_view name) const;

  const std::string& LangPath() const { return langPath_; }
  const std::string& FileName() const { return fileName_; }
  const std::vector<TLanguage>& Languages() const { return languages_; }
  int CurrentIndex() const { return current_; }
  int32_t CurrentID() const;               // 0 when none is selected
  const std::vector<TEntry>& Entries() const { return entries_; }
  const std::string& DefaultFont() const { return defaultFont_; }

  // Called after every change of language (the console retranslates its
  // window there).
  std::function<void()> OnLanguageChanged;

 private:
  int IndexOf(int32_t langID) const;

  std::string langPath_;
  std::string fileName_;
  std::vector<TLanguage> languages_;
  int current_ = -1;
  std::vector<TEntry> entries_;
  std::string defaultFont_;
};

// The language manager of this program or plug-in.
TLanguageMgr& LanguageMgr();

// The operations of the language unit, over LanguageMgr().
void InitLanguage(const std::string& langPath, int32_t langID, const std::string& fileName);
bool SwitchLanguage(int32_t langID);
void TranslateStr(std::string& text, std::string_view name);

// Reads one language file into name/value entries in file order: a UTF-8
// byte-order mark and trailing CRs are dropped, lines without "=" skipped.
// At most maxLines lines are read (0: all).  A missing file gives none.
std::vector<TLanguageMgr::TEntry> ReadLanguageFile(const std::string& path, size_t maxLines = 0);

// "<BR>" (any case) replaced by lineBreak.
std::string ExpandLineBreaks(std::string_view value, std::string_view lineBreak = "\r\n");

// The web programs the service may start.  A language file's SExeName is
// taken only when it names one of them.
bool IsKnownExeName(std::string_view name);
// SExeName in the current language when it is a known web program, else
// the built-in "cvswick_chs".
std::string CurrentExeName();

// The framework's translated texts (console and plug-ins), reloaded by
// ReloadFrameworkTexts() after every change of language.
struct TFrameworkTexts {
  std::string SVqInformation;   // caption of information boxes
  std::string SVqWarning;
  std::string SVqError;         // caption of error boxes
  std::string SVqEnabled;
  std::string SVqDisabled;
  std::string SVqMsgDlgOK;
  std::string SVqMsgDlgCancel;
  std::string SVqAuthorName;    // the author named in a plug-in's information
};
TFrameworkTexts& FrameworkTexts();
void ReloadFrameworkTexts();
