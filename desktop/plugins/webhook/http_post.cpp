// JSON POSTs over libcurl (see http_post.h).
#include "plugins/webhook/http_post.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// Sends one JSON body per call over a curl handle that the object keeps for its whole life, so a
// later Post can reuse an earlier connection. Each Post sets its options, runs the transfer and
// then unhooks from the handle what dies with the call. Only the status of the answer counts.
// Discard drops its content but reports the full size, since a smaller count would make curl fail
// the transfer.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

THttpPoster::THttpPoster() {
  static std::once_flag once;
  // The global set-up must be finished before a handle is made; call_once makes other threads
  // constructing a poster wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

THttpPoster::~THttpPoster() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string THttpPoster::Post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                              int timeoutSeconds) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return "libcurl could not be set up";
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  // An empty Expect removes curl's own header, so a large body goes out without waiting for a 100
  // answer.
  list = curl_slist_append(list, "Expect:");
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, long(timeoutSeconds));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "CVSWick-Webhook/1.0");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  // curl reads the body in place during the transfer, without a copy; the explicit size lets it
  // contain null bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // The list and the error buffer end with this call but the handle lives on, so it must not keep
  // pointers to them.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(list);
  if (rc != CURLE_OK) return error[0] ? error : curl_easy_strerror(rc);
  // As redirects are not followed, a 302 ends here as "HTTP 302".
  if (status < 200 || status > 299) return "HTTP " + std::to_string(status);
  return {};
}
