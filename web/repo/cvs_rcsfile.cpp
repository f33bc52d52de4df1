// The reader of an RCS file's own structure: the admin phrases, one delta
// per revision (date, author, state, branches), the description and each
// revision's log, all as the file stores them.  The import checks rlog's
// output against it, so that nothing a log or the description holds can
// pass for a revision.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frame/proc.h"
#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

// The tokens of an RCS file: @-quoted strings (with "@@" for one '@'),
// the separators ';' and ':', and words (numbers, identifiers).
class rcs_lexer {
 public:
  explicit rcs_lexer(std::string_view text) : text_(text) {}

  enum kind { end, word, string, semicolon, colon, bad };

  // The next token; the text of a word or string (strings unquoted only
  // when keep is true: the file texts are skipped, not copied).
  kind next(std::string* value, bool keep = true) {
    value->clear();
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    if (at_ >= text_.size()) return end;
    char c = text_[at_];
    if (c == ';') {
      ++at_;
      return semicolon;
    }
    if (c == ':') {
      ++at_;
      return colon;
    }
    if (c == '@') {
      ++at_;
      for (;;) {
        std::size_t q = text_.find('@', at_);
        if (q == std::string_view::npos) return bad;
        if (keep) value->append(text_.substr(at_, q - at_));
        if (q + 1 < text_.size() && text_[q + 1] == '@') {
          if (keep) *value += '@';
          at_ = q + 2;
          continue;
        }
        at_ = q + 1;
        return string;
      }
    }
    std::size_t start = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ';' && text_[at_] != ':' &&
           text_[at_] != '@')
      ++at_;
    value->assign(text_.substr(start, at_ - start));
    return word;
  }

  // The kind of the next token without taking it.
  kind peek(std::string* value) {
    std::size_t save = at_;
    kind k = next(value, true);
    at_ = save;
    return k;
  }

 private:
  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\b';
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// "2027.01.03.20.26.23", or with a two-digit year for 1900 to 1999.
long long rcs_date(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d.%d.%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return 0;
  if (y < 100) y += 1900;
  return utc_to_epoch(y - 1900, mo - 1, d, h, mi, s);
}

// Takes the rest of a phrase up to its ';': the words and strings in it.
bool phrase_values(rcs_lexer& lex, std::vector<std::string>* values) {
  std::string v;
  for (;;) {
    rcs_lexer::kind k = lex.next(&v);
    if (k == rcs_lexer::semicolon) return true;
    if (k == rcs_lexer::end || k == rcs_lexer::bad) return false;
    if (k != rcs_lexer::colon && values) values->push_back(v);
  }
}

}  // namespace

const rcs_delta* rcs_archive::find(std::string_view vers) const {
  for (const rcs_delta& d : deltas)
    if (d.vers == vers) return &d;
  return nullptr;
}

bool rcs_archive_parse(std::string_view text, rcs_archive* out) {
  *out = rcs_archive{};
  rcs_lexer lex(text);
  std::string w, next;
  // Admin phrases, up to the first delta (a revision number followed by
  // "date") or the description.
  for (;;) {
    rcs_lexer::kind k = lex.next(&w);
    if (k != rcs_lexer::word) return false;
    if (w == "desc") break;
    if (cvs_revision_ok(w) && lex.peek(&next) == rcs_lexer::word && next == "date") {
      // One delta: its phrases up to the next delta or the description.
      rcs_delta d;
      d.vers = w;
      for (;;) {
        if (lex.peek(&next) != rcs_lexer::word) return false;
        if (next == "desc" || cvs_revision_ok(next)) break;
        lex.next(&next);
        std::vector<std::string> values;
        if (!phrase_values(lex, &values)) return false;
        if (next == "date" && !values.empty()) d.date_text = values[0];
        else if (next == "author" && !values.empty()) d.author = values[0];
        else if (next == "state" && !values.empty()) d.state = values[0];
        else if (next == "branches") d.branches = values;
      }
      d.date = rcs_date(d.date_text);
      out->deltas.push_back(std::move(d));
      continue;
    }
    if (!out->deltas.empty()) return false;  // admin phrases come first
    if (!phrase_values(lex, nullptr)) return false;
  }
  if (lex.next(&out->description) != rcs_lexer::string) return false;
  // Each revision's log and text.
  for (;;) {
    rcs_lexer::kind k = lex.next(&w);
    if (k == rcs_lexer::end) break;
    if (k != rcs_lexer::word || !cvs_revision_ok(w)) return false;
    rcs_delta* d = nullptr;
    for (rcs_delta& x : out->deltas)
      if (x.vers == w) d = &x;
    if (!d) return false;
    if (lex.next(&next) != rcs_lexer::word || next != "log") return false;
    if (lex.next(&d->log) != rcs_lexer::string) return false;
    d->has_log = true;
    // Phrases of later formats, then the text (skipped).
    for (;;) {
      if (lex.next(&next) != rcs_lexer::word) return false;
      if (next == "text") {
        if (lex.next(&w, false) != rcs_lexer::string) return false;
        break;
      }
      // A phrase "id value... ;" whose values may be strings.
      if (!phrase_values(lex, nullptr)) return false;
    }
  }
  for (const rcs_delta& d : out->deltas)
    if (!d.has_log || d.date == 0) return false;
  return true;
}

bool rcs_archive_read(const std::string& path, rcs_archive* out) {
  std::string text;
  if (!file_read_all(path.c_str(), &text)) return false;
  return rcs_archive_parse(text, out);
}

int rcs_printed_lines(const std::string& text, bool is_log) {
  // rlog prints an empty log as "*** empty log message ***", an empty
  // description not at all, and ends a text without a line end with one.
  if (text.empty()) return is_log ? 1 : 0;
  int n = 0;
  for (char c : text) n += c == '\n';
  return n + (text.back() == '\n' ? 0 : 1);
}
