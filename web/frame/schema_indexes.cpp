// Indexes added to the schema without a new schema
// version: created by init and, idempotently, by the update command and the
// upgrade path, so that databases of any age get them.  To add one, append
// a line to the list.
#include "frame/db.h"
#include "frame/schema.h"

namespace {

const char* const k_additions[] = {
    // The page name that is no page: the newest wiki attachment of that name.
    "CREATE INDEX IF NOT EXISTS attachment_idx2 ON attachment(fname, tn, date)",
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
