// The cleaning of submitted ticket fields and the ticket parameter.
#include <gtest/gtest.h>

#include <string>

#include "content/ticket.h"

namespace {

// Checks how submitted ticket fields are normalised and how the ticket parameter is split, each by
// a table of inputs and exact results. A line loses blanks at both ends but keeps those inside.
TEST(TicketClean, Line) {
  const std::pair<std::string, std::string> cases[] = {
      {"  title \t\r\n", "title"}, {"", ""}, {" \n ", ""}, {"a  b", "a  b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_line(in), out) << in;
}

// The first run of digits is taken and its leading zeros dropped, though "000" keeps one; a minus
// sign is ignored.
TEST(TicketClean, Number) {
  const std::pair<std::string, std::string> cases[] = {
      {"ticket 12", "12"}, {"abc", ""}, {"", ""},      {"007", "7"},
      {"0", "0"},          {"000", "0"}, {"#3, #4", "3"}, {"-5", "5"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_number(in), out) << in;
}

TEST(TicketClean, Text) {
  const std::pair<std::string, std::string> cases[] = {
      // Leading blank lines go, the indentation of the first line stays.
      {"\n\n   \n  code\n", "  code"},
      {"\r\n \r\n", ""},
      {"a \t\r\nb\r\n\r\nc  \r\n", "a\nb\n\nc"},
      {"  x", "  x"},
      {"one\n   \ntwo", "one\n\ntwo"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_text(in), out) << in;
}

// A report that is zero or negative counts as none and is not printed. A number too large for an
// int gives 0, and text() prints only the parsed numbers, so what follows "7,2" disappears.
TEST(TicketParam, NumberAndReport) {
  struct row {
    const char* text;
    int n, report;
    const char* printed;
  } rows[] = {
      {"5", 5, 0, "5"},          {"5,3", 5, 3, "5,3"}, {"5,0", 5, 0, "5"},
      {"5,-2", 5, 0, "5"},       {"abc", 0, 0, "0"},   {nullptr, 0, 0, "0"},
      {"-4", -4, 0, "-4"},       {"99999999999", 0, 0, "0"},
      {"7,2\"><script>", 7, 2, "7,2"},
  };
  for (const row& r : rows) {
    ticket_param tp = ticket_param_parse(r.text);
    EXPECT_EQ(tp.n, r.n) << (r.text ? r.text : "(null)");
    EXPECT_EQ(tp.report, r.report) << (r.text ? r.text : "(null)");
    EXPECT_EQ(tp.text(), r.printed);
  }
}

}  // namespace
