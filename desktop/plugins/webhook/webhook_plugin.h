// QXWebhook: posts a ticket change as JSON (webhook_payload.h) to each of
// the project's webhook addresses, signed with the project's secret when it
// has one (header X-CVSWick-Signature), each retried on failure.  Settings:
// see webhook_settings.h.
#pragma once

#include <string>

#include "common/multilang_plugin.h"

class TIniFile;

class TWebhookPlugin : public TMultiLangPlugin {
 public:
  void FillPluginInfo(TPluginInfo& Info) override;
  bool Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) override;
  void LanguageChanged(int32_t LangID) override;
  bool ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                      const std::string& DBFileName) override;
};

struct TWebhookTexts {
  std::string SWebhookName, SWebhookComment, SWebhookBadURL;
};
TWebhookTexts& WebhookTexts();
void ReloadWebhookTexts();
