// The loader of the built-in wiki pages (their texts: wiki_builtin_text.cpp).
#include "frame/wiki_builtin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "frame/db.h"
#include "frame/i18n.h"

// Chooses the table of help pages for the language of the build and stores them in the wiki table.
// Both steps walk arrays that end at an entry with a null name, so a table without that entry
// would be read past its end. wiki_builtin_load compares each text with the newest stored version
// and adds a version only where they differ, so a second run with the same texts adds nothing.
// Versions are keyed by negated time, which makes the smallest invtime the newest.
const wiki_builtin_page* wiki_builtin_pages_of_build() {
  if (std::strcmp(cw_language(), "zh-cn") != 0) return k_wiki_builtin_pages;
  static std::vector<wiki_builtin_page> pages;
  // Built on the first call and kept for the life of the process, so the returned pointer stays
  // valid. Filling the vector again would append a second set after the end marker.
  if (pages.empty()) {
    for (const wiki_builtin_page* p = k_wiki_builtin_pages; p->name; ++p) {
      // Starts from the English entry, so the text stays English unless the Chinese table has the
      // same name. A name found only in the Chinese table is not installed.
      wiki_builtin_page page = *p;
      for (const wiki_builtin_page* z = k_wiki_builtin_pages_zh; z->name; ++z)
        if (std::strcmp(z->name, p->name) == 0) page.text = z->text;
      pages.push_back(page);
    }
    // The end marker that wiki_builtin_load stops at.
    pages.push_back({nullptr, nullptr});
  }
  return pages.data();
}

int wiki_builtin_load(const wiki_builtin_page* pages) {
  int added = 0;
  long long now = static_cast<long long>(clock_now());
  for (const wiki_builtin_page* p = pages; p->name; ++p) {
    // Ascending order on negated times puts the newest version first, so LIMIT 1 fetches that one.
    db_result r = db_query("SELECT text, invtime FROM wiki WHERE name=%Q ORDER BY invtime LIMIT 1", p->name);
    if (!r.empty() && !r.at(0, 0).empty() && r.at(0, 0) == p->text) continue;
    long long invtime = -now;
    if (!r.empty()) {
      long long newest = std::atoll(r.at(0, 1).c_str());
      // Keeps the new version the newest. With now = 1000 invtime is -1000; if the newest stored
      // version is also -1000, the new one gets -1001. A stored -1005, from a clock that ran
      // ahead, leads to -1006.
      if (newest <= invtime) invtime = newest - 1;
    }
    int locked = std::strcmp(p->name, "WikiIndex") == 0 ? 0 : 1;
    db_execute("INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES(%Q,%lld,%d,'setup','',%Q)", p->name,
               invtime, locked, p->text);
    ++added;
  }
  return added;
}
