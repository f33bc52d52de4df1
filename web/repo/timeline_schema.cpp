// Indexes of the timeline's event sources.  The tables have their time
// indexes from the schema (ticket, tktchng, wiki, inspect), except chng and
// attachment, whose indexes the table re-creations of the upgrade path
// dropped; filechng has none by check-in.
#include "repo/timeline_schema.h"

#include <set>
#include <string>

#include "frame/db.h"

void timeline_indexes_create() {
  static const struct {
    const char* index;
    const char* table;
    const char* column;
  } k_indexes[] = {
      {"timeline_chng_idx", "chng", "date"},
      {"timeline_attachment_idx", "attachment", "date"},
      {"timeline_filechng_idx", "filechng", "cn"},
  };
  db_result r = db_query(
      "SELECT name FROM sqlite_master WHERE name IN ('chng','attachment','filechng','timeline_chng_idx',"
      "'timeline_attachment_idx','timeline_filechng_idx')");
  std::set<std::string> present(r.cells.begin(), r.cells.end());
  for (const auto& x : k_indexes)
    if (present.count(x.table) && !present.count(x.index))
      db_execute("CREATE INDEX IF NOT EXISTS %s ON %s(%s);", x.index, x.table, x.column);
}
