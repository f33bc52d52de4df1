// The application's SQL functions, registered on the connection: dates,
// the current user, request and report parameters, path helpers,
// capability-set arithmetic, keyword scoring and, under a multi-byte
// locale other than UTF-8, character-aware length() and substr().
#include <sqlite3.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include "frame/report_sql_check.h"
#include "frame/cgi.h"
#include "frame/clock.h"
#include "frame/context.h"
#include "frame/date_text.h"
#include "frame/db.h"
#include "frame/i18n.h"

namespace {

// Report parameters in the order that aux() and option() first met them. An entry fixes its value:
// later calls with the same name read it back instead of asking the request again.
// clear_report_params() empties the list, and db_report_params() hands it out by reference, so it
// changes under the caller as queries run.
std::vector<db_report_param> g_report_params;
// Caps the entries of g_report_params together with the option() queries in progress; see
// room_for_report_param().
constexpr std::size_t MAX_REPORT_PARAMS = 10;

// Gives a null pointer for SQL NULL. SQLite owns the text, and it lasts only until the value is
// converted again or the SQL function returns, so whatever must outlive the call is copied.
const char* text_arg(sqlite3_value* v) { return reinterpret_cast<const char*>(sqlite3_value_text(v)); }

// SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass temporaries and
// strings that may later move or be cleared. The explicit size keeps any embedded NUL bytes.
void result_text(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// ---------------------------------------------------------------- dates

// With the build's date formatter, like every date of a page.
std::string local_strftime(const char* fmt, time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  return date_text_format_tm(fmt, tm);
}

void f_sdate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  time_t t = static_cast<time_t>(sqlite3_value_int64(argv[0]));
  if (t == 0) return;
  // The distance from now, without overflow for times far from it.
  long long now = static_cast<long long>(clock_now());
  long long when = static_cast<long long>(t);
  unsigned long long age = when <= now ? static_cast<unsigned long long>(now) - static_cast<unsigned long long>(when)
                                       : static_cast<unsigned long long>(when) - static_cast<unsigned long long>(now);
  const char* fmt = age <= 28800 ? "%H:%M" : age <= 10368000 ? "%b %d" : "%Y %b";
  result_text(ctx, local_strftime(fmt, t));
}

void f_ldate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  time_t t = static_cast<time_t>(sqlite3_value_int64(argv[0]));
  if (t == 0) return;
  result_text(ctx, local_strftime("%Y-%b-%d %H:%M", t));
}

void f_now(sqlite3_context* ctx, int, sqlite3_value**) {
  sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(clock_now()));
}

// An empty visitor id becomes NULL, so SQL can test it with IS NULL or coalesce().
void f_user(sqlite3_context* ctx, int, sqlite3_value**) {
  const char* id = db_visitor_id();
  if (!*id) return;
  result_text(ctx, id);
}

// ---------------------------------------------------------------- parameters

// A request parameter as report SQL may read it: never a cookie, and
// never the anti-forgery token or the credentials of a URL, which a
// report could otherwise copy into a link or an image address.
const char* request_param(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "csrf") == 0 || std::strcmp(name, "U") == 0 || std::strcmp(name, "P") == 0) return nullptr;
  return form_param(name);
}

// The default in the second argument applies only when the parameter is absent; one sent with an
// empty value yields the empty string. Absent without a default gives NULL.
void f_cgi(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const char* v = request_param(text_arg(argv[0]));
  if (!v && argc >= 2) v = text_arg(argv[1]);
  if (v) sqlite3_result_text(ctx, v, -1, SQLITE_TRANSIENT);
}

// option() queries still running: each will add an entry when it returns,
// so they count against the limit (which also bounds how deep option()
// queries can nest, even when a query's text comes from a table).
std::size_t g_options_running = 0;

// The texts one option() query may hold as its choices: the rows of a
// report stream into the page, but the choices are kept whole until the
// query ends.
constexpr std::size_t MAX_OPTION_CHOICE_BYTES = 16 * 1024 * 1024;

// Running queries hold their slot in advance. With 7 entries and 2 queries in progress one more is
// admitted, and then 7 + 3 = 10 refuses the next, so the later push_back() cannot pass the limit.
bool room_for_report_param() { return g_report_params.size() + g_options_running < MAX_REPORT_PARAMS; }

// Compares the names as written in the SQL, ignoring ASCII case, not the derived ones. The pointer
// goes stale at the next push_back() or clear, so callers use it at once.
db_report_param* find_report_param(const char* name) {
  for (auto& p : g_report_params)
    if (sqlite3_stricmp(p.name.c_str(), name) == 0) return &p;
  return nullptr;
}

