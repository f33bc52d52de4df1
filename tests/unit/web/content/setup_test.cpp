// The enumeration format of the setup pages and the reread of the
// repository, in process against a small database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/setup.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Checks the text form of enumerations in both directions, then the reread of a repository against
// hand-made history tables. The parse cases need no database; the others use a fixture with empty
// tables. For a reread, a test inserts old check-ins with their references and inspections,
// installs a scan_history hook that plays the import, calls setup_reread_repository and compares
// the tables afterwards. The hook is global state, so it has to be installed before the call and
// is cleared in TearDown.
TEST(EnumParseText, ReadsTokenDescriptionAndColour) {
  struct row {
    const char* text;
    std::vector<enum_entry> want;
  } rows[] = {
      {"fixed   Fixed, awaiting test  (#cfe8bd)", {{"fixed", "Fixed, awaiting test", "#cfe8bd"}}},
      // The ')' is not the last character: the whole text is the description.
      {"x Misc (a) b", {{"x", "Misc (a) b", ""}}},
      {"new", {{"new", "new", ""}}},
      {"new   \t\n  active  Being  worked\t on \n", {{"new", "new", ""}, {"active", "Being worked on", ""}}},
      // Fewer than two characters before the '(': no colour.
      {"a b(red)", {{"a", "b(red)", ""}}},
      {"a bc(red)", {{"a", "bc", "red"}}},
      {"a bc (red)   ", {{"a", "bc", "red"}}},
      {"\n\n  \t", {}},
      {"one\r\ntwo Second\r\n", {{"one", "one", ""}, {"two", "Second", ""}}},
  };
  for (const row& r : rows) {
    std::vector<enum_entry> got = enum_parse_text(r.text);
    // A wrong count ends the test here, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(got.size(), r.want.size()) << r.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, r.want[i].name) << r.text;
      EXPECT_EQ(got[i].value, r.want[i].value) << r.text;
      EXPECT_EQ(got[i].color, r.want[i].color) << r.text;
    }
  }
}

// A token keeps at most 49 characters and a description at most 199. The 250 three-byte characters
// must shrink to 199 whole ones, 597 bytes; a limit counted in bytes would stop far earlier.
TEST(EnumParseText, CutsLongTokensAndDescriptionsByCharacters) {
  std::string token(60, 't');
  std::string desc;
  for (int i = 0; i < 250; ++i) desc += "\xe5\x8d\x95";  // 单: three bytes, one character
  std::vector<enum_entry> got = enum_parse_text(token + " " + desc);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, std::string(49, 't'));
  EXPECT_EQ(got[0].value.size(), 199u * 3);
}

// Creates the tables but no rows, so each test states its complete starting history itself.
class SetupDb : public ::testing::Test {
 protected:
  void SetUp() override {
    cwtest::use_empty_database(dir_, "proj");
    db_execute(
        "CREATE TABLE config(name text primary key, value text);"
        "CREATE TABLE enums(type text, idx int, name text, value text, color text);"
        "CREATE TABLE chng(cn integer primary key, date int, branch text, milestone int, user text,"
        "  directory text, message text);"
        "CREATE TABLE filechng(cn int, filename text, vers text, prevvers text, chngtype int, nins int, ndel int);"
        "CREATE TABLE file(isdir boolean, base text, dir text, lastcn int, unique(dir, base));"
        "CREATE TABLE xref(tn int, cn int);"
        "CREATE TABLE inspect(cn integer not null, inspecttime int not null, inspector text not null,"
        "  ticket int, result text);");
    // Configuration values remembered from an earlier test's database must not answer for this
    // one.
    config_drop_cache();
  }
  void TearDown() override {
    db_close();
    // The hook would otherwise stay installed for whatever test runs next in this process.
    scm_backend = scm_backend_t{};
  }
  std::string rows(const char* sql) { return cwtest::query_rows(sql); }
  cwtest::temp_dir dir_;
};

TEST_F(SetupDb, StatusListKeepsTheInitialStateOnAToken) {
  db_execute("INSERT INTO config VALUES('initial_state','new')");
  enum_parse("status", "new New\nactive Active\n");
  EXPECT_EQ(config_get("initial_state", ""), "new");
  // The new list no longer contains "new", so the initial state moves to its first token, "open".
  // In the list before, the token was still present and the setting stayed.
  enum_parse("status", "open Open\nactive Active\n");
  EXPECT_EQ(config_get("initial_state", ""), "open");
  // The type default follows its own list only.
  enum_parse("type", "bug Bug");
  EXPECT_EQ(config_get("dflt_tkt_type", ""), "bug");
  EXPECT_EQ(config_get("initial_state", ""), "open");
}

