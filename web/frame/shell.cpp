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

// The shell's view of the template, as text layers.  Layer 0 is the
// template itself; while a backquoted command is open in layer k, its text
// is layer k+1.  The shell reads that text only after removing the
// backslash before '$', '`' and '\' (and before '"' when the backquotes
// stand inside double quotes), so each backquote layer decodes its raw
// characters that way before parsing them; a decoded backquote opens or
// closes a nested layer.  Within a layer, each "$(...)" is a level with a
// quote state of its own.
//
// A value is quoted for the innermost state, then escaped once for every
// backquote layer (a backslash before '\', '`' and '$'), so that each
// decoding gives back what it was.
struct level {
  shell_ctx st = shell_ctx::unquoted;
  int parens = 0;  // open parentheses of a "$(" level (0: not one)
};

struct layer {
  std::vector<level> levels = std::vector<level>(1);
  bool escape_next = false;  // a backslash outside single quotes was read
  bool dollar = false;       // the last character read was an unescaped '$'
  bool word_start = true;    // the next character would begin a word
  bool comment = false;      // inside a '#' comment (up to the line end)
  bool dq_outer = false;     // (backquote layers) opened inside double quotes
  bool pending_bs = false;   // (backquote layers) a raw backslash awaits its pair
};

class quote_tracker {
 public:
  quote_tracker() : layers_(1) {}

  shell_ctx state() const { return layers_.back().levels.back().st; }

  // A backslash waits for the next character: it escapes it, so a '%'
  // there is no code.
  bool escaped() const {
    if (layers_.back().escape_next) return true;
    for (const layer& l : layers_)
      if (l.pending_bs) return true;
    return false;
  }

  std::string quote(const std::string& value) const {
    std::string q;
    // A line end in a value would end a comment and run the rest.
    if (layers_.back().comment) {
      std::string v = value;
      for (char& c : v)
        if (c == '\n' || c == '\r') c = ' ';
      return quote_plain(v);
    }
    // After a bare '$' the value must not form "$(" or "${" with it: an
    // empty pair of double quotes ends the '$' first.
    if (layers_.back().dollar && state() != shell_ctx::single_quoted) q = "\"\"";
    return q + quote_plain(value);
  }

  // A value was written: it leaves the state as it found it.
  void after_value() {
    layers_.back().dollar = false;
    layers_.back().word_start = false;
  }

  // One character of the template.
  void feed(char c) { text(0, c); }

 private:
  // The value quoted for the innermost state and every backquote layer.
  std::string quote_plain(const std::string& value) const {
    std::string q = shell_quote_for(state(), value);
    for (std::size_t k = 1; k < layers_.size(); k++) {
      std::string e;
      for (char c : q) {
        if (c == '\\' || c == '`' || c == '$') e += '\\';
        e += c;
      }
      q.swap(e);
    }
    return q;
  }

  // A character of layer k's text.
  void text(std::size_t k, char c) {
    if (k + 1 < layers_.size()) raw(k + 1, c);
    else parse(k, c);
  }

  // A raw character of backquote layer k (its text before decoding).
  void raw(std::size_t k, char c) {
    layer& l = layers_[k];
    if (l.pending_bs) {
      l.pending_bs = false;
      if (c == '$' || c == '`' || c == '\\' || (c == '"' && l.dq_outer)) {
        text(k, c);
      } else {
        text(k, '\\');
        text(k, c);
      }
      return;
    }
    if (c == '\\') {
      l.pending_bs = true;
      return;
    }
    // The first unescaped backquote ends the layer, whatever quotes stand
    // in between.
    if (c == '`') {
      layers_.resize(k);
      return;
    }
    text(k, c);
  }

  void parse(std::size_t k, char c) {
    layer& l = layers_[k];
    level& top = l.levels.back();
    bool dollar = l.dollar;
    bool word_start = l.word_start;
    l.dollar = false;
    l.word_start = false;
    if (l.comment) {
      if (c == '\n') {
        l.comment = false;
        l.word_start = true;
      }
      return;
    }
    if (l.escape_next) {
      l.escape_next = false;
      return;
    }
    if (top.st == shell_ctx::single_quoted) {
      if (c == '\'') top.st = shell_ctx::unquoted;
      return;
    }
    bool dq = top.st == shell_ctx::double_quoted;
    if (c == '\\') {
      l.escape_next = true;
      return;
    }
    if (c == '`') {
      layer inner;
      inner.dq_outer = dq;
      layers_.push_back(inner);  // (l and top are not used after this)
      return;
    }
    if (c == '(' && dollar) {
      l.levels.push_back(level{shell_ctx::unquoted, 1});
      l.word_start = true;
      return;
    }
    if (c == '$') {
      l.dollar = true;
      return;
    }
    if (dq) {
      if (c == '"') top.st = shell_ctx::unquoted;
      return;
    }
    if (c == '#' && word_start) {
      l.comment = true;
      return;
    }
    if (std::strchr(" \t\n;&|()<>", c)) l.word_start = true;
    if (c == '\'') top.st = shell_ctx::single_quoted;
    else if (c == '"') top.st = shell_ctx::double_quoted;
    else if (c == '(' && top.parens > 0) top.parens++;
    else if (c == ')' && top.parens > 0 && --top.parens == 0) l.levels.pop_back();
  }

  std::vector<layer> layers_;
};

}  // namespace

shell_ctx shell_state_after(const std::string& tmpl) {
  quote_tracker t;
  for (char c : tmpl) t.feed(c);
  return t.state();
}

std::string shell_expand_codes(const std::string& tmpl, const shell_code_lookup& lookup, bool percent_escape) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  quote_tracker t;
  std::size_t i = 0;
  while (i < tmpl.size()) {
    char c = tmpl[i];
    if (c == '%' && i + 1 < tmpl.size() && !t.escaped()) {
      if (percent_escape && tmpl[i + 1] == '%') {
        out += '%';
        t.feed('%');
        i += 2;
        continue;
      }
      std::string value;
      std::size_t n = lookup ? lookup(tmpl.c_str() + i + 1, &value) : 0;
      if (n > 0 && i + 1 + n <= tmpl.size()) {
        out += t.quote(value);
        t.after_value();
        i += 1 + n;
        continue;
      }
      // An unknown code: the '%' is copied and scanning goes on with the
      // next character, which may itself change the quote state.
      out += '%';
      t.feed('%');
      i += 1;
      continue;
    }
    t.feed(c);
    out += c;
    i++;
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