// Turns a display name into the request parameter's name: "Due date" becomes "Due_date". It works
// on bytes, so a character of several bytes gives several underscores.
std::string derived_param_name(const char* name) {
  std::string s(name);
  for (char& c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  return s;
}

// The first call for a name settles its value from the request, else the default, else the empty
// string. Later calls return that value whatever default they carry, also when option() made the
// entry. A new name gives NULL once the list is full.
void f_aux(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const char* name = text_arg(argv[0]);
  if (!name) return;
  if (db_report_param* p = find_report_param(name)) {
    result_text(ctx, p->value);
    return;
  }
  if (!room_for_report_param()) return;
  db_report_param p;
  p.name = name;
  p.param = derived_param_name(name);
  const char* v = request_param(p.param.c_str());
  if (!v && argc >= 2) v = text_arg(argv[1]);
  p.value = v ? v : "";
  g_report_params.push_back(std::move(p));
  result_text(ctx, g_report_params.back().value);
}

// Like aux(), but the second argument is a query whose rows become the choices and whose first
// cell is the default. With one argument it only reads back an existing entry, and is NULL when
// there is none.
void f_option(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const char* name = text_arg(argv[0]);
  if (!name) return;
  if (db_report_param* p = find_report_param(name)) {
    result_text(ctx, p->value);
    return;
  }
  if (argc < 2 || !room_for_report_param()) return;
  // The error pages here and below must not return, since the code after them uses the query and
  // its result without testing again.
  const char* query = text_arg(argv[1]);
  if (!query) db_error_page_sql(_("Query cannot be NULL"), nullptr, _("Illegal option() query"));
  // The query text may come from data, so it has to pass the report check before query_unchecked()
  // runs it.
  if (auto msg = report_sql_select_check(query))
    db_error_page_sql(msg->c_str(), query, _("Illegal option() query"));
  db_report_param p;
  p.name = name;
  p.param = derived_param_name(name);
  p.is_option = true;
  std::string err;
  bool too_big = false;
  // Raised before the query runs because the query may itself call aux() or option(), and lowered
  // right after it so that the finished query is not counted both here and as an entry.
  ++g_options_running;
  bool ok = db_detail::query_unchecked(query, &p.choices, &err, MAX_OPTION_CHOICE_BYTES, &too_big);
  --g_options_running;
  if (too_big) err = _("The choices of option() grew too large");
  if (!ok) db_error_page_sql(err.c_str(), query, _("option() query failed"));
  // The query itself may have made the entry (it named the same option).
  if (db_report_param* q = find_report_param(name)) {
    result_text(ctx, q->value);
    return;
  }
  // Points into p.choices, so the value has to be copied into p.value before p is moved into the
  // list.
  const char* dflt = p.choices.empty() ? nullptr : p.choices.cells[0].c_str();
  const char* v = request_param(p.param.c_str());
  if (!v) v = dflt;
  p.value = v ? v : "";
  g_report_params.push_back(std::move(p));
  result_text(ctx, g_report_params.back().value);
}

// ---------------------------------------------------------------- paths

void f_path(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  bool isdir = sqlite3_value_int(argv[0]) != 0;
  std::string dir = text_arg(argv[1]) ? text_arg(argv[1]) : "";
  std::string base = text_arg(argv[2]) ? text_arg(argv[2]) : "";
  std::string r = dir.empty() ? base : dir + "/" + base;
  if (isdir) r += "/";
  result_text(ctx, r);
}

// The end of the final component: a trailing '/' is ignored.
std::size_t final_end(const std::string& p) {
  return (p.size() > 1 && p.back() == '/') ? p.size() - 1 : p.size();
}

// The argument of dirname() and basename(): false when the result is NULL
// (no text) or has been set to "" (shorter than 2 characters); otherwise
// the end of the final component and the '/' before it (npos when none).
bool path_arg(sqlite3_context* ctx, sqlite3_value* arg, std::string* p, std::size_t* end, std::size_t* slash) {
  const char* z = text_arg(arg);
  if (!z || !*z) return false;
  *p = z;
  if (p->size() < 2) {
    result_text(ctx, "");
    return false;
  }
  *end = final_end(*p);
  *slash = p->rfind('/', *end - 1);
  return true;
}

// Keeps the slash after the directory: both "a/b/c" and "a/b/c/" give "a/b/". A name without a
// directory, or directly under the root such as "/a", gives the empty string.
void f_dirname(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string p;
  std::size_t end, slash;
  if (!path_arg(ctx, argv[0], &p, &end, &slash)) return;
  if (slash == std::string::npos || slash == 0) {
    result_text(ctx, "");
    return;
  }
  result_text(ctx, p.substr(0, slash + 1));
}

// The final component without its trailing slash: "a/b/" has its end at 3 and the slash at 1,
// which leaves "b".
void f_basename(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string p;
  std::size_t end, slash;
  if (!path_arg(ctx, argv[0], &p, &end, &slash)) return;
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  result_text(ctx, p.substr(start, end - start));
}

// ---------------------------------------------------------------- capabilities

void cap_letters(const char* z, bool* set) {
  if (!z) return;
  for (; *z; ++z)
    if (*z >= 'a' && *z <= 'z') set[*z - 'a'] = true;
}

// Walking the array puts the letters in alphabetical order without repeats, so equal sets always
// give equal text: cap_or('oa', 'ia') is "aio".
void cap_result(sqlite3_context* ctx, const bool* set) {
  std::string r;
  for (int i = 0; i < 26; ++i)
    if (set[i]) r += static_cast<char>('a' + i);
  result_text(ctx, r);
}

void f_cap_or(sqlite3_context* ctx, int, sqlite3_value** argv) {
  bool a[26] = {};
  cap_letters(text_arg(argv[0]), a);
  cap_letters(text_arg(argv[1]), a);
  cap_result(ctx, a);
}

void f_cap_and(sqlite3_context* ctx, int, sqlite3_value** argv) {
  bool a[26] = {}, b[26] = {};
  cap_letters(text_arg(argv[0]), a);
  cap_letters(text_arg(argv[1]), b);
  for (int i = 0; i < 26; ++i) a[i] = a[i] && b[i];
  cap_result(ctx, a);
}

// ---------------------------------------------------------------- search

void f_search(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc < 2) return;
  const char* pattern = text_arg(argv[0]);
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    const char* t = text_arg(argv[i]);
    if (t && *t) texts.emplace_back(t, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
  }
  sqlite3_result_int(ctx, db_search_score(pattern, texts));
}

