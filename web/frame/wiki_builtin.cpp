// The loader of the built-in wiki pages (their texts: wiki_builtin_text.cpp).
#include "frame/wiki_builtin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frame/clock.h"
#include "frame/db.h"

int wiki_builtin_load(const wiki_builtin_page* pages) {
  int added = 0;
  long long now = static_cast<long long>(clock_now());
  for (const wiki_builtin_page* p = pages; p->name; ++p) {
    db_result r = db_query("SELECT text, invtime FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1", p->name);
    if (!r.empty() && !r.at(0, 0).empty() && r.at(0, 0) == p->text) continue;
    long long invtime = -now;
    if (!r.empty()) {
      long long newest = std::atoll(r.at(0, 1).c_str());
      if (newest <= invtime) invtime = newest - 1;
    }
    int locked = std::strcmp(p->name, "WikiIndex") == 0 ? 0 : 1;
    db_execute("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES(%Q,%lld,%d,'setup','',%Q)", p->name,
               invtime, locked, p->text);
    ++added;
  }
  return added;
}
