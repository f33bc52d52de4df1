/*
 * Turns the unified differences found in already escaped HTML into tables, leaving all other
 * output as it was. diff_view_begin notes a position in the reply body, and diff_view_end takes
 * the body back, keeps what precedes that position and passes the rest through diff_view_render.
 * That function looks for pre blocks and hands each to render_block, which checks for a hunk
 * header before it feeds the lines to a table_writer. The position is one file-wide variable, so
 * begin must run before its end, and regions cannot nest.
 */
#include "repo/diff_view.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame/cgi.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

std::size_t g_start = 0;

// One line of a hunk: its kind (' ', '-', '+', '\\') and its text as
// written (escaped, with its leading mark).
struct diff_line {
  char kind;
  std::string_view text;
};

// Reads "@@ -a,b +c,d @@": the first old and new line numbers and the
// counts (a missing count is 1).
bool parse_hunk(std::string_view line, long* old_at, long* old_n, long* new_at, long* new_n) {
  // strtol and strncmp need a terminated string, which a view into a larger text does not offer.
  std::string s(line);
  const char* p = s.c_str();
  if (std::strncmp(p, "@@ -", 4) != 0) return false;
  char* end = nullptr;
  *old_at = std::strtol(p + 4, &end, 10);
  *old_n = 1;
  if (*end == ',') *old_n = std::strtol(end + 1, &end, 10);
  if (std::strncmp(end, " +", 2) != 0) return false;
  *new_at = std::strtol(end + 2, &end, 10);
  *new_n = 1;
  if (*end == ',') *new_n = std::strtol(end + 1, &end, 10);
  // Only the start of the closing mark is compared, so text after it is accepted. "@@ -3 +5,2 @@
  // main" yields 3, 1, 5 and 2.
  return std::strncmp(end, " @@", 3) == 0 && *old_at >= 0 && *new_at >= 0 && *old_n >= 0 && *new_n >= 0;
}

// Zero stands for "no line on this side" and leaves the cell blank.
std::string number(long n) { return n > 0 ? std::to_string(n) : std::string(); }

std::string cell_text(std::string_view text) {
  // The text is escaped already; an empty line keeps its height.
  return text.empty() ? std::string("&nbsp;") : std::string(text);
}

// Builds the table in out_, numbering lines from the two counters that hunk() sets. In the unified
// view each line is written at once; side by side, removed and added lines wait in dels_ and adds_
// until flush() pairs them. finish() must come last, as it closes the table and moves the text
// out.
class table_writer {
 public:
  explicit table_writer(bool sbs) : sbs_(sbs) {
    out_ += sbs ? "<div class=\"diffbox\"><table class=\"diff sbs\">\n" : "<div class=\"diffbox\"><table class=\"diff\">\n";
  }
  void header(std::string_view text) {
    flush();
    out_ += text_printf("<tr class=\"file\"><td colspan=\"%d\">%s</td></tr>\n", sbs_ ? 4 : 3, cell_text(text));
  }
  void hunk(std::string_view text, long old_at, long new_at) {
    // Queued lines belong to the previous hunk and must take their numbers from the old counters
    // before these are replaced.
    flush();
    old_ = old_at;
    new_ = new_at;
    out_ += text_printf("<tr class=\"hunk\"><td colspan=\"%d\">%s</td></tr>\n", sbs_ ? 4 : 3, cell_text(text));
  }
  void line(char kind, std::string_view text) {
    if (!sbs_) {
      if (kind == '-') row("del", old_++, 0, text);
      else if (kind == '+') row("add", 0, new_++, text);
      else if (kind == '\\') row("note", 0, 0, text);
      else row("ctx", old_++, new_++, text);
      return;
    }
    if (kind == '-') {
      // A removed line after added ones starts a new group. For the kinds - + - the first two
      // share a row and the third gets its own.
      if (!adds_.empty()) flush();
      dels_.push_back({kind, text});
    } else if (kind == '+') {
      adds_.push_back({kind, text});
    } else {
      flush();
      if (kind == '\\') {
        out_ += text_printf("<tr class=\"note\"><td class=\"n\"></td><td class=\"t\" colspan=\"3\">%s</td></tr>\n",
                            cell_text(text));
      } else {
        out_ += text_printf(
            "<tr class=\"ctx\"><td class=\"n\">%s</td><td class=\"t\">%s</td><td class=\"n\">%s</td>"
            "<td class=\"t\">%s</td></tr>\n",
            number(old_), cell_text(text), number(new_), cell_text(text));
        old_++;
        new_++;
      }
    }
  }
  std::string finish() {
    flush();
    out_ += "</table></div>\n";
    return std::move(out_);
  }

