// The rule for user-written report SQL (report formats and the option()
// query): one SELECT statement only.
#pragma once

#include <optional>
#include <string>

// None when the text is acceptable; otherwise the message to show:
// "The SQL must be a SELECT statement" when it does not begin with SELECT
// (after white space), "Semi-colon detected! Only a single SQL statement is
// allowed" when any ';' ends a complete statement (a ';' inside a string
// literal does not count; a trailing ';' is rejected too).
std::optional<std::string> report_sql_select_check(const char* sql);
