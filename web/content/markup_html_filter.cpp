// The allowed-HTML filter: passes a fixed set of harmless tags and
// attributes and writes every other '<' as "&lt;".
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "content/markup.h"
#include "content/markup_internal.h"
#include "frame/auth.h"

using namespace markup_detail;

namespace {

const char* const kTags[] = {
    "a",      "address", "b",     "big",   "blockquote", "br",   "center", "cite",   "code",  "dd",
    "dfn",    "dir",     "dl",    "dt",    "em",         "font", "h1",     "h2",     "h3",    "h4",
    "h5",     "h6",      "hr",    "i",     "img",        "kbd",  "li",     "menu",   "nobr",  "ol",
    "p",      "pre",     "s",     "samp",  "small",      "strike", "strong", "sub",  "sup",   "table",
    "td",     "th",      "tr",    "tt",    "u",          "ul",   "var",    "wbr",
};

const char* const kAttributes[] = {
    "abbr",    "accesskey", "align",  "alt",      "axis",    "bgcolor",  "border",  "cellpadding",
    "cellspacing", "char",  "charoff", "charset", "cite",    "class",    "clear",   "color",
    "colspan", "compact",   "dir",    "face",     "frame",   "headers",  "height",  "href",
    "hreflang", "hspace",   "id",     "lang",     "longdesc", "name",    "noshade", "nowrap",
    "rel",     "rev",       "rowspan", "rules",   "scope",   "size",     "span",    "src",
    "start",   "summary",   "title",  "valign",   "value",   "width",
};

template <std::size_t N>
bool in_sorted(const char* const (&list)[N], std::string_view word) {
  if (word.empty() || word.size() > 31) return false;
  char low[32];
  for (std::size_t i = 0; i < word.size(); i++) low[i] = to_lower(word[i]);
  std::string_view w(low, word.size());
  auto it = std::lower_bound(std::begin(list), std::end(list), w,
                             [](const char* a, std::string_view b) { return std::string_view(a) < b; });
  return it != std::end(list) && w == *it;
}

// Every run of letters and digits that begins with a letter must be an
// allowed attribute name.  A vertical tab is refused: readers of HTML
// disagree whether it separates words inside a tag (browsers say no), so
// a tag holding one outside double quotes could mean two things.
bool runs_allowed(const char* z, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (z[i] == '\v') return false;
    if (is_alpha(z[i])) {
      std::size_t s = i;
      while (i < n && is_alnum(z[i])) i++;
      if (!in_sorted(kAttributes, std::string_view(z + s, i - s))) return false;
    } else if (is_digit(z[i])) {
      while (i < n && is_alnum(z[i])) i++;
    } else {
      i++;
    }
  }
  return true;
}

// The character an entity at z[0] = '&' stands for (for the scheme test
// only); *used gets its length, 0 when it is not an entity.
int decode_entity(const char* z, std::size_t n, std::size_t* used) {
  *used = 0;
  if (n < 2) return -1;
  std::size_t i = 1;
  if (z[1] == '#') {
    i = 2;
    bool hex = i < n && (z[i] == 'x' || z[i] == 'X');
    if (hex) i++;
    long v = 0;
    std::size_t digits = 0;
    while (i < n) {
      char c = z[i];
      int d;
      if (is_digit(c)) d = c - '0';
      else if (hex && to_lower(c) >= 'a' && to_lower(c) <= 'f') d = to_lower(c) - 'a' + 10;
      else break;
      if (v < 0x110000) v = v * (hex ? 16 : 10) + d;
      digits++;
      i++;
    }
    if (!digits) return -1;
    if (i < n && z[i] == ';') i++;
    *used = i;
    return v < 0x80 ? static_cast<int>(v) : 0x80;
  }
  while (i < n && is_alnum(z[i]) && i < 12) i++;
  std::string name;
  for (std::size_t k = 1; k < i; k++) name += to_lower(z[k]);
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"colon", ':'}, {"tab", '\t'}, {"newline", '\n'}, {"amp", '&'}, {"quot", '"'},
                {"apos", '\''}, {"lt", '<'},   {"gt", '>'},       {"nbsp", ' '}, {"sol", '/'},
                {"lpar", '('},  {"rpar", ')'}, {"period", '.'},   {"num", '#'}};
  for (const auto& e : kNamed) {
    if (name == e.name) {
      if (i < n && z[i] == ';') i++;
      *used = i;
      return static_cast<unsigned char>(e.c);
    }
  }
  return -1;
}

// True when an attribute value is a script URL, as a browser would read
// it: entities decoded, blanks and control characters dropped, letters in
// any case.
bool is_script_url(const char* z, std::size_t n) {
  std::string v;
  for (std::size_t i = 0; i < n && v.size() < 64;) {
    int c = static_cast<unsigned char>(z[i]);
    std::size_t used = 1;
    if (c == '&') {
      int d = decode_entity(z + i, n - i, &used);
      if (used == 0) used = 1;
      else c = d;
    }
    i += used;
    // Browsers drop tabs and line breaks anywhere and blanks and control
    // characters around a URL; any control character inside is dropped
    // here as well, which only refuses more.
    if (c <= 0x20 || c == 0x7f) continue;
    v += to_lower(static_cast<char>(c));
  }
  auto starts = [&](const char* p) { return v.compare(0, std::strlen(p), p) == 0; };
  if (starts("javascript:") || starts("vbscript:")) return true;
  if (starts("data:")) {
    // Dropping characters above only ever refuses more; for the image
    // exception it would let more pass ("data:i<DEL>mage/" is no image
    // type), so that is granted only to a value that plainly says
    // "data:image/" after its leading blanks.
    std::size_t i = 0;
    while (i < n && static_cast<unsigned char>(z[i]) <= 0x20) i++;
    static const char kImage[] = "data:image/";
    if (n - i < sizeof kImage - 1) return true;
    for (std::size_t k = 0; k + 1 < sizeof kImage; k++)
      if (to_lower(z[i + k]) != kImage[k]) return true;
  }
  return false;
}

