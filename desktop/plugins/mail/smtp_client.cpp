// The SMTP client over libcurl (see smtp_client.h).
#include "plugins/mail/smtp_client.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// Delivers messages through one libcurl handle that lives as long as the client, which lets
// libcurl reuse the open connection from one message to the next. The constructor fixes the URL
// and copies the settings; each Send sets the options again, runs the transfer and turns the
// result into an error text. libcurl pulls the message through ReadUpload, whose position lives on
// Send's stack, so every call starts at the message's first byte.
struct TUpload {
  const std::string* data;
  size_t pos = 0;
};

// Called repeatedly by libcurl until it returns 0, which marks the end of the message. With 20000
// bytes and room for 16384, the calls return 16384, 3616 and 0.
size_t ReadUpload(char* buf, size_t size, size_t n, void* user) {
  auto* up = static_cast<TUpload*>(user);
  const size_t room = size * n;
  const size_t left = up->data->size() - up->pos;
  const size_t take = left < room ? left : room;
  memcpy(buf, up->data->data() + up->pos, take);
  up->pos += take;
  return take;
}

// The global set-up must precede the first easy handle; call_once keeps clients built on several
// threads from running it twice.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct TSmtpClient::TImpl {
  TMailSettings s;
  CURL* curl = nullptr;
  std::string url;
};

TSmtpClient::TSmtpClient(const TMailSettings& settings) : impl_(std::make_unique<TImpl>()) {
  GlobalInit();
  impl_->s = settings;
  const std::string host = settings.Host.find(':') != std::string::npos ? "[" + settings.Host + "]" : settings.Host;
  impl_->url = std::string(settings.Security == TMailSecurity::TLS ? "smtps://" : "smtp://") + host + ":" +
               std::to_string(settings.Port);
  impl_->curl = curl_easy_init();
}

TSmtpClient::~TSmtpClient() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

std::string TSmtpClient::Address() const { return impl_->url; }

std::string TSmtpClient::Send(const std::string& from, const std::string& to, const std::string& message) {
  CURL* c = impl_->curl;
  if (!c) return "libcurl could not be set up";
  const TMailSettings& s = impl_->s;
  char error[CURL_ERROR_SIZE] = "";
  TUpload up{&message};
  const std::string mailFrom = "<" + from + ">", rcptTo = "<" + to + ">";
  curl_slist* rcpt = curl_slist_append(nullptr, rcptTo.c_str());

  curl_easy_setopt(c, CURLOPT_URL, impl_->url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which would disturb a host with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, long(s.Timeout));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(s.Timeout));
  curl_easy_setopt(c, CURLOPT_USE_SSL, s.Security == TMailSecurity::StartTLS ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.User.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, s.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.Password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));

  CURLcode rc = curl_easy_perform(c);
  // The handle outlives this call, but libcurl keeps only pointers to the recipient list and the
  // error buffer. Both are detached before the list is freed and the buffer goes out of scope.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(rcpt);
  if (rc == CURLE_OK) return {};
  // The buffer holds the more specific text but may be empty; the generic text for the code then
  // stands in. The server's last reply code is added, as in " (550)", unless the text already
  // contains it.
  std::string text = error[0] ? error : curl_easy_strerror(rc);
  long code = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0 &&
      text.find(std::to_string(code)) == std::string::npos)
    text += " (" + std::to_string(code) + ")";
  return text;
}
