// The report runner and the row writer.  Report SQL is typed by users: it
// runs with the report authorizer, a time budget and size limits, and its
// text is always an argument of the formatter, never a format.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/markup.h"
#include "content/report.h"
#include "content/report_hook.h"
#include "frame/report_sql_check.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"

// Runs report SQL under limits and writes its rows as HTML. report_write_table passes a
// table_writer through report_run, which keeps a guarded_run alive for the whole statement and
// hands each row to write_row; the first call writes the header and fixes the column layout that
// later rows reuse. Cells that start with one of the process's marker prefixes become wiki text or
// links, so report_register_markers has to come before the run. Runs can nest, because rendering a
// cell may embed another report; g_active_run ties the inner run to the outer one.
std::optional<std::string> report_sql_check(const char* sql) {
  std::optional<std::string> m = report_sql_select_check(sql);
  // An empty optional means the SQL passed the rule, so it goes back unchanged.
  if (!m) return m;
  // The rule's two messages, as the page shows them.
  if (*m == "The SQL must be a SELECT statement") return std::string(_("The SQL must be a SELECT statement"));
  // Anything but the first message is taken to be the second, so a third message added to the rule
  // would show up here as the semicolon text.
  return std::string(_("Semi-colon detected! Only a single SQL statement is allowed"));
}

namespace {

// ---------------------------------------------------------------- markers

// The three marker numbers of this process, drawn once.
struct marker_numbers {
  unsigned wiki = 0, tkt = 0, chng = 0;
  std::string wiki_prefix, tkt_prefix, chng_prefix;  // "wiki_<n>:" ...
  bool drawn = false;
};
// SQLite is given pointers to the prefixes in this object as user data, so it must keep its
// address while the functions are registered.
marker_numbers g_marks;
bool g_markers_html = true;

// Packs four random bytes, first byte highest, and clears the top bit: the bytes 80 00 01 02 (hex)
// give 0x80000102, then 0x102, which is 258.
unsigned draw_number() {
  std::string b = random_bytes(4);
  unsigned v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v & 0x7fffffffu;
}

std::string marker_prefix(const char* kind, unsigned n) { return text_printf("%s_%u:", kind, n); }

void draw_markers() {
  // An embedded report registers the markers again while the outer statement may still be running.
  // Keeping the first numbers lets after_marker recognise cells that were marked before that.
  if (g_marks.drawn) return;
  g_marks.wiki = draw_number();
  g_marks.tkt = draw_number();
  g_marks.chng = draw_number();
  g_marks.wiki_prefix = marker_prefix("wiki", g_marks.wiki);
  g_marks.tkt_prefix = marker_prefix("tkt", g_marks.tkt);
  g_marks.chng_prefix = marker_prefix("chng", g_marks.chng);
  g_marks.drawn = true;
}

// Sets no result for a NULL argument, so SQL sees NULL. In HTML mode the user data tells which of
// the three functions was called: with the number 258, wiki('Hi') gives 'wiki_258:Hi', which
// write_cell takes apart again.
void marker_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const char* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!v) return;
  if (!g_markers_html) {
    sqlite3_result_text(ctx, v, -1, SQLITE_TRANSIENT);
    return;
  }
  const std::string* prefix = static_cast<const std::string*>(sqlite3_user_data(ctx));
  std::string s = *prefix + v;
  // The string s dies on return, so SQLite has to take its own copy, which SQLITE_TRANSIENT asks
  // for.
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// The text after the marker, or null when value does not start with it.
const char* after_marker(const char* value, const std::string& prefix) {
  // The comparison stops at the end of a shorter value, so the pointer past the prefix is formed
  // only when the whole prefix is there. A marker with nothing behind it gives an empty string,
  // not null.
  return std::strncmp(value, prefix.c_str(), prefix.size()) == 0 ? value + prefix.size() : nullptr;
}

// ---------------------------------------------------------------- guards

// What one report run may use.
int g_time_budget_seconds = 0;  // 0: by the visitor's capabilities
constexpr int k_writer_budget_seconds = 60;
constexpr int k_reader_budget_seconds = 5;
constexpr int k_max_text_length = 16 * 1024 * 1024;      // one value
constexpr long long k_default_max_heap = 512ll * 1024 * 1024;  // SQLite's whole heap
long long g_max_heap = k_default_max_heap;
constexpr std::size_t k_default_max_reply = 128 * 1024 * 1024;
std::size_t g_max_reply = k_default_max_reply;  // the page so far