// White space inside a tag as a browser reads it: space, tab, line feed,
// form feed and carriage return (read as a line feed).  A vertical tab is
// not among them: after "=" it starts an unquoted value, so a quote behind
// it opens no quoted value (and runs_allowed refuses it there).
inline bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Outcome of reading attributes from a position where a new attribute may
// begin.  The reading from there on does not depend on where the tag
// started, so it is remembered: text with many '<' whose attribute parts
// overlap is still read in linear time.
struct tag_memo {
  std::vector<long> at;  // 0 unknown, -1 rejected, else the tag's end + 1
  std::vector<std::size_t> visited;
};

// Checks the tag whose '<' is at z[i]; returns the position just after its
// '>' (0: rejected) and the end of its name.
std::size_t accept_tag(const char* z, std::size_t n, std::size_t i, tag_memo& memo,
                       std::size_t* name_end, std::string_view* name) {
  std::size_t p = i + 1;
  if (p >= n) return 0;
  if (z[p] == '/') p++;
  std::size_t ns = p;
  while (p < n && is_alnum(z[p])) p++;
  *name = std::string_view(z + ns, p - ns);
  *name_end = p;
  if (!in_sorted(kTags, *name)) return 0;
  if (memo.at.empty()) memo.at.assign(n + 1, 0);
  memo.visited.clear();
  auto finish = [&](long result) -> std::size_t {
    for (std::size_t v : memo.visited) memo.at[v] = result;
    return result < 0 ? 0 : static_cast<std::size_t>(result - 1);
  };
  // Attributes, read the way a browser reads them: a quote opens a quoted
  // value only at the start of a value, and the tag ends at the first '>'
  // outside a quoted value.
  std::size_t q = p;
  for (;;) {
    while (q < n && (html_space(z[q]) || z[q] == '/')) q++;
    if (memo.at[q]) return finish(memo.at[q]);
    memo.visited.push_back(q);
    if (q >= n) return finish(-1);
    if (z[q] == '>') return finish(static_cast<long>(q + 2));
    std::size_t s = q;
    q++;  // a name may begin with '='
    while (q < n && !html_space(z[q]) && z[q] != '/' && z[q] != '>' && z[q] != '=') q++;
    if (!runs_allowed(z + s, q - s)) return finish(-1);
    std::size_t r = q;
    while (r < n && html_space(z[r])) r++;
    if (r >= n || z[r] != '=') continue;
    q = r + 1;
    while (q < n && html_space(z[q])) q++;
    if (q >= n) return finish(-1);
    if (z[q] == '"' || z[q] == '\'') {
      char quote = z[q];
      std::size_t vs = ++q;
      const void* close = std::memchr(z + q, quote, n - q);
      if (!close) return finish(-1);
      q = static_cast<const char*>(close) - z;
      // Outside double quotes every word must be an attribute name, so a
      // single-quoted value is held to that rule as well.
      if (quote == '\'' && !runs_allowed(z + vs, q - vs)) return finish(-1);
      if (is_script_url(z + vs, q - vs)) return finish(-1);
      q++;
    } else {
      std::size_t vs = q;
      while (q < n && !html_space(z[q]) && z[q] != '>') q++;
      if (!runs_allowed(z + vs, q - vs)) return finish(-1);
      if (is_script_url(z + vs, q - vs)) return finish(-1);
    }
  }
}

}  // namespace

void filter_html(const char* z, int length) {
  if (!z || length <= 0) return;
  std::size_t n = static_cast<std::size_t>(length);
  std::size_t start = 0, i = 0;
  tag_memo memo;
  while (i < n) {
    const void* lt = std::memchr(z + i, '<', n - i);
    if (!lt) break;
    i = static_cast<const char*>(lt) - z;
    std::size_t name_end;
    std::string_view name;
    std::size_t end = accept_tag(z, n, i, memo, &name_end, &name);
    std::size_t len = end ? end - i : 0;
    name_end -= i;
    write_raw(std::string_view(z + start, i - start));
    if (len == 0) {
      write_raw("&lt;");
      i++;
      start = i;
      continue;
    }
    std::string low;
    for (char c : name) low += to_lower(c);
    if (g_user.nofollow_link && z[i + name_end] != '>' && (low == "a" || low == "img" || low == "cite")) {
      write_raw(std::string_view(z + i, name_end));
      write_raw(" rel=\"nofollow\" ");
      write_raw(std::string_view(z + i + name_end, len - name_end));
    } else {
      write_raw(std::string_view(z + i, len));
    }
    i += len;
    start = i;
  }
  write_raw(std::string_view(z + start, n - start));
}
