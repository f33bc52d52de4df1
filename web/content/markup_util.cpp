// Recognisers and helpers of the wiki renderer: URLs, WikiWords, word ends,
// elements, list markers, abbreviation, temporary files and text diffs.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/markup.h"
#include "content/markup_internal.h"
#include "frame/cgi.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/proc.h"
#include "frame/shell.h"

using namespace markup_detail;

// ---------------------------------------------------------------- recognisers

int url_length(const char* z) {
  if (!z) return 0;
  int min;
  if (std::strncmp(z, "http:", 5) == 0) min = 7;
  else if (std::strncmp(z, "https:", 6) == 0) min = 8;
  else if (std::strncmp(z, "ftp://", 6) == 0) min = 7;
  else if (std::strncmp(z, "mailto:", 7) == 0) min = 10;
  else return 0;
  std::size_t n = 0;
  while (z[n] && !is_space(z[n])) n++;
  while (n > 0 && std::strchr("!\"'),.:;?]}", z[n - 1])) n--;
  // The minimum is tested after trimming, so punctuation cannot make up for a missing address;
  // "mailto:a@b" with its 10 characters is the shortest mail link accepted.
  if (n < static_cast<std::size_t>(min) || n > INT_MAX) return 0;
  return static_cast<int>(n);
}

bool at_word_end(const char* z) {
  // Closing punctuation may follow a word, but the whole run up to the next white space must
  // consist of it: ")." ends a word, ".x" does not.
  if (!z) return true;
  for (; *z && !is_space(*z); z++)
    if (!std::strchr(".,:;?!)\"'", *z)) return false;
  return true;
}

int wikiword_length(const char* z) {
  // Returns the length of a WikiWord at z, or 0. Each capital must be followed by a small letter
  // and there must be at least two: "WikiWord." gives 8, "HTMLPage" and "Wiki" give 0.
  if (!z || !is_upper(z[0])) return 0;
  int n = 0, upper = 0;
  while (is_alpha(z[n])) {
    if (is_upper(z[n])) {
      if (!is_lower(z[n + 1])) return 0;
      upper++;
    }
    if (n == INT_MAX - 1) return 0;
    n++;
  }
  if (upper < 2 || !at_word_end(z + n)) return 0;
  return n;
}

bool is_image_url(const char* url, int n) {
  // The URL need not be zero-terminated at n, so the ending is copied out in lower case and
  // compared there.
  if (!url || n <= 4) return false;
  char tail[6];
  for (int i = 0; i < 4; i++) tail[i] = to_lower(url[n - 4 + i]);
  tail[4] = 0;
  if (!std::strcmp(tail, ".gif") || !std::strcmp(tail, ".png") || !std::strcmp(tail, ".jpg") ||
      !std::strcmp(tail, ".jpe"))
    return true;
  if (n >= 5) {
    for (int i = 0; i < 5; i++) tail[i] = to_lower(url[n - 5 + i]);
    tail[5] = 0;
    if (!std::strcmp(tail, ".jpeg")) return true;
  }
  return false;
}

