#include "content/attach_indexes.h"

#include "frame/db.h"

void attach_indexes_create() {
  // attachment_list (tn, ordered by date), the renderer's {image:} lookup
  // (tn) and the dispatcher's setup files (tn=0, fname, newest date);
  // the tool links of one object kind, by name.
  db_execute(
      "CREATE INDEX IF NOT EXISTS attachment_idx2 ON attachment(tn, fname, date);\n"
      "CREATE INDEX IF NOT EXISTS tool_idx1 ON tool(object, name);\n");
}