 private:
  void row(const char* cls, long o, long n, std::string_view text) {
    out_ += text_printf("<tr class=\"%s\"><td class=\"n\">%s</td><td class=\"n\">%s</td><td class=\"t\">%s</td></tr>\n",
                        cls, number(o), number(n), cell_text(text));
  }
  // Side by side: a run of removed lines faces the added lines after it.
  void flush() {
    // The longer side decides the row count: three removed lines and one added give three rows,
    // the last two with blank cells on the right.
    std::size_t rows = dels_.size() > adds_.size() ? dels_.size() : adds_.size();
    for (std::size_t i = 0; i < rows; i++) {
      out_ += "<tr class=\"chg\">";
      if (i < dels_.size()) {
        out_ += text_printf("<td class=\"n\">%s</td><td class=\"t del\">%s</td>", number(old_++), cell_text(dels_[i].text));
      } else {
        out_ += "<td class=\"n\"></td><td class=\"t\"></td>";
      }
      if (i < adds_.size()) {
        out_ += text_printf("<td class=\"n\">%s</td><td class=\"t add\">%s</td>", number(new_++), cell_text(adds_[i].text));
      } else {
        out_ += "<td class=\"n\"></td><td class=\"t\"></td>";
      }
      out_ += "</tr>\n";
    }
    dels_.clear();
    adds_.clear();
  }

  bool sbs_;
  long old_ = 0, new_ = 0;
  // The queued texts are views, so the HTML they point into must outlive the writer.
  std::vector<diff_line> dels_, adds_;
  std::string out_;
};

// The body of one <pre> block as a table, or nothing when it holds no
// unified difference.
bool render_block(std::string_view body, bool sbs, std::string* out) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t eol = body.find('\n', at);
    std::size_t end = eol == std::string_view::npos ? body.size() : eol;
    lines.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  bool any_hunk = false;
  for (auto l : lines) {
    long a, b, c, d;
    if (parse_hunk(l, &a, &b, &c, &d)) any_hunk = true;
  }
  if (!any_hunk) return false;
  table_writer t(sbs);
  long old_left = 0, new_left = 0;  // lines of the current hunk still to come
  for (auto l : lines) {
    long a, b, c, d;
    // The remaining counts, not the look of a line, decide whether it is content. A removed line
    // reading "-- x" appears as "--- x" and would otherwise pass for a file header.
    if (old_left <= 0 && new_left <= 0) {
      if (parse_hunk(l, &a, &b, &c, &d)) {
        t.hunk(l, a, c);
        old_left = b;
        new_left = d;
      } else if (!l.empty() && l[0] == '\\') {
        t.line('\\', l);  // "\ No newline at end of file" after a hunk's last line
      } else if (!l.empty()) {
        t.header(l);
      }
      continue;
    }
    // An empty line inside a hunk is taken as an empty context line and counts for both sides.
    char kind = l.empty() ? ' ' : l[0];
    if (kind == '-') {
      old_left--;
    } else if (kind == '+') {
      new_left--;
    } else if (kind == '\\') {
      // "\ No newline at end of file": counts for neither side.
    } else {
      kind = ' ';
      old_left--;
      new_left--;
    }
    t.line(kind, l);
  }
  *out = t.finish();
  return true;
}

}  // namespace

bool diff_view_side_by_side() {
  const char* v = form_param("sbs");
  return v && std::strcmp(v, "1") == 0;
}

void diff_view_add_switch(const std::string& url) {
  if (diff_view_side_by_side()) page_add_action(url.c_str(), _("Unified view"));
  else page_add_action((url + (url.find('?') == std::string::npos ? "?" : "&") + "sbs=1").c_str(), _("Side-by-side view"));
}

void diff_view_begin() { g_start = reply_body().size(); }

void diff_view_end() {
  std::string all = reply_take_body();
  // Without this clamp, a body that has become shorter than the mark would be read past its end,
  // and substr would throw.
  if (g_start > all.size()) g_start = all.size();
  reply_append(all.data(), g_start);
  std::string rest = diff_view_render(all.substr(g_start), diff_view_side_by_side());
  reply_append(rest.data(), rest.size());
}

std::string diff_view_render(const std::string& html, bool side_by_side) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    // From here on, at is the first byte of html not yet copied to out. An opening tag without a
    // newline right after it is not considered, and a block that is never closed ends the loop, so
    // its text is copied unchanged by the final append.
    std::size_t open = html.find("<pre>\n", at);
    if (open == std::string::npos) break;
    std::size_t body = open + 6;
    std::size_t close = html.find("</pre>", body);
    if (close == std::string::npos) break;
    std::string table;
    if (render_block(std::string_view(html).substr(body, close - body), side_by_side, &table)) {
      out.append(html, at, open - at);
      out += table;
      at = close + 6;
      // The newline after a replaced block is dropped because the table's markup already ends with
      // one.
      if (at < html.size() && html[at] == '\n') at++;
    } else {
      out.append(html, at, close + 6 - at);
      at = close + 6;
    }
  }
  out.append(html, at, std::string::npos);
  return out;
}
