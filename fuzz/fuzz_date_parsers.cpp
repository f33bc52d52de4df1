// Fuzzes the two date readers: the HTTP date parser (If-Modified-Since)
// and the date texts of reports and the timeline.  A date the HTTP parser
// accepts prints back as a date that parses to the same second.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/cgi.h"
#include "frame/date_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the readers take zero-terminated text
  (void)date_text_parse(text.c_str());
  time_t t = http_date_parse(text.c_str());
  if (t > 0 && t < 253402300800) {  // four-digit years
    std::string back = http_date(t);
    if (http_date_parse(back.c_str()) != t) abort();
  }
  return 0;
}
