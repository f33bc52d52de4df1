// Custom markups (formatter expansion and program markups), the list of
// custom markup rules and the formatting-hints block.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "content/markup.h"
#include "content/markup_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "frame/shell.h"

using namespace markup_detail;

namespace markup_detail {

// Turns custom markup definitions into output and documents the markup rules for readers. One
// expander fills a formatter's percent codes from the parsed element, its block, the configuration
// and the current user, giving either text or a shell command; a command goes on to the runner,
// which feeds the block to the program and passes its output through the HTML filter. The
// descriptions in the markup table are themselves rendered as markup, so this counter is above
// zero while one is being rendered and keeps the rule list from being written inside itself.
int g_description_depth = 0;

// Both modes share the one lookup, so a code added there works for text and for commands alike.
// Here refused is only handed on to shell_expand; the text path never touches it.
std::string expand_formatter_el(bool strip_quotes, const std::string& formatter, const element& el,
                                std::string_view block, std::string* refused) {
  // Only command mode changes the value: single quotes and backslashes become spaces, so "it's"
  // arrives as "it s". The length stays the same. Text mode returns the value untouched.
  auto strip = [&](std::string_view v) {
    std::string s(v);
    if (strip_quotes)
      for (char& c : s)
        if (c == '\'' || c == '\\') c = ' ';
    return s;
  };
  // False means that no value is available, either because the code is unknown or because the
  // capability query gave none. The values under r, n, u and c skip strip, so in a command they
  // rely on the quoting in shell_expand alone.
  auto lookup = [&](char code, std::string* value) -> bool {
    switch (code) {
      case 'm': *value = strip(el.name); return true;
      case 'k': *value = strip(el.key); return true;
      // Unlike x, which passes el.args whatever has_args says, this code gives an empty string
      // when the element has no arguments.
      case 'a': *value = el.has_args ? strip(el.args) : std::string(); return true;
      case 'x': *value = strip(el.args); return true;
      case 'b': *value = strip(block); return true;
      case 'r': *value = config_get("cvsroot", ""); return true;
      case 'n': *value = g_project_name; return true;
      case 'u': *value = g_user.id; return true;
      case 'c':
        return db_short_query(value, "SELECT capabilities FROM user WHERE id='%q'", g_user.id);
      default: return false;
    }
  };
  // Program markups become shell commands: every value is quoted for the
  // place where it stands in the formatter.
  if (strip_quotes) return shell_expand(formatter, lookup, refused);
  std::string out;
  out.reserve(formatter.size() + 32);
  // Single pass: inserted values are not scanned again, so a percent sign inside a block stays
  // literal. With the name "box", the formatter "%m 5%% %z" gives "box 5% %z".
  for (std::size_t i = 0; i < formatter.size(); i++) {
    char c = formatter[i];
    // A percent sign at the very end has no code after it and is copied as it stands, which also
    // keeps the read of i + 1 in range.
    if (c != '%' || i + 1 >= formatter.size()) {
      out += c;
      continue;
    }
    char code = formatter[i + 1];
    std::string value;
    if (code == '%') {
      out += '%';
      i++;
    } else if (lookup(code, &value)) {
      out += value;
      i++;
    } else {
      // Only the percent sign is written and i is not moved past the code, so the next round
      // copies that character as ordinary text.
      out += '%';
    }
  }
  return out;
}

// One item per (markup, description) row: the description rendered between
// `open` and `close`, or `none_fmt` (one %h: the markup's name) when it is blank.
static void write_description_items(const db_result& r, const char* open, const char* close,
                                    const char* none_fmt) {
  for (std::size_t i = 0; i < r.rows(); i++) {
    const std::string& desc = r.at(i, 1);
    // Only a zero-length description takes none_fmt; one made of spaces is still rendered.
    if (desc.empty()) {
      out_printf(none_fmt, r.at(i, 0));
    } else {
      out_printf("%s\n", open);
      // Must be raised before the render and lowered after it, since write_markup_descriptions
      // tests it when a description itself asks for the rule list.
      g_description_depth++;
      render_markup(desc.c_str(), "", nullptr);
      g_description_depth--;
      out_printf("%s\n", close);
    }
  }
}

void write_markup_descriptions() {
  // Without this return, a description that asks for the list would start the list again from
  // within itself, without end.
  if (g_description_depth > 0) return;
  db_result r = db_query("SELECT markup, description FROM markup ORDER BY markup;");
  // With no custom rules not even the heading is written.
  if (r.empty()) return;
  out_printf(_("<h2>Custom Markup Rules</h2>\n"
               "<p>The following are custom markup rules implemented\n"
               "on this server.</p>\n"));
  write_description_items(r, "<p>", "</p>", _("<p>{%h} (no description)</p>\n"));
}

}  // namespace markup_detail

std::string expand_formatter(bool strip_quotes, const char* formatter, const char* element_text,
                             std::size_t element_length, const char* block, std::size_t block_length) {
  std::string text(element_text ? element_text : "", element_text ? element_length : 0);
  brace_cache braces;
  element el;
  // A failed parse may leave el partly filled, so it is reset to a default element and the
  // expansion still runs. Null or empty element text takes the same path.
  if (text.empty() || !parse_element(text.c_str(), 0, braces, &el)) el = element();
  return expand_formatter_el(strip_quotes, formatter ? formatter : "", el,
                             std::string_view(block ? block : "", block ? block_length : 0), nullptr);
}

