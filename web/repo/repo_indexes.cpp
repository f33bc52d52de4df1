// Indexes of the check-in tables that the browser and check-in pages need
// so that a page's cost follows what it shows: the newest rows of one
// file, the milestones and the branch names.  (The files of one check-in
// are indexed by the history import's own indexes.)

#include <string>

#include "frame/db.h"
#include "repo/browse.h"

namespace {

const struct {
  const char* name;
  const char* sql;
} kIndexes[] = {
    {"filechng_file_cn_idx", "CREATE INDEX IF NOT EXISTS filechng_file_cn_idx ON filechng(filename,cn);"},
    {"chng_milestone_idx", "CREATE INDEX IF NOT EXISTS chng_milestone_idx ON chng(milestone);"},
    {"chng_branch_idx", "CREATE INDEX IF NOT EXISTS chng_branch_idx ON chng(branch);"},
};

}  // namespace

void repo_page_indexes() {
  std::string have = db_short_value(
      "0", "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN (%Q,%Q,%Q)", kIndexes[0].name,
      kIndexes[1].name, kIndexes[2].name);
  if (have == "3") return;
  std::string sql;
  for (const auto& ix : kIndexes) sql += ix.sql;
  db_execute_sql(sql);
}
