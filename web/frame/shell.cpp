// Quote-aware expansion of command templates.
#include "frame/shell.h"

#include <cstring>

std::string shell_quote_for(shell_ctx ctx, const std::string& value) {
  std::string out;
  switch (ctx) {
    case shell_ctx::single_quoted:
      for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
      }
      break;
    case shell_ctx::double_quoted:
      for (char c : value) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
        out += c;
      }
      break;
    case shell_ctx::unquoted:
      out += '\'';
      for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
      }
      out += '\'';
      break;
  }
  return out;
}

namespace {

// Advances the quote state over one template character at tmpl[i];
// returns how many characters were consumed (2 for a backslash pair).
std::size_t step_state(shell_ctx& st, const std::string& tmpl, std::size_t i) {
  char c = tmpl[i];
  switch (st) {
    case shell_ctx::unquoted:
      if (c == '\\') return i + 1 < tmpl.size() ? 2 : 1;
      if (c == '\'') st = shell_ctx::single_quoted;
      else if (c == '"') st = shell_ctx::double_quoted;
      return 1;
    case shell_ctx::single_quoted:
      if (c == '\'') st = shell_ctx::unquoted;
      return 1;
    case shell_ctx::double_quoted:
      if (c == '\\') return i + 1 < tmpl.size() ? 2 : 1;
      if (c == '"') st = shell_ctx::unquoted;
      return 1;
  }
  return 1;
}

}  // namespace

shell_ctx shell_state_after(const std::string& tmpl) {
  shell_ctx st = shell_ctx::unquoted;
  for (std::size_t i = 0; i < tmpl.size();) i += step_state(st, tmpl, i);
  return st;
}

std::string shell_expand_codes(const std::string& tmpl, const shell_code_lookup& lookup, bool percent_escape) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  shell_ctx st = shell_ctx::unquoted;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c == '%' && i + 1 < tmpl.size()) {
      if (percent_escape && tmpl[i + 1] == '%') {
        out += '%';
        i += 2;
        continue;
      }
      std::string value;
      std::size_t n = lookup ? lookup(tmpl.c_str() + i + 1, &value) : 0;
      if (n > 0 && i + 1 + n <= tmpl.size()) {
        out += shell_quote_for(st, value);
        i += 1 + n;
        continue;
      }
      // An unknown code: the '%' is copied and scanning goes on with the
      // next character, which may itself change the quote state.
      out += '%';
      i += 1;
      continue;
    }
    std::size_t n = step_state(st, tmpl, i);
    out.append(tmpl, i, n);
    i += n;
  }
  return out;
}

std::string shell_expand(const std::string& tmpl, const std::function<bool(char, std::string*)>& lookup) {
  return shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        if (!*rest || !lookup) return 0;
        return lookup(*rest, value) ? 1 : 0;
      },
      true);
}

std::string shell_expand_pairs(const std::string& tmpl,
                               const std::vector<std::pair<std::string, std::string>>& pairs,
                               bool percent_escape) {
  return shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        for (const auto& [name, v] : pairs) {
          if (!name.empty() && std::strncmp(rest, name.c_str(), name.size()) == 0) {
            *value = v;
            return name.size();
          }
        }
        return 0;
      },
      percent_escape);
}
