// Fuzzes the allowed-HTML filter: it must never crash, and what it writes
// must only hold allowed tags and attributes without script URLs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/markup.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "markup_html_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  g_user = visitor_t{};
  g_user.nofollow_link = size > 0 && (data[0] & 1);
  reply_reset();
  filter_html(reinterpret_cast<const char*>(data), static_cast<int>(size));
  std::string out = reply_take_body();
  fuzz_check::check_html(out);
  return 0;
}
