// Checks, for the renderer fuzzers, that a piece of HTML can only be the
// harmless HTML the wiki allows: every '<' opens an allowed tag that ends
// with '>', every attribute name is allowed and no URL attribute's value is
// a script URL (an alt or title text may read "data:..." harmlessly).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace fuzz_check {

// Only ASCII letters change: 'A' (65) plus 32 is 'a' (97). Other bytes pass through, whatever the
// locale.
inline char low(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool alnum(char c) { return alpha(c) || (c >= '0' && c <= '9'); }
// The white space a browser's tag reader skips (a vertical tab is not one).
inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline const std::set<std::string>& tags() {
  static const std::set<std::string> t = {
      "a", "address", "b", "big", "blockquote", "br", "center", "cite", "code", "dd", "dfn", "dir",
      "dl", "dt", "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "img", "kbd", "li",
      "menu", "nobr", "ol", "p", "pre", "s", "samp", "small", "strike", "strong", "sub", "sup", "table",
      "td", "th", "tr", "tt", "u", "ul", "var", "wbr", "div",
      // An embedded report's table.
      "caption", "thead", "tbody"};
  return t;
}
inline const std::set<std::string>& attributes() {
  static const std::set<std::string> a = {
      "abbr", "accesskey", "align", "alt", "axis", "bgcolor", "border", "cellpadding", "cellspacing",
      "char", "charoff", "charset", "cite", "class", "clear", "color", "colspan", "compact", "dir",
      "face", "frame", "headers", "height", "href", "hreflang", "hspace", "id", "lang", "longdesc",
      "name", "noshade", "nowrap", "rel", "rev", "rowspan", "rules", "scope", "size", "span", "src",
      "start", "summary", "title", "valign", "value", "width"};
  return a;
}

// Prints at most 80 bytes from the offending tag, then aborts so that the fuzzer keeps the input
// as a crash. Callers rely on it not returning.
[[noreturn]] inline void fail(const char* why, const std::string& html, std::size_t at) {
  std::fprintf(stderr, "unsafe HTML (%s) at %zu: %.80s\n", why, at, html.c_str() + at);
  std::abort();
}

// The allowed attributes whose value a browser loads or follows as a URL.
inline bool url_attribute(const std::string& name) {
  return name == "href" || name == "src" || name == "longdesc" || name == "cite";
}

// Splits h[s, e) into runs of letters and digits. A run that starts with a letter must be an
// allowed attribute name in full, so "data-x" fails at "data". A run that starts with a digit is
// skipped whole, so "50px" passes.
inline void check_letter_runs(const std::string& h, std::size_t s, std::size_t e, std::size_t at) {
  for (std::size_t i = s; i < e;) {
    if (alpha(h[i])) {
      std::string w;
      while (i < e && alnum(h[i])) w += low(h[i++]);
      if (!attributes().count(w)) fail("attribute", h, at);
    } else if (alnum(h[i])) {
      while (i < e && alnum(h[i])) i++;
    } else {
      i++;
    }
  }
}

// Drops control bytes and spaces and folds case before comparing, so "Java", a tab and "Script:"
// still reads as "javascript:". Forty kept characters are plenty, as the longest prefix tested has
// 11.
inline void check_value(const std::string& h, std::size_t s, std::size_t e, std::size_t at) {
  std::string v;
  for (std::size_t i = s; i < e && v.size() < 40; i++)
    if (static_cast<unsigned char>(h[i]) > 0x20) v += low(h[i]);
  if (v.rfind("javascript:", 0) == 0 || v.rfind("vbscript:", 0) == 0 ||
      (v.rfind("data:", 0) == 0 && v.rfind("data:image/", 0) != 0))
    fail("script URL", h, at);
}

inline void check_html(const std::string& h) {
  std::size_t n = h.size();
  for (std::size_t i = 0; i < n; i++) {
    if (h[i] != '<') continue;
    std::size_t at = i, p = i + 1;
    if (p < n && h[p] == '/') p++;
    std::string name;
    while (p < n && alnum(h[p])) name += low(h[p++]);
    // An empty name fails too, so a bare '<' in text or the start of "<!--" is rejected.
    if (!tags().count(name)) fail("tag", h, at);
    for (;;) {
      while (p < n && (blank(h[p]) || h[p] == '/')) p++;
      if (p >= n) fail("unterminated tag", h, at);
      if (h[p] == '>') break;
      // The first character is taken whatever it is, so a leading '=' belongs to the name, as in
      // the HTML tokenizer.
      std::size_t s = p++;
      while (p < n && !blank(h[p]) && h[p] != '/' && h[p] != '>' && h[p] != '=') p++;
      check_letter_runs(h, s, p, at);
      std::string attr;
      for (std::size_t k = s; k < p; k++) attr += low(h[k]);
      bool is_url = url_attribute(attr);
      std::size_t r = p;
      while (r < n && blank(h[r])) r++;
      // An attribute without a value: p still stands just after the name, where the next round
      // goes on.
      if (r >= n || h[r] != '=') continue;
      p = r + 1;
      while (p < n && blank(h[p])) p++;
      if (p < n && (h[p] == '"' || h[p] == '\'')) {
        char q = h[p];
        std::size_t vs = ++p;
        while (p < n && h[p] != q) p++;
        if (p >= n) fail("unterminated value", h, at);
        // Only a double-quoted value may hold free text: title='hello' fails because "hello" is no
        // attribute name.
        if (q == '\'') check_letter_runs(h, vs, p, at);
        if (is_url) check_value(h, vs, p, at);
        p++;
      } else {
        std::size_t vs = p;
        while (p < n && !blank(h[p]) && h[p] != '>') p++;
        check_letter_runs(h, vs, p, at);
        if (is_url) check_value(h, vs, p, at);
      }
    }
    // p is at the closing '>', so a '<' inside a quoted value is not taken for a new tag.
    i = p;
  }
}

}  // namespace fuzz_check
