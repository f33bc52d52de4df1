// The single-SELECT rule for report SQL.
#include "frame/report_sql_check.h"

#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The offset of the next ';' at or after i that stands outside string
// literals, quoted names and comments (the only places where SQLite's
// completeness test could count it), or npos.  One pass over the text, so
// a text full of quoted semicolons costs no more than its length.
std::size_t next_bare_semicolon(const std::string& s, std::size_t i) {
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == ';') return i;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t e = s.find(close, i + 1);
      if (e == std::string::npos) return std::string::npos;  // unterminated: nothing completes
      i = e + 1;  // a doubled quote is just two adjacent literals here
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      std::size_t e = s.find('\n', i + 2);
      if (e == std::string::npos) return std::string::npos;
      i = e + 1;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) return std::string::npos;
      i = e + 2;
    } else {
      ++i;
    }
  }
  return std::string::npos;
}

}  // namespace

std::optional<std::string> report_sql_select_check(const char* sql) {
  if (!sql) sql = "";
  const char* p = sql;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (strncasecmp(p, "select", 6) != 0) return std::string("The SQL must be a SELECT statement");
  std::string text(sql);
  // Only a bare ';' can end a complete statement; SQLite's own test has
  // the last word on each of those.
  for (std::size_t i = next_bare_semicolon(text, 0); i != std::string::npos; i = next_bare_semicolon(text, i + 1)) {
    if (sqlite3_complete(text.substr(0, i + 1).c_str()))
      return std::string("Semi-colon detected! Only a single SQL statement is allowed");
  }
  return std::nullopt;
}
