// Settings of the webhook plug-in.  Per project, in the project's plug-in
// settings file, section QXWebhook: URL1, URL2, ... (http or https
// addresses, in the order of their numbers), Secret (signs the bodies;
// empty: unsigned) and Contact (0: the ticket's contact field is left out).
// Global, in the plug-in's own QXWebhook.ini, section Webhook: Timeout
// (seconds per try, 10) and RetryWait (ms before the first retry, 1000).
#pragma once

#include <string>
#include <vector>

class TIniFile;

struct TWebhookSettings {
  int Timeout = 10;
  long long RetryWait = 1000;
  void Read(const TIniFile& ini);
};

struct TWebhookDBSettings {
  std::vector<std::string> URLs;
  std::string Secret;
  bool Contact = false;

  void Read(const TIniFile& ini);
  // Replaces every URLn key by URL1..URLk of the list.
  void Write(TIniFile& ini) const;
};

// Whether the address is one a webhook may be sent to: http:// or https://
// followed by a host, no blanks or control characters.
bool IsWebhookURL(const std::string& url);

// The address as the log shows it: scheme, host and port only (a path may
// carry a token), followed by "/..." when there is more.
std::string LoggedURL(const std::string& url);
