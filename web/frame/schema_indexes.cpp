// Indexes and other additions to the schema without a new schema version
// (older programs keep reading the database): created by init and,
// idempotently, by the update command and the upgrade path, so that
// databases of any age get them.  To add one, append a line to the list
// and raise k_schema_additions, so that existing databases get it on their
// next request.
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
    // Check-ins by time (the timeline's range, the importers' search for a
    // check-in of the same moment and user) and tag milestones by name:
    // the upgrade path's re-creation of chng drops its first index.
    "CREATE INDEX IF NOT EXISTS chng_idx1 ON chng(date,user)",
    "CREATE INDEX IF NOT EXISTS chng_tag_idx ON chng(message) WHERE milestone>0",
    // The files of one check-in (check-in pages, patches, the timeline's
    // path prefix).
    "CREATE INDEX IF NOT EXISTS filechng_cn_idx ON filechng(cn)",
    // The timeline's attachments by time (the upgrade path's re-creation of
    // attachment drops its indexes).
    "CREATE INDEX IF NOT EXISTS timeline_attachment_idx ON attachment(date)",
    // Logging in drops expired logins; a new password or a deleted account
    // drops the user's logins.
    "CREATE INDEX IF NOT EXISTS cookie_idx1 ON cookie(expires)",
    "CREATE INDEX IF NOT EXISTS cookie_idx2 ON cookie(user)",
    // The throttle list: removing old entries, sorted by load or time.
    "CREATE INDEX IF NOT EXISTS access_load_idx1 ON access_load(lastaccess)",
    "CREATE INDEX IF NOT EXISTS access_load_idx2 ON access_load(load)",
    // The repository browser and milestone editor: the newest rows of one
    // file, the Release milestones among the check-ins, and the branch
    // names one index seek at a time.
    "CREATE INDEX IF NOT EXISTS filechng_file_cn_idx ON filechng(filename,cn)",
    "CREATE INDEX IF NOT EXISTS chng_milestone_idx ON chng(milestone)",
    "CREATE INDEX IF NOT EXISTS chng_branch_idx ON chng(branch)",
    // The revision of each ticket, raised in the same transaction by every
    // page that writes its row (ticket_revision_bump), so an edit form knows
    // whether the ticket changed since it was filled.  Rows are never
    // removed, so a number is never given out twice.  (Triggers would also
    // catch other writers, but every request would then parse them when it
    // opens the database: a tenth of its start-up.)
    "CREATE TABLE IF NOT EXISTS tktrev(tn integer primary key, rev integer not null default 0)",
};

}  // namespace

std::string schema_additions_sql() {
  std::string sql;
  for (const char* s : k_additions) {
    sql += s;
    sql += ";\n";
  }
  return sql;
}

void schema_add_indexes() { db_execute_sql(schema_additions_sql()); }
