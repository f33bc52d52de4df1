// QXMail: mails a ticket change to the project's recipients (fixed
// addresses, the ticket's creator and assignee, the ticket's contact when
// the project allows it), one message per recipient over one SMTP
// connection.  Subject and body come from the language's Mail.ini
// templates; each change has its own Message-ID and refers to one id per
// ticket, so mail programs thread a ticket's changes.  Settings: see
// mail_settings.h.
#pragma once

#include <string>
#include <vector>

#include "common/multilang_plugin.h"
#include "plugins/mail/mail_settings.h"
#include "plugins/mail/ticket_change.h"

class TIniFile;

class TMailPlugin : public TMultiLangPlugin {
 public:
  void FillPluginInfo(TPluginInfo& Info) override;
  bool Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) override;
  void LanguageChanged(int32_t LangID) override;
  bool ConfigPlugin(TPluginWindow ParentWnd, TIniFile& PluginIni) override;
  bool ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                      const std::string& DBFileName) override;
};

struct TMailTexts {
  std::string SMailName, SMailComment, SMailBadAddress;
};
TMailTexts& MailTexts();
void ReloadMailTexts();

// The mail templates of one language: Lang/<id>/Mail.ini, section Mail,
// keys Subject and Body ("\n" for a line break); keys it lacks keep the
// built-in texts.
struct TMailTemplates {
  std::string Subject, Body;
};
TMailTemplates LoadMailTemplates(const std::string& langPath, int32_t langID);

// The recipients of one change, each once (case ignored), in the order:
// fixed addresses, creator, assignee, contact; without the changing user's
// own address unless Self.  Entries that are no address go to `rejected`.
std::vector<std::string> MailRecipients(const TMailDBSettings& s, const TTicketContext& ctx, TUserAddresses& users,
                                        std::vector<std::string>& rejected);

// The message ids: one per ticket (the thread's root) and one per change.
std::string TicketMessageID(const TTicketContext& ctx, const std::string& from);
std::string ChangeMessageID(const TTicketContext& ctx, const std::string& from, long long time);

// The changes of a save as the %Changes% block ("" for a new ticket).
std::string ChangesText(const TTicketChange& change, const TTicketContext& ctx, bool withContact);
