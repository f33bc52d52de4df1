// The hook through which the wiki renderer embeds a report table
// ({report:}, {leftreport:}, {rightreport:}).  The report viewer installs
// its writer at start-up; until then an embedded report renders nothing.
#pragma once

// rn: report number; caption: the caption text (empty: the report's own
// title); align: the table's alignment attribute (` align="left"`,
// ` align="right"` or empty).
using embedded_report_fn = void (*)(int rn, const char* caption, const char* align);

// Installs the writer (null removes it).
void embedded_report_set_hook(embedded_report_fn fn);
// Writes the embedded report through the installed writer, if any.
void embedded_report_call(int rn, const char* caption, const char* align);