TEST_F(SetupDb, FormatAlignsColumnsAndReadsBack) {
  enum_parse("status", "new New ticket (#ffffff)\nreview Waiting\nx Misc (a) b\n");
  std::string text = enum_format("status");
  // Descriptions start at column ten whatever the length of the token, and rows without a colour
  // end right after the description, with no padding.
  EXPECT_EQ(text,
            "new       New ticket   (#ffffff)\n"
            "review    Waiting\n"
            "x         Misc (a) b\n");
  std::string before = rows("SELECT idx, name, value, color FROM enums ORDER BY idx");
  // Parsing replaces the stored list of that type, so feeding the formatted text back must give
  // the same four columns, including the parentheses that are not a colour.
  enum_parse("status", text.c_str());
  EXPECT_EQ(rows("SELECT idx, name, value, color FROM enums ORDER BY idx"), before);
}

// An import that numbers the check-ins afresh: each file version comes
// back in a check-in numbered after the milestones.
void renumbering_import(bool) {
  // Check-in 21 holds the same file versions as old check-in 2, a.c 1.2 and b.c 1.1, and 20 those
  // of old check-in 1. Nothing brings back m/old.c, so old check-in 4 has no successor.
  db_execute(
      "INSERT INTO chng VALUES(20,100,'',0,'ann','','first #1');"
      "INSERT INTO chng VALUES(21,200,'',0,'bob','','second');"
      "INSERT INTO filechng VALUES(20,'m/a.c','1.1','',1,1,0);"
      "INSERT INTO filechng VALUES(21,'m/a.c','1.2','1.1',0,1,1);"
      "INSERT INTO filechng VALUES(21,'m/b.c','1.1','',1,1,0);");
}

// Old and new check-ins are paired by the file versions they contain, not by number or message: 1
// becomes 20 and 2 becomes 21, although the message of 2 had been edited. The milestone has no
// files and keeps its number.
TEST_F(SetupDb, ReconstructKeepsMilestonesAndMovesReferencesToTheNewNumbers) {
  db_execute(
      "INSERT INTO config VALUES('historysize','999');"
      "INSERT INTO chng VALUES(1,100,'',0,'ann','','first #1');"
      "INSERT INTO chng VALUES(2,200,'',0,'bob','','second, edited here');"
      "INSERT INTO chng VALUES(3,300,'',1,'ann','','Release 1.0');"
      "INSERT INTO chng VALUES(4,400,'',0,'bob','','gone from the repository');"
      "INSERT INTO filechng VALUES(1,'m/a.c','1.1','',1,1,0);"
      "INSERT INTO filechng VALUES(2,'m/a.c','1.2','1.1',0,1,1);"
      "INSERT INTO filechng VALUES(2,'m/b.c','1.1','',1,1,0);"
      "INSERT INTO filechng VALUES(4,'m/old.c','1.9','1.8',0,1,1);"
      "INSERT INTO xref VALUES(1,1);"  // from the message
      "INSERT INTO xref VALUES(7,2);"  // associated by hand
      "INSERT INTO xref VALUES(8,3);"  // a milestone
      "INSERT INTO xref VALUES(9,4);"
      "INSERT INTO inspect VALUES(2,500,'carl',0,'looks fine');"
      "INSERT INTO inspect VALUES(4,500,'carl',0,'gone');");
  scm_backend.scan_history = [](bool preserve) {
    // The import sees the reset history and adds the message reference.
    EXPECT_EQ(config_get("historysize", "x"), "0");
    renumbering_import(preserve);
    // This is the same pair that the old reference (1,1) turns into once it is moved to 20; the
    // table must end up with it once.
    db_execute("INSERT INTO xref VALUES(1,20)");
  };
  setup_reread_repository(false);
  // The edited message of check-in 2 is replaced by the one from the import, and check-in 4 is
  // gone.
  EXPECT_EQ(rows("SELECT cn, milestone, message FROM chng ORDER BY cn"),
            "3|1|Release 1.0\n20|0|first #1\n21|0|second\n");
  // Ticket 9 pointed at check-in 4, which did not come back, so its reference is dropped; ticket 8
  // still points at the milestone.
  EXPECT_EQ(rows("SELECT tn, cn FROM xref ORDER BY tn"), "1|20\n7|21\n8|3\n");
  EXPECT_EQ(rows("SELECT cn, result FROM inspect"), "21|looks fine\n");
}

