// TMultiLangPlugin: the plug-in base with language support.  On Loaded it
// sets up the plug-in's own language manager over the host's language folder
// and id with the language file named after the plug-in (QXRTX.so reads
// Lang/<id>/QXRTX.txt); on LanguageChanged it switches to the host's new
// language when that exists and reloads the framework's texts.  A concrete
// plug-in calls TMultiLangPlugin::LanguageChanged first and then reloads its
// own texts.
#pragma once

#include <string>

#include "common/plugin.h"

class TMultiLangPlugin : public TPlugin {
 public:
  void Loaded() override;
  void LanguageChanged(int32_t LangID) override;

  // The plug-in's file name without folder, with ".txt" (QXRTX.txt).
  std::string LanguageFileName() const;

 protected:
  // For FillPluginInfo: this name and comment, version 1.0.0.0 and the
  // framework's author, the texts kept in this object for the host to read.
  void FillInfo(TPluginInfo& Info, const std::string& Name, const std::string& Comment);

 private:
  std::string name_, comment_, author_;  // what FillInfo hands out
};


// The long and the short ticket message (ticket_format.h) with the
// templates of the host's language.
std::string GetTicketContent(const TTicketContext& ctx, const TPlugin& plugin);
std::string GetTicketShortContent(const TTicketContext& ctx, const TPlugin& plugin);
