// Indexes added to the schema without a new schema version: created by
// init and, idempotently, by the update command and the upgrade path, so
// that databases of any age get them.  To add one, append a line to the
// list.
#include "frame/db.h"
#include "frame/schema.h"

namespace {

const char* const k_additions[] = {
    // Tickets derived from one ticket (ticket view and history).
    "CREATE INDEX IF NOT EXISTS ticket_idx2 ON ticket(derivedfrom)",
    // The attachments of one owner, by date (lists, histories, {image:});
    // the setup area's newest file of a name (tn=0), which the dispatcher
    // looks up for every page name that is no page.  The table's first
    // index on tn is lost when an upgrade re-creates the table.
    "CREATE INDEX IF NOT EXISTS attachment_idx2 ON attachment(tn, fname, date)",
    // The tool links of one object kind, by name.
    "CREATE INDEX IF NOT EXISTS tool_idx1 ON tool(object, name)",
    // The timeline's event sources: one range search on a time column
    // each (the upgrade path's re-creations of chng and attachment drop
    // their indexes), and the files of a check-in for the path prefix.
    "CREATE INDEX IF NOT EXISTS timeline_chng_idx ON chng(date)",
    "CREATE INDEX IF NOT EXISTS timeline_attachment_idx ON attachment(date)",
    "CREATE INDEX IF NOT EXISTS timeline_filechng_idx ON filechng(cn)",
    // Logging in drops expired logins; a new password or a deleted account
    // drops the user's logins.
    "CREATE INDEX IF NOT EXISTS cookie_idx1 ON cookie(expires)",
    "CREATE INDEX IF NOT EXISTS cookie_idx2 ON cookie(user)",
    // The throttle list: removing old entries, sorted by load or time.
    "CREATE INDEX IF NOT EXISTS access_load_idx1 ON access_load(lastaccess)",
    "CREATE INDEX IF NOT EXISTS access_load_idx2 ON access_load(load)",
};

}  // namespace

void schema_add_indexes() {
  std::string sql;
  for (const char* s : k_additions) {
    sql += s;
    sql += ";\n";
  }
  db_execute_sql(sql);
}