// Links the progress callback, which can only set a flag and abort, with stop_reason, which turns
// the flag into a message. The budget is the number of seconds that message quotes.
struct run_guard {
  std::chrono::steady_clock::time_point deadline;
  bool timed_out = false;
  bool too_big = false;
  int budget = 0;
};

// SQLite calls this while a statement is running; a nonzero return makes the statement fail with
// SQLITE_INTERRUPT. The flag has to be set first, since the error code alone does not say which
// limit was hit. The steady clock keeps the deadline independent of changes to the system time.
int progress(void* arg) {
  auto* g = static_cast<run_guard*>(arg);
  if (std::chrono::steady_clock::now() > g->deadline) {
    g->timed_out = true;
    return 1;
  }
  if (reply_body().size() > g_max_reply) {
    g->too_big = true;
    return 1;
  }
  return 0;
}

// Installs the guards for the lifetime of the object and restores the
// settings in force before it afterwards: the connection's own, or those of
// the run whose row writer started this one (a report embedded in a cell).
class guarded_run;
// The innermost live run, or null. Each run saves the previous value in outer_ and puts it back,
// so runs must end in the reverse order of their start.
guarded_run* g_active_run = nullptr;

class guarded_run {
 public:
  explicit guarded_run(sqlite3* db) : db_(db), outer_(g_active_run) {
    g_active_run = this;
    // A nested run takes over the outer budget, so its message quotes the same number of seconds.
    guard_.budget = outer_ ? outer_->guard_.budget : report_time_budget();
    guard_.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_.budget);
    // A nested run gets no extra time: when the outer run has 2 of its 5 seconds left, the new
    // deadline 5 seconds ahead is pulled back to those 2.
    if (outer_ && outer_->guard_.deadline < guard_.deadline) guard_.deadline = outer_->guard_.deadline;
    // The call is variadic and reads an int pointer here, hence the cast; null means that the
    // resulting setting is not reported back.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, static_cast<int*>(nullptr));
    old_length_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, k_max_text_length);
    old_heap_ = db_heap_limit(static_cast<std::size_t>(g_max_heap));
    // Sorting and grouping space stays in memory, under the heap limit,
    // instead of temporary files that no limit covers.  Changing the
    // setting drops the connection's temporary objects, so it is done
    // before the views below exist, by the outermost run only.
    if (!outer_) memory_temp_store_ = db_report_storage(true);
    sqlite3_progress_handler(db_, 1000, progress, &guard_);
    db_report_change_views(true);
    db_report_authorizer(true);
  }
  // A nested run starts while the outer row writer has the authorizer lifted, so switching it off
  // here gives back the state that writer had. authorized_ is false only between lift and restore;
  // a run that ends there, as when the row function throws, does not switch it off a second time.
  ~guarded_run() {
    if (authorized_) db_report_authorizer(false);
    db_report_change_views(false);
    // A connection has a single progress handler, and the nested run replaced the outer one's.
    // Without putting it back, the outer statement would go on with no check inside a step.
    if (outer_)
      sqlite3_progress_handler(db_, 1000, progress, &outer_->guard_);
    else
      sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    g_active_run = outer_;
    // Set only in the outermost run, so a nested run leaves the storage setting alone.
    if (memory_temp_store_) db_report_storage(false);
    db_heap_limit(old_heap_);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, old_length_);
  }
  // SQLite holds the address of guard_ and g_active_run that of the object, so a copy would share
  // neither correctly.
  guarded_run(const guarded_run&) = delete;
  guarded_run& operator=(const guarded_run&) = delete;

  // Lifts the authorizer while the caller writes a row.
  void lift() {
    db_report_authorizer(false);
    authorized_ = false;
  }
  // Has to come before the next sqlite3_step, because SQLite may compile the statement again there
  // and asks the authorizer while doing so.
  void restore() {
    db_report_authorizer(true);
    authorized_ = true;
  }
  // A row may be far larger than what the statement does between two
  // calls of the progress handler: the page is measured after every row.
  bool reply_too_big() {
    // A page of exactly the limit still passes. The flag is set so that stop_reason can explain
    // the stop, just as when progress finds it.
    if (reply_body().size() <= g_max_reply) return false;
    guard_.too_big = true;
    return true;
  }
  // The message for a statement the guards stopped, or "".
  std::string stop_reason() const {
    if (guard_.timed_out)
      return text_printf(_("The report ran for more than %d seconds and was stopped"), guard_.budget);
    if (guard_.too_big) return _("The report's output grew too large and was stopped");
    return "";
  }

 private:
  sqlite3* db_;
  guarded_run* outer_;
  run_guard guard_;
  int old_length_ = 0;
  std::size_t old_heap_ = 0;
  bool authorized_ = true;
  bool memory_temp_store_ = false;
};

