// QXNetSend: delivers the short message of a ticket change as messenger
// pop-ups, one `net send` per address: "*" (everyone in the network
// segment) when AllUsers, "/USERS" (everyone logged on here) when
// LoginUsers, then every configured address.  Per-project settings only
// (section NetSend of the project's plug-in settings file).
#pragma once

#include <string>
#include <vector>

#include "common/multilang_plugin.h"

class TIniFile;

struct TNetSendDBSettings {
  std::vector<std::string> Users;  // further addresses
  bool AllUsers = false;
  bool LoginUsers = false;

  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;
};

class TNetSendPlugin : public TMultiLangPlugin {
 public:
  void FillPluginInfo(TPluginInfo& Info) override;
  bool Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) override;
  void LanguageChanged(int32_t LangID) override;
  bool ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                      const std::string& DBFileName) override;
};

struct TNetSendTexts {
  std::string SNetSendName, SNetSendComment;
};
TNetSendTexts& NetSendTexts();
void ReloadNetSendTexts();

// The addresses of one change, in the order they are sent to.
std::vector<std::string> NetSendAddresses(const TNetSendDBSettings& s);
