// Reading and writing the webhook plug-in's settings (see webhook_settings.h).
#include "plugins/webhook/webhook_settings.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "plugins/mail/plain_text.h"

namespace {

// Keeps the plug-in's settings in ini files and judges and masks webhook addresses. Addresses are
// stored under numbered keys: Read sorts them by number into a plain list, and Write numbers that
// list afresh from 1, so gaps such as URL3, URL7 become URL1, URL2. Read does not check the
// addresses; callers use IsWebhookURL for that, and LoggedURL before one goes into a log.
constexpr const char* kProject = "QXWebhook";

// The number of a key "URL<digits>", or 0.
long long URLNumber(const std::string& key) {
  // At most nine digits are let through, so n cannot overflow. "URL007" gives 7, while "URL0"
  // gives 0 and is passed over like a foreign key.
  if (key.size() < 4 || key.size() > 12 || AsciiLower(key.substr(0, 3)) != "url") return 0;
  long long n = 0;
  for (size_t i = 3; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + (key[i] - '0');
  }
  return n;
}

}  // namespace

void TWebhookSettings::Read(const TIniFile& ini) {
  const long long t = ini.ReadInteger("Webhook", "Timeout", 10);
  // A value out of range is replaced by the default, not by the nearest limit: 5000 gives 10, not
  // 3600. The test comes before the cast to int, which could otherwise cut the number.
  Timeout = t < 1 || t > 3600 ? 10 : int(t);
  const long long w = ini.ReadInteger("Webhook", "RetryWait", 1000);
  RetryWait = w < 0 || w > 600000 ? 1000 : w;
}

void TWebhookDBSettings::Read(const TIniFile& ini) {
  std::vector<std::pair<long long, std::string>> numbered;
  for (const std::string& key : ini.ReadSection(kProject))
    if (long long n = URLNumber(key); n > 0) {
      std::string url = TrimBlanks(ini.ReadString(kProject, key, ""));
      if (!url.empty()) numbered.emplace_back(n, url);
    }
  // Ordered by number, so URL10 follows URL9. Keys with equal numbers, such as URL1 and URL01,
  // keep the order in which the section lists them.
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  URLs.clear();
  for (auto& [n, url] : numbered) URLs.push_back(url);
  Secret = ini.ReadString(kProject, "Secret", "");
  Contact = ini.ReadBool(kProject, "Contact", false);
}

void TWebhookDBSettings::Write(TIniFile& ini) const {
  for (const std::string& key : ini.ReadSection(kProject))
    if (URLNumber(key) > 0) ini.DeleteKey(kProject, key);
  for (size_t i = 0; i < URLs.size(); ++i) ini.WriteString(kProject, "URL" + std::to_string(i + 1), TrimBlanks(URLs[i]));
  ini.WriteString(kProject, "Secret", Secret);
  ini.WriteBool(kProject, "Contact", Contact);
}

bool IsWebhookURL(const std::string& url) {
  const std::string l = AsciiLower(url);
  size_t rest;
  if (l.rfind("http://", 0) == 0) rest = 7;
  else if (l.rfind("https://", 0) == 0) rest = 8;
  else return false;
  // Any of these right after the scheme means that the host is missing.
  if (rest >= url.size() || url[rest] == '/' || url[rest] == ':' || url[rest] == '@') return false;
  // Unsigned, so that bytes from 0x80 up are not taken for negative control characters.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string LoggedURL(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "(not an address)";
  size_t end = url.find_first_of("/?#", scheme + 3);
  std::string authority = url.substr(scheme + 3, end == std::string::npos ? std::string::npos : end - scheme - 3);
  // user:password@ never reaches the log
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = "...@" + authority.substr(at + 1);
  std::string out = url.substr(0, scheme + 3) + authority;
  // A single slash at the end is not worth a mark; a query without a path is also shown as "/...".
  if (end != std::string::npos && end + 1 < url.size()) out += "/...";
  return out;
}
