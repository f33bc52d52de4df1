// Small text helpers the mail and webhook plug-ins share for their settings
// and messages.
#pragma once

#include <string>
#include <string_view>

// The text without leading and trailing blanks and tabs.
inline std::string TrimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// ASCII letters in lower case, every other byte as it is.
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Whether the text holds a line break.
inline bool MultiLine(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
