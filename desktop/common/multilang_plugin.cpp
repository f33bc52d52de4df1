// The language-aware plug-in base (see multilang_plugin.h).
#include "common/multilang_plugin.h"

#include <filesystem>

#include "common/lang.h"
#include "common/ticket_format.h"

std::string TMultiLangPlugin::LanguageFileName() const {
  return std::filesystem::path(GetPluginIniFileName()).filename().replace_extension(".txt").string();
}

void TMultiLangPlugin::Loaded() {
  InitLanguage(HostLangPath(), HostLangID(), LanguageFileName());
  ReloadFrameworkTexts();
}

void TMultiLangPlugin::LanguageChanged(int32_t LangID) {
  SwitchLanguage(LangID);
  ReloadFrameworkTexts();
}

void TMultiLangPlugin::FillInfo(TPluginInfo& Info, const std::string& Name, const std::string& Comment) {
  name_ = Name;
  comment_ = Comment;
  author_ = FrameworkTexts().SVqAuthorName;
  Info.Name = name_.c_str();
  Info.Comment = comment_.c_str();
  Info.Version = TPluginVersion{1, 0, 0, 0};
  Info.Author = author_.c_str();
}

std::string GetTicketContent(const TTicketContext& ctx, const TPlugin& plugin) {
  return FormatTicketContent(ctx, plugin.HostLangPath(), plugin.HostLangID(), false);
}

std::string GetTicketShortContent(const TTicketContext& ctx, const TPlugin& plugin) {
  return FormatTicketContent(ctx, plugin.HostLangPath(), plugin.HostLangID(), true);
}
