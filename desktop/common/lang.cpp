// Language folders, language files and message texts (see lang.h).
#include "common/lang.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Decimal integer, blanks around allowed; false for anything else.
bool ParseInt(std::string_view s, int& out) {
  s = Trim(s);
  if (s.empty()) return false;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

const std::string* FindIn(const std::vector<TLanguageMgr::TEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (SameText(e.first, name)) return &e.second;
  return nullptr;
}

std::string ProgramFileName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "program.txt";
  return exe.filename().replace_extension(".txt").string();
}

}  // namespace

bool ParseLangFont(std::string_view text, TLangFont& font) {
  TLangFont f;
  size_t c1 = text.find(',');
  f.Name = std::string(Trim(text.substr(0, c1)));
  if (f.Name.empty()) return false;
  if (c1 != std::string_view::npos) {
    std::string_view rest = text.substr(c1 + 1);
    size_t c2 = rest.find(',');
    int v;
    if (ParseInt(rest.substr(0, c2), v) && v > 0) f.Size = v;
    if (c2 != std::string_view::npos && ParseInt(rest.substr(c2 + 1), v)) f.Charset = v;
  }
  font = f;
  return true;
}

std::vector<TLanguageMgr::TEntry> ReadLanguageFile(const std::string& path, size_t maxLines) {
  std::vector<TLanguageMgr::TEntry> entries;
  std::ifstream in(path, std::ios::binary);
  if (!in) return entries;
  std::string line;
  size_t n = 0;
  while ((maxLines == 0 || n < maxLines) && std::getline(in, line)) {
    if (n == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

std::string ExpandLineBreaks(std::string_view value, std::string_view lineBreak) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (i + 4 <= value.size() && SameText(value.substr(i, 4), "<BR>")) {
      out += lineBreak;
      i += 4;
    } else {
      out += value[i++];
    }
  }
  return out;
}

void TLanguageMgr::Init(std::string langPath, int32_t langID, std::string fileName) {
  if (!langPath.empty() && langPath.back() != '/') langPath += '/';
  langPath_ = std::move(langPath);
  fileName_ = fileName.empty() ? ProgramFileName() : std::move(fileName);
  current_ = -1;
  entries_.clear();
  defaultFont_.clear();
  Scan();
  int index = IndexOf(langID);
  if (index < 0) index = IndexOf(1033);
  if (index >= 0) SelectIndex(index);
}

void TLanguageMgr::Scan() {
  int32_t keep = CurrentID();
  languages_.clear();
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(langPath_.empty() ? "." : langPath_, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec)) folders.push_back(it->path());
  }
  // Listing order is the file system's; by name keeps the box stable.
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    std::string file = (folder / fileName_).string();
    if (!fs::is_regular_file(file, ec)) continue;
    auto head = ReadLanguageFile(file, 5);
    int id = 0;
    const std::string* v = FindIn(head, "!LanguageID");
    if (!v || !ParseInt(*v, id) || id == 0) continue;
    TLanguage lang;
    lang.ID = id;
    lang.FileName = file;
    if ((v = FindIn(head, "!LanguageName"))) lang.Name = *v;
    if ((v = FindIn(head, "!TranslationAuthor"))) lang.Author = *v;
    if ((v = FindIn(head, "!TranslationAuthorEmail"))) lang.AuthorEmail = *v;
    if ((v = FindIn(head, "!TranslationDefaultFont"))) lang.DefaultFont = *v;
    languages_.push_back(std::move(lang));
  }
  current_ = keep ? IndexOf(keep) : -1;
  if (current_ < 0) {
    entries_.clear();
    defaultFont_.clear();
  }
}

int TLanguageMgr::IndexOf(int32_t langID) const {
  for (size_t i = 0; i < languages_.size(); ++i)
    if (languages_[i].ID == langID) return int(i);
  return -1;
}

int32_t TLanguageMgr::CurrentID() const {
  return current_ >= 0 && size_t(current_) < languages_.size() ? languages_[current_].ID : 0;
}

bool TLanguageMgr::SwitchLanguage(int32_t langID) {
  int index = IndexOf(langID);
  if (index < 0) return false;
  SelectIndex(index);
  return true;
}

void TLanguageMgr::SelectIndex(int index) {
  entries_.clear();
  defaultFont_.clear();
  if (index >= 0 && size_t(index) < languages_.size()) {
    entries_ = ReadLanguageFile(languages_[index].FileName);
    if (const std::string* f = FindIn(entries_, "!TranslationDefaultFont")) defaultFont_ = *f;
    current_ = index;
  } else {
    current_ = -1;
  }
  if (OnLanguageChanged) OnLanguageChanged();
}

const std::string* TLanguageMgr::Find(std::string_view name) const {
  if (current_ < 0) return nullptr;
  return FindIn(entries_, name);
}

void TLanguageMgr::TranslateStr(std::string& text, std::string_view name) const {
  const std::string* v = Find(name);
  if (v && !v->empty()) text = ExpandLineBreaks(*v);
}

std::string TLanguageMgr::Translate(std::string_view name, std::string_view builtin) const {
  std::string text(builtin);
  TranslateStr(text, name);
  return text;
}

TLanguageMgr& LanguageMgr() {
  static TLanguageMgr mgr;
  return mgr;
}

void InitLanguage(const std::string& langPath, int32_t langID, const std::string& fileName) {
  LanguageMgr().Init(langPath, langID, fileName);
}

bool SwitchLanguage(int32_t langID) { return LanguageMgr().SwitchLanguage(langID); }

void TranslateStr(std::string& text, std::string_view name) { LanguageMgr().TranslateStr(text, name); }

bool IsKnownExeName(std::string_view name) { return name == "cvswick" || name == "cvswick_chs"; }

std::string CurrentExeName() {
  std::string name = LanguageMgr().Translate("SExeName", "cvswick_chs");
  std::string_view trimmed = Trim(name);
  return IsKnownExeName(trimmed) ? std::string(trimmed) : std::string("cvswick_chs");
}

namespace {

struct TFrameworkText {
  std::string TFrameworkTexts::*Field;
  const char* Name;
  const char* Builtin;
};
const TFrameworkText kFrameworkTexts[] = {
    {&TFrameworkTexts::SVqInformation, "SVqInformation", "提示"},
    {&TFrameworkTexts::SVqWarning, "SVqWarning", "警告"},
    {&TFrameworkTexts::SVqError, "SVqError", "错误"},
    {&TFrameworkTexts::SVqEnabled, "SVqEnabled", "启用"},
    {&TFrameworkTexts::SVqDisabled, "SVqDisabled", "禁用"},
    {&TFrameworkTexts::SVqMsgDlgOK, "SVqMsgDlgOK", "确定"},
    {&TFrameworkTexts::SVqMsgDlgCancel, "SVqMsgDlgCancel", "取消"},
    {&TFrameworkTexts::SVqAuthorName, "SVqAuthorName", "CVSWick 开发组"},
};

}  // namespace

TFrameworkTexts& FrameworkTexts() {
  static TFrameworkTexts texts = [] {
    TFrameworkTexts t;
    for (const auto& f : kFrameworkTexts) t.*f.Field = f.Builtin;
    return t;
  }();
  return texts;
}

void ReloadFrameworkTexts() {
  TFrameworkTexts& t = FrameworkTexts();
  for (const auto& f : kFrameworkTexts) t.*f.Field = LanguageMgr().Translate(f.Name, f.Builtin);
}
