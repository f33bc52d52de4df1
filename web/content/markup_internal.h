// Pieces shared by the files of the wiki renderer.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace markup_detail {

// Character classes of the ASCII range, independent of the locale.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
inline char to_lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

// The end of a line for the line-start constructs: a newline, the end of
// the text, or a carriage return that stands before either.
inline bool at_line_end(const char* z) {
  return *z == 0 || *z == '\n' || (*z == '\r' && (z[1] == '\n' || z[1] == 0));
}

// Matching braces on one line, computed once per line so that trying an
// element at every '{' of a long line stays linear.
class brace_cache {
 public:
  // Position of the '}' that balances the '{' at p (z zero-terminated),
  // or npos when the line ends first.
  std::size_t match(const char* z, std::size_t p);
  // First white-space position at or after p (or the end of the text).
  std::size_t next_space(const char* z, std::size_t p);

 private:
  std::size_t from_ = 1, to_ = 0;  // positions covered by match_
  std::vector<std::size_t> match_;
  std::vector<std::size_t> stack_;
  std::size_t space_from_ = 1, space_at_ = 0;
};

// A parsed {...} element.  Without arguments, args is the key; without a
// colon, key and args are the name.
struct element {
  std::size_t total = 0;  // characters from '{' through '}'
  std::string_view name, key, args;
  bool has_args = false;  // arguments were given (args is not the key)
};

// Parses the element whose '{' is at z[p] (z zero-terminated).
bool parse_element(const char* z, std::size_t p, brace_cache& braces, element* el);

// A list marker at the start of z (step "list item"): returns the level
// (negative for numbered lists) or 0; *skip gets the length of marker,
// colons and following blanks, *marker the marker character.
int list_marker(const char* z, std::size_t* skip, char* marker);

// Writes n bytes HTML-escaped onto the reply.
void write_escaped(const char* z, std::size_t n);
void write_raw(std::string_view s);

// The external-link mark and the nofollow attribute text.
extern const char k_external_mark[];
const char* nofollow_text();

// Highest ticket and check-in numbers, cached for the process.
int max_ticket_number();
int max_checkin_number();

// Depth of nested renders of markup descriptions ({markups}, hints):
// while one is being written, {markups} writes nothing.
extern int g_description_depth;
void write_markup_descriptions();

// True when a link target taken from user text is acceptable in an href
// or src: an absolute http(s)/ftp/mailto URL, or a target without a
// scheme that does not start with "//" (or a backslash form of it).
bool safe_link_target(std::string_view key);

// Parses decimal digits with an overflow check; false when there are none
// or the value does not fit an int.  *used gets the number of digits.
bool parse_number(const char* z, int* value, std::size_t* used);

struct custom_markup {
  int type;
  std::string formatter;
};

// Answers of the database lookups made while one text is rendered, shared
// by the nested renders of its table cells and descriptions, so a table
// of many rows asks for each ticket, page or markup once.  Nothing is kept
// once the outermost render returns.
struct lookup_cache {
  std::unordered_map<std::string, bool> wiki, files;
  std::unordered_map<std::string, std::optional<custom_markup>> markups;
  std::unordered_map<int, std::optional<std::pair<std::string, std::string>>> tickets;
  std::unordered_map<int, std::optional<std::array<std::string, 4>>> checkins;
};
// The cache of the render in progress, or null.
extern lookup_cache* g_lookups;

}  // namespace markup_detail
