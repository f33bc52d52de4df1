// Fuzzes the request parsers: query strings, URL-encoded and multipart
// bodies, the Cookie header, and the small parsers of the reply side
// (HTTP dates, redirect targets, URI masking).
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned mode = data[0] % 5;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  cgi_clear_params();
  reply_reset();
  switch (mode) {
    case 0: cgi_parse_query(input.c_str()); break;
    case 1: cgi_parse_urlencoded(input); break;
    case 2: cgi_parse_multipart(input); break;
    case 3: cgi_parse_cookies(input.c_str()); break;
    default: {
      (void)http_date_parse(input.c_str());
      (void)safe_redirect_target(input.c_str());
      (void)cgi_mask_uri(input);
      break;
    }
  }
  // Every lookup path over what was parsed.
  (void)query_param("f");
  (void)query_param_size("f:bytes");
  (void)cookie_param("a");
  (void)param_any({"a", "b"});
  param_dump();
  reply_reset();
  return 0;
}
