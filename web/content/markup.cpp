// The wiki markup renderer: one left-to-right scan over the text that
// writes HTML onto the reply.
//
// Ordinary characters are collected in a pending run, written HTML-escaped
// whenever a construct is recognised.  Three position flags steer which
// constructs are tried: paragraph start, line start and word start.
//
// Every search ahead of the scan position (the closing marker of a font,
// the </html> of an HTML block, the end tag of a block markup, the brace
// that closes an element) remembers how far it looked, so that a later
// search of the same kind reuses the answer instead of reading the same
// text again; no input makes rendering slower than linear.
#include "content/markup.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/markup_internal.h"
#include "content/report_hook.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"

using namespace markup_detail;

namespace markup_detail {
std::string expand_formatter_el(bool strip_quotes, const std::string& formatter, const element& el,
                                std::string_view block, std::string* refused = nullptr);
}

namespace {

constexpr std::size_t npos = std::string::npos;

// The answer of one forward search, valid for every later search that
// starts at or after `from` and before `until`.
struct search_memo {
  bool valid = false;
  std::size_t from = 0;
  std::size_t found = npos;  // position found, or npos
  std::size_t until = 0;     // first start for which the answer no longer holds
};

class renderer {
 public:
  renderer(const char* z, std::size_t n, const char* suffix, const char* owner)
      : z_(z), n_(n), suffix_(suffix ? suffix : ""), owner_(owner) {}
  void run();

 private:
  // ------------------------------------------------------------ output
  void flush() {
    if (i_ > pend_) write_escaped(z_ + pend_, i_ - pend_);
    pend_ = i_;
  }
  void jump(std::size_t to) { i_ = pend_ = to; }
  void out(const char* s) { reply_append(s, std::strlen(s)); }
  void clear_flags() { para_ = line_ = word_ = false; }
  void set_flags() { para_ = line_ = word_ = true; }

  // ------------------------------------------------------------ blocks
  void close_fonts();
  void close_table();
  void adjust_list(int level);
  void close_lists() { adjust_list(0); }

  // ------------------------------------------------------------ steps
  bool try_html_block();
  bool try_element();
  bool try_line_start();
  bool try_word_start();
  bool try_font_close();

