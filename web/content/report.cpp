// The report pages: the list of report formats, the editor, the SQL page
// and the report viewer with its tab-separated raw output.
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/report.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/i18n.h"
#include "frame/page.h"
#include "frame/pages.h"
#include "frame/throttle.h"

namespace {

// Serves the pages that list, edit, show and run stored report formats, which are rows of
// reportfmt holding a title, an owner, a color key and an SQL statement. Each page that takes a
// report number reads it with number_param and loads the row through load_report, whose exists
// flag decides between the report and a fallback. The editor handles cancelling, deleting, saving
// and display in that order, and validates the SQL before storing it. The viewer either streams
// rows as tab-separated text through raw_row or builds the HTML table first and wraps the page
// around it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The text without leading and trailing white space.
std::string clean_line(const char* text) {
  if (!text) return "";
  std::string s(text);
  // The text kept is the half-open range from b to e: for "  ab " b ends at 2 and e at 4. Text
  // that is all white space makes them meet, which gives an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A request number, locale-independent; dflt when absent or not a number.
int number_param(const char* name, int dflt) {
  const char* v = form_param(name);
  if (!v) return dflt;
  long long n = throttle_parse_int(v, dflt);
  // The value is range-checked as a long long before it is narrowed, so 3000000000 gives dflt
  // instead of a wrapped number.
  if (n > 2147483647 || n < -2147483647) return dflt;
  return static_cast<int>(n);
}

// When exists is false, the texts are empty. cols holds the color key, the text of the form's k
// field, and not a list of columns.
struct report_row {
  bool exists = false;
  std::string title, owner, cols, sql;
};

report_row load_report(int rn) {
  report_row r;
  // Numbers from 0 down never name a stored format; the editor uses 0 for a new one.
  if (rn <= 0) return r;
  db_result q = db_query("SELECT title, owner, cols, sqlcode FROM reportfmt WHERE rn=%d", rn);
  if (q.empty()) return r;
  r.exists = true;
  r.title = q.at(0, 0);
  r.owner = q.at(0, 1);
  r.cols = q.at(0, 2);
  r.sql = q.at(0, 3);
  return r;
}

// Administrators and the owner may change or delete a stored format.
bool may_change(const report_row& r) { return g_user.has('a') || (r.exists && !g_user.anonymous && r.owner == g_user.id); }

// Prefills the editor when no stored format is loaded. It reaches the database only if the user
// submits the form.
const char* const k_default_sql =
    "SELECT\n"
    "  CASE WHEN status IN ('new','active') THEN '#f2dcdc'\n"
    "       WHEN status='review' THEN '#e8e8bd'\n"
    "       WHEN status='fixed' THEN '#cfe8bd'\n"
    "       WHEN status='tested' THEN '#bde5d6'\n"
    "       WHEN status='defer' THEN '#cacae5'\n"
    "       ELSE '#c8c8c8' END AS 'bgcolor',\n"
    "  tn AS '#',\n"
    "  type AS 'Type',\n"
    "  status AS 'Status',\n"
    "  sdate(origtime) AS 'Created',\n"
    "  owner AS 'By',\n"
    "  subsystem AS 'Subsys',\n"
    "  sdate(changetime) AS 'Changed',\n"
    "  assignedto AS 'Assigned',\n"
    "  severity AS 'Svr',\n"
    "  priority AS 'Pri',\n"
    "  title AS 'Title'\n"
    "FROM ticket\n";

// One color per line, then white space and its label, the layout the form asks for in its key
// field.
const char* const k_default_key =
    "#f2dcdc Active\n"
    "#e8e8bd Review\n"
    "#cfe8bd Fixed\n"
    "#bdefd6 Tested\n"
    "#cacae5 Deferred\n"
    "#c8c8c8 Closed\n";

// The confirmation before a format is deleted.
void delete_confirmation(int rn, const report_row& r) {
  page_standard_menu(nullptr, nullptr);
  page_add_action(text_printf("rptview?rn=%d", rn).c_str(), _("Cancel"));
  page_header(_("Are You Sure?"));
  out_printf("<form action=\"rptedit\" method=\"POST\">\n");
  // Pairs with the csrf_check that page_rptedit makes before it deletes.
  csrf_field("rptedit");
  out_printf(_("<p>You are about to delete all traces of the report\n"
               "<strong>%h</strong> from the database.  This is an irreversible\n"
               "operation.  All records related to this report will be removed and\n"
               "cannot be recovered.</p>\n"),
             r.title);
  out_printf("<input type=\"hidden\" name=\"rn\" value=\"%d\">\n", rn);
  // Both buttons submit the same form to rptedit, and the name of the one pressed, del2 or can,
  // tells page_rptedit what to do.
  out_printf("<input type=\"submit\" name=\"del2\" value=\"%h\">\n", _("Delete The Report"));
  out_printf("<input type=\"submit\" name=\"can\" value=\"%h\">\n", _("Cancel"));
  out_printf("</form>\n");
  page_footer();
  // page_rptedit relies on the request ending here; otherwise it would go on and write the edit
  // form after this page.
  reply_send_and_exit();
}

// Checks a submitted format; the message, or "" when it may be stored.
std::string validate(const std::string& title, const std::string& sql) {
  // The cheap tests come first, so the query is run only once both texts are present and
  // report_sql_check has no objection.
  if (sql.empty()) return _("Please supply an SQL query statement");
  if (title.empty()) return _("Please supply a title");
  if (auto m = report_sql_check(sql.c_str())) return *m;
  std::string err;
  // A trial run without a row callback: just the success or the error text is of interest, and
  // that text becomes the message above the form.
  if (!report_run(sql, nullptr, nullptr, false, &err)) return err;
  return "";
}

// The rptedit form.
void edit_form(int rn, const std::string& title, const std::string& owner, const std::string& sql,
               const std::string& key, const std::string& message, bool changeable, const std::string& stored_owner) {
  page_standard_menu(nullptr, nullptr);
  page_add_action("reportlist", _("Cancel"));
  // A new format has nothing to delete, so the action needs a stored number as well as the right
  // to change it.
  if (rn > 0 && changeable) page_add_action(text_printf("rptedit?rn=%d&del1=1", rn).c_str(), _("Delete"));
  page_add_help("CvswickReport");
  page_header("%s", rn > 0 ? _("Edit Report Format") : _("Create New Report Format"));
  if (!message.empty()) out_printf("<blockquote><span class=\"error\"><b>%h</b></span></blockquote>\n", message);
  out_printf("<form action=\"rptedit\" method=\"POST\">\n");
  csrf_field("rptedit");
  out_printf("<input type=\"hidden\" name=\"rn\" value=\"%d\">\n", rn);
  out_printf(_("<p><label for=\"f-t\">Report Title:</label><br>\n"
               "<input type=\"text\" id=\"f-t\" name=\"t\" value=\"%h\" size=60></p>\n"), title);
  out_printf(_("<p id=\"l-s\">Enter a complete SQL query statement against the \"TICKET\" table:<br>\n"));
  out_printf("<textarea aria-labelledby=\"l-s\" name=\"s\" rows=\"20\" cols=\"70\">%h</textarea>\n</p>\n", sql);
  if (g_user.has('a')) {
    out_printf(_("<p><label for=\"f-w\">Report owner:</label>\n"));
    db_result users = db_query("SELECT id FROM user ORDER BY id");
    out_printf("<select id=\"f-w\" name=\"w\" size=1>\n");
    // Tracks whether the current owner is among the listed users. If not, an extra selected option
    // is added below, because the browser would otherwise preselect the first user and saving
    // would change the owner.
    bool found = false;
    for (std::size_t i = 0; i < users.rows(); ++i) {
      const std::string& id = users.at(i, 0);
      bool sel = id == owner;
      found = found || sel;
      out_printf("<option value=\"%h\"%s>%h</option>\n", id, sel ? " selected" : "", id);
    }
    if (!found) out_printf("<option value=\"%h\" selected>%h</option>\n", owner, owner);
    out_printf("</select></p>\n");
  } else {
    // Keeps the field in the form for other users, though page_rptedit replaces the submitted
    // value with the stored owner or the user's own id.
    out_printf("<input type=\"hidden\" name=\"w\" value=\"%h\">\n", owner);
  }
  out_printf(_("<p id=\"l-k\">Identify the key to the color codes used in this report.  Each line\n"
               "holds an HTML color (such as <tt>#f2dcdc</tt> or <tt>pink</tt>) and, after\n"
               "white space, the label of that color:<br>\n"));
  out_printf("<textarea aria-labelledby=\"l-k\" name=\"k\" rows=\"6\" cols=\"50\">%h</textarea>\n</p>\n", key);
  out_printf("<p><input type=\"submit\" value=\"%h\">\n", _("Apply Changes"));
  // The delete button sits in the edit form, so pressing it also sends t and s. page_rptedit
  // therefore has to test del1 before it considers saving.
  if (rn > 0) {
    if (changeable)
      out_printf("<input type=\"submit\" name=\"del1\" value=\"%h\">\n", _("Delete This Report"));
    else
      out_printf(_("This report format is owned by %h.  You are not allowed\nto change it.\n"), stored_owner);
  }
  out_printf("</p>\n</form>\n<hr>\n");
  report_help();
  page_footer();
}

// Raw output: every white-space character of a value becomes a blank.
void raw_value(const char* v) {
  // Tabs separate columns and newlines separate rows, so either inside a value would break the
  // layout: "a", tab, "b" becomes "a b". A null value is written as an empty field, which keeps
  // the column count.
  std::string s = v ? v : "";
  for (char& c : s)
    if (is_space(c)) c = ' ';
  reply_append(s.data(), s.size());
}

// Row callback for report_run. arg points to a bool that must be false before the run; the first
// row sets it and writes the column names, so a report without rows produces no heading line
// either.
bool raw_row(void* arg, int ncols, const char* const* values, const char* const* names) {
  bool* started = static_cast<bool*>(arg);
  if (!*started) {
    *started = true;
    for (int i = 0; i < ncols; ++i) {
      if (i) reply_append("\t", 1);
      raw_value(names[i]);
    }
    reply_append("\n", 1);
  }
  for (int i = 0; i < ncols; ++i) {
    if (i) reply_append("\t", 1);
    raw_value(values[i]);
  }
  reply_append("\n", 1);
  return true;
}

}  // namespace

void page_reportlist() {
  page_standard_menu("reportlist", "search?t=1");
  if (g_user.has('q')) page_add_action("rptnew", _("New Report Format"));
  page_add_help("CvswickReport");
  page_header(_("Available Report Formats"));
  out_printf(_("<p>Choose a report format from the following list:</p>\n"));
  out_printf("<ol>\n");
  db_result r = db_query("SELECT rn, title, owner FROM reportfmt ORDER BY title");
  for (std::size_t i = 0; i < r.rows(); ++i) {
    const std::string& rn = r.at(i, 0);
    const std::string& owner = r.at(i, 2);
    out_printf("<li><a href=\"rptview?rn=%t\" rel=\"nofollow\">%h</a>&nbsp;&nbsp;&nbsp;", rn, r.at(i, 1));
    // The owner's name is shown only to viewers with the 'w' permission.
    if (g_user.has('w') && !owner.empty()) out_printf(_("(by <i>%h</i>)"), owner);
    if (g_user.has('q'))
      out_printf("\n[<a href=\"rptedit?rn=%t&amp;copy=1\" rel=\"nofollow\">%s</a>]", rn, _("copy"));
    // An anonymous visitor gets no edit link, even when the owner equals the anonymous id.
    if (g_user.has('a') || (g_user.has('q') && !g_user.anonymous && owner == g_user.id))
      out_printf("\n[<a href=\"rptedit?rn=%t\" rel=\"nofollow\">%s</a>]", rn, _("edit"));
    out_printf("\n[<a href=\"rptsql?rn=%t\" rel=\"nofollow\">%s</a>]</li>\n", rn, _("sql"));
  }
  if (g_user.has('q'))
    out_printf("<li><a href=\"rptnew\">%s</a></li>\n", _("Create a new report format"));
  out_printf("</ol>\n");
  page_footer();
}

// Without an rn parameter the editor takes the number as 0 and offers the default query and key.
void page_rptnew() { page_rptedit(); }

// Handles both the form and its submissions. Each branch that finishes the request does so by a
// redirect or by the delete confirmation, and the steps after it count on those calls not
// returning.
void page_rptedit() {
  db_register_functions();
  report_register_markers(true);

  int rn = number_param("rn", 0);
  if (rn < 0) rn = 0;
  report_row stored = load_report(rn);
  // A new format may be filled in by whoever opens the editor. For a positive number without a
  // row, may_change is true for administrators alone.
  bool changeable = rn <= 0 || may_change(stored);
  const char* t = form_param("t");
  const char* s = form_param("s");
  std::string sql = s ? clean_line(s) : std::string();
  std::string key = clean_line(form_param("k", ""));
  std::string owner = form_param("w", g_user.id.c_str());
  // Only administrators choose the owner: the stored one stays, and a new
  // format belongs to its creator.
  if (!g_user.has('a')) owner = stored.exists ? stored.owner : g_user.id;

  // Tested before anything else, so that a cancelled form neither deletes nor saves.
  if (form_param("can")) reply_redirect("reportlist");
  if (rn > 0 && changeable && form_param("del2")) {
    if (!stored.exists) reply_redirect("reportlist");
    // When the token check fails nothing is deleted, and the confirmation is shown again with a
    // new form.
    if (csrf_check()) {
      db_execute("DELETE FROM reportfmt WHERE rn=%d", rn);
      reply_redirect("reportlist");
    }
    delete_confirmation(rn, stored);
  }
  // This step only asks for confirmation; the row is removed by the del2 request that follows. A
  // user who may not change the format falls through to the form, which names the owner.
  if (rn > 0 && form_param("del1")) {
    if (!stored.exists) reply_redirect("reportlist");
    if (changeable) delete_confirmation(rn, stored);
  }

  std::string message;
  std::string title;
  // Both t and s must be present, which tells a submitted form from a plain visit. A positive
  // number whose row is gone is not saved; it ends in the last branch as a new form with the
  // defaults.
  if (t && s && changeable && (rn == 0 || stored.exists)) {
    title = clean_line(t);
    // The token is checked before the submitted SQL is run, so a forged
    // post cannot make the server spend a report's time budget.
    if (!csrf_check())
      message = _("This request did not come from this site's own form, so nothing was saved. Please try again.");
    else
      message = validate(title, sql);
    // An empty message means the format passed. Otherwise title, sql and key keep the submitted
    // text, so the user can correct it in the form.
    if (message.empty()) {
      if (rn <= 0) {
        db_execute("INSERT INTO reportfmt(owner,title,cols,sqlcode) VALUES(%Q,%Q,%Q,%Q)", owner, title, key, sql);
        // The new row's id serves as its report number in the redirect.
        rn = static_cast<int>(db_last_insert_rowid());
      } else {
        db_execute("UPDATE reportfmt SET owner=%Q, title=%Q, cols=%Q, sqlcode=%Q WHERE rn=%d", owner, title, key,
                   sql, rn);
      }
      // Redirecting after the write means that reloading the resulting page does not submit the
      // form again.
      reply_redirect(text_printf("rptview?rn=%d", rn).c_str());
    }
  } else if (stored.exists) {
    title = stored.title;
    sql = stored.sql;
    key = stored.cols;
    owner = stored.owner;
    // Setting rn to 0 turns the loaded format into a new one: the form posts rn=0 and saving
    // inserts a row owned by the current user. changeable is set because the original may belong
    // to someone else.
    if (form_param("copy")) {
      title = text_printf(_("Copy Of %s"), stored.title);
      owner = g_user.id;
      rn = 0;
      changeable = true;
    }
  } else {
    // Reached for a new format and for an unknown number. Resetting rn makes a later save insert a
    // row instead of updating one that does not exist.
    rn = 0;
    sql = k_default_sql;
    key = k_default_key;
    owner = g_user.id;
  }
  edit_form(rn, title, owner, sql, key, message, changeable, stored.owner);
}

void page_rptsql() {
  int rn = number_param("rn", 0);
  page_standard_menu(nullptr, nullptr);
  page_add_help("CvswickReport");
  page_add_action(text_printf("rptview?rn=%d", rn).c_str(), _("View"));
  page_header(_("SQL For Report Format Number %d"), rn);
  // Loaded after the header is written, so the message about an unknown number appears inside a
  // normal page.
  report_row r = load_report(rn);
  if (!r.exists) {
    out_printf(_("<p>Unknown report number: %d</p>\n"), rn);
    page_footer();
    return;
  }
  out_printf("<table cellpadding=0 cellspacing=0 border=0>\n<tr><td valign=\"top\">\n");
  out_printf("<table cellpadding=5 cellspacing=0 border=0>\n");
  out_printf(_("<tr><td align=\"right\">Title:</td><td>%h</td></tr>\n"), r.title);
  out_printf(_("<tr><td align=\"right\">Owner:</td><td>%h</td></tr>\n"), r.owner);
  out_printf(_("<tr><td align=\"right\" valign=\"top\">SQL:</td><td valign=\"top\"><pre>%h</pre></td></tr>\n"), r.sql);
  out_printf("</table>\n</td><td valign=\"top\" width=\"20\">&nbsp;</td><td valign=\"top\">\n");
  color_key(r.cols.c_str(), false, "border=0 cellspacing=0 cellpadding=3");
  out_printf("</td></tr></table>\n<hr>\n");
  report_help();
  page_footer();
}

void page_rptview() {
  int rn = number_param("rn", 0);
  report_row r = load_report(rn);
  if (!r.exists) reply_redirect("reportlist");
  bool raw = form_param("tablist") != nullptr;
  // Comes before the stored SQL is first used, which is already the case in report_column_count
  // below.
  db_register_functions();
  report_register_markers(!raw);

  report_table_options opt;
  opt.rn = rn;
  opt.order_by = number_param("order_by", 0);
  // A bookmarked ordering by a column the report no longer has (or never
  // had) shows the stored order rather than an error.
  if (opt.order_by > 0) {
    int ncols = report_column_count(r.sql);
    // With five columns, order_by=9 falls back to 0. A negative count leaves the requested order
    // in place.
    if (ncols >= 0 && opt.order_by > ncols) opt.order_by = 0;
  }
  const char* dir = form_param("order_dir");
  // Only the exact text "ASC" sorts upwards; a missing or different order_dir means descending.
  opt.ascending = dir && std::strcmp(dir, "ASC") == 0;
  std::string sql = opt.order_by > 0 ? report_ordered_sql(r.sql, opt.order_by, opt.ascending) : r.sql;
  // A negative number already got the stored SQL above. Clearing it makes opt agree with the
  // statement that is run.
  if (opt.order_by < 0) opt.order_by = 0;

  if (raw) {
    reply_set_content_type("text/plain");
    bool started = false;
    std::string err;
    if (!report_run(sql, raw_row, &started, false, &err)) db_error_page_sql(err.c_str(), sql.c_str(), _("Report failed"));
    // Raw output ends here, so none of the page frame gets into the text.
    reply_send_and_exit();
  }

  // The table is written first, so that the actions can name the report's
  // variables; the page frame is put around it afterwards.
  std::string before = reply_take_body();
  report_write_table(sql, opt);
  std::string table = reply_take_body();
  // The reply now holds what it did before the table. The frame is written after that, and the
  // table goes in between the table tags further down.
  reply_append(before.data(), before.size());

  // The raw link repeats the current view, for example
  // "rptview?tablist=1&rn=4&order_by=2&order_dir=DESC", so that both outputs list the rows in the
  // same order.
  std::string raw_link = text_printf("rptview?tablist=1&rn=%d", rn);
  if (opt.order_by > 0) raw_link += text_printf("&order_by=%d&order_dir=%s", opt.order_by, opt.ascending ? "ASC" : "DESC");
  // Read after report_write_table has run, since the variables are known only then. Empty values
  // are left out of the link.
  for (const db_report_param& p : db_report_params())
    if (!p.value.empty()) raw_link += text_printf("&%t=%t", p.param, p.value);

  page_standard_menu("rptview", nullptr);
  page_add_help("CvswickReport");
  page_add_action(raw_link.c_str(), _("Raw Data"));
  if (g_user.has('a') || (g_user.has('q') && !g_user.anonymous && r.owner == g_user.id))
    page_add_action(text_printf("rptedit?rn=%d", rn).c_str(), _("Edit"));
  page_add_action(text_printf("rptsql?rn=%d", rn).c_str(), _("SQL"));
  // The title is user text, so it is passed as an argument; as the format itself, a percent sign
  // in it would be taken for a conversion.
  page_header("%s", r.title);
  color_key(r.cols.c_str(), true, "border=0 cellpadding=3 cellspacing=0");
  out_printf("<table border=1 cellpadding=2 cellspacing=0>\n");
  reply_append(table.data(), table.size());
  out_printf("</table>\n");
  page_footer();
}
