// The readers of the Subversion back end: svnlook author, date, log and
// changed, the per-file sections of svnlook diff and the users files.
#include <gtest/gtest.h>

#include "repo/scm.h"
#include "repo/svn_internal.h"
#include "support/harness.h"

namespace {

TEST(SvnInfo, DateZoneAndTheValuesAsTheyAre) {
  // The arguments count as in struct tm, years from 1900 and months from 0, so 126 and 11 mean
  // December 2026.
  const long long local = utc_to_epoch(126, 11, 24, 20, 0, 0);  // 2026-12-24 20:00:00
  // The zone offset is taken off the printed time to get UTC: +0100 gives local - 3600, and -0530
  // gives local + 19800. The two half-hour zones pin the sign when the hour is 00, since -00 read
  // as a plain number would lose its minus. An empty or unreadable date gives 0.
  struct {
    const char* date;
    long long expected;
  } cases[] = {
      {"2026-12-24 20:00:00 +0000 (Thu, 24 Dec 2026)\n", local},
      {"2026-12-24 20:00:00 +0100 (Thu, 24 Dec 2026)\n", local - 3600},
      {"2026-12-24 20:00:00 -0530 (Thu, 24 Dec 2026)\n", local + 5 * 3600 + 1800},
      {"2026-12-24 20:00:00 +0545 (Thu, 24 Dec 2026)\n", local - 5 * 3600 - 2700},
      {"2026-12-24 20:00:00 -0030 (Thu, 24 Dec 2026)\n", local + 1800},
      {"2026-12-24 20:00:00 +0030 (Thu, 24 Dec 2026)\n", local - 1800},
      {"", 0},
      {"not a date\n", 0},
  };
  for (const auto& c : cases) {
    svn_info i = svn_parse_info("alice\n", c.date, "fix\n\n");
    EXPECT_EQ(i.date, c.expected) << c.date;
    EXPECT_EQ(i.author, "alice");
    // The log "fix\n\n" loses one line end and keeps the other.
    EXPECT_EQ(i.message, "fix\n") << c.date;
  }
  // Only svnlook's own line end goes: line ends inside a value stay in it
  // and never reach the other values.
  svn_info forged = svn_parse_info("joe\n2001-02-03 04:05:06 +0000 (Sat, 03 Feb 2001)\n5\n",
                                   "2026-12-24 20:00:00 +0000 (Thu, 24 Dec 2026)\n", "\xc3\xa9t\xc3\xa9\n\nmore\n");
  EXPECT_EQ(forged.author, "joe\n2001-02-03 04:05:06 +0000 (Sat, 03 Feb 2001)\n5");
  EXPECT_EQ(forged.date, local);
  EXPECT_EQ(forged.message, "\xc3\xa9t\xc3\xa9\n\nmore");
  svn_info empty = svn_parse_info("\n", "2026-01-01 00:00:00 +0000\n", "\n");
  EXPECT_EQ(empty.message, "");
  EXPECT_EQ(empty.author, "");
  // Author names are cut to 90 bytes; the empty date and log beside it are accepted.
  EXPECT_EQ(svn_parse_info(std::string(120, 'x') + "\n", "", "").author, std::string(90, 'x'));
}

TEST(SvnChanged, StatusPathAndCopySource) {
  // Nine lines give five entries: the "(from" line completes the entry before it, the one-letter
  // line adds none, and the path after the blank line is not read.
  auto c = svn_parse_changed(
      "A   trunk/\n"
      "A + branches/b 1/\n"
      "    (from trunk/x:r2/:r17)\n"
      "_U  trunk/props.c\n"
      "UU  trunk/both.c\n"
      "D   old/\n"
      "x\n"
      "\n"
      "U   after/blank.c\n");
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].status, 'A');
  EXPECT_EQ(c[0].path, "trunk/");
  EXPECT_FALSE(c[0].copied);
  EXPECT_EQ(c[1].path, "branches/b 1/");
  EXPECT_TRUE(c[1].copied);
  // The source path itself contains ":r2", so the revision has to be split off at the last ":r",
  // leaving 17.
  EXPECT_EQ(c[1].from_path, "trunk/x:r2/");
  EXPECT_EQ(c[1].from_rev, 17);
  // The status is the first column alone: '_' where only properties changed, and 'U' for "UU".
  EXPECT_EQ(c[2].status, '_');
  EXPECT_EQ(c[3].status, 'U');
  EXPECT_EQ(c[4].path, "old/");
}

