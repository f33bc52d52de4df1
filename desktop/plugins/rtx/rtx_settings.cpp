// Reading and writing the RTX plug-in's settings (see rtx_settings.h).
#include "plugins/rtx/rtx_settings.h"

#include <climits>

#include "common/comma_text.h"
#include "platform/ini_file.h"

namespace {

constexpr const char* kSection = "RTX";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

int32_t Clamp32(long long v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }

}  // namespace

void TRTXSettings::Read(const TIniFile& ini) {
  ServerAddress = Trim(ini.ReadString(kSection, "ServerAddress", "127.0.0.1"));
  ServerPort = Clamp32(ini.ReadInteger(kSection, "ServerPort", 6000));
}

void TRTXSettings::Write(TIniFile& ini) const {
  ini.WriteString(kSection, "ServerAddress", Trim(ServerAddress));
  ini.WriteInteger(kSection, "ServerPort", ServerPort);
}

void TRTXDBSettings::Read(const TIniFile& ini) {
  ToAllUser = ini.ReadBool(kSection, "ToAllUser", false);
  ToAssigned = ini.ReadBool(kSection, "ToAssigned", true);
  ToContact = ini.ReadBool(kSection, "ToContact", true);
  ToOwner = ini.ReadBool(kSection, "ToOwner", true);
  Users = FromCommaText(ini.ReadString(kSection, "Users", ""));
  Title = ini.ReadString(kSection, "Title", "[%DBName%] %Title%");
  SysMsg = ini.ReadBool(kSection, "SysMsg", true);
  MsgDelay = Clamp32(ini.ReadInteger(kSection, "MsgDelay", 0));
  ToAllRTXUser = ini.ReadBool(kSection, "ToAllRTXUser", false);
}

void TRTXDBSettings::Write(TIniFile& ini) const {
  ini.WriteBool(kSection, "ToAllUser", ToAllUser);
  ini.WriteBool(kSection, "ToAssigned", ToAssigned);
  ini.WriteBool(kSection, "ToContact", ToContact);
  ini.WriteBool(kSection, "ToOwner", ToOwner);
  ini.WriteString(kSection, "Users", ToCommaText(Users));
  ini.WriteString(kSection, "Title", Title);
  ini.WriteBool(kSection, "SysMsg", SysMsg);
  ini.WriteInteger(kSection, "MsgDelay", MsgDelay);
  ini.WriteBool(kSection, "ToAllRTXUser", ToAllRTXUser);
}
