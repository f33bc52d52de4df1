// Reading and writing the mail plug-in's settings (see mail_settings.h).
#include "plugins/mail/mail_settings.h"

#include <climits>

#include "platform/ini_file.h"
#include "plugins/mail/plain_text.h"

namespace {

// Turns the ini text of the two settings files into typed values and back. Reading never reports
// an error: a missing or out-of-range value becomes its default, and an unrecognised Security word
// is kept as text beside the value Unknown. Writing puts that text back, so a read followed by a
// write keeps it.
constexpr const char* kServer = "SMTP";
constexpr const char* kProject = "QXMail";

// Out of range gives the default, not the nearest limit: port 70000 becomes 25, not 65535. The
// value arrives as long long so that the check comes before the narrowing to int.
int Bounded(long long v, int lo, int hi, int def) { return v < lo || v > hi ? def : int(v); }

}  // namespace

// Unknown also yields "none" here, so TMailSettings::Write has to test for it before calling.
const char* SecurityName(TMailSecurity s) {
  switch (s) {
    case TMailSecurity::StartTLS: return "starttls";
    case TMailSecurity::TLS: return "tls";
    default: return "none";
  }
}

void TMailSettings::Read(const TIniFile& ini) {
  Host = TrimBlanks(ini.ReadString(kServer, "Host", ""));
  Port = Bounded(ini.ReadInteger(kServer, "Port", 25), 1, 65535, 25);
  SecurityText = TrimBlanks(ini.ReadString(kServer, "Security", "none"));
  // Only the comparison uses lower case: "StartTLS" is recognised, while SecurityText keeps the
  // spelling of the file. A blank entry counts as none.
  const std::string sec = AsciiLower(SecurityText);
  Security = sec.empty() || sec == "none" ? TMailSecurity::None
             : sec == "starttls"          ? TMailSecurity::StartTLS
             : sec == "tls"               ? TMailSecurity::TLS
                                          : TMailSecurity::Unknown;
  // User and Password are taken untrimmed, since a blank may belong to them.
  User = ini.ReadString(kServer, "User", "");
  Password = ini.ReadString(kServer, "Password", "");
  From = TrimBlanks(ini.ReadString(kServer, "From", ""));
  Timeout = Bounded(ini.ReadInteger(kServer, "Timeout", 30), 1, 3600, 30);
  const long long wait = ini.ReadInteger(kServer, "RetryWait", 1000);
  RetryWait = wait < 0 || wait > 600000 ? 1000 : wait;
}

void TMailSettings::Write(TIniFile& ini) const {
  ini.WriteString(kServer, "Host", TrimBlanks(Host));
  ini.WriteInteger(kServer, "Port", Port);
  ini.WriteString(kServer, "Security", Security == TMailSecurity::Unknown ? SecurityText : SecurityName(Security));
  ini.WriteString(kServer, "User", User);
  ini.WriteString(kServer, "Password", Password);
  ini.WriteString(kServer, "From", TrimBlanks(From));
}

std::vector<std::string> SplitAddresses(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // With "a@x," the last pass starts at list.size(); substr then gives an empty piece, which is
  // dropped.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string a = TrimBlanks(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!a.empty()) out.push_back(a);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// SplitAddresses reads the result back to the same list, because it trims the blank after each
// comma.
std::string JoinAddresses(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& a : list) {
    if (!out.empty()) out += ", ";
    out += a;
  }
  return out;
}

void TMailDBSettings::Read(const TIniFile& ini) {
  To = SplitAddresses(ini.ReadString(kProject, "To", ""));
  Owner = ini.ReadBool(kProject, "Owner", true);
  Assignee = ini.ReadBool(kProject, "Assignee", true);
  Contact = ini.ReadBool(kProject, "Contact", false);
  Self = ini.ReadBool(kProject, "Self", false);
}

void TMailDBSettings::Write(TIniFile& ini) const {
  ini.WriteString(kProject, "To", JoinAddresses(To));
  ini.WriteBool(kProject, "Owner", Owner);
  ini.WriteBool(kProject, "Assignee", Assignee);
  ini.WriteBool(kProject, "Contact", Contact);
  ini.WriteBool(kProject, "Self", Self);
}
