// The wiki model (see wiki_model.h).
#include "content/wiki_model.h"

#include "content/wiki.h"
#include "content/wiki_internal.h"
#include "frame/auth.h"
#include "frame/db.h"
#include "frame/throttle.h"

// Versions are stored under their negated time, so the first row in ascending order is the newest
// one the bound admits. Times are turned positive again on the way out.
std::optional<wiki_version> wiki_read(const std::string& name, long long at) {
  db_result r = db_query("SELECT -invtime, locked, who, ipaddr, text FROM wiki WHERE name=%Q AND invtime>=%lld "
                         "ORDER BY invtime LIMIT 1",
                         name, wiki_invtime_bound(at));
  if (r.empty()) return std::nullopt;
  wiki_version v;
  v.name = name;
  v.time = throttle_parse_int(r.at(0, 0).c_str(), 0);
  v.locked = r.at(0, 1) == "1";
  v.who = r.at(0, 2);
  v.ipaddr = r.at(0, 3);
  v.text = r.at(0, 4);
  return v;
}

std::vector<wiki_page_info> wiki_list() {
  db_result r = db_query("SELECT name, max(-invtime) FROM wiki GROUP BY name ORDER BY name");
  std::vector<wiki_page_info> out;
  for (std::size_t i = 0; i < r.rows(); ++i)
    out.push_back({r.at(i, 0), throttle_parse_int(r.at(i, 1).c_str(), 0)});
  return out;
}

bool wiki_may_edit(const std::string& name, bool locked) {
  if (g_user.has('a') || is_my_home_page(name)) return true;
  return g_user.has('k') && !locked && !is_home_page(name);
}

bool wiki_save(const std::string& name, const std::string& text, const std::string& user, const std::string& ipaddr,
               bool may_change_locked) {
  // Taken before the newest version is read, so that no other save can slip in between reading it
  // and inserting the next.
  db_begin_immediate();
  long long invtime = -wiki_now();
  bool locked = false;
  db_result newest = db_query("SELECT invtime, locked FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1", name);
  if (!newest.empty()) {
    long long n = throttle_parse_int(newest.at(0, 0).c_str(), invtime);
    // Keeps invtime strictly falling. If the newest is -1000 and the clock also says 1000, the new
    // version gets -1001, that is time 1001; a clock set back is handled the same way.
    if (n <= invtime) invtime = n - 1;
    locked = newest.at(0, 1) == "1";
  }
  if (locked && !may_change_locked) {
    db_rollback();
    return false;
  }
  // The new version inherits the lock of the one before, so saving never unlocks a page.
  db_execute("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES(%Q,%lld,%d,%Q,%Q,%Q)", name, invtime,
             locked ? 1 : 0, user, ipaddr, text);
  db_commit();
  return true;
}
