// Report formats: the guarded report runner, the row writer shared by the
// report viewer and the embedded report of the wiki renderer, the colour
// key and the report-writing help.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The single-SELECT rule of report SQL (see report_sql_check.h).
std::optional<std::string> report_sql_check(const char* sql);

// Registers the cell markers wiki(), tkt() and chng(): in HTML mode each
// prefixes its argument with a marker only the row writer knows; in raw
// mode each returns its argument unchanged.
void report_register_markers(bool html);

// Called once per result row; values is null for the single call of an
// empty result (when asked for).  Returns false to stop the statement.
using report_row_fn = bool (*)(void* arg, int ncols, const char* const* values, const char* const* names);

// Runs one report statement with the report authorizer in force (the
// authorizer is lifted while fn writes a row, so rendering a cell reads
// the database as the page does), under the run guards: a time budget, a
// cap on the reply, length and memory limits, and the FTS3 tokenizer
// interface disabled on the connection.  fn may be null (validation).
// empty_call: fn is called once with null values when no row comes back.
// Returns true on success, else false with SQLite's error text in *error.
bool report_run(const std::string& sql, report_row_fn fn, void* arg, bool empty_call, std::string* error);

// Writes the colour key: one cell per line, laid out in a row when
// horizontal, else one row per entry; nothing for a blank text.
void color_key(const char* text, bool horizontal, const char* table_attributes);

// Writes the HTML table of a report into the wiki page being rendered:
// nothing while another embedded report is being written, nor for an
// unknown number.  caption empty: the report's title.
void embedded_report(int rn, const char* caption, const char* align);

// The report table's rows: header, sort links, variable form, rows.
struct report_table_options {
  int rn = 0;
  int order_by = 0;         // 1-based column number; 0: the stored order
  bool ascending = false;   // order_dir is exactly "ASC"
  bool sortable = true;     // header cells link to sorted views
};
// Runs sql and writes the rows (between the caller's <table> and
// </table>); a failing statement ends in the database error page.
void report_write_table(const std::string& sql, const report_table_options& opt);

// The report-writing help shown under the editor and on the SQL page.
void report_help();

// How long one report run may take: 60 seconds for a visitor with
// capability 'q' (who writes reports and must try them), 5 seconds for
// everyone else, so that no reader can keep a process busy for long.
int report_time_budget();
// Sets the budget for every visitor (tests); 0 returns to the rule above.
void report_time_budget_set(int seconds);
// How large the page may grow while a report runs (128 MB unless set; tests).
void report_reply_limit_set(std::size_t bytes);
// How much memory the database library may hold while a report runs,
// temporary storage (sorting, grouping) included: 512 MB unless set (tests).
void report_heap_limit_set(long long bytes);

// The number of result columns of a report statement (prepared, not run,
// under the report authorizer); -1 when it does not prepare.
int report_column_count(const std::string& sql);
// The statement that orders a stored report by column n (1-based).
std::string report_ordered_sql(const std::string& sql, int order_by, bool ascending);
