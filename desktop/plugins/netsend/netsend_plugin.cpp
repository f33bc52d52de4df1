// The net send plug-in (see netsend_plugin.h).
#include "plugins/netsend/netsend_plugin.h"

#include "common/comma_text.h"
#include "common/lang.h"
#include "platform/ini_file.h"
#include "plugins/netsend/net_command.h"
#include "plugins/netsend/netsend_form.h"

namespace {

constexpr const char* kSection = "NetSend";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

void TNetSendDBSettings::Read(const TIniFile& ini) {
  Users = FromCommaText(ini.ReadString(kSection, "Users", ""));
  AllUsers = ini.ReadBool(kSection, "AllUsers", false);
  LoginUsers = ini.ReadBool(kSection, "LoginUsers", false);
}

void TNetSendDBSettings::Write(TIniFile& ini) const {
  ini.WriteString(kSection, "Users", ToCommaText(Users));
  ini.WriteBool(kSection, "AllUsers", AllUsers);
  ini.WriteBool(kSection, "LoginUsers", LoginUsers);
}

TNetSendTexts& NetSendTexts() {
  static TNetSendTexts texts{"信使插件", "使用 Net Send 信使服务发送任务单通知消息"};
  return texts;
}

void ReloadNetSendTexts() {
  NetSendTexts().SNetSendName = LanguageMgr().Translate("SNetSendName", "信使插件");
  NetSendTexts().SNetSendComment = LanguageMgr().Translate("SNetSendComment", "使用 Net Send 信使服务发送任务单通知消息");
}

std::vector<std::string> NetSendAddresses(const TNetSendDBSettings& s) {
  std::vector<std::string> to;
  if (s.AllUsers) to.push_back("*");
  if (s.LoginUsers) to.push_back("/USERS");
  for (const auto& u : s.Users)
    if (std::string a = Trim(u); !a.empty()) to.push_back(a);
  return to;
}

void TNetSendPlugin::FillPluginInfo(TPluginInfo& Info) { FillInfo(Info, NetSendTexts().SNetSendName, NetSendTexts().SNetSendComment); }

void TNetSendPlugin::LanguageChanged(int32_t LangID) {
  TMultiLangPlugin::LanguageChanged(LangID);
  ReloadNetSendTexts();
}

bool TNetSendPlugin::Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) {
  try {
    TNetSendDBSettings s;
    s.Read(DatabaseIni);
    const std::string message = GetTicketShortContent(*Context, *this);
    Log("Context: " + message);
    for (const std::string& address : NetSendAddresses(s)) {
      TNetSendResult r = RunNetSend(address, message);
      if (r.Started)
        Log("Send to \"" + address + "\". ExitCode: " + std::to_string(r.ExitCode) + ". Output:\r\n" + r.Output);
      else
        Log("Send to \"" + address + "\" fail");
    }
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Exception: ") + e.what());
    return false;
  }
}

bool TNetSendPlugin::ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni, const std::string& DBName,
                                    const std::string& DBFileName) {
  TNetSendDBSettings s;
  s.Read(DatabaseIni);
  RequireDialogs();
  TQXNDatabaseForm form(static_cast<QWidget*>(ParentWnd));
  form.Load(s);
  if (form.exec() != QDialog::Accepted) return false;
  form.Save(s);
  s.Write(DatabaseIni);
  return true;
}

CW_PLUGIN_CLASS(TNetSendPlugin)