TEST(SvnDiffSection, FromItsHeaderToTheNextHeader) {
  const std::string rule(67, '=');
  const std::string diff =
      "Modified: a.c\n" + rule + "\n--- a.c\n+++ a.c\n-1\n+2\n\n"
      "Modified: a.c.orig\n" + rule + "\n+orig\n\n"
      "Copied: c.c (from rev 3, a.c)\n" + rule + "\n+copied\n\n"
      "Deleted: d.c\n" + rule + "\n-gone\n"
      "Modified: x.c\nnot a rule\n";
  // A name must match the whole header: a.c does not take the section of a.c.orig, and the "(from
  // rev 3, a.c)" of a copy is not part of its name. The blank line before the next header still
  // belongs to the section.
  struct {
    const char* file;
    std::string expected;
  } cases[] = {
      {"a.c", "Modified: a.c\n" + rule + "\n--- a.c\n+++ a.c\n-1\n+2\n\n"},
      {"a.c.orig", "Modified: a.c.orig\n" + rule + "\n+orig\n\n"},
      {"c.c", "Copied: c.c (from rev 3, a.c)\n" + rule + "\n+copied\n\n"},
      // The last section runs to the end; a header without its rule is text.
      {"d.c", "Deleted: d.c\n" + rule + "\n-gone\nModified: x.c\nnot a rule\n"},
      {"x.c", ""},
      {"missing.c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(svn_file_section(diff, c.file), c.expected) << c.file;
}

// The files a revision's difference output shows, and those it names
// only as binary.
TEST(SvnDiffSection, FilesTheDifferenceShows) {
  const std::string rule(67, '=');
  // "+Added: x" is added text, not a header, because of its leading plus. The copied file's own
  // name contains " (from rev 11, a)", so only the last such suffix is removed. An "Index:" header
  // counts too.
  std::string diff = "Modified: b.bin\n" + rule + "\n(Binary files differ)\n\n" +
                     "Added: a.txt\n" + rule + "\n--- a.txt\t(rev 0)\n+++ a.txt\t(rev 1)\n@@ -0,0 +1 @@\n+Added: x\n\n" +
                     "Copied: c (from rev 11, a).c (from rev 12, trunk/a.c)\n" + rule + "\n--- c\n" +
                     "Index: p.bin\n" + rule + "\n--- p.bin\n\nDeleted: gone.c\n" + rule + "\n";
  // False marks a file named only as binary; gone.c is true even with nothing below its rule.
  std::map<std::string, bool> want = {
      {"b.bin", false}, {"a.txt", true}, {"c (from rev 11, a).c", true}, {"p.bin", true}, {"gone.c", true}};
  EXPECT_EQ(svn_diff_sections(diff), want);
}

TEST(SvnUsers, SectionsKeysAndPasswordFile) {
  cwtest::temp_dir dir;
  std::string repo = dir.path();
  ::mkdir((repo + "/conf").c_str(), 0755);
  // Without auth-access the capabilities are "io"; read leaves "o" and none leaves nothing. A key
  // counts only inside [general], so one above any section, or under [sasl], is ignored. A missing
  // password file yields no users but still sets the capabilities.
  struct {
    const char* conf;
    const char* caps;
    const char* ids;
  } cases[] = {
      {"[general]\n  auth-access = read\npassword-db = passwd\n", "o", "alice bob"},
      {"[general]\nauth-access=none\npassword-db=passwd\n", "", "alice bob"},
      {"# no section\npassword-db = passwd\n[general]\n", "io", ""},
      {"[general]\npassword-db = /nonexistent/passwd\n", "io", ""},
      {"[generalities]\n[general]\npassword-db = passwd\n[sasl]\npassword-db = other\n", "io", "alice bob"},
  };
  // Only alice and bob are users here: the comment line, the name starting with a dash and the
  // entry under [groups] are passed over.
  dir.write("conf/passwd", "[users]\nalice = secret one\n#x = y\n-bad = z\nbob=pw\n[groups]\ncarol = c\n");
  for (const auto& c : cases) {
    dir.write("conf/svnserve.conf", c.conf);
    // Preset to a value no case expects, so that a reader leaving it untouched fails even where ""
    // is wanted.
    std::string caps = "?";
    std::string ids;
    for (const svn_user& u : svn_read_users(repo, &caps)) ids += (ids.empty() ? "" : " ") + u.id;
    EXPECT_EQ(caps, c.caps) << c.conf;
    EXPECT_EQ(ids, c.ids) << c.conf;
  }
  std::string caps;
  dir.write("conf/svnserve.conf", "[general]\npassword-db = passwd\n");
  auto users = svn_read_users(repo, &caps);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].password, "secret");  // a value ends at white space
}

}  // namespace
