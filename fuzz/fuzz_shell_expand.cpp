// Fuzzes the shell-template expansion: any template and value, with the
// one-letter and the named-code forms; a crash, a hang or a value that
// leaks a NUL into the command fails.  The input is "template\0value".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(p, 0, size));
  std::string tmpl(p, nul ? static_cast<size_t>(nul - p) : size);
  std::string value = nul ? std::string(nul + 1, p + size - (nul + 1)) : std::string("$(x)'\"`\n");
  // A command line cannot hold a NUL: the lookups hand over text without one.
  for (char& c : value)
    if (c == 0) c = ' ';

  std::string a = shell_expand(tmpl, [&](char code, std::string* out) {
    if (code != 'a' && code != 'b') return false;
    *out = code == 'a' ? value : std::string("x y");
    return true;
  });
  if (a.find('\0') != std::string::npos) abort();
  std::string b = shell_expand_pairs(tmpl, {{"TN", value}, {"T", "t"}, {"V", value}});
  if (b.find('\0') != std::string::npos) abort();
  (void)shell_state_after(tmpl);
  for (shell_ctx ctx : {shell_ctx::unquoted, shell_ctx::single_quoted, shell_ctx::double_quoted})
    if (shell_quote_for(ctx, value).find('\0') != std::string::npos) abort();
  return 0;
}
