// Settings of the mail plug-in: the SMTP server in the plug-in's own
// QXMail.ini (section SMTP) and the recipients of a project in the
// project's plug-in settings file (section QXMail).
//
//   [SMTP]    Host, Port (25), Security (none | starttls | tls), User,
//             Password, From, Timeout (seconds, 30), RetryWait (ms before
//             the first retry, 1000)
//   [QXMail]  To (addresses separated by commas), Owner (1), Assignee (1),
//             Contact (0), Self (0)
#pragma once

#include <string>
#include <vector>

class TIniFile;

enum class TMailSecurity { None, StartTLS, TLS, Unknown };

struct TMailSettings {
  std::string Host;
  int Port = 25;
  TMailSecurity Security = TMailSecurity::None;
  std::string SecurityText = "none";  // as written, for the error about an unknown one
  std::string User, Password, From;
  int Timeout = 30;
  long long RetryWait = 1000;

  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;  // Timeout and RetryWait are left as they are
};

struct TMailDBSettings {
  std::vector<std::string> To;
  bool Owner = true, Assignee = true, Contact = false, Self = false;

  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;
};

// "a@x, b@y" split at the commas, blanks around each dropped, empty ones left out.
std::vector<std::string> SplitAddresses(const std::string& list);
std::string JoinAddresses(const std::vector<std::string>& list);
const char* SecurityName(TMailSecurity s);
