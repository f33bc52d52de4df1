// The wiki model over a real project database: the version in effect at a
// time, the page list, saving (a second save in the same second is still
// newer; a locked page keeps its text) and who may edit a page.
#include <gtest/gtest.h>

#include <string>

#include "content/wiki_model.h"
#include "frame/auth.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

class WikiModel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = cwtest::init_project(dir.path(), "p");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    g_command = "update";
    g_project_name = dir.file("p");
    db_execute("DELETE FROM wiki;"
               "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES"
               " ('PageOne',-1000,0,'ann','1.1.1.1','first'),('PageOne',-2000,0,'bob','2.2.2.2','second'),"
               " ('Locked',-1500,1,'ann','1.1.1.1','fixed');");
    g_user = visitor_t();
  }
  void TearDown() override {
    db_close();
    g_user = visitor_t();
  }
  cwtest::temp_dir dir;
};

TEST_F(WikiModel, TheVersionInEffectAtATime) {
  struct row {
    long long at;
    const char* text;  // nullptr: none
  } rows[] = {{0, "second"}, {2500, "second"}, {2000, "second"}, {1999, "first"}, {1000, "first"}, {999, nullptr}};
  for (const row& r : rows) {
    auto v = wiki_read("PageOne", r.at);
    if (!r.text) {
      EXPECT_FALSE(v) << r.at;
      continue;
    }
    ASSERT_TRUE(v) << r.at;
    EXPECT_EQ(v->text, r.text) << r.at;
  }
  auto v = wiki_read("PageOne");
  EXPECT_EQ(v->time, 2000);
  EXPECT_EQ(v->who, "bob");
  EXPECT_FALSE(wiki_read("NoSuchPage"));
}

TEST_F(WikiModel, ListNamesEveryPageWithItsNewestTime) {
  auto pages = wiki_list();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].name, "Locked");
  EXPECT_EQ(pages[0].time, 1500);
  EXPECT_EQ(pages[1].name, "PageOne");
  EXPECT_EQ(pages[1].time, 2000);
}

TEST_F(WikiModel, SavesAreNewerThanTheNewestAndLockedPagesKeepTheirText) {
  ASSERT_TRUE(wiki_save("Fresh", "one", "carol", "3.3.3.3", false));
  ASSERT_TRUE(wiki_save("Fresh", "two", "carol", "3.3.3.3", false));  // in the same second or the next
  EXPECT_EQ(wiki_read("Fresh")->text, "two");
  EXPECT_EQ(cwtest::query_rows("SELECT count(DISTINCT invtime) FROM wiki WHERE name='Fresh'"), "2\n");

  EXPECT_FALSE(wiki_save("Locked", "changed", "carol", "3.3.3.3", false));
  EXPECT_EQ(wiki_read("Locked")->text, "fixed");
  EXPECT_TRUE(wiki_save("Locked", "changed", "admin", "3.3.3.3", true));
  auto v = wiki_read("Locked");
  EXPECT_EQ(v->text, "changed");
  EXPECT_TRUE(v->locked);  // the new version stays locked
}

TEST_F(WikiModel, WhoMayEditAPage) {
  struct row {
    const char* caps;
    bool locked;
    bool may;
  } rows[] = {{"k", false, true}, {"k", true, false}, {"j", false, false}, {"a", true, true}, {"", false, false}};
  for (const row& r : rows) {
    g_user = visitor_t();
    g_user.anonymous = false;
    for (const char* c = r.caps; *c; ++c) g_user.caps[*c - 'a'] = true;
    EXPECT_EQ(wiki_may_edit("PageOne", r.locked), r.may) << r.caps << " " << r.locked;
  }
}

}  // namespace
