// The single-SELECT rule for report SQL.
#include "content/report_sql_check.h"

#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <cstring>

// Accepts SQL that starts with SELECT, in any case, and has no semicolon that completes a
// statement: one inside a string literal passes, as in SELECT ';', while SELECT 1; is refused even
// with nothing behind it.
std::optional<std::string> report_sql_select_check(const char* sql) {
  if (!sql) sql = "";
  const char* p = sql;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (strncasecmp(p, "select", 6) != 0) return std::string("The SQL must be a SELECT statement");
  std::string text(sql);
  for (std::size_t i = text.find(';'); i != std::string::npos; i = text.find(';', i + 1)) {
    std::string upto = text.substr(0, i + 1);
    if (sqlite3_complete(upto.c_str())) return std::string("Semi-colon detected! Only a single SQL statement is allowed");
  }
  return std::nullopt;
}