// True when text holds nothing but white space and comments.
bool only_comments(const char* p) {
  // Judges what sqlite3_prepare_v2 left behind the first statement: after "SELECT 1; -- done" the
  // rest is a comment and passes, while a second statement, or even a second semicolon, does not.
  while (*p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* e = std::strstr(p + 2, "*/");
      // SQLite lets an unclosed block comment run to the end of the text, so nothing else can
      // follow.
      if (!e) return true;
      p = e + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int report_time_budget() {
  if (g_time_budget_seconds > 0) return g_time_budget_seconds;
  return g_user.has('q') ? k_writer_budget_seconds : k_reader_budget_seconds;
}

void report_time_budget_set(int seconds) { g_time_budget_seconds = seconds > 0 ? seconds : 0; }

// Read when a run starts, so a change does not reach a run already under way. Zero or less brings
// back the default.
void report_heap_limit_set(long long bytes) { g_max_heap = bytes > 0 ? bytes : k_default_max_heap; }

// Read at each check, so a change takes effect even in the middle of a run. Zero brings back the
// default.
void report_reply_limit_set(std::size_t bytes) { g_max_reply = bytes > 0 ? bytes : k_default_max_reply; }

// Must have been called before report_write_table: until the numbers are drawn the prefixes have
// no length, after_marker matches any value, and write_cell would take each cell starting with w,
// t or c as wiki text.
void report_register_markers(bool html) {
  draw_markers();
  // The mode is one flag for the process, read when a marker function is called, so the latest
  // registration decides for all three.
  g_markers_html = html;
  sqlite3* db = db_open();
  sqlite3_create_function(db, "wiki", 1, SQLITE_UTF8, &g_marks.wiki_prefix, marker_function, nullptr, nullptr);
  sqlite3_create_function(db, "tkt", 1, SQLITE_UTF8, &g_marks.tkt_prefix, marker_function, nullptr, nullptr);
  sqlite3_create_function(db, "chng", 1, SQLITE_UTF8, &g_marks.chng_prefix, marker_function, nullptr, nullptr);
}

bool report_run(const std::string& sql, report_row_fn fn, void* arg, bool empty_call, std::string* error) {
  sqlite3* db = db_open();
  // Built before the prepare, because SQLite consults the authorizer while compiling. The
  // statement is finalized before each return, so the guards outlast it.
  guarded_run run(db);
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
  // For blank text or a lone comment SQLite reports success but gives no statement, so both are
  // tested.
  if (rc != SQLITE_OK || !st) {
    if (error) *error = rc != SQLITE_OK ? sqlite3_errmsg(db) : _("The SQL must be a SELECT statement");
    if (st) sqlite3_finalize(st);
    return false;
  }
  if (tail && !only_comments(tail)) {
    sqlite3_finalize(st);
    if (error) *error = _("Semi-colon detected! Only a single SQL statement is allowed");
    return false;
  }
  int ncols = sqlite3_column_count(st);
  std::vector<const char*> names(ncols + 1, nullptr), values(ncols + 1, nullptr);
  // SQLite may drop its column names when it compiles the statement again during a step, so they
  // are copied first. The vector gets its full size at once because names points into its strings.
  std::vector<std::string> name_store(ncols);
  for (int i = 0; i < ncols; ++i) {
    const char* n = sqlite3_column_name(st, i);
    name_store[i] = n ? n : "";
    names[i] = name_store[i].c_str();
  }
  bool any = false;
  for (;;) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      any = true;
      // Validation still steps through the whole result, so it also finds errors and limits that
      // show only while running.
      if (!fn) continue;
      // The pointers last until the next step, so fn must not keep them. An SQL NULL arrives as a
      // null pointer.
      for (int i = 0; i < ncols; ++i) values[i] = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      run.lift();
      bool go_on = fn(arg, ncols, values.data(), names.data());
      run.restore();
      if (run.reply_too_big()) {
        // Set by hand so that the error branch below treats this like a stop by the progress
        // handler and asks stop_reason.
        rc = SQLITE_INTERRUPT;
        break;
      }
      // Leaves rc at SQLITE_ROW, which the test below counts as success: a row function that stops
      // early is no error.
      if (!go_on) break;
      continue;
    }
    break;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::string reason = run.stop_reason();
    // The low byte is the primary result code, so extended codes of the same error match too.
    if (reason.empty() && (rc & 0xff) == SQLITE_NOMEM)
      reason = _("The report needed more memory than a report may use and was stopped");
    // Copied before the finalize, since a later call on the connection may replace SQLite's error
    // text.
    if (error) *error = reason.empty() ? std::string(sqlite3_errmsg(db)) : reason;
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_finalize(st);
  // The statement is gone by now, but the names are still good because they point into name_store.
  if (!any && fn && empty_call) {
    run.lift();
    fn(arg, ncols, nullptr, names.data());
    run.restore();
  }
  return true;
}

int report_column_count(const std::string& sql) {
  sqlite3* db = db_open();
  sqlite3_stmt* st = nullptr;
  db_report_authorizer(true);
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  db_report_authorizer(false);
  // The test of st covers text without a statement, where SQLite reports success and the result
  // must still be -1.
  int n = rc == SQLITE_OK && st ? sqlite3_column_count(st) : -1;
  if (st) sqlite3_finalize(st);
  return n;
}

// The stored text becomes a subquery, so its own LIMIT applies first: a report cut to 10 rows gets
// those 10 reordered. The column number is not checked here; one past the last column makes the
// statement fail to prepare.
std::string report_ordered_sql(const std::string& sql, int order_by, bool ascending) {
  // The line break ends a trailing "--" comment of the stored text.
  return db_printf("SELECT * FROM (%s\n) ORDER BY %d %s", sql, order_by, ascending ? "ASC" : "DESC");
}

// ---------------------------------------------------------------- colour key

void color_key(const char* text, bool horizontal, const char* table_attributes) {
  if (!text) return;
  const char* p = text;
  while (*p && std::strchr(" \t\r\n\f\v", *p)) ++p;
  if (!*p) return;
  // Escaped once for the whole text, so the colours and labels cut from it go out with %s.
  std::string t = html_escape(text);
  out_printf("<table %s>", table_attributes ? table_attributes : "");
  if (horizontal) out_printf("<tr>");
  const char* z = t.c_str();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  // Each round takes a colour up to the next white space and a label up to the end of the line:
  // "red Open bug" gives the colour "red" and the label "Open bug".
  while (*z) {
    while (*z && space(*z)) ++z;
    if (!*z) break;
    const char* color = z;
    while (*z && !space(*z)) ++z;
    int clen = static_cast<int>(z - color);
    while (*z && space(*z)) ++z;
    const char* label = z;
    while (*z && *z != '\n' && *z != '\r') ++z;
    int llen = static_cast<int>(z - label);
    std::string c(color, clen), l(label, llen);
    if (horizontal)
      out_printf("<td bgcolor=\"%s\">%s</td>\n", c, l);
    else
      out_printf("<tr bgcolor=\"%s\"><td>%s</td></tr>\n", c, l);
  }
  if (horizontal) out_printf("</tr>");
  out_printf("</table>\n");
}

// ---------------------------------------------------------------- row writer

namespace {

// Travels through report_run as the void pointer. write_header derives the layout fields from the
// column names at the first call, and each row depends on them.
struct table_writer {
  report_table_options opt;
  bool started = false;
  int bgcolor = -1;     // the bgcolor column, or -1
  int long_start = 0;   // the first long-text column (ncols when none)
  int width = 0;        // visible columns
  bool edit_column = false;
  std::string suffix;   // the variables as &name=value for the sort links
};

// The form sends the report number and the variables but no sort order, so submitting it returns
// to the stored order.
void write_variable_form(const table_writer& w) {
  const auto& params = db_report_params();
  out_printf("<tr><td colspan=%d>\n<form action=\"rptview\" method=\"GET\">\n", w.width);
  out_printf("<input type=\"hidden\" name=\"rn\" value=\"%d\">\n", w.opt.rn);
  for (const db_report_param& p : params) {
    out_printf("%h: ", p.name);
    if (p.is_option) {
      out_printf("<select name=\"%h\" size=1>\n", p.param);
      const db_result& c = p.choices;
      for (std::size_t i = 0; i < c.rows(); ++i) {
        const std::string& v = c.at(i, 0);
        // With two or more columns of choices, the second is shown and the first is sent.
        const std::string& label = c.ncols >= 2 ? c.at(i, 1) : v;
        out_printf("<option value=\"%h\"%s>%h</option>\n", v, v == p.value ? " selected" : "", label);
      }
      out_printf("</select>\n");
    } else {
      out_printf("<input type=\"text\" name=\"%h\" value=\"%h\">\n", p.param, p.value);
    }
  }
  out_printf("<input type=\"submit\" value=\"%h\">\n</form>\n</td></tr>\n", _("Go"));
}

// Finds the special columns first, since counting the width needs both. For the columns "#",
// "title", "bgcolor", "_text" and a visitor with 'w', bgcolor is 2, long_start is 3 and width is
// 3: two short columns plus the edit column.
void write_header(table_writer& w, int ncols, const char* const* names) {
  w.long_start = ncols;
  for (int i = 0; i < ncols; ++i) {
    if (std::strcmp(names[i], "bgcolor") == 0 && w.bgcolor < 0) w.bgcolor = i;
    else if (names[i][0] == '_' && w.long_start == ncols) w.long_start = i;
  }
  bool writer = g_user.has('w');
  for (int i = 0; i < ncols; ++i) {
    if (i < w.long_start && i != w.bgcolor) ++w.width;
    if (writer && names[i][0] == '#') {
      ++w.width;
      w.edit_column = true;
    }
  }
  // The width goes into colspan attributes, which need at least 1.
  if (w.width < 1) w.width = 1;
  for (const db_report_param& p : db_report_params())
    if (!p.value.empty()) w.suffix += text_printf("&%t=%t", p.param, p.value);
  if (!db_report_params().empty()) write_variable_form(w);

  out_printf("<tr>\n");
  for (int i = 0; i < ncols; ++i) {
    if (i == w.bgcolor) continue;
    // This blank heading stands over the edit link, which write_row puts between the short and the
    // long columns; without long columns it comes last, after the loop.
    if (i == w.long_start && w.edit_column) out_printf("<th>&nbsp;</th>\n");
    // From long_start on, each column except bgcolor gets a header row of its own, whatever its
    // name starts with.
    if (i >= w.long_start) {
      out_printf("</tr><tr><th colspan=%d>%h</th>\n", w.width, names[i] + 1);
      continue;
    }
    // Counts from 1 and includes the hidden bgcolor column, to agree with the positions ORDER BY
    // uses in report_ordered_sql.
    int col = i + 1;
    if (!w.opt.sortable) {
      out_printf("<th>%h</th>\n", names[i]);
      continue;
    }
    std::string url;
    // The sorted column's link goes from ascending to descending, and from descending back to the
    // stored order.
    if (col == w.opt.order_by) {
      url = w.opt.ascending ? text_printf("rptview?rn=%d&order_by=%d&order_dir=DESC", w.opt.rn, col)
                            : text_printf("rptview?rn=%d", w.opt.rn);
      out_printf("<th class=\"bkgnd1\">");
    } else {
      // Another column starts in the direction opposite to the current one. In the stored order
      // ascending is false, so the first click sorts ascending.
      url = text_printf("rptview?rn=%d&order_by=%d&order_dir=%s", w.opt.rn, col, w.opt.ascending ? "DESC" : "ASC");
      out_printf("<th>");
    }
    url += w.suffix;
    out_printf("<a href=\"%h\">%h</a></th>\n", url, names[i]);
  }
  if (w.long_start == ncols && w.edit_column) out_printf("<th>&nbsp;</th>\n");
  out_printf("</tr>\n");
}

void write_cell(const table_writer& w, const char* v) {
  if (!v || !*v) {
    out_printf("<td valign=\"top\">&nbsp;</td>\n");
    return;
  }
  // Markers start with a letter of "wct"; anything else is plain text.
  if (*v != 'w' && *v != 't' && *v != 'c') {
    out_printf("<td valign=\"top\">%h</td>\n", v);
    return;
  }
  out_printf("<td valign=\"top\">");
  // A word such as "water" passes the first-letter test but has no marker, so it falls through to
  // the plain text branch.
  if (const char* m = after_marker(v, g_marks.wiki_prefix)) {
    render_markup(m, nullptr, nullptr);
  } else if (const char* t = after_marker(v, g_marks.tkt_prefix)) {
    ticket_link(std::atoi(t), w.opt.rn);
  } else if (const char* c = after_marker(v, g_marks.chng_prefix)) {
    chng_link(std::atoi(c));
  } else {
    out_printf("%h", v);
  }
  out_printf("</td>\n");
}

bool write_row(void* arg, int ncols, const char* const* values, const char* const* names) {
  auto& w = *static_cast<table_writer*>(arg);
  if (!w.started) {
    w.started = true;
    write_header(w, ncols, names);
  }
  // Comes only for an empty result, where it is also the first call, so the header has just been
  // written and width is set.
  if (!values) {
    out_printf("<tr><td colspan=%d><i>%s</i></td></tr>\n", w.width, _("No records match the report criteria"));
    return true;
  }
  bool has_long = w.long_start < ncols;
  if (has_long) out_printf("<tr><td colspan=%d><font size=1>&nbsp;</font></td></tr>\n", w.width);
  std::string color = w.bgcolor >= 0 && values[w.bgcolor] && *values[w.bgcolor] ? values[w.bgcolor] : "white";
  out_printf("<tr bgcolor=\"%h\">\n", color);
  // Holds the last positive number from a "#" column of this row. The edit link and the long texts
  // use it, so the "#" column has to stand before the long ones.
  int tn = 0;
  bool edit_written = false;
  bool writer = g_user.has('w');
  for (int i = 0; i < ncols; ++i) {
    if (i == w.bgcolor) continue;
    const char* v = values[i] ? values[i] : "";
    if (i < w.long_start) {
      if (names[i][0] == '#') {
        // The link gets the parsed number while the cell shows the text as it came: "12 (dup)"
        // links to ticket 12.
        int n = std::atoi(v);
        out_printf("<td valign=\"top\"><a href=\"tktview?tn=%d,%d\">%h</a></td>\n", n, w.opt.rn, v);
        if (n > 0) tn = n;
      } else {
        write_cell(w, v);
      }
      continue;
    }
    // The first long column ends the short part of the row, so the edit link goes out here. It
    // comes before the test for an empty text, which would otherwise drop the link as well.
    if (!edit_written) {
      edit_written = true;
      if (tn > 0 && writer)
        out_printf("<td valign=\"top\"><a href=\"tktedit?tn=%d,%d\">%s</a></td>\n", tn, w.opt.rn, _("edit"));
    }
    if (!*v) continue;
    // Closes the row that is open and starts a new one; the closing tag after the loop ends the
    // last of them.
    out_printf("</tr><tr bgcolor=\"%h\"><td colspan=%d>\n", color, w.width);
    std::string owner = tn > 0 ? text_printf("%d", tn) : std::string();
    render_markup(v, nullptr, tn > 0 ? owner.c_str() : nullptr);
    out_printf("</td>\n");
  }
  if (!has_long && tn > 0 && writer)
    out_printf("<td valign=\"top\"><a href=\"tktedit?tn=%d,%d\">%s</a></td>\n", tn, w.opt.rn, _("edit"));
  out_printf("</tr>\n");
  return true;
}

// Makes a report embedded in an embedded report come out empty, which ends the recursion when a
// report's text embeds itself.
bool g_in_embedded = false;

}  // namespace

void report_write_table(const std::string& sql, const report_table_options& opt) {
  table_writer w;
  w.opt = opt;
  std::string err;
  // The empty call is asked for so that a result without rows still gets its header, variable form
  // and message.
  if (!report_run(sql, write_row, &w, true, &err)) db_error_page_sql(err.c_str(), sql.c_str(), _("Report failed"));
}

void embedded_report(int rn, const char* caption, const char* align) {
  if (g_in_embedded) return;
  db_result r = db_query("SELECT title, sqlcode, cols FROM reportfmt WHERE rn=%d", rn);
  if (r.empty()) return;
  g_in_embedded = true;
  // Chosen anew because an earlier registration may have left the markers in raw mode.
  report_register_markers(true);
  const std::string& title = r.at(0, 0);
  std::string cap = caption && *caption ? caption : title;
  out_printf("<div>\n<table border=1 cellpadding=2 cellspacing=0 summary=\"%h\"%s>\n", title, align ? align : "");
  out_printf("<caption><a href=\"rptview?rn=%d\" rel=\"nofollow\" title=\"%h\">%h</a></caption>\n", rn, title,
             cap);
  // The order stays the stored one, while the header links lead to the sorted views on the
  // report's own page.
  report_table_options opt;
  opt.rn = rn;
  report_write_table(r.at(0, 1), opt);
  out_printf("</table></div>\n");
  g_in_embedded = false;
}