// The command must already be quoted, as expand_formatter leaves it with strip_quotes set; only
// the redirection is added here.
void run_markup_program(const std::string& command, const char* block, std::size_t block_length) {
  char path[260];
  // An empty path means that there is no temporary file to delete at the end.
  path[0] = 0;
  std::string cmd = command;
  if (block && block_length > 0) {
    // The block comes with a length and need not be zero-terminated, while write_temp_file takes a
    // C string, hence the copy.
    std::string text(block, block_length);
    // On failure the program is not run and nothing is written; no file is left to remove.
    if (write_temp_file(text.c_str(), path, sizeof path)) return;
    cmd += " <" + shell_quote_for(shell_ctx::unquoted, path);
  } else {
    // Without a block the program sees end of file at once instead of waiting for input.
    cmd += " </dev/null";
  }
  FILE* f = cmd_popen(cmd, "r");
  if (f) {
    std::string output;
    // The whole output is collected before filtering, because filter_html passes only complete
    // tags: one split between two chunks would have its "<" escaped.
    stream_read_all(f, &output);
    cmd_pclose(f);
    // filter_html takes an int, so the size is capped at the largest 32-bit signed value and
    // anything beyond that is dropped.
    filter_html(output.data(), static_cast<int>(output.size() > 0x7fffffff ? 0x7fffffff : output.size()));
  }
  // Deleted only after cmd_pclose, as the program reads its input from this file; this also runs
  // when the program could not be started.
  if (path[0]) unlink(path);
}

// The texts are passed as printf formats, so a bare percent sign in a translation would be read as
// a conversion.
void markup_hints() {
  out_printf("<ul>\n");
  out_printf(_("<li><p>Blank lines divide paragraphs.</p></li>\n"));
  out_printf(_("<li><p>If a paragraph is indented by a tab or by two or more spaces,\n"
               "it is shown verbatim, in a fixed-width font.</p></li>\n"));
  out_printf(_("<li><p>Surround phrases by underscores for <i>italic</i>, by asterisks\n"
               "for <b>bold</b> and by equal signs for <tt>fixed-width</tt> text.\n"
               "Two or three asterisks give <big><b>larger</b></big> and\n"
               "<big><big><b>larger still</b></big></big> bold text.</p></li>\n"));
  // Hints that depend on a capability appear only for viewers who hold it: r for tickets, o for
  // check-ins, j for wiki links.
  if (g_user.has('r'))
    out_printf(_("<li><p>A ticket number preceded by \"#\" (like #123) becomes a link to\n"
                 "that ticket.</p></li>\n"));
  if (g_user.has('o'))
    out_printf(_("<li><p>A check-in number in square brackets (like [456]) becomes a link\n"
                 "to that check-in.</p></li>\n"));
  if (g_user.has('j'))
    out_printf(_("<li><p>URLs (http:, https:, ftp: and mailto:) become links, and so do\n"
                 "WikiWords: words that start with a capital letter and hold at least\n"
                 "two capitals, each followed by a lower-case letter (like HomePage).\n"
                 "<tt>{wiki: PageName text}</tt> links to any wiki page with the given\n"
                 "text.</p></li>\n"));
  else
    out_printf(_("<li><p>URLs (http:, https:, ftp: and mailto:) become links.</p></li>\n"));
  out_printf(_("<li><p><tt>{link: URL text}</tt> links to the URL (absolute, or a page of\n"
               "this server) with the given text.</p></li>\n"));
  out_printf(_("<li><p>The full pathname of a file in the repository, starting with\n"
               "\"/\", becomes a link to the history of that file.</p></li>\n"));
  out_printf(_("<li><p>Lines beginning with \"*:\" are bullet list items and lines\n"
               "beginning with \"1:\" are numbered list items; more colons (\"*::\",\n"
               "\"1:::\") nest the item deeper.</p></li>\n"));
  out_printf(_("<li><p>Lines of the form <tt>|cell|cell|cell|</tt> make a table; each\n"
               "line is one row.</p></li>\n"));
  out_printf(_("<li><p>A line beginning with \"_:\" is indented (\"_::\" further) without\n"
               "a bullet.</p></li>\n"));
  out_printf(_("<li><p>A line of four or more \"-\" or \"=\" is a horizontal rule.</p></li>\n"));
  out_printf(_("<li><p><tt>{linebreak}</tt> starts a new line; <tt>{clear}</tt> moves\n"
               "below any images at the sides.</p></li>\n"));
  out_printf(_("<li><p><tt>{quote: text}</tt> shows the text exactly as written, without\n"
               "any markup.</p></li>\n"));
  out_printf(_("<li><p><tt>{image: URL alt}</tt> shows an image; the URL may be the name\n"
               "of an attachment. <tt>{leftimage: ...}</tt> and\n"
               "<tt>{rightimage: ...}</tt> place it at the left or right.</p></li>\n"));
  // A translation must keep exactly one %s, which receives the report list's URL.
  out_printf(_("<li><p><tt>{report: N caption}</tt> embeds the table of report N (see the\n"
               "<a href=\"%s\">list of reports</a>); <tt>{leftreport: ...}</tt> and\n"
               "<tt>{rightreport: ...}</tt> align it.</p></li>\n"),
             link_printf("reportlist"));
  out_printf(_("<li><p>Text between <tt>&lt;html&gt;</tt> and <tt>&lt;/html&gt;</tt> is\n"
               "shown as HTML; only a safe subset of tags and attributes is\n"
               "allowed.</p></li>\n"));
  db_result r = db_query("SELECT markup, description FROM markup;");
  // Going through the shared helper also raises the depth counter, so a description rendered here
  // cannot pull in the full rule list. An empty table simply adds no items.
  write_description_items(r, "<li><p>", "</p></li>", _("<li><p>{%h} (no description)</p></li>\n"));
  out_printf("</ul>\n");
}
