// The webhook plug-in (see webhook_plugin.h).
#include "plugins/webhook/webhook_plugin.h"

#include "common/lang.h"
#include "common/ticket_format.h"
#include "platform/ini_file.h"
#include "plugins/mail/private_settings_dialog.h"
#include "plugins/mail/ticket_change.h"
#include "plugins/webhook/http_post.h"
#include "plugins/webhook/webhook_form.h"
#include "plugins/webhook/webhook_payload.h"
#include "plugins/webhook/webhook_settings.h"

// Delivers a ticket change to the webhook addresses of its project. Execute reads the global and
// the project settings, picks the usable addresses, builds body and signature once and posts them
// to one address after the other, with retries. The display texts live in one static object that
// starts with built-in Chinese texts and is overwritten in place on a language change, so
// references to it stay valid.
TWebhookTexts& WebhookTexts() {
  static TWebhookTexts texts{"Webhook 插件", "任务单更新时向 Webhook 地址发送 JSON", "不是有效的 http 或 https 地址"};
  return texts;
}

void ReloadWebhookTexts() {
  TWebhookTexts& t = WebhookTexts();
  t.SWebhookName = LanguageMgr().Translate("SWebhookName", "Webhook 插件");
  t.SWebhookComment = LanguageMgr().Translate("SWebhookComment", "任务单更新时向 Webhook 地址发送 JSON");
  t.SWebhookBadURL = LanguageMgr().Translate("SWebhookBadURL", "不是有效的 http 或 https 地址");
}

void TWebhookPlugin::FillPluginInfo(TPluginInfo& Info) { FillInfo(Info, WebhookTexts().SWebhookName, WebhookTexts().SWebhookComment); }

void TWebhookPlugin::LanguageChanged(int32_t LangID) {
  TMultiLangPlugin::LanguageChanged(LangID);
  // The base class goes first, so the texts are looked up after it has handled the new language.
  ReloadWebhookTexts();
}

bool TWebhookPlugin::Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) {
  try {
    TWebhookSettings global;
    global.Read(PluginIni);
    TWebhookDBSettings s;
    s.Read(DatabaseIni);
    std::vector<std::string> urls;
    for (const auto& u : s.URLs) {
      if (IsWebhookURL(u)) urls.push_back(u);
      else Log("Not an http or https address, left out: " + LoggedURL(u));
    }
    if (urls.empty()) {
      Log("No webhook address");
      return false;
    }
    TTicketContext ctx = *Context;
    // The copy holds the same pointers as the caller's context, so pointing Contact at an empty
    // literal here leaves the caller's ticket as it was.
    if (!s.Contact) ctx.Contact = "";
    const TTicketChange change = ReadTicketChange(std::string(CtxText(ctx.DBFileName)), ctx.TicketNo);
    const std::string body = WebhookBody(ctx, change, s.Contact);
    std::vector<std::string> headers = {std::string("X-CVSWick-Event: ") + (change.IsNew ? "new" : "changed")};
    // The signature belongs to these exact bytes; one body for all addresses and retries lets one
    // signature serve them all.
    if (!s.Secret.empty()) headers.push_back("X-CVSWick-Signature: " + WebhookSignature(s.Secret, body));
    Log("Event: " + std::string(change.IsNew ? "new" : "changed") + ", " + std::to_string(body.size()) + " bytes" +
        (s.Secret.empty() ? ", unsigned" : ", signed"));

    // Shared by all addresses and tries, so that connections can be reused between them.
    THttpPoster http;
    TRetryPolicy policy;
    policy.FirstWaitMs = global.RetryWait;
    bool all = true;
    for (size_t i = 0; i < urls.size(); ++i)
      all &= DeliverWithRetries(
          "Webhook " + std::to_string(i + 1) + " " + LoggedURL(urls[i]), policy,
          [&] { return http.Post(urls[i], body, headers, global.Timeout); }, [this](const std::string& line) { Log(line); });
    return all;
  } catch (const std::exception& e) {
    Log(std::string("Exception: ") + e.what());
    return false;
  }
}

bool TWebhookPlugin::ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                                    const std::string& DBFileName) {
  return EditPrivateSettings<TQXWDatabaseForm, TWebhookDBSettings>(ParentWnd, DatabaseIni);
}

CW_PLUGIN_CLASS(TWebhookPlugin)