  // ------------------------------------------------------------ helpers
  std::size_t ws_run_last_newline(std::size_t p) const;
  bool closing_exists(std::size_t start, char marker, int n);
  std::size_t find_html_close(std::size_t from);
  std::size_t find_end_tag(const std::string& tag, std::size_t from);
  bool table_row(std::size_t p, bool write, std::size_t* end);
  bool wiki_exists(const std::string& name);
  const custom_markup* lookup_markup(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& attachments();

  enum class builtin { none, written, as_text };
  builtin builtin_element(const element& el);
  void custom_element(const element& el, const custom_markup& m);

  const char* z_;
  std::size_t n_;
  const char* suffix_;
  const char* owner_;

  std::size_t i_ = 0, pend_ = 0;
  bool para_ = true, line_ = true, word_ = true;
  bool verbatim_ = false;
  int bold_ = 0;
  const char* bold_close_ = "";
  bool italic_ = false, fixed_ = false;
  bool in_table_ = false;
  int depth_ = 0;
  bool numbered_[11] = {};

  brace_cache braces_;
  search_memo font_memo_[5];  // '_', '=', '*', '**', '***'
  search_memo html_memo_;
  std::map<std::string, search_memo> end_memo_;
  lookup_cache& cache_ = *g_lookups;
  bool attachments_loaded_ = false;
  std::vector<std::pair<std::string, std::string>> attachments_;
};

// ---------------------------------------------------------------- blocks

void renderer::close_fonts() {
  if (bold_) {
    out(bold_close_);
    bold_ = 0;
  }
  if (italic_) {
    out("</i>");
    italic_ = false;
  }
  if (fixed_) {
    out("</tt>");
    fixed_ = false;
  }
}

void renderer::close_table() {
  if (in_table_) {
    out("</table>");
    in_table_ = false;
  }
}

void renderer::adjust_list(int level) {
  int d = level < 0 ? -level : level;
  bool numbered = level < 0;
  int target = d;
  if (depth_ == d && d > 0 && numbered_[d] != numbered) target = d - 1;
  while (depth_ > target) {
    out(numbered_[depth_] ? "</ol>\n" : "</ul>\n");
    depth_--;
  }
  while (depth_ < d - 1) {
    numbered_[++depth_] = false;
    out("<ul>\n");
  }
  if (d > 0 && depth_ == d - 1) {
    numbered_[++depth_] = numbered;
    out(numbered ? "<ol>\n" : "<ul>\n");
  }
}

// ---------------------------------------------------------------- searches

// Position just after the last newline of the white-space run at p, or npos
// when the run holds no newline.
std::size_t renderer::ws_run_last_newline(std::size_t p) const {
  std::size_t last = npos;
  while (p < n_ && is_space(z_[p])) {
    if (z_[p] == '\n') last = p + 1;
    p++;
  }
  return last;
}

// Is there a closing run of n markers for a font opened just before start?
// The scan state after the first character (which is neither blank nor a
// marker) does not depend on where the scan began, so one answer serves
// every later start up to the position it found or where it gave up.
bool renderer::closing_exists(std::size_t start, char marker, int n) {
  char c = z_[start];
  if (start >= n_ || c == 0 || is_space(c) || c == marker) return false;
  search_memo& m = font_memo_[marker == '_' ? 0 : marker == '=' ? 1 : 1 + n];
  if (m.valid && start >= m.from && start < m.until) return m.found != npos;
  int count = 0;
  bool blank = false;
  std::size_t j = start;
  std::size_t found = npos;
  for (; j < n_; j++) {
    char ch = z_[j];
    if (ch == marker && !is_space(z_[j - 1])) {
      if (++count == n && at_word_end(z_ + j + 1)) {
        found = j;
        break;
      }
    } else {
      count = 0;
    }
    if (ch == '\n') {
      if (blank) break;
      blank = true;
    } else if (!is_space(ch)) {
      blank = false;
    }
  }
  m.valid = true;
  m.from = start;
  m.found = found;
  // A later start at or before the closing run's first marker sees the same
  // closing; a later start before the place where the scan gave up sees
  // the same absence.
  m.until = found != npos ? found + 1 - static_cast<std::size_t>(n) : j;
  return found != npos;
}

std::size_t renderer::find_html_close(std::size_t from) {
  search_memo& m = html_memo_;
  if (m.valid && from >= m.from && from <= m.until) return m.found;
  std::size_t found = npos;
  for (std::size_t j = from; j + 7 <= n_; j++) {
    const void* lt = std::memchr(z_ + j, '<', n_ - j);
    if (!lt) break;
    j = static_cast<const char*>(lt) - z_;
    if (j + 7 <= n_ && z_[j + 1] == '/' && to_lower(z_[j + 2]) == 'h' && to_lower(z_[j + 3]) == 't' &&
        to_lower(z_[j + 4]) == 'm' && to_lower(z_[j + 5]) == 'l' && z_[j + 6] == '>') {
      found = j;
      break;
    }
  }
  m.valid = true;
  m.from = from;
  m.found = found;
  m.until = found != npos ? found : n_;
  return found;
}

std::size_t renderer::find_end_tag(const std::string& tag, std::size_t from) {
  search_memo& m = end_memo_[tag];
  if (m.valid && from >= m.from && from <= m.until) return m.found;
  std::string_view text(z_, n_);
  std::size_t found = text.find(tag, from);
  m.valid = true;
  m.from = from;
  m.found = found;
  m.until = found != npos ? found : n_;
  return found;
}

// A table row at p: "|cell|cell|...|" and only blanks to the line end.
// With write, the cells of a row already found valid are written, each as
// it is reached (a long row is not gathered first).
bool renderer::table_row(std::size_t p, bool write, std::size_t* end) {
  if (z_[p] != '|') return false;
  p++;
  for (;;) {
    std::size_t start = p;
    while (p < n_ && z_[p] != '\n' && z_[p] != '|') {
      element el;
      if (z_[p] == '{' && parse_element(z_, p, braces_, &el)) p += el.total;
      else p++;
    }
    if (p >= n_ || z_[p] != '|' || p == start) return false;
    if (write) {
      out("<td>\n");
      render_markup_n(z_ + start, p - start, "", nullptr);
      out("</td>\n");
    }
    p++;
    std::size_t q = p;
    while (z_[q] == ' ' || z_[q] == '\t') q++;
    if (at_line_end(z_ + q)) {
      *end = q;
      return true;
    }
  }
}

bool renderer::wiki_exists(const std::string& name) {
  auto it = cache_.wiki.find(name);
  if (it != cache_.wiki.end()) return it->second;
  bool e = db_exists("SELECT 1 FROM wiki WHERE name='%q'", name);
  cache_.wiki.emplace(name, e);
  return e;
}

const custom_markup* renderer::lookup_markup(std::string_view name) {
  std::string key(name);
  auto it = cache_.markups.find(key);
  if (it == cache_.markups.end()) {
    std::optional<custom_markup> m;
    db_result r = db_query(
        "SELECT type,formatter FROM markup WHERE markup='%q'"
        " AND type IS NOT NULL AND formatter IS NOT NULL;",
        key);
    if (!r.empty()) {
      int type = -1;
      std::size_t used = 0;
      const std::string& t = r.at(0, 0);
      if (parse_number(t.c_str(), &type, &used) && used == t.size() && type >= 0 && type <= 3)
        m = custom_markup{type, r.at(0, 1)};
    }
    it = cache_.markups.emplace(key, std::move(m)).first;
  }
  return it->second ? &*it->second : nullptr;
}

const std::vector<std::pair<std::string, std::string>>& renderer::attachments() {
  if (!attachments_loaded_) {
    attachments_loaded_ = true;
    if (owner_) {
      db_result r = db_query("SELECT fname, atn FROM attachment WHERE tn='%q'", owner_);
      for (std::size_t k = 0; k < r.rows(); k++) attachments_.emplace_back(r.at(k, 0), r.at(k, 1));
    }
  }
  return attachments_;
}

// ---------------------------------------------------------------- step 1

bool renderer::try_html_block() {
  if (i_ + 6 > n_ || z_[i_ + 5] != '>') return false;
  const char* tag = "<html";
  for (int k = 1; k < 5; k++)
    if (to_lower(z_[i_ + k]) != tag[k]) return false;
  std::size_t close = find_html_close(i_ + 6);
  if (close == npos) return false;
  flush();
  out("<div>");
  filter_html(z_ + i_ + 6, static_cast<int>(close - (i_ + 6)));
  out("</div>");
  jump(close + 7);
  return true;
}

// ---------------------------------------------------------------- step 2

bool renderer::try_element() {
  element el;
  if (!parse_element(z_, i_, braces_, &el) || el.name.empty()) return false;
  std::size_t start = i_;
  switch (builtin_element(el)) {
    case builtin::written:
      jump(start + el.total);
      clear_flags();
      return true;
    case builtin::as_text:
      return false;
    case builtin::none:
      break;
  }
  const custom_markup* m = lookup_markup(el.name);
  if (!m) return false;
  custom_element(el, *m);
  clear_flags();
  return true;
}

// Writes a built-in element, or tells that the name is not built in, or
// that this element is to be shown as text (a link target with a scheme of
// its own).
renderer::builtin renderer::builtin_element(const element& el) {
  std::string_view name = el.name;
  auto esc = [](std::string_view v) { write_escaped(v.data(), v.size()); };
  if (name == "linebreak") {
    flush();
    out("<br>\n");
    return builtin::written;
  }
  if (name == "clear") {
    flush();
    out("<br clear=\"both\">\n");
    return builtin::written;
  }
  if (name == "markups") {
    flush();
    write_markup_descriptions();
    return builtin::written;
  }
  if (name == "quote") {
    flush();
    const char* b = el.key.data();
    const char* e = el.args.data() + el.args.size();
    if (e > b) write_escaped(b, static_cast<std::size_t>(e - b));
    return builtin::written;
  }
  if (name == "wiki") {
    flush();
    if (!g_user.has('j')) {
      esc(el.args);
      return builtin::written;
    }
    std::string page(el.key);
    bool exists = wiki_exists(page);
    if (!exists) out("<em>");
    out_printf("<a href=\"wiki?p=%t%s\">", page, suffix_);
    esc(el.args);
    out("</a>");
    if (!exists) out("</em>");
    return builtin::written;
  }
  if (name == "link") {
    std::string key(el.key);
    if (!safe_link_target(key)) return builtin::as_text;
    flush();
    if (url_length(key.c_str()) > 0) {
      out(k_external_mark);
      out_printf("<a href=\"%h\"%s>", key, nofollow_text());
    } else {
      out_printf("<a href=\"%h\">", link_printf("%s", key));
    }
    esc(el.args);
    out("</a>");
    return builtin::written;
  }
  if (name == "image" || name == "leftimage" || name == "rightimage") {
    std::string key(el.key);
    std::string src;
    bool have = false;
    if (owner_) {
      for (const auto& [fname, atn] : attachments()) {
        if (fname.compare(0, key.size(), key) == 0) {
          src = link_printf("attach_get/%t/%t", atn, fname);
          have = true;
          break;
        }
      }
    }
    if (!have) {
      if (!safe_link_target(key)) return builtin::as_text;
      src = key;
    }
    flush();
    const char* align = name == "leftimage" ? " align=\"left\"" : name == "rightimage" ? " align=\"right\"" : "";
    out_printf("<img src=\"%h\" alt=\"%h\"%s>", src, std::string(el.args), align);
    return builtin::written;
  }
  if (name == "report" || name == "leftreport" || name == "rightreport") {
    flush();
    std::string key(el.key);
    int rn = 0;
    std::size_t used = 0;
    if (!parse_number(key.c_str(), &rn, &used)) rn = 0;
    std::string caption = el.has_args ? std::string(el.args) : std::string();
    const char* align = name == "leftreport" ? " align=\"left\"" : name == "rightreport" ? " align=\"right\"" : "";
    embedded_report_call(rn, caption.c_str(), align);
    return builtin::written;
  }
  return builtin::none;
}

void renderer::custom_element(const element& el, const custom_markup& m) {
  std::size_t after = i_ + el.total;
  std::string_view block;
  std::size_t next = after;
  if (m.type == 2 || m.type == 3) {
    std::string tag = "{end" + std::string(el.name) + "}";
    std::size_t at = find_end_tag(tag, after);
    if (at != npos) {
      block = std::string_view(z_ + after, at - after);
      next = at + tag.size();
    }
  }
  flush();
  bool program = m.type == 1 || m.type == 3;
  std::string refused;
  std::string result = expand_formatter_el(program, m.formatter, el, block, &refused);
  if (!refused.empty()) {
    // A program markup whose command is refused runs nothing; it says why.
    out_printf("<b><font color=\"red\">%h</font></b>", refused);
  } else if (!program) {
    filter_html(result.data(), static_cast<int>(result.size()));
  } else if (m.type == 3 && !block.empty()) {
    run_markup_program(result, block.data(), block.size());
  } else {
    run_markup_program(result, nullptr, 0);
  }
  jump(next);
}

// ---------------------------------------------------------------- step 5

bool renderer::try_line_start() {
  char c = z_[i_];
  std::size_t skip = 0;
  char marker = 0;
  if (int level = list_marker(z_ + i_, &skip, &marker)) {
    flush();
    // The table is closed before the list opens, so the two never overlap.
    close_table();
    adjust_list(level);
    if (marker != '_') out("<li>");
    jump(i_ + skip);
    word_ = true;
    line_ = para_ = false;
    return true;
  }
  if (c == '-' || c == '=') {
    std::size_t p = i_;
    while (z_[p] == c) p++;
    if (p - i_ >= 4) {
      while (z_[p] == ' ' || z_[p] == '\t') p++;
      if (at_line_end(z_ + p)) {
        flush();
        close_lists();
        close_table();
        out("<hr>\n");
        if (z_[p] == '\r') p++;
        if (z_[p] == '\n') p++;
        jump(p);
        set_flags();
        return true;
      }
    }
  }
  if (c == '|') {
    std::size_t end = 0;
    if (table_row(i_, false, &end)) {
      flush();
      close_lists();
      if (!in_table_) {
        out("<table border=\"1\" cellspacing=\"0\">\n");
        in_table_ = true;
      }
      out("<tr>\n");
      table_row(i_, true, &end);
      out("</tr>\n");
      jump(end);
      word_ = true;
      line_ = para_ = false;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- step 6

bool renderer::try_word_start() {
  char c = z_[i_];
  const char* here = z_ + i_;
  if (is_upper(c) && g_user.has('j')) {
    if (int k = wikiword_length(here)) {
      flush();
      std::string name(here, static_cast<std::size_t>(k));
      bool exists = wiki_exists(name);
      if (!exists) out("<em>");
      out_printf("<a href=\"%s\">%s</a>", link_printf("wiki?p=%s%s", name, suffix_), name);
      if (!exists) out("</em>");
      jump(i_ + static_cast<std::size_t>(k));
      clear_flags();
      return true;
    }
  }
  if (c == '/' && g_user.has('o')) {
    std::size_t w = braces_.next_space(z_, i_ + 1);
    std::size_t q = w;
    while (q > i_ + 1 && std::strchr(".,:;?!)\"'", z_[q - 1])) q--;
    std::string path(z_ + i_ + 1, q - (i_ + 1));
    if (path.find('/') != npos) {
      auto it = cache_.files.find(path);
      bool known;
      if (it != cache_.files.end()) {
        known = it->second;
      } else {
        known = db_exists("SELECT 1 FROM filechng WHERE filename='%q'", path);
        cache_.files.emplace(path, known);
      }
      if (known) {
        flush();
        out_printf("<a href=\"%s\">/%h</a>", link_printf("rlog?f=%T", path), path);
        jump(q);
        clear_flags();
        return true;
      }
    }
  }
  bool font_open = bold_ || italic_ || fixed_;
  if ((c == '_' || c == '=') && !font_open && closing_exists(i_ + 1, c, 1)) {
    flush();
    if (c == '_') {
      out("<i>");
      italic_ = true;
    } else {
      out("<tt>");
      fixed_ = true;
    }
    jump(i_ + 1);
    return true;
  }
  if (c == '*' && !font_open) {
    int r = 0;
    while (z_[i_ + static_cast<std::size_t>(r)] == '*' && r < 4) r++;
    if (r <= 3 && closing_exists(i_ + static_cast<std::size_t>(r), '*', r)) {
      static const char* const kOpen[] = {"", "<b>", "<big><b>", "<big><big><b>"};
      static const char* const kClose[] = {"", "</b>", "</b></big>", "</b></big></big>"};
      flush();
      out(kOpen[r]);
      bold_ = r;
      bold_close_ = kClose[r];
      jump(i_ + static_cast<std::size_t>(r));
      return true;
    }
  }
  if (c == 'h' || c == 'f' || c == 'm') {
    if (int k = url_length(here)) {
      flush();
      std::string url = html_escape(here, k);
      if (is_image_url(here, k)) {
        out_printf("<img src=\"%s\" alt=\"%s\"%s>", url, url, nofollow_text());
      } else {
        out(k_external_mark);
        out_printf("<a href=\"%s\"%s>%s</a>", url, nofollow_text(), url);
      }
      jump(i_ + static_cast<std::size_t>(k));
      clear_flags();
      return true;
    }
  }
  if (c == '#' && g_user.has('r')) {
    int v = 0;
    std::size_t used = 0;
    if (parse_number(here + 1, &v, &used) && at_word_end(here + 1 + used) && v > 0 &&
        v <= max_ticket_number()) {
      flush();
      ticket_link(v, 0);
      jump(i_ + 1 + used);
      clear_flags();
      return true;
    }
  }
  if (c == '[' && g_user.has('r')) {
    int v = 0;
    std::size_t used = 0;
    if (parse_number(here + 1, &v, &used) && here[1 + used] == ']' && at_word_end(here + 2 + used) && v > 0 &&
        v <= max_checkin_number()) {
      flush();
      chng_link(v);
      jump(i_ + 2 + used);
      clear_flags();
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- step 7

bool renderer::try_font_close() {
  char c = z_[i_];
  if (i_ == 0) return false;
  char prev = z_[i_ - 1];
  if (bold_ && c == '*' && !is_space(prev) && prev != '*') {
    std::size_t r = 0;
    while (z_[i_ + r] == '*') r++;
    if (r == static_cast<std::size_t>(bold_) && at_word_end(z_ + i_ + r)) {
      flush();
      out(bold_close_);
      bold_ = 0;
      jump(i_ + r);
      return true;
    }
  }
  if (fixed_ && c == '=' && !is_space(prev) && at_word_end(z_ + i_ + 1)) {
    flush();
    out("</tt>");
    fixed_ = false;
    jump(i_ + 1);
    return true;
  }
  if (italic_ && c == '_' && !is_space(prev) && at_word_end(z_ + i_ + 1)) {
    flush();
    out("</i>");
    italic_ = false;
    jump(i_ + 1);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the scan

void renderer::run() {
  while (i_ < n_) {
    char c = z_[i_];
    // 1. An inline HTML block.
    if (c == '<' && try_html_block()) continue;
    // 2. A markup element.
    if (c == '{' && try_element()) continue;
    // 3. Paragraph start.
    if (para_) {
      flush();
      if (is_space(c)) {
        std::size_t after = ws_run_last_newline(i_);
        if (after != npos) {
          jump(after);
          continue;
        }
      }
      if (!verbatim_ && (c == '\t' || (c == ' ' && (z_[i_ + 1] == ' ' || z_[i_ + 1] == '\t')))) {
        close_fonts();
        close_table();
        close_lists();
        out("<pre>\n");
        verbatim_ = true;
      }
    }
    // 4. A blank line.
    if (line_ && is_space(c)) {
      std::size_t after = ws_run_last_newline(i_);
      if (after != npos) {
        flush();
        close_fonts();
        close_table();
        if (verbatim_) {
          out("</pre>\n");
          verbatim_ = false;
        }
        jump(after);
        std::size_t skip = 0;
        int level = list_marker(z_ + i_, &skip, nullptr);
        if (level == 0) close_lists();
        else if ((level < 0 ? -level : level) < depth_) adjust_list(level);
        if (i_ < n_) out("\n<p>");
        set_flags();
        continue;
      }
    }
    // 5. Line-start constructs.
    if (line_ && !verbatim_ && try_line_start()) continue;
    // 6. Word-start constructs.
    if (word_ && !verbatim_ && try_word_start()) continue;
    // 7. Font closings.
    if ((bold_ || italic_ || fixed_) && try_font_close()) continue;
    // 8. An ordinary character.
    if (word_) word_ = is_space(c) || c == '(' || c == '"';
    else word_ = is_space(c);
    line_ = c == '\n';
    para_ = false;
    i_++;
  }
  flush();
  if (bold_) {
    out(bold_close_);
    out("\n");
  }
  if (fixed_) out("</tt>\n");
  if (italic_) out("</i>\n");
  if (in_table_) out("</table>");
  close_lists();
  if (verbatim_) out("</pre>\n");
}

}  // namespace

namespace markup_detail {
lookup_cache* g_lookups = nullptr;
}

markup_lookup_scope::markup_lookup_scope() : own_(nullptr) {
  if (g_lookups) return;
  auto* cache = new lookup_cache;
  g_lookups = cache;
  own_ = cache;
}

markup_lookup_scope::~markup_lookup_scope() {
  if (!own_) return;
  g_lookups = nullptr;
  delete static_cast<lookup_cache*>(own_);
}

namespace {
// Gives the outermost render its lookup cache; nested renders share it.
struct lookup_scope {
  lookup_cache own;
  bool outer;
  lookup_scope() : outer(g_lookups == nullptr) {
    if (outer) g_lookups = &own;
  }
  ~lookup_scope() {
    if (outer) g_lookups = nullptr;
  }
};
}  // namespace

void render_markup(const char* text, const char* link_suffix, const char* attachment_owner) {
  if (!text) return;
  lookup_scope scope;
  renderer r(text, std::strlen(text), link_suffix, attachment_owner);
  r.run();
}

void render_markup_n(const char* text, std::size_t length, const char* link_suffix,
                     const char* attachment_owner) {
  if (!text) return;
  // The scanner reads the text as a zero-terminated string (a character
  // after a construct is looked at freely), so it works on a copy that
  // ends where the given text ends, or at its first zero byte.
  std::string copy(text, strnlen(text, length));
  lookup_scope scope;
  renderer r(copy.c_str(), copy.size(), link_suffix, attachment_owner);
  r.run();
}
