// Helpers shared by the ticket pages: field cleaning, the ticket
// parameter, the undo and delete rights, check-in rows, select lists and
// the ticket indexes.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "content/markup.h"
#include "content/tools.h"
#include "content/ticket.h"
#include "content/ticket_internal.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/i18n.h"
#include "frame/page.h"

namespace {

// Turns raw field text and request parameters into clean values, decides who may undo or delete,
// and writes rows, select lists and menu entries into the reply being built. ticket_param_parse
// and int_of both read numbers through read_int; ticket_param::text prints the parsed numbers back
// for the links of ticket_menu. The rights checks take the visitor from g_user and the time from
// clock_now. ticket_revision_bump opens no transaction, so a caller that ties the bump to other
// writes must open one, as delete_ticket does.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer at *p (optional '-'), advancing p; false when there
// are no digits or the value does not fit an int.
bool read_int(const char*& p, int* out) {
  const char* s = p;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  if (!is_digit(*s)) return false;
  long long v = 0;
  while (is_digit(*s)) {
    v = v * 10 + (*s++ - '0');
    // Tested after each digit, so v cannot overflow however long the run is. The test is on the
    // magnitude, so -2147483648 is refused too.
    if (v > 2147483647LL) return false;
  }
  p = s;
  *out = static_cast<int>(neg ? -v : v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- fields

std::string clean_line(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

// "v-007b2" gives "7": the sign, the zeros and the later digits are dropped. The zero loop leaves
// one digit standing, so "000" gives "0" and not an empty string.
std::string clean_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) i++;
  if (i == text.size()) return "";
  while (i + 1 < text.size() && text[i] == '0' && is_digit(text[i + 1])) i++;
  std::size_t e = i;
  while (e < text.size() && is_digit(text[e])) e++;
  return text.substr(i, e - i);
}

std::string clean_text(const std::string& text) {
  // b ends just after the last newline of the leading white space, so the first line with text
  // keeps its indentation. Text of white space alone becomes empty, because the trailing trim runs
  // back to b.
  std::size_t b = 0, j = 0;
  while (j < text.size() && is_space(text[j])) {
    if (text[j] == '\n') b = j + 1;
    j++;
  }
  std::size_t e = text.size();
  while (e > b && is_space(text[e - 1])) e--;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; i++) {
    char c = text[i];
    if (c == '\n') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r')) out.pop_back();
    }
    out += c;
  }
  return out;
}

std::size_t text_char_count(const std::string& text) {
  // A multi-byte locale other than UTF-8: count its characters; a byte
  // that starts no valid character counts as one.
  if (!g_utf8 && MB_CUR_MAX > 1) {
    std::mbstate_t st{};
    std::size_t n = 0, i = 0;
    while (i < text.size()) {
      std::size_t k = std::mbrlen(text.data() + i, text.size() - i, &st);
      // 0 stands for a NUL byte, -1 for an invalid and -2 for an incomplete sequence. Stepping
      // over one byte keeps the loop moving, and the state is reset because it cannot be carried
      // on from a failed read.
      if (k == 0 || k == static_cast<std::size_t>(-1) || k == static_cast<std::size_t>(-2)) {
        k = 1;
        st = std::mbstate_t{};
      }
      i += k;
      n++;
    }
    return n;
  }
  // A single-byte locale's pages are in its own character set; the C
  // locale's pages, as UTF-8 ones, are sent as UTF-8.
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  bool c_locale = !loc || std::strcmp(loc, "C") == 0 || std::strcmp(loc, "POSIX") == 0;
  if (!g_utf8 && !c_locale) return text.size();
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted, so the two bytes C3
  // A9 count as one character.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) n++;
  return n;
}

// ---------------------------------------------------------------- parameter

std::string ticket_param::text() const {
  if (report > 0) return text_printf("%d,%d", n, report);
  return text_printf("%d", n);
}

// "12,3" gives n 12 and report 3; "12,x" and "12,-3" give n 12 and report 0. A negative n comes
// through as it is, so callers must test for n below 1.
ticket_param ticket_param_parse(const char* text) {
  ticket_param tp;
  if (!text) return tp;
  const char* p = text;
  while (*p == ' ') p++;
  int n = 0;
  if (!read_int(p, &n)) return tp;
  tp.n = n;
  if (*p == ',') {
    p++;
    int r = 0;
    if (read_int(p, &r) && r > 0) tp.report = r;
  }
  return tp;
}

// ---------------------------------------------------------------- rights

bool may_undo_change(long long chngtime, const std::string& user) {
  if (g_user.has('s')) return true;
  if (g_user.anonymous) return false;
  // A change exactly 86400 seconds old is already too old; holders of 's' have returned above and
  // have no time limit.
  if (chngtime + 86400 <= static_cast<long long>(clock_now())) return false;
  return user == g_user.id || (g_user.has('d') && user == "anonymous");
}

bool may_delete_ticket(int tn) {
  if (g_user.has('s')) return true;
  if (g_user.anonymous || !g_user.has('d')) return false;
  long long cutoff = static_cast<long long>(clock_now()) - 86400;
  // One row by a named user, or older than 24 hours, is enough to refuse. A number with no rows at
  // all passes, so delete_confirmation looks the ticket up itself.
  return !db_exists(
      "SELECT 1 FROM ticket WHERE tn=%d AND (owner!='anonymous' OR origtime<%lld)"
      "UNION ALL SELECT 1 FROM tktchng WHERE tn=%d AND (user!='anonymous' OR chngtime<%lld)",
      tn, cutoff, tn, cutoff);
}

// ---------------------------------------------------------------- output