namespace markup_detail {

const char k_external_mark[] = "<font color=\"#a0a0a0\">&curren;</font>";

// Digits are counted to the end even after an overflow, so *used spans the whole number:
// "2147483648" returns false with *used at 10. On failure *value is left as it was.
bool parse_number(const char* z, int* value, std::size_t* used) {
  std::size_t i = 0;
  long long v = 0;
  bool overflow = false;
  while (is_digit(z[i])) {
    if (!overflow) {
      v = v * 10 + (z[i] - '0');
      // Tested after each digit, so v is at most INT_MAX before the next step and the
      // multiplication cannot overflow a long long.
      if (v > INT_MAX) overflow = true;
    }
    i++;
  }
  *used = i;
  if (i == 0 || overflow) return false;
  *value = static_cast<int>(v);
  return true;
}

// ---------------------------------------------------------------- braces

std::size_t brace_cache::match(const char* z, std::size_t p) {
  // The cache is keyed by position alone, so one object must serve one unchanging text. A p inside
  // the covered range is answered without another scan, and z[p] is expected to be a '{'.
  if (p < from_ || p >= to_) {
    // One pass over the rest of the line pairs every brace in it.
    from_ = p;
    std::size_t e = p;
    while (z[e] && z[e] != '\n') e++;
    to_ = e;
    match_.assign(e - p, std::string::npos);
    stack_.clear();
    // The innermost open brace takes each '}'. In "{link: {a}" the brace at 7 pairs with 9, and
    // the one at 0 keeps npos.
    for (std::size_t i = p; i < e; i++) {
      if (z[i] == '{') stack_.push_back(i);
      else if (z[i] == '}' && !stack_.empty()) {
        match_[stack_.back() - p] = i;
        stack_.pop_back();
      }
    }
  }
  return match_[p - from_];
}

std::size_t brace_cache::next_space(const char* z, std::size_t p) {
  // No white space lies between space_from_ and space_at_, so every start in that range has the
  // same answer. The initial 1 and 0 form an empty range.
  if (p >= space_from_ && p <= space_at_) return space_at_;
  space_from_ = p;
  while (z[p] && !is_space(z[p])) p++;
  space_at_ = p;
  return p;
}

// For "{link: page Some text}" the name is link, the key is page, args is "Some text" and total is
// 22. The views point into z and are valid only as long as that text. On false, *el is not
// written.
bool parse_element(const char* z, std::size_t p, brace_cache& braces, element* el) {
  if (z[p] != '{') return false;
  std::size_t i = p + 1;
  while (is_alpha(z[i])) i++;
  std::string_view name(z + p + 1, i - p - 1);
  if (z[i] == '}') {
    el->total = i + 1 - p;
    el->name = el->key = el->args = name;
    el->has_args = false;
    return true;
  }
  if (z[i] != ':') return false;
  i++;
  while (z[i] == ' ' || z[i] == '\t') i++;
  std::size_t end = braces.match(z, p);
  if (end == std::string::npos) return false;
  std::size_t key_start = i;
  std::size_t key_end = i >= end ? end : braces.next_space(z, i);
  // The next white space may lie behind the closing brace, as in "{link: page} and", so the key is
  // cut back to the brace.
  if (key_end > end) key_end = end;
  el->name = name;
  el->key = std::string_view(z + key_start, key_end - key_start);
  el->total = end + 1 - p;
  std::size_t a = key_end;
  if (a < end) {
    while (z[a] == ' ' || z[a] == '\t') a++;
  }
  // Blanks alone after the key do not count as arguments: "{link: page }" leaves has_args false
  // and args equal to the key.
  if (a < end) {
    el->args = std::string_view(z + a, end - a);
    el->has_args = true;
  } else {
    el->args = el->key;
    el->has_args = false;
  }
  return true;
}

// The number of colons is the level and the value of the digits is ignored: "2:: text" returns -2
// with *skip at 4, and "*: text" returns 1. More than ten colons, or nothing after the marker, is
// no list item.
int list_marker(const char* z, std::size_t* skip, char* marker) {
  std::size_t p = 0;
  bool numbered = false;
  if (z[0] == '*' || z[0] == '_') {
    p = 1;
  } else if (is_digit(z[0])) {
    while (is_digit(z[p])) p++;
    numbered = true;
  } else {
    return 0;
  }
  int colons = 0;
  while (z[p] == ':') {
    colons++;
    p++;
    if (colons > 10) return 0;
  }
  if (colons == 0) return 0;
  while (z[p] == ' ' || z[p] == '\t') p++;
  if (at_line_end(z + p)) return 0;
  if (skip) *skip = p;
  if (marker) *marker = z[0];
  return numbered ? -colons : colons;
}

// ---------------------------------------------------------------- output

void write_raw(std::string_view s) {
  if (!s.empty()) reply_append(s.data(), s.size());
}

void write_escaped(const char* z, std::size_t n) {
  std::size_t start = 0;
  // Unchanged stretches are appended in one piece, and start marks the first byte not yet written.
  // Single quotes pass unchanged, so attributes filled this way need double quotes.
  for (std::size_t i = 0; i < n; i++) {
    const char* ent;
    switch (z[i]) {
      case '&': ent = "&amp;"; break;
      case '<': ent = "&lt;"; break;
      case '>': ent = "&gt;"; break;
      case '"': ent = "&quot;"; break;
      default: continue;
    }
    if (i > start) reply_append(z + start, i - start);
    reply_append(ent, std::strlen(ent));
    start = i + 1;
  }
  if (n > start) reply_append(z + start, n - start);
}

// An empty target or a plain page name is accepted. A colon counts as a scheme only when nothing
// but scheme characters precede it, so "docs/a:b" passes and "data:x" does not.
bool safe_link_target(std::string_view key) {
  std::string k(key);
  if (url_length(k.c_str()) > 0) return true;
  // Browsers drop blanks and control characters around a URL and tabs and
  // line breaks inside it, so look at what they would see.
  std::string v;
  for (char c : k)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7f) v += c;
  if (v.size() >= 2 && (v[0] == '/' || v[0] == '\\') && (v[1] == '/' || v[1] == '\\')) return false;
  if (!v.empty() && is_alpha(v[0])) {
    std::size_t i = 1;
    while (i < v.size() && (is_alnum(v[i]) || v[i] == '+' || v[i] == '-' || v[i] == '.')) i++;
    if (i < v.size() && v[i] == ':') return false;
  }
  return true;
}

}  // namespace markup_detail

// ---------------------------------------------------------------- abbreviation