// The import numbers the check-ins from one more than the milestone, so the
// new numbers are old numbers of other check-ins: only the references that
// existed before follow their check-ins, those the import adds stay, and a
// reference to a check-in without files (which cannot be followed) goes.
TEST_F(SetupDb, ReconstructMovesOnlyTheEarlierReferences) {
  // Milestone 2 makes the import start at 3, so old 1 becomes 3 and old 3 becomes 4. The ranges
  // overlap: moving 1 to 3 and then 3 to 4 in place would carry ticket 5 on to 4.
  db_execute(
      "INSERT INTO chng VALUES(1,100,'',0,'ann','','first');"
      "INSERT INTO chng VALUES(2,150,'',1,'ann','','Release 1.0');"
      "INSERT INTO chng VALUES(3,200,'',0,'bob','','second');"
      "INSERT INTO chng VALUES(4,300,'',0,'bob','','a merge without files');"
      "INSERT INTO filechng VALUES(1,'m/a.c','1.1','',1,1,0);"
      "INSERT INTO filechng VALUES(3,'m/a.c','1.2','1.1',0,1,1);"
      "INSERT INTO xref VALUES(5,1);"
      "INSERT INTO xref VALUES(6,3);"
      "INSERT INTO xref VALUES(7,4);"
      "INSERT INTO xref VALUES(9,2);"
      "INSERT INTO inspect VALUES(3,500,'carl',0,'second is fine');"
      "INSERT INTO inspect VALUES(4,500,'carl',0,'merge is fine');");
  scm_backend.scan_history = [](bool) {
    db_execute(
        "INSERT INTO chng VALUES(3,100,'',0,'ann','','first #8');"
        "INSERT INTO chng VALUES(4,200,'',0,'bob','','second');"
        "INSERT INTO chng VALUES(5,300,'',0,'bob','','a merge without files');"
        "INSERT INTO filechng VALUES(3,'m/a.c','1.1','',1,1,0);"
        "INSERT INTO filechng VALUES(4,'m/a.c','1.2','1.1',0,1,1);"
        "INSERT INTO xref VALUES(8,3);");
  };
  setup_reread_repository(false);
  // Ticket 8 was added by the import and already means the new 3, so it must not move to 4. Ticket
  // 7 is dropped even though a new check-in 4 exists, since that is a different one.
  EXPECT_EQ(rows("SELECT tn, cn FROM xref ORDER BY tn"), "5|3\n6|4\n8|3\n9|2\n");
  EXPECT_EQ(rows("SELECT cn, result FROM inspect"), "4|second is fine\n");
}

// Both check-ins claim version 1.1 of m/a.c. The row of the lower number stays, and check-in 2,
// left without files, is removed.
TEST_F(SetupDb, RescanDropsDuplicateVersionsAndCheckinsLeftWithoutFiles) {
  db_execute(
      "INSERT INTO config VALUES('historysize','999');"
      "INSERT INTO chng VALUES(1,100,'',0,'ann','','one');"
      "INSERT INTO chng VALUES(2,100,'',0,'ann','','one again');"
      "INSERT INTO filechng VALUES(1,'m/a.c','1.1','',1,1,0);"
      "INSERT INTO filechng VALUES(2,'m/a.c','1.1','',1,1,0);"
      "INSERT INTO xref VALUES(5,2);");
  bool preserved = false;
  // The hook is a lambda without captures, and a static can be used in it without one. It points
  // at a local of this test, so the hook must not run after the test ends.
  static bool* seen;
  seen = &preserved;
  scm_backend.scan_history = [](bool preserve) { *seen = preserve; };
  setup_reread_repository(true);
  // The argument of setup_reread_repository reaches the import unchanged.
  EXPECT_TRUE(preserved);
  EXPECT_EQ(rows("SELECT cn, filename, vers FROM filechng"), "1|m/a.c|1.1\n");
  EXPECT_EQ(rows("SELECT cn FROM chng"), "1\n");
  // The duplicate check-in was folded into the first: its reference follows.
  EXPECT_EQ(rows("SELECT tn, cn FROM xref"), "5|1\n");
}

}  // namespace
