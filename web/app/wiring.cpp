// The program's wiring (see wiring.h).
#include "app/wiring.h"

#include "content/markup.h"
#include "content/report.h"
#include "content/report_hook.h"
#include "frame/auth.h"
#include "frame/cgi.h"
#include "frame/context.h"
#include "frame/db.h"
#include "frame/format.h"
#include "frame/page.h"
#include "frame/page_contract.h"
#include "frame/schema.h"
#include "frame/throttle.h"
#include "frame/date_text.h"
#include "repo/history_hooks.h"
#include "repo/scm.h"

void web_wire() {
  // The content layer: errors of the renderer end in the page frame's
  // error page; {report:} elements are written by the report viewer.
  g_markup_fatal_error = page_fatal_error_text;
  embedded_report_set_hook(embedded_report);

  // The repository layer: its back ends, its SQL function, the history
  // steps of the schema upgrades and the scan that page contracts ask for.
  repo_register_backends();
  db_add_function_set(date_text_add_sql_functions);
  schema_set_history_hooks({history_xref_add, history_file_is_live, history_file_table_rebuild,
                            history_previous_revision_step});
  contract_set_scan([] { repo_scan_history(false); });
}
