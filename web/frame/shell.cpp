// Quote-aware expansion of command templates.
#include "frame/shell.h"

#include <cstring>
#include <vector>

std::string shell_quote_for(shell_ctx ctx, const std::string& value) {
  std::string out;
  switch (ctx) {
    case shell_ctx::single_quoted:
      for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
      }
      break;
    case shell_ctx::double_quoted:
      for (char c : value) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') out += '\\';
        out += c;
      }
      break;
    case shell_ctx::unquoted:
      out += '\'';
      for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
      }
      out += '\'';
      break;
  }
  return out;
}

namespace {

// The shell's view of one nesting level of the template: the top level, a
// command substitution "$(...)" or a backquoted one.  Each level has its
// own quote state; a value is quoted for the innermost state, then escaped
// once more for every enclosing backquote level (inside backquotes the
// shell removes a backslash before '\\', '`' and '$' before it reads the
// command, so those three are escaped to come out as they were).
struct level {
  shell_ctx st = shell_ctx::unquoted;
  int parens = 0;          // open parentheses of a "$(" level (0: not one)
  bool backquote = false;  // a `...` level
};

class quote_tracker {
 public:
  quote_tracker() : levels_(1) {}

  shell_ctx state() const { return levels_.back().st; }

  std::string quote(const std::string& value) const {
    std::string q = shell_quote_for(levels_.back().st, value);
    for (std::size_t k = levels_.size(); k-- > 0;) {
      if (!levels_[k].backquote) continue;
      std::string e;
      for (char c : q) {
        if (c == '\\' || c == '`' || c == '$') e += '\\';
        e += c;
      }
      q.swap(e);
    }
    return q;
  }

  // Advances over the template character at tmpl[i]; returns how many
  // characters were consumed (2 for a backslash pair or "$(").
  std::size_t step(const std::string& tmpl, std::size_t i) {
    char c = tmpl[i];
    char next = i + 1 < tmpl.size() ? tmpl[i + 1] : 0;
    level& top = levels_.back();
    // Inside backquotes the first unescaped backquote ends them, whatever
    // quotes stand in between.
    if (c == '`' && in_backquote()) {
      while (!levels_.back().backquote) levels_.pop_back();
      levels_.pop_back();
      return 1;
    }
    switch (top.st) {
      case shell_ctx::single_quoted:
        // (A backslash escapes a backquote even here, as backquotes are
        // matched before their text is read.)
        if (c == '\\' && next && in_backquote()) return 2;
        if (c == '\'') top.st = shell_ctx::unquoted;
        return 1;
      case shell_ctx::double_quoted:
      case shell_ctx::unquoted: {
        bool dq = top.st == shell_ctx::double_quoted;
        if (c == '\\') return next ? 2 : 1;
        if (c == '`') {
          levels_.push_back(level{shell_ctx::unquoted, 0, true});
          return 1;
        }
        if (c == '$' && next == '(') {
          levels_.push_back(level{shell_ctx::unquoted, 1, false});
          return 2;
        }
        if (dq) {
          if (c == '"') top.st = shell_ctx::unquoted;
          return 1;
        }
        if (c == '\'') top.st = shell_ctx::single_quoted;
        else if (c == '"') top.st = shell_ctx::double_quoted;
        else if (c == '(' && top.parens > 0) top.parens++;
        else if (c == ')' && top.parens > 0 && --top.parens == 0) levels_.pop_back();
        return 1;
      }
    }
    return 1;
  }

 private:
  bool in_backquote() const {
    for (const level& l : levels_)
      if (l.backquote) return true;
    return false;
  }
  std::vector<level> levels_;
};

}  // namespace

shell_ctx shell_state_after(const std::string& tmpl) {
  quote_tracker t;
  for (std::size_t i = 0; i < tmpl.size();) i += t.step(tmpl, i);
  return t.state();
}

std::string shell_expand_codes(const std::string& tmpl, const shell_code_lookup& lookup, bool percent_escape) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  quote_tracker t;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c == '%' && i + 1 < tmpl.size()) {
      if (percent_escape && tmpl[i + 1] == '%') {
        out += '%';
        i += 2;
        continue;
      }
      std::string value;
      std::size_t n = lookup ? lookup(tmpl.c_str() + i + 1, &value) : 0;
      if (n > 0 && i + 1 + n <= tmpl.size()) {
        out += t.quote(value);
        i += 1 + n;
        continue;
      }
      // An unknown code: the '%' is copied and scanning goes on with the
      // next character, which may itself change the quote state.
      out += '%';
      i += 1;
      continue;
    }
    std::size_t n = t.step(tmpl, i);
    out.append(tmpl, i, n);
    i += n;
  }
  return out;
}

std::string shell_expand(const std::string& tmpl, const std::function<bool(char, std::string*)>& lookup) {
  return shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        if (!*rest || !lookup) return 0;
        return lookup(*rest, value) ? 1 : 0;
      },
      true);
}

std::string shell_expand_pairs(const std::string& tmpl,
                               const std::vector<std::pair<std::string, std::string>>& pairs,
                               bool percent_escape) {
  return shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        for (const auto& [name, v] : pairs) {
          if (!name.empty() && std::strncmp(rest, name.c_str(), name.size()) == 0) {
            *value = v;
            return name.size();
          }
        }
        return 0;
      },
      percent_escape);
}
