// The loader of the built-in wiki pages (their texts: wiki_builtin_text.cpp).
#include "frame/wiki_builtin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frame/db.h"
#include "frame/i18n.h"

const wiki_builtin_page* wiki_builtin_pages_of_build() {
  if (std::strcmp(cw_language(), "zh-cn") != 0) return k_wiki_builtin_pages;
  static std::vector<std::string> texts;
  static std::vector<wiki_builtin_page> pages;
  if (pages.empty()) {
    std::size_t n = 0;
    while (k_wiki_builtin_pages[n].name) ++n;
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const wiki_builtin_page& p = k_wiki_builtin_pages[i];
      std::string text = p.text;
      bool whole = false;
      for (const wiki_builtin_page* z = k_wiki_builtin_pages_zh; z->name && !whole; ++z) {
        if (std::strcmp(z->name, p.name) != 0) continue;
        text = z->text;
        whole = true;
      }
      for (const wiki_builtin_intro* z = whole ? nullptr : k_wiki_builtin_intros_zh; z && z->name; ++z) {
        if (std::strcmp(z->name, p.name) != 0) continue;
        // The English text opens with its title line and a paragraph.
        std::size_t title_end = text.find("\n\n");
        std::size_t para_end = title_end == std::string::npos ? std::string::npos : text.find("\n\n", title_end + 2);
        std::string rest = para_end == std::string::npos ? std::string() : text.substr(para_end);
        text = "**" + std::string(z->title) + "**\n\n" + z->intro + (rest.empty() ? "\n" : rest);
        break;
      }
      texts.push_back(std::move(text));
    }
    for (std::size_t i = 0; i < n; ++i) pages.push_back({k_wiki_builtin_pages[i].name, texts[i].c_str()});
    pages.push_back({nullptr, nullptr});
  }
  return pages.data();
}

int wiki_builtin_load(const wiki_builtin_page* pages) {
  int added = 0;
  long long now = static_cast<long long>(std::time(nullptr));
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
