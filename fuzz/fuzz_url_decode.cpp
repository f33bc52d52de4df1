// Fuzzes url_decode: the in-place and the std::string forms agree, the
// result never grows, and encoding then decoding gives the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> buf(data, data + size);
  buf.push_back(0);
  size_t in_len = std::strlen(buf.data());
  size_t n = url_decode(buf.data());
  if (n > in_len || std::strlen(buf.data()) != n) abort();

  std::string s(reinterpret_cast<const char*>(data), size);
  url_decode(s);
  if (s != std::string(buf.data(), n)) abort();

  std::string text(reinterpret_cast<const char*>(data), in_len);
  for (bool slash : {true, false}) {
    std::string e = url_encode(text, slash);
    std::string t = text_printf(slash ? "%t" : "%T", text);
    if (e != t) abort();
    url_decode(e);
    if (e != text) abort();
  }
  return 0;
}
