// Fuzzes the search excerpts.  Input: a flag byte (bit 0: UTF-8 locale),
// the pattern up to the first line end, then texts separated by 0x01.
// Checked: the excerpt is well-formed HTML of text, entities and
// non-nested <b>...</b>; it stays small whatever the input; without any
// match a short text comes back whole; under UTF-8 a valid text keeps
// every character whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "content/search.h"

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

bool starts(std::string_view s, std::size_t at, std::string_view what) { return s.substr(at, what.size()) == what; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool utf8 = data[0] & 1;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nl = in.find('\n');
  std::string_view pattern = in.substr(0, nl);
  std::vector<std::string_view> texts;
  if (nl != std::string_view::npos) {
    std::string_view rest = in.substr(nl + 1);
    std::size_t at = 0;
    while (true) {
      std::size_t sep = rest.find('\x01', at);
      texts.push_back(rest.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
      if (sep == std::string_view::npos) break;
      at = sep + 1;
    }
  }
  std::string out = search_highlight(pattern, texts, utf8);

  // Walk the markup: text bytes, the three entities and <b> / </b> only.
  std::string plain;
  bool open = false;
  for (std::size_t i = 0; i < out.size();) {
    if (starts(out, i, "<b>")) {
      if (open) abort();
      open = true;
      i += 3;
    } else if (starts(out, i, "</b>")) {
      if (!open) abort();
      open = false;
      i += 4;
    } else if (out[i] == '<' || out[i] == '>') {
      abort();
    } else if (out[i] == '&') {
      if (starts(out, i, "&amp;")) plain += '&', i += 5;
      else if (starts(out, i, "&lt;")) plain += '<', i += 4;
      else if (starts(out, i, "&gt;")) plain += '>', i += 4;
      else abort();
    } else {
      plain += out[i++];
    }
  }
  if (open) abort();

  // At most five windows of about a hundred bytes, with their marks.
  if (plain.size() > 5 * (100 + 6) + 6 * 5) abort();

  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += '\n';
    joined.append(texts[i]);
  }
  bool any = false;
  {
    // Does any word of the pattern occur (in any case)?
    std::string lower_text(joined);
    for (char& c : lower_text) c = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    std::size_t i = 0;
    while (i < pattern.size() && !any) {
      while (i < pattern.size() && (pattern[i] == ' ' || (pattern[i] >= '\t' && pattern[i] <= '\r'))) ++i;
      std::size_t b = i;
      while (i < pattern.size() && !(pattern[i] == ' ' || (pattern[i] >= '\t' && pattern[i] <= '\r'))) ++i;
      if (i == b) break;
      std::string w(pattern.substr(b, i - b));
      for (char& c : w) c = (c >= 'A' && c <= 'Z') ? c + 32 : c;
      any = lower_text.find(w) != std::string::npos;
    }
  }
  if (!any && joined.size() <= 100 && plain != joined) abort();
  if (utf8 && valid_utf8(joined)) {
    // Strip the ASCII marks: what remains must still be valid.
    if (!valid_utf8(plain)) abort();
  }
  return 0;
}
