// Fuzzes the rlog reader: every revision it gives has a well-formed
// number, a date, a comment of at most 1999 bytes without trailing white
// space, and counts that are not negative; never more revisions than
// "revision" lines counted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "repo/cvs_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int emitted = 0;
  rlog_reader reader([&](const rlog_revision& r) {
    ++emitted;
    if (!cvs_revision_ok(r.vers) || r.date < 1 || r.ins < 0 || r.del < 0) abort();
    if (r.comment.size() > 1999 || r.author.size() > 99) abort();
    if (!r.comment.empty() && std::string_view(" \t\n\r\f\v").find(r.comment.back()) != std::string_view::npos)
      abort();
  });
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    std::size_t end = e == std::string_view::npos ? text.size() : e + 1;
    reader.line(text.substr(p, end - p));
    p = end;
  }
  if (emitted > reader.revisions()) abort();
  return 0;
}
