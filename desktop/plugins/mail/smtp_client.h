// Sending messages to an SMTP server through libcurl: one client keeps its
// connection for the messages of one delivery.  Plain SMTP, STARTTLS
// (required, not opportunistic) or TLS from the start (smtps), with the
// server's certificate and name verified; login when a user is set.
#pragma once

#include <memory>
#include <string>

#include "plugins/mail/mail_settings.h"

class TSmtpClient {
 public:
  explicit TSmtpClient(const TMailSettings& settings);
  ~TSmtpClient();
  TSmtpClient(const TSmtpClient&) = delete;
  TSmtpClient& operator=(const TSmtpClient&) = delete;

  // Sends the formatted message from `from` to the one recipient; "" when
  // the server took it, else the error (never holding the password).
  std::string Send(const std::string& from, const std::string& to, const std::string& message);

  // "smtp://host:port" as the log shows it.
  std::string Address() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
