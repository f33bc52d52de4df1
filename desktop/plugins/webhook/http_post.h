// One JSON POST through libcurl: http or https only, certificates and host
// names verified, no redirects followed, a time-out for the whole call.
// One client keeps its connections for the calls of one delivery.
#pragma once

#include <string>
#include <vector>

class THttpPoster {
 public:
  THttpPoster();
  ~THttpPoster();
  THttpPoster(const THttpPoster&) = delete;
  THttpPoster& operator=(const THttpPoster&) = delete;

  // Posts the body with these extra header lines ("Name: value"); "" when
  // the receiver answered 2xx, else the error ("HTTP 503", curl's message).
  std::string Post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                   int timeoutSeconds);

 private:
  void* curl_;
};