// ---------------------------------------------------------------- multi-byte

// The characters of a text in the locale's multi-byte encoding: the byte
// offset of each character and a final entry for the end.  False when the
// text is not valid in the encoding.
bool mb_offsets(const char* z, std::size_t n, std::vector<std::size_t>* offs) {
  std::mbstate_t st{};
  std::size_t i = 0;
  while (i < n) {
    offs->push_back(i);
    std::size_t k = std::mbrlen(z + i, n - i, &st);
    // (size_t)-1 is an invalid sequence and (size_t)-2 a character cut off by the end of the text.
    if (k == static_cast<std::size_t>(-1) || k == static_cast<std::size_t>(-2)) return false;
    // mbrlen() reports a NUL character as length 0; counting it as one byte keeps the loop moving.
    if (k == 0) k = 1;
    i += k;
  }
  offs->push_back(n);
  return true;
}

// Counts characters for text and 0 for text invalid in the encoding. Blobs count bytes, and
// numbers the bytes of their text form, so 12345 gives 5.
void f_length(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return;
    case SQLITE_TEXT: {
      const char* z = text_arg(argv[0]);
      std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
      std::vector<std::size_t> offs;
      if (!z || !mb_offsets(z, n, &offs)) {
        sqlite3_result_int(ctx, 0);
        return;
      }
      sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(offs.size() - 1));
      return;
    }
    default:
      sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
  }
}

// Positions count characters from 1, or from the end when negative. The offsets turn the character
// range into a byte range, so no character is split; invalid text gives the empty string.
void f_substr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const char* z = text_arg(argv[0]);
  std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  std::vector<std::size_t> offs;
  if (!z || !mb_offsets(z, n, &offs) || offs.size() < 2) {
    result_text(ctx, "");
    return;
  }
  long long len = static_cast<long long>(offs.size() - 1);
  long long start = sqlite3_value_int64(argv[1]);
  long long count = argc >= 3 ? sqlite3_value_int64(argv[2]) : len;
  // Every step stays within [0, len], so no sum can overflow whatever
  // the arguments.
  if (count < 0) count = 0;
  if (start < 0) {
    if (start < -len) {
      // What falls before the first character shortens the count.
      long long before = -len - start;
      count = count > before ? count - before : 0;
      start = 0;
    } else {
      start += len;
    }
  } else if (start > 0) {
    start -= 1;
  }
  if (start > len) start = len;
  if (count > len - start) count = len - start;
  std::size_t b = offs[static_cast<std::size_t>(start)];
  std::size_t e = offs[static_cast<std::size_t>(start + count)];
  sqlite3_result_text(ctx, z + b, static_cast<int>(e - b), SQLITE_TRANSIENT);
}

