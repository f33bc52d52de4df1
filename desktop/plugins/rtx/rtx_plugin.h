// QXRTX: delivers a ticket change as a message through an RTX server, by the
// SDK objects RTXServer.RTXObj and RTXServer.Collection (late-bound, see
// platform/automation.h).
//
// Execute: recipients are the configured users, then the names of the
// ticket's creator and assignee and, when asked, of every project user (the
// project database is opened read-only at the first lookup); the list is
// de-duplicated without regard to case.  The message is the long ticket
// message, the title the configured pattern; the collection gets, in this
// order, Remove SENDMODE, USERNAME, MSGINFO, TITLE, DELAYTIME (milliseconds),
// TYPE (1 system message, 0 reminder) and, for all RTX users, SENDMODE 1;
// then Call2(8448, collection).  Every error is logged as "Exception: ..."
// and gives false.
#pragma once

#include <string>
#include <vector>

#include "common/multilang_plugin.h"

struct TRTXDBSettings;

class TRTXPlugin : public TMultiLangPlugin {
 public:
  void FillPluginInfo(TPluginInfo& Info) override;
  bool Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) override;
  void LanguageChanged(int32_t LangID) override;
  bool ConfigPlugin(TPluginWindow ParentWnd, TIniFile& PluginIni) override;
  bool ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                      const std::string& DBFileName) override;
};

// The translated texts of the plug-in.
struct TRTXTexts {
  std::string SRTXName, SRTXComment, SRTXTestSucc, SRTXTestError;
};
TRTXTexts& RTXTexts();
void ReloadRTXTexts();

// The recipients of one change (step by step as Execute takes them).
std::vector<std::string> RTXRecipients(const TRTXDBSettings& settings, const TTicketContext& ctx);

// Tests the SDK as the global dialog's test button does: creates the RTX
// object and sets its address; throws on failure.
void TestRTXServer(const std::string& address, int port);
