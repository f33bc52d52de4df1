// The built-in wiki pages of the two builds: the Chinese table holds one
// text for every English page and nothing else, and each keeps the page's
// shape (a bold title line, then a blank line) and its WikiWord links.
#include "frame/wiki_builtin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

std::map<std::string, std::string> table(const wiki_builtin_page* pages) {
  std::map<std::string, std::string> m;
  for (const wiki_builtin_page* p = pages; p->name; ++p) EXPECT_TRUE(m.emplace(p->name, p->text).second) << p->name;
  return m;
}

// The names of built-in pages a text links to (WikiWords among them).
std::set<std::string> links(const std::string& text, const std::map<std::string, std::string>& pages) {
  std::set<std::string> out;
  static const std::regex word("[A-Z][a-z]+(?:[A-Z][a-z]+)+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    if (pages.count(it->str())) out.insert(it->str());
  return out;
}

TEST(WikiBuiltin, EveryPageHasOneChineseTextOfTheSameShapeAndLinks) {
  auto en = table(k_wiki_builtin_pages);
  auto zh = table(k_wiki_builtin_pages_zh);
  ASSERT_EQ(en.size(), zh.size());
  for (const auto& [name, text] : en) {
    auto it = zh.find(name);
    ASSERT_NE(it, zh.end()) << name;
    const std::string& z = it->second;
    EXPECT_EQ(z.rfind("**", 0), 0u) << name;
    EXPECT_NE(z.find("**\n\n"), std::string::npos) << name;
    EXPECT_EQ(z.back(), '\n') << name;
    std::string title = z.substr(0, z.find('\n'));
    EXPECT_TRUE(std::any_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << name << ": " << title;
    EXPECT_EQ(links(z, en), links(text, en)) << name;
  }
}

// The English build installs the English table itself.
TEST(WikiBuiltin, TheEnglishBuildInstallsTheEnglishTexts) {
  EXPECT_EQ(wiki_builtin_pages_of_build(), k_wiki_builtin_pages);
}

}  // namespace