// A multi-byte locale whose character set is not UTF-8.
bool non_utf8_multibyte_locale() { return !g_utf8 && MB_CUR_MAX > 1; }

// One SQL function for a given argument count; nargs -1 accepts any number. SQLite tells overloads
// apart by that count, so a function with an optional argument has two rows.
struct fn_def {
  const char* name;
  int nargs;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  // True only when the result depends on nothing but the arguments, which lets SQLite reuse or
  // factor out a call. Functions that read the clock, the visitor, the request or the parameter
  // list must stay false.
  bool deterministic;
};

const fn_def k_functions[] = {
    {"sdate", 1, f_sdate, false},        {"ldate", 1, f_ldate, false},
    {"now", 0, f_now, false},
    {"user", 0, f_user, false},          {"cgi", 1, f_cgi, false},
    {"cgi", 2, f_cgi, false},            {"aux", 1, f_aux, false},
    {"aux", 2, f_aux, false},            {"option", 1, f_option, false},
    {"option", 2, f_option, false},      {"path", 3, f_path, true},
    {"dirname", 1, f_dirname, true},     {"basename", 1, f_basename, true},
    {"cap_or", 2, f_cap_or, true},       {"cap_and", 2, f_cap_and, true},
    {"search", -1, f_search, true},
};

}  // namespace

// ---------------------------------------------------------------- scoring

namespace {
bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace

// Rates the best occurrence of the word in the text: 10 for a whole word in the same case, 8 for a
// whole word in another case, 6 when a letter or digit adjoins it, 0 for none. For "cat" in
// "concat Cat" the first hit rates 6, the second 8, so the result is 8 with position 7. Only ASCII
// letters are folded or count as adjoining.
int db_search_word_match(const char* word, std::size_t wlen, const char* text, std::size_t tlen,
                         std::size_t* pos) {
  if (!word || !text || wlen == 0 || wlen > tlen) return 0;
  int best = 0;
  std::size_t best_pos = 0;
  for (std::size_t i = 0; i + wlen <= tlen; ++i) {
    std::size_t k = 0;
    while (k < wlen && lower(text[i + k]) == lower(word[k])) ++k;
    if (k < wlen) continue;
    int q;
    bool inside = (i > 0 && is_alnum(text[i - 1])) || (i + wlen < tlen && is_alnum(text[i + wlen]));
    if (inside)
      q = 6;
    else
      q = std::memcmp(text + i, word, wlen) == 0 ? 10 : 8;
    // The strict comparison keeps the earliest of equally good places, and 10 cannot be beaten, so
    // the search stops there.
    if (q > best) {
      best = q;
      best_pos = i;
      if (q == 10) break;
    }
  }
  if (pos) *pos = best_pos;
  return best;
}

// Sums, over the words of the pattern, each word's best rating in any one text. For "fix bug"
// against "bugs fixed" and "Fix", fix earns 8 from the second text and bug 6 from the first, 14 in
// all. A word that matches nothing adds 0 and does not rule out the rest.
int db_search_score(const char* pattern, const std::vector<std::string>& texts) {
  if (!pattern) return 0;
  int score = 0;
  const char* p = pattern;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (*p) {
    while (*p && space(*p)) ++p;
    const char* w = p;
    while (*p && !space(*p)) ++p;
    std::size_t wlen = static_cast<std::size_t>(p - w);
    if (wlen == 0) break;
    int best = 0;
    for (const std::string& t : texts) {
      if (t.empty()) continue;
      int q = db_search_word_match(w, wlen, t.data(), t.size());
      if (q > best) best = q;
      if (best == 10) break;
    }
    score += best;
  }
  return score;
}

void db_detail::clear_report_params() { g_report_params.clear(); }

const std::vector<db_report_param>& db_report_params() { return g_report_params; }

namespace {
// The functions of the modules above this layer, added at start-up.
std::vector<void (*)(sqlite3*)> g_function_sets;
}  // namespace

void db_add_function_set(void (*add)(sqlite3* db)) {
  for (auto f : g_function_sets)
    if (f == add) return;
  g_function_sets.push_back(add);
}

void db_register_functions() {
  sqlite3* db = db_open();
  for (auto add : g_function_sets) add(db);
  for (const fn_def& f : k_functions) {
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    sqlite3_create_function(db, f.name, f.nargs, flags, nullptr, f.fn, nullptr, nullptr);
  }
  if (non_utf8_multibyte_locale()) {
    sqlite3_create_function(db, "length", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f_length, nullptr,
                            nullptr);
    sqlite3_create_function(db, "substr", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f_substr, nullptr,
                            nullptr);
    sqlite3_create_function(db, "substr", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f_substr, nullptr,
                            nullptr);
  }
}
