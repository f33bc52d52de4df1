// Quote-aware expansion of command templates.
#include "frame/shell.h"

#include <cstring>
#include <deque>
#include <vector>

#include "frame/format.h"
#include "frame/i18n.h"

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

// A here-document: its delimiter after quote removal, whether "<<-" strips
// leading tabs, and whether the delimiter was quoted (the body is then
// literal text, otherwise it is expanded).
struct heredoc {
  std::string delim;
  bool strip_tabs = false;
  bool literal = false;
};

struct level {
  shell_ctx st = shell_ctx::unquoted;
  int parens = 0;       // open parentheses of a "$(" level (0: not one)
  bool fresh = false;   // (a "$(" level) nothing read yet: a '(' now makes "$(("
  bool arith = false;   // a "$((" level: "<<" is a shift there
  int braces = 0;       // open "${" of unquoted text: "<<" is no operator there
  bool lt = false;      // the last character read was an unquoted '<'

  // The delimiter word after "<<" (or "<<-") being read.
  bool word = false;
  bool word_dash = false;   // right after "<<": a '-' makes it "<<-"
  bool word_begun = false;  // a character of the word was read
  heredoc next;
  std::deque<heredoc> pending;  // bodies begin at the next line end, in order

  // Inside a here-document body.  At the start of every body line the
  // characters are compared with the delimiter (after leading tabs for
  // "<<-"); a line end while they all match ends the body.
  bool body = false;
  heredoc doc;
  bool matching = false;    // the line so far is a prefix of the delimiter
  std::size_t match = 0;    // how much of the delimiter it matches
  bool pristine = false;    // nothing of the line has been read yet
  bool tabs = false;        // (<<-) still within the leading tabs
  bool bol_bs = false;      // a backslash opened the line (with a line end, both vanish)

  void start_line() {
    matching = true;
    match = 0;
    pristine = true;
    tabs = doc.strip_tabs;
    bol_bs = false;
  }
  // Whether a body line that read c next could still be the delimiter.
  void match_char(char c) {
    if (!matching) return;
    if (tabs && c == '\t') {
      pristine = false;
      return;
    }
    tabs = false;
    pristine = false;
    if (match < doc.delim.size() && doc.delim[match] == c) match++;
    else matching = false;
  }
  // The next body of the queue, if any.
  bool begin_body() {
    if (pending.empty()) return false;
    body = true;
    doc = pending.front();
    pending.pop_front();
    start_line();
    return true;
  }
};

struct layer {
  std::vector<level> levels = std::vector<level>(1);
  bool escape_next = false;  // a backslash outside single quotes was read
  bool dollar = false;       // the last character read was an unescaped '$'
  bool word_start = true;    // the next character would begin a word
  bool comment = false;      // inside a '#' comment (up to the line end)
  bool dq_outer = false;     // (backquote layers) opened inside double quotes
  bool pending_bs = false;   // (backquote layers) a raw backslash awaits its pair
  std::string word;          // the unquoted word being read (for keywords)
  bool paren_at_start = false;  // the last character was a '(' that began a word
};

class quote_tracker {
 public:
  quote_tracker() : layers_(1) {}

  shell_ctx state() const { return layers_.back().levels.back().st; }

  // The state as the public interface reports it: in an expanding body the
  // escaping of double quotes keeps a value unexpanded, in a literal body
  // that of single quotes changes nothing but its quotes.
  shell_ctx reported_state() const {
    const level& top = layers_.back().levels.back();
    if (top.body) return top.doc.literal ? shell_ctx::single_quoted : shell_ctx::double_quoted;
    return top.st;
  }

  // A backslash waits for the next character: it escapes it, so a '%'
  // there is no code.
  bool escaped() const {
    if (layers_.back().escape_next) return true;
    for (const layer& l : layers_)
      if (l.pending_bs) return true;
    return false;
  }

