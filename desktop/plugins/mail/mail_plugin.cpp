// The mail plug-in (see mail_plugin.h).
#include "plugins/mail/mail_plugin.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "common/lang.h"
#include "common/ticket_format.h"
#include "platform/ini_file.h"
#include "plugins/mail/mail_forms.h"
#include "plugins/mail/mail_message.h"
#include "plugins/mail/plain_text.h"
#include "plugins/mail/private_settings_dialog.h"
#include "plugins/mail/smtp_client.h"

namespace {

// "\n" (the two characters) as a line break.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only this pair is replaced; a backslash before another character, or at the very end, stays
    // as it is.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A name as a part of a message id: letters, digits, "-" and "_" as they
// are, every other byte as "=" and two hex digits.
std::string IdPart(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // "=" is itself written as =3D, so an escaped byte cannot be confused with a literal one. "My
    // DB" becomes "My=20DB".
    if (isalnum(c) || c == '-' || c == '_') {
      out += char(c);
    } else {
      // Room for "=", two digits and the closing zero.
      char hex[4];
      snprintf(hex, sizeof hex, "=%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string IdDomain(const std::string& from) {
  size_t at = from.rfind('@');
  // The top-level domain .invalid is reserved and belongs to nobody, so the substitute cannot
  // clash with a real domain.
  return at == std::string::npos ? "cvswick.invalid" : from.substr(at + 1);
}

// Compares without regard to ASCII case; the spelling added first stays.
void AddUnique(std::vector<std::string>& list, const std::string& a) {
  for (const auto& x : list)
    if (AsciiLower(x) == AsciiLower(a)) return;
  list.push_back(a);
}

std::string Indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CR LF pair and lets its LF make the break, so CR LF, a single LF and a
    // single CR each give one line break and one indent.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      out += "\r\n" + indent;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// One shared object, handed out by reference: ReloadMailTexts changes it in place, and the
// built-in Chinese texts hold until then.
TMailTexts& MailTexts() {
  static TMailTexts texts{"邮件通知插件", "任务单更新时通过 SMTP 发送邮件", "不是有效的邮件地址"};
  return texts;
}

void ReloadMailTexts() {
  TMailTexts& t = MailTexts();
  t.SMailName = LanguageMgr().Translate("SMailName", "邮件通知插件");
  t.SMailComment = LanguageMgr().Translate("SMailComment", "任务单更新时通过 SMTP 发送邮件");
  t.SMailBadAddress = LanguageMgr().Translate("SMailBadAddress", "不是有效的邮件地址");
}

TMailTemplates LoadMailTemplates(const std::string& langPath, int32_t langID) {
  // The default body spells its line breaks as backslash and "n", as the ini file does, so default
  // and file text both go through Unescape.
  TMailTemplates t{"[%DBName% #%TicketNo%] %Title%",
                   "%Event%：%DBName% #%TicketNo%，修改人 %Modificator%\\n%TicketLink%\\n\\n%Changes%    "
                   "标题: %Title%\\n    状态: %TicketStatus%\\n    类型: %TicketType%\\n  严重度: %Severity%\\n"
                   "  优先级: %Priority%\\n  分配给: %AssignedTo%\\n  创建人: %Owner%\\n  版本号: %Version%\\n  "
                   "子系统: %SubSystem%\\n联系方式: %Contact%\\n%ExtraFields%\\n描述:\\n%Description%\\n\\n备注"
                   ":\\n%Remarks%\\n"};
  std::string path = langPath;
  // An empty path stays empty, as a slash added to it would point to the root folder. With "lang"
  // and 2052 the file is lang/2052/Mail.ini.
  if (!path.empty() && path.back() != '/') path += '/';
  TIniFile ini(path + std::to_string(langID) + "/Mail.ini");
  t.Subject = Unescape(ini.ReadString("Mail", "Subject", t.Subject));
  t.Body = Unescape(ini.ReadString("Mail", "Body", t.Body));
  return t;
}

// Collects candidates in the order fixed list, owner, assignee, contact, then filters them in one
// pass: empty ones are dropped, bad ones go to rejected for the log, the modifier is left out
// unless s.Self is set, and duplicates are merged.
std::vector<std::string> MailRecipients(const TMailDBSettings& s, const TTicketContext& ctx, TUserAddresses& users,
                                        std::vector<std::string>& rejected) {
  std::vector<std::string> candidates = s.To;
  if (s.Owner) candidates.push_back(users.Of(std::string(CtxText(ctx.Owner))));
  if (s.Assignee) candidates.push_back(users.Of(std::string(CtxText(ctx.AssignedTo))));
  if (s.Contact) {
    // The contact field is free text: only an address as a whole counts.
    const std::string contact = TrimBlanks(CtxText(ctx.Contact));
    if (IsMailAddress(contact)) candidates.push_back(contact);
  }
  // Empty when the modifier wants the mail too or has no known address; the comparison below is
  // then skipped.
  const std::string self = s.Self ? "" : AsciiLower(users.Of(std::string(CtxText(ctx.Modificator))));
  std::vector<std::string> list;
  for (const auto& a : candidates) {
    if (a.empty()) continue;
    if (!IsMailAddress(a)) {
      rejected.push_back(a);
      continue;
    }
    // Applies to every source, so the modifier is also left out when the fixed list names the same
    // address.
    if (!self.empty() && AsciiLower(a) == self) continue;
    AddUnique(list, a);
  }
  return list;
}

// Made only from ticket number, database name and sender domain, so later mails can work out the
// id of the first one without its being stored. Ticket 12 in "My DB" begins with
// "ticket-12.My=20DB". Any change to this format breaks the link to mails already sent.
std::string TicketMessageID(const TTicketContext& ctx, const std::string& from) {
  return "<ticket-" + std::to_string(ctx.TicketNo) + "." + IdPart(CtxText(ctx.DBName)) + "@" + IdDomain(from) + ">";
}

std::string ChangeMessageID(const TTicketContext& ctx, const std::string& from, long long time) {
  std::random_device rd;
  char random[24];
  // Sixteen hex digits keep the ids of two changes in the same second apart.
  snprintf(random, sizeof random, "%08x%08x", unsigned(rd()), unsigned(rd()));
  return "<change-" + std::to_string(ctx.TicketNo) + "." + std::to_string(time) + "." + random + "." +
         IdPart(CtxText(ctx.DBName)) + "@" + IdDomain(from) + ">";
}

// Lists old and new values, one line per field, or as indented blocks when either value has
// several lines.
std::string ChangesText(const TTicketChange& change, const TTicketContext& ctx, bool withContact) {
  std::string out;
  for (const auto& c : change.Changes) {
    // Without this the contact would still reach the mail as a changed field, although Execute
    // blanks it in the context.
    if (!withContact && AsciiLower(c.Field) == "contact") continue;
    const std::string label = FieldLabel(c.Field, ctx);
    if (!MultiLine(c.Old) && !MultiLine(c.New)) {
      out += "  " + label + ": " + c.Old + " -> " + c.New + "\r\n";
    } else {
      out += "  " + label + ":\r\n";
      out += "    " + LanguageMgr().Translate("SChangeOld", "原值") + ":\r\n" + Indented(c.Old, "      ") + "\r\n";
      out += "    " + LanguageMgr().Translate("SChangeNew", "新值") + ":\r\n" + Indented(c.New, "      ") + "\r\n";
    }
  }
  // No changes left means no heading either, so %Changes% expands to nothing.
  if (out.empty()) return out;
  return LanguageMgr().Translate("SChanges", "本次修改") + ":\r\n" + out + "\r\n";
}

void TMailPlugin::FillPluginInfo(TPluginInfo& Info) { FillInfo(Info, MailTexts().SMailName, MailTexts().SMailComment); }

void TMailPlugin::LanguageChanged(int32_t LangID) {
  TMultiLangPlugin::LanguageChanged(LangID);
  ReloadMailTexts();
}

// Sends the mail for one ticket update: checks the settings, finds the recipients, fills the
// templates and delivers one message to each recipient. True only if all deliveries succeeded;
// wrong settings, no recipient or an exception are logged and give false.
bool TMailPlugin::Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) {
  try {
    TMailSettings server;
    server.Read(PluginIni);
    TMailDBSettings s;
    s.Read(DatabaseIni);
    if (server.Host.empty()) {
      Log("No SMTP server is set (" + PluginIni.FileName() + ", section SMTP, key Host)");
      return false;
    }
    // A misspelt setting stops the mail instead of falling back to an unencrypted connection.
    if (server.Security == TMailSecurity::Unknown) {
      Log("Unknown SMTP security \"" + OneLine(server.SecurityText) + "\" (none, starttls or tls)");
      return false;
    }
    if (!IsMailAddress(server.From)) {
      Log("The From address \"" + OneLine(server.From) + "\" is not a mail address");
      return false;
    }

    // A copy, so blanking the contact for the templates leaves the caller's context untouched.
    TTicketContext ctx = *Context;
    if (!s.Contact) ctx.Contact = "";  // the contact is shown only where the project allows it
    TUserAddresses users(std::string(CtxText(ctx.DBFileName)));
    std::vector<std::string> rejected;
    const std::vector<std::string> to = MailRecipients(s, *Context, users, rejected);
    for (const auto& r : rejected) Log("Not a mail address, left out: \"" + OneLine(r) + "\"");
    if (to.empty()) {
      Log("No recipient");
      return false;
    }
    Log("Recipients: " + JoinAddresses(to));

    const TTicketChange change = ReadTicketChange(std::string(CtxText(ctx.DBFileName)), ctx.TicketNo);
    std::string extra;
    const char* const names[] = {ctx.Extra1_Name, ctx.Extra2_Name, ctx.Extra3_Name, ctx.Extra4_Name, ctx.Extra5_Name};
    const char* const values[] = {ctx.Extra1, ctx.Extra2, ctx.Extra3, ctx.Extra4, ctx.Extra5};
    for (int i = 0; i < 5; ++i)
      if (!CtxText(names[i]).empty()) extra += std::string(CtxText(names[i])) + ": " + std::string(CtxText(values[i])) + "\r\n";
    const std::vector<TTemplateVar> vars = {
        {"Event", change.IsNew ? LanguageMgr().Translate("SEventNew", "新任务单")
                               : LanguageMgr().Translate("SEventChanged", "任务单已修改")},
        {"Changes", ChangesText(change, ctx, s.Contact)},
        {"TicketLink", TicketLink(ctx)},
        {"ExtraFields", extra},
    };
    const TMailTemplates t = LoadMailTemplates(HostLangPath(), HostLangID());
    TMailMessage m;
    m.From = server.From;
    // Flattened already here because the subject also goes into the log, where a title with line
    // ends would spill over several lines.
    m.Subject = OneLine(ExpandTemplate(ctx, t.Subject, vars));
    m.Body = ExpandTemplate(ctx, t.Body, vars);
    m.Date = std::time(nullptr);
    // The mail for a new ticket takes this id as its own; a later one gets a fresh id and refers
    // back to it.
    const std::string root = TicketMessageID(ctx, server.From);
    if (change.IsNew) {
      m.MessageID = root;
    } else {
      m.MessageID = ChangeMessageID(ctx, server.From, change.Time);
      m.InReplyTo = root;
    }
    Log("Subject: " + m.Subject);
    Log("Message-ID: " + m.MessageID);

    TSmtpClient smtp(server);
    TRetryPolicy policy;
    policy.FirstWaitMs = server.RetryWait;
    bool all = true;
    for (const auto& rcpt : to) {
      // Each recipient gets a message of their own, so nobody sees the other addresses. The
      // Message-ID is the same in all of them.
      m.To = rcpt;
      const std::string message = FormatMailMessage(m);
      // &= always makes the call, so a failure for one recipient does not keep the mail from the
      // next; && would skip the rest.
      all &= DeliverWithRetries(
          "Mail to " + rcpt + " via " + smtp.Address(), policy, [&] { return smtp.Send(server.From, rcpt, message); },
          [this](const std::string& line) { Log(line); });
    }
    return all;
  } catch (const std::exception& e) {
    // Failures while reading the ticket or the settings end here as a log line and do not reach
    // the caller as exceptions.
    Log(std::string("Exception: ") + e.what());
    return false;
  }
}

bool TMailPlugin::ConfigPlugin(TPluginWindow ParentWnd, TIniFile& PluginIni) {
  // Shares its procedure with ConfigDatabase; only the form and the settings type differ.
  return EditPrivateSettings<TQXMOptionForm, TMailSettings>(ParentWnd, PluginIni);
}

bool TMailPlugin::ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                                 const std::string& DBFileName) {
  return EditPrivateSettings<TQXMDatabaseForm, TMailDBSettings>(ParentWnd, DatabaseIni);
}

CW_PLUGIN_CLASS(TMailPlugin)
