// Fuzzes the single-SELECT rule for user-written report SQL: no crash or
// hang, and text that does not start with SELECT is never accepted.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "frame/report_sql_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sql(reinterpret_cast<const char*>(data), size);
  sql = sql.c_str();
  std::optional<std::string> verdict = report_sql_select_check(sql.c_str());
  std::size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) i++;
  bool select = sql.size() - i >= 6 && strncasecmp(sql.c_str() + i, "select", 6) == 0;
  if (!verdict && !select) abort();
  return 0;
}