  // The text that stands for `value` here; the state is left as it was
  // (the value is one literal text wherever it stands).
  std::string substitute(const std::string& value) {
    if (!refusal_) refusal_ = unsafe_here();
    if (refusal_) return std::string();
    if (lost_) return std::string();
    layer& l = layers_.back();
    level& top = l.levels.back();
    std::string v = value;
    // A line end in a value would end a comment and run the rest, or end
    // a here-document body (or start its delimiter line).
    if (l.comment || top.word || in_body()) {
      for (char& c : v)
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::string inner;
    if (l.comment) {
      inner = shell_quote_for(state(), v);
    } else if (top.body) {
      if (top.doc.literal) {
        inner = v;
      } else {
        // After a bare '$' the value must not form "$(", "${" or "$name"
        // with it; the body has no invisible separator, so "" shows.
        if (l.dollar) inner = "\"\"";
        for (char c : v) {
          if (c == '$' || c == '`' || c == '\\') inner += '\\';
          inner += c;
        }
      }
      // A value never completes a delimiter line: where the line would
      // still match the delimiter after it, a blank (or '.') goes first.
      if (top.matching && !v.empty()) {
        level probe = top;
        for (char c : inner) probe.match_char(c);
        if (probe.matching) {
          bool blank_expected = top.match < top.doc.delim.size() && top.doc.delim[top.match] == ' ';
          inner.insert(inner.begin(), blank_expected ? '.' : ' ');
        }
      }
      for (char c : inner) top.match_char(c);
    } else {
      // After a bare '$' the value must not form "$(" or "${" with it: an
      // empty pair of double quotes ends the '$' first.
      if (l.dollar && state() != shell_ctx::single_quoted) inner = "\"\"";
      inner += shell_quote_for(state(), v);
      if (top.word) {
        // Part of a here-document delimiter: quoted, it makes the body
        // literal, and the delimiter holds the value.
        top.next.delim += v;
        top.next.literal = true;
        top.word_begun = true;
        top.word_dash = false;
      }
    }
    l.dollar = false;
    l.word_start = false;
    top.lt = false;
    top.fresh = false;
    return escape_for_layers(inner);
  }

  // One character of the template.
  void feed(char c) { text(0, c); }

  // Why a value was refused (the first one), or null.
  const char* refusal() const { return refusal_; }

 private:
  // Why a value here cannot be shown to be one word of data, or null.  A
  // value may stand only in the command itself (not in a command of its
  // own inside it), unquoted or in single or double quotes, and in none of
  // the expansions and constructs below, where quoting does not make it
  // data; and not after a construct whose reading is not followed.
  const char* unsafe_here() const {
    if (untracked_) return untracked_;
    if (heredoc_) return N_("in or after a here-document (<<)");
    if (layers_.size() > 1) return N_("inside backquotes (`...`)");
    const layer& l = layers_.back();
    for (const level& v : l.levels)
      if (v.arith) return N_("inside an arithmetic expansion ($((...)))");
    if (l.levels.size() > 1) return N_("inside a command substitution ($(...))");
    if (l.levels.back().braces > 0) return N_("inside a parameter expansion (${...})");
    return nullptr;
  }

  // Keywords after which the shell reads words in a way not followed
  // here: a value anywhere after them is refused.
  void word_end(layer& l) {
    if (l.word.empty()) return;
    if (l.word == "[[") untracked_ = N_("after a test command ([[ ... ]])");
    else if (l.word == "let") untracked_ = N_("after an arithmetic command (let)");
    else if (l.word == "eval") untracked_ = N_("after eval, which reads its words as commands again");
    else if (l.word == "declare" || l.word == "typeset")
      untracked_ = N_("after declare or typeset, which may compute with the values");
    else if (l.word == "case" && l.levels.size() > 1)
      untracked_ = N_("after a case statement inside a command substitution");
    l.word.clear();
  }

  bool in_body() const {
    for (const layer& l : layers_)
      for (const level& v : l.levels)
        if (v.body) return true;
    return false;
  }

  // Text for the innermost layer escaped for every backquote layer.
  std::string escape_for_layers(std::string q) const {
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

  // An unquoted line end of a command: the first queued here-document
  // body, if any, begins on the next line.
  static void line_end(layer& l, level& top) {
    l.word_start = true;
    if (top.braces == 0) top.begin_body();
  }

  void parse(std::size_t k, char c) {
    layer& l = layers_[k];
    level& top = l.levels.back();
    bool dollar = l.dollar;
    bool word_start = l.word_start;
    bool lt = top.lt;
    bool fresh = top.fresh;
    l.dollar = false;
    l.word_start = false;
    top.lt = false;
    top.fresh = false;
    if (top.body) {
      body_char(k, c, dollar);
      return;
    }
    if (l.comment) {
      if (c == '\n') {
        l.comment = false;
        line_end(l, top);
      }
      return;
    }
    if (top.word && word_char(l, top, c)) return;
    // Builtins are found after quote removal ("ev"al is eval): quoted and
    // escaped characters are part of the word too.
    if (l.escape_next) {
      l.escape_next = false;
      if (c != '\n') l.word += c;
      return;
    }
    if (top.st == shell_ctx::single_quoted) {
      if (c == '\'') top.st = shell_ctx::unquoted;
      else l.word += c;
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
      push_command_level(l);
      return;
    }
    if (c == '(' && fresh) top.arith = true;
    if (c == '$') {
      l.dollar = true;
      return;
    }
    if (c == '[' && dollar) untracked_ = N_("after an arithmetic expansion ($[...])");
    if (dq) {
      if (c == '{' && dollar) {
        top.braces++;
      } else if (c == '}' && top.braces > 0) {
        top.braces--;
      } else if ((c == '"' || c == '\'') && top.braces > 0) {
        // Quotes nested in a parameter expansion in double quotes: shells
        // read them differently.
        untracked_ = N_("after quotes nested in a parameter expansion (${...})");
      } else if (c == '"') {
        top.st = shell_ctx::unquoted;
      } else {
        l.word += c;
      }
      return;
    }
    if (dollar && (c == '\'' || c == '"'))
      untracked_ = N_("after $'...' or $\"...\" quoting");
    if ((c == '\'' || c == '"') && top.braces > 0)
      untracked_ = N_("after quotes nested in a parameter expansion (${...})");
    if (c == '(' && l.paren_at_start && !dollar)
      untracked_ = N_("after an arithmetic command ((( ... )))");
    l.paren_at_start = c == '(' && word_start && !dollar && !fresh;
    if (std::strchr(" \t\n;&|()<>", c)) word_end(l);
    else if (c != '\'' && c != '"') l.word += c;
    if (c == '#' && word_start) {
      l.word.clear();
      l.comment = true;
      return;
    }
    if (std::strchr(" \t\n;&|()<>", c)) l.word_start = true;
    if (c == '{' && dollar) top.braces++;
    else if (c == '}' && top.braces > 0) top.braces--;
    else if (c == '<' && !top.arith && top.braces == 0) {
      if (lt) {
        heredoc_ = true;
        top.word = true;
        top.word_dash = true;
        top.word_begun = false;
        top.next = heredoc();
      } else {
        top.lt = true;
      }
    } else if (c == '\n') {
      line_end(l, top);
    }
    if (c == '\'') top.st = shell_ctx::single_quoted;
    else if (c == '"') top.st = shell_ctx::double_quoted;
    else if (c == '(' && top.parens > 0) top.parens++;
    else if (c == ')' && top.parens > 0 && --top.parens == 0) l.levels.pop_back();
  }

  static void push_command_level(layer& l) {
    l.word.clear();
    level inner;
    inner.parens = 1;
    inner.fresh = true;
    l.levels.push_back(inner);
    l.word_start = true;
  }

  // A character of a here-document delimiter word, read as the shell reads
  // it there: quotes are removed (and make the body literal), '$' and '`'
  // are plain characters.  Returns false when the word has ended before c,
  // which is then read as usual.
  bool word_char(layer& l, level& top, char c) {
    heredoc& d = top.next;
    if (top.word_dash) {
      top.word_dash = false;
      if (c == '-') {
        d.strip_tabs = true;
        l.word_start = true;
        return true;
      }
    }
    if (l.escape_next) {
      l.escape_next = false;
      if (c == '\n') return true;  // a line continuation
      if (top.st == shell_ctx::double_quoted && !std::strchr("$`\"\\", c)) d.delim += '\\';
      d.delim += c;
      d.literal = true;
      top.word_begun = true;
      return true;
    }
    if (top.st == shell_ctx::single_quoted) {
      if (c == '\'') top.st = shell_ctx::unquoted;
      else d.delim += c;
      return true;
    }
    if (c == '\\') {
      l.escape_next = true;
      return true;
    }
    if (top.st == shell_ctx::double_quoted) {
      if (c == '"') top.st = shell_ctx::unquoted;
      else d.delim += c;
      return true;
    }
    if (!top.word_begun && (c == ' ' || c == '\t')) {
      l.word_start = true;
      return true;
    }
    if (std::strchr(" \t\n;&|()<>", c) || (!top.word_begun && c == '#')) {
      // (Without a word the shell reports a syntax error.)
      if (top.word_begun) top.pending.push_back(d);
      top.word = false;
      // The shell looks for a delimiter holding a line end across lines,
      // and one holding a backquote is compared before that opens a
      // command: from there on where a value would stand is not followed.
      if (top.word_begun && (d.delim.find('\n') != std::string::npos ||
                             (!d.literal && d.delim.find('`') != std::string::npos)))
        lost_ = true;
      return false;
    }
    top.word_begun = true;
    if (c == '\'') {
      top.st = shell_ctx::single_quoted;
      d.literal = true;
    } else if (c == '"') {
      top.st = shell_ctx::double_quoted;
      d.literal = true;
    } else {
      if (c == '$') l.dollar = true;
      d.delim += c;
    }
    return true;
  }

  // A character of a here-document body.  In an expanding body '$', '`'
  // and '\' are special as inside double quotes ('"' is not); a literal
  // body is plain text.  A line continuation opening a line vanishes
  // before the delimiter is looked for (as the shell reads it).
  void body_char(std::size_t k, char c, bool dollar) {
    layer& l = layers_[k];
    level& top = l.levels.back();
    if (l.escape_next) {
      l.escape_next = false;
      if (top.bol_bs && c == '\n') {
        top.start_line();
        return;
      }
      top.bol_bs = false;
      top.matching = false;
      return;
    }
    if (top.matching) {
      if (c == '\n' && top.match == top.doc.delim.size()) {
        top.body = false;
        if (!top.begin_body()) l.word_start = true;
        return;
      }
      if (c == '\\' && top.pristine && !top.doc.literal) {
        l.escape_next = true;
        top.bol_bs = true;
        return;
      }
      top.match_char(c);
    }
    if (c == '\n') {
      top.start_line();
      return;
    }
    if (top.doc.literal) return;
    if (c == '\\') {
      l.escape_next = true;
      return;
    }
    if (c == '`') {
      layer inner;
      inner.dq_outer = true;
      layers_.push_back(inner);
      return;
    }
    if (c == '(' && dollar) {
      push_command_level(l);
      return;
    }
    if (c == '$') l.dollar = true;
  }

  std::vector<layer> layers_;
  bool lost_ = false;  // a here-document delimiter holds a line end: values are left out
  bool heredoc_ = false;              // a here-document operator was read
  const char* untracked_ = nullptr;   // a construct not followed was read (why)
  const char* refusal_ = nullptr;     // why the first unsafe value was refused
};

}  // namespace

shell_ctx shell_state_after(const std::string& tmpl) {
  quote_tracker t;
  for (char c : tmpl) t.feed(c);
  return t.reported_state();
}

namespace {

// The page's message for a refused template: the code and where it stood.
std::string shell_refusal_message(const std::string& code, const char* why) {
  return text_printf(_("The command was refused: %%%s stands %s, where the shell could run its value as "
                       "a command. A value may stand only as a word of its own, inside single quotes or "
                       "inside double quotes of the command itself. To use it elsewhere, assign it to a "
                       "variable first (for example v='%%%s') and write \"$v\" there; where the shell "
                       "computes with it, check first that it is a number."),
                     code, _(why), code);
}

}  // namespace

std::string shell_expand_codes(const std::string& tmpl, const shell_code_lookup& lookup, bool percent_escape,
                               std::string* refused) {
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
        out += t.substitute(value);
        if (t.refusal()) {
          // Nothing of the template is run.
          if (refused) *refused = shell_refusal_message(tmpl.substr(i + 1, n), t.refusal());
          return std::string();
        }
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

std::string shell_expand(const std::string& tmpl, const std::function<bool(char, std::string*)>& lookup,
                         std::string* refused) {
  return shell_expand_codes(
      tmpl,
      [&](const char* rest, std::string* value) -> std::size_t {
        if (!*rest || !lookup) return 0;
        return lookup(*rest, value) ? 1 : 0;
      },
      true, refused);
}

std::string shell_expand_pairs(const std::string& tmpl,
                               const std::vector<std::pair<std::string, std::string>>& pairs,
                               bool percent_escape, std::string* refused) {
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
      percent_escape, refused);
}

std::string shell_template_check(const std::string& tmpl, const std::vector<std::string>& codes,
                                 bool percent_escape) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& c : codes) pairs.emplace_back(c, "x");
  std::string refused;
  shell_expand_pairs(tmpl, pairs, percent_escape, &refused);
  return refused;
}
