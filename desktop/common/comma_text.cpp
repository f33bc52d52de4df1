// Comma-separated text lists (see comma_text.h).
#include "common/comma_text.h"

namespace {

bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return true;  // so a lone empty item reads back
  // Read as unsigned, so that UTF-8 bytes from 0x80 up do not turn negative where char is signed
  // and pass for control characters.
  for (unsigned char c : s)
    if (c <= ' ' || c == ',' || c == '"' || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string ToCommaText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    const std::string& s = items[i];
    if (!NeedsQuotes(s)) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      // An inner quote is written twice: a"b comes out as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> items;
  // Blank text gives an empty list, while "" in quotes gives a list with one empty item, so the
  // two stay apart.
  if (text.find_first_not_of(" \t") == std::string_view::npos) return items;
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string item;
    if (i < text.size() && text[i] == '"') {
      ++i;
      // Without a closing quote the item takes the rest of the text, commas included.
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < text.size() && text[i] != ',') ++i;  // anything after the closing quote is dropped
    } else {
      size_t comma = text.find(',', i);
      std::string_view raw = text.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      size_t e = raw.find_last_not_of(" \t");
      item = std::string(e == std::string_view::npos ? std::string_view() : raw.substr(0, e + 1));
      i = comma == std::string_view::npos ? text.size() : comma;
    }
    items.push_back(std::move(item));
    // The end is tested before the comma is skipped, so "a," runs the loop once more and gives two
    // items, "a" and an empty one.
    if (i >= text.size()) break;
    ++i;  // the comma
  }
  return items;
}