void checkin_row(long long date, int cn, const std::string& branch, const std::string& user,
                 const std::string& message, bool milestone) {
  out_printf("<tr><td valign=\"top\" align=\"right\" width=160>%h</td>\n<td valign=\"top\">",
             time_text("%Y-%b-%d %H:%M", date, false));
  page_icon("dot");
  out_printf("</td>\n<td valign=\"top\">");
  std::string head = text_printf(milestone ? _("Milestone [%d]") : _("Check-in [%d]"), cn);
  if (!branch.empty()) head += text_printf(_(" on branch %.50s"), branch);
  head += ": ";
  render_markup(head.c_str(), nullptr, nullptr);
  // abbreviate_text shortens its argument in place, so it gets a copy.
  std::string msg = message;
  bool cut = abbreviate_text(msg, 100, 300);
  render_markup(msg.c_str(), nullptr, nullptr);
  if (cut) out_printf("&nbsp;[...]");
  std::string by = text_printf(_(" (By %.30s)"), user);
  render_markup(by.c_str(), nullptr, nullptr);
  out_printf("</td></tr>\n");
}

// ---------------------------------------------------------------- internal

namespace ticket_detail {

void ticket_revision_bump(int tn) {
  // load_and_decide reads a ticket without a tktrev row as revision 0. The insert creates that row
  // so that the update has something to raise, and the first bump gives 1.
  db_execute("INSERT OR IGNORE INTO tktrev(tn,rev) VALUES(%d,0); UPDATE tktrev SET rev=rev+1 WHERE tn=%d", tn, tn);
}

std::vector<std::pair<std::string, std::string>> enum_pairs(const char* kind) {
  std::vector<std::pair<std::string, std::string>> out;
  db_result r = db_query("SELECT name, value FROM enums WHERE type='%q' ORDER BY idx", kind);
  for (std::size_t i = 0; i < r.rows(); i++) out.emplace_back(r.at(i, 0), r.at(i, 1));
  return out;
}

void select_pairs(const char* name, const std::string& selected,
                  const std::vector<std::pair<std::string, std::string>>& pairs, bool empty_first) {
  // p holds bare pointers into pairs, so pairs must outlive the html_select_table call.
  std::vector<std::pair<const char*, const char*>> p;
  if (empty_first) p.emplace_back("", "");
  for (const auto& e : pairs) p.emplace_back(e.first.c_str(), e.second.c_str());
  html_select_table(0, name, selected.c_str(), p);
}

void select_users(const char* name, const std::string& selected) {
  // The union with '' adds an empty choice, which sorts first and lets a field name no user.
  db_result r = db_query("SELECT id FROM user UNION SELECT '' ORDER BY id");
  std::vector<std::pair<const char*, const char*>> p;
  for (std::size_t i = 0; i < r.rows(); i++) p.emplace_back(r.at(i, 0).c_str(), r.at(i, 0).c_str());
  html_select_table(0, name, selected.c_str(), p);
}

void select_scale(const char* name, const std::string& selected) {
  static const char* const k[] = {"1", "2", "3", "4", "5"};
  std::vector<std::pair<const char*, const char*>> p;
  for (const char* v : k) p.emplace_back(v, v);
  html_select_table(0, name, selected.c_str(), p);
}

std::string extra_name(int n) { return config_get(text_printf("extra%d_name", n).c_str(), ""); }

// "12x" gives 12. Unreadable or out-of-range text gives 0, which the caller cannot tell from a
// real zero.
int int_of(const std::string& text) {
  const char* p = text.c_str();
  int v = 0;
  return read_int(p, &v) ? v : 0;
}

// Digits are taken only while v is below 10^17, so the result has at most 18 digits and cannot
// overflow; further digits are ignored.
long long ll_of(const std::string& text) {
  long long v = 0;
  const char* p = text.c_str();
  bool neg = *p == '-';
  if (neg) p++;
  while (is_digit(*p) && v < 100000000000000000LL) v = v * 10 + (*p++ - '0');
  return neg ? -v : v;
}

void ticket_menu(const ticket_param& tp, const char* current) {
  page_standard_menu("tktview", "search?t=1");
  if (tp.report > 0) page_replace_menu(text_printf("rptview?rn=%d", tp.report).c_str(), _("Reports"));
  if (std::strcmp(current, "view") != 0) page_add_action(text_printf("tktview?tn=%s", tp.text()).c_str(), _("View"));
  if (std::strcmp(current, "history") != 0)
    page_add_action(text_printf("tkthistory?tn=%s", tp.text()).c_str(), _("History"));
  if (g_user.has('w')) {
    page_add_action(text_printf("tktedit?tn=%s", tp.text()).c_str(), _("Edit"));
    // A byte count, which may well exceed an int (several gigabytes).
    if (ll_of(config_get("max_attach_size", "102400")) > 0)
      page_add_action(text_printf("attach_add?tn=%d", tp.n).c_str(), _("Attach"));
  }
  ticket_tool_links(nullptr, tp.n);
  page_add_help("CvswickTicket");
}

std::string render_to_html(const std::string& text, const char* owner) {
  // The body written so far is set aside so that the second take returns just the rendered markup;
  // then it is put back and the page continues where it was.
  std::string saved = reply_take_body();
  render_markup(text.c_str(), nullptr, owner);
  std::string html = reply_take_body();
  reply_append(saved.data(), saved.size());
  return html;
}

void red_message(const std::string& message) {
  if (message.empty()) return;
  out_printf("<blockquote><span class=\"error\">%h</span></blockquote>\n", message);
}

}  // namespace ticket_detail

// ---------------------------------------------------------------- schema
