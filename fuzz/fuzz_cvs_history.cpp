// Fuzzes the reader of CVSROOT/history records, line by line: an accepted
// record has a known type, at most 19 fields after its first, and its
// fields put back together with '|' give the line again (up to its end).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "repo/cvs_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cvs_history_record rec;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    std::size_t end = e == std::string_view::npos ? text.size() : e + 1;
    std::string_view line = text.substr(p, end - p);
    p = end;
    if (!cvs_history_parse(line, &rec)) continue;
    if (rec.type != 'A' && rec.type != 'M' && rec.type != 'R' && rec.type != 'T') abort();
    if (rec.fields.empty() || rec.fields.size() > 20 || rec.time < 0) abort();
    std::string joined;
    for (std::size_t i = 0; i < rec.fields.size(); ++i) joined += (i ? "|" : "") + rec.fields[i];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (joined != line) abort();
  }
  return 0;
}