bool abbreviate_text(std::string& text, int min, int max) {
  // z points into text, so the result is built in out and text is assigned only on the way out.
  const char* z = text.c_str();
  std::size_t i = 0;
  while (is_space(z[i])) i++;
  std::size_t skip = 0;
  if (list_marker(z + i, &skip, nullptr)) i += skip;
  std::string out;
  out.reserve(text.size());
  // The first paragraph break found after more than min characters of output, or -1. It is used
  // only if the text later turns out too long.
  long brk = -1;
  while (z[i]) {
    if (!is_space(z[i])) {
      out += z[i++];
      continue;
    }
    int newlines = 0;
    std::size_t j = i;
    while (is_space(z[j])) {
      if (z[j] == '\n') newlines++;
      j++;
    }
    // With limits 100 and 300, a blank line after 150 characters is remembered. If more text
    // follows at 300, the result is cut back to 150; without such a line it ends at the first
    // white space from 300 on, so words stay whole.
    if (newlines >= 2 && brk < 0 && static_cast<long>(out.size()) > min)
      brk = static_cast<long>(out.size());
    // White space at the very end cuts nothing.
    if (static_cast<long>(out.size()) >= max && z[j]) {
      if (brk >= 0) out.resize(static_cast<std::size_t>(brk));
      text = out;
      return true;
    }
    out += ' ';
    i = j;
    // Only a marker at the very start of a line is replaced by "+ ", as the line breaks themselves
    // have become blanks.
    if (z[j - 1] == '\n') {
      std::size_t mskip = 0;
      if (list_marker(z + j, &mskip, nullptr)) {
        out += "+ ";
        i = j + mskip;
      }
    }
  }
  text = out;
  return false;
}

// ---------------------------------------------------------------- temporary files

int write_temp_file(const char* text, char* path, int size) {
  // Returns 0 with the name in path, or 1 on failure. Past this test a failure leaves path empty;
  // after success the caller has to remove the file.
  if (!path || size <= 0) return 1;
  path[0] = 0;
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = std::getenv("TEMP");
  if (!dir || !*dir) dir = "/tmp";
  static const char kPattern[] = "/cvswick_XXXXXX";
  std::size_t need = std::strlen(dir) + sizeof kPattern;  // includes the terminator
  if (need > static_cast<std::size_t>(size)) return 1;
  std::memcpy(path, dir, std::strlen(dir));
  std::memcpy(path + std::strlen(dir), kPattern, sizeof kPattern);
  // mkstemp replaces the X characters in path with a unique name and creates the file, so path
  // must be writable.
  int fd = mkstemp(path);
  if (fd < 0) {
    path[0] = 0;
    return 1;
  }
  std::string data = text ? text : "";
  // The added newline ends the last line, so diff does not remark on a missing one.
  data += '\n';
  std::size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // done until everything is written.
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path);
    path[0] = 0;
    return 1;
  }
  return 0;
}

void (*g_markup_fatal_error)(const std::string& message) = nullptr;

namespace {
// Does not return, so callers remove their temporary files first. The hook runs before the error
// page; if it returns, the page is sent and the process ends.
[[noreturn]] void fatal_error(const char* message) {
  if (g_markup_fatal_error) g_markup_fatal_error(message);
  reply_reset();
  reply_set_status(500, "Internal Server Error");
  out_printf("<html><body><p>%h</p></body></html>\n", message);
  reply_send();
  std::exit(0);
}
}  // namespace

// ---------------------------------------------------------------- text diff

void text_diff(int context, const char* old_text, const char* new_text) {
  char old_path[200], new_path[200];
  if (write_temp_file(old_text, old_path, sizeof old_path)) {
    fatal_error(_("Unable to create a temporary file"));
  }
  if (write_temp_file(new_text, new_path, sizeof new_path)) {
    unlink(old_path);
    fatal_error(_("Unable to create a temporary file"));
  }
  // A negative context counts as 0, and diff's error messages join its output through 2>&1.
  std::string cmd = shell_expand_pairs("diff -C %C -b '%O' '%N' 2>&1",
                                       {{"C", std::to_string(context < 0 ? 0 : context)},
                                        {"O", old_path},
                                        {"N", new_path}});
  FILE* f = cmd_popen(cmd, "r");
  if (!f) {
    unlink(old_path);
    unlink(new_path);
    fatal_error(_("Unable to diff temporary files"));
  }
  std::string output;
  // The output is read to its end before the pipe is closed, and both files stay in place until
  // diff has finished with them.
  stream_read_all(f, &output);
  int status = cmd_pclose(f);
  unlink(old_path);
  unlink(new_path);
  // diff exits 0 for equal texts and 1 when it found differences; anything
  // else (trouble, no diff program, a signal) is a failure.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    fatal_error(_("Unable to diff temporary files"));
  }
  out_printf("<pre>\n");
  // Lines are taken in pieces of at most 1999 bytes, as a 2000-byte line
  // buffer reads them; the first three (the two file headers and the first
  // separator) are skipped.
  std::size_t pos = 0;
  // Counts pieces rather than lines. Equal texts produce no output and so an empty pre block.
  int line = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    std::size_t stop = end == std::string::npos ? output.size() : end + 1;
    if (stop - pos > 1999) stop = pos + 1999;
    if (++line > 3) write_escaped(output.data() + pos, stop - pos);
    pos = stop;
  }
  out_printf("</pre>\n");
}
