// Fuzzes the RCS file reader: any text it accepts has deltas with
// well-formed revision numbers and dates, every one with its log; and
// rlog output read against such an archive gives only the archive's
// revisions, each at most once.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "repo/cvs_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  rcs_archive archive;
  if (!rcs_archive_parse(text, &archive)) return 0;
  for (const rcs_delta& d : archive.deltas)
    if (!cvs_revision_ok(d.vers) || d.date == 0 || !d.has_log || archive.find(d.vers) == nullptr) abort();
  // The same bytes as rlog output, read against the archive they describe.
  std::set<std::string> seen;
  rlog_reader reader(
      [&](const rlog_revision& r) {
        if (!archive.find(r.vers) || !seen.insert(r.vers).second) abort();
      },
      &archive);
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    std::size_t end = e == std::string_view::npos ? text.size() : e + 1;
    reader.line(text.substr(p, end - p));
    p = end;
  }
  return 0;
}
