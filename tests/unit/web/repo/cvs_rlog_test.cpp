// The readers of CVSROOT/history records and of rlog output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "repo/cvs_internal.h"
#include "repo/scm.h"

namespace {

// Feeds fixed text to the readers of history records, rlog output and RCS archives and checks what
// they extract. A history line is first split by cvs_history_parse, and cvs_history_parts then
// names the user, directory and file, asking a caller's predicate which paths exist. rlog text
// goes line by line through rlog_reader, which hands finished revisions to a callback. An
// rcs_archive, either parsed from text or filled by hand, can be given to that reader to settle
// which lines are really revisions. The last test pins the accepted form of revision numbers.
TEST(CvsHistoryRecord, TypesTimesAndFields) {
  cvs_history_record r;
  ASSERT_TRUE(cvs_history_parse("M6b2d7ce9|joe|/home/joe/*0|mod|1.2|a.txt\n", &r));
  EXPECT_EQ(r.type, 'M');
  EXPECT_EQ(r.time, 0x6b2d7ce9);
  ASSERT_EQ(r.fields.size(), 6u);
  EXPECT_EQ(r.fields[1], "joe");
  EXPECT_EQ(r.fields[3], "mod");
  EXPECT_EQ(r.fields[5], "a.txt");
  ASSERT_TRUE(cvs_history_parse("T6b2d7cf2|root|/w|2026.01.01.00.00.00|reld|mod\r\n", &r));
  EXPECT_EQ(r.fields[3], "2026.01.01.00.00.00");
  EXPECT_EQ(r.fields[5], "mod");
  // At most 19 fields: the rest stays in the last one.
  std::string many = "A1";
  for (int i = 0; i < 25; ++i) many += "|f" + std::to_string(i);
  ASSERT_TRUE(cvs_history_parse(many, &r));
  ASSERT_EQ(r.fields.size(), 20u);
  EXPECT_EQ(r.fields[19].substr(0, 7), "f18|f19");
  for (const char* other : {"O6b2d7ce9|joe|/w|mod|1.2|a", "U6b2d|x", "Mzz|joe", "M|joe", "", "\n", "m6b|x"})
    EXPECT_FALSE(cvs_history_parse(other, &r)) << other;
}

// The readings of records whose names hold '|': the plain one (the rest
// after the fifth '|') unless what it names does not exist.
TEST(CvsHistoryRecord, NamesHoldingBars) {
  // Directories are listed with a trailing slash and files without one, since the two kinds of
  // record ask differently: an M or A record is settled by directory/file, a T record by the
  // directory path itself.
  const std::vector<std::string> there = {"mod/a|b.c", "mod/d|ir/f.c", "mod/d|ir/", "mod/", "x|y/z/"};
  auto exists = [&](const std::string& p) { return std::find(there.begin(), there.end(), p) != there.end(); };
  struct row {
    const char* line;
    const char* dir;
    const char* vers;
    const char* file;  // T records: the tag
  } rows[] = {
      {"M6b3aaeef|joe|/w/*0|mod|1.2|a|b.c", "mod", "1.2", "a|b.c"},
      {"M6b3aaeef|joe|/w|k/*0|mod/d|ir|1.3|f.c", "mod/d|ir", "1.3", "f.c"},
      {"A6b3aaeef|joe|/w|k/*0|mod|1.1|a|b.c", "mod", "1.1", "a|b.c"},
      // Nothing exists: the plain reading.
      {"M6b3aaeef|joe|/w|k/*0|mod|1.1|n|m.c", "k/*0", "mod", "1.1|n|m.c"},
      {"T6b3aaef0|joe|/w/mod|A|rel|mod/d|ir", "mod/d|ir", "", "rel"},
      {"T6b3aaef0|joe|/w|k/mod|A|rel|mod", "mod", "", "rel"},
      {"T6b3aaef0|joe|/w|k/mod|A|rel|x|y/z", "x|y/z", "", "rel"},
  };
  for (const row& r : rows) {
    cvs_history_record rec;
    ASSERT_TRUE(cvs_history_parse(r.line, &rec)) << r.line;
    cvs_record_parts parts;
    ASSERT_TRUE(cvs_history_parts(rec, exists, &parts)) << r.line;
    EXPECT_EQ(parts.user, "joe");
    EXPECT_EQ(parts.dir, r.dir) << r.line;
    // A T record has no revision or file. The same positions hold the operation and the tag, so
    // the row's file column is compared with the tag here.
    if (rec.type == 'T') {
      EXPECT_EQ(parts.tag, r.file) << r.line;
      EXPECT_EQ(parts.kind, "A") << r.line;
    } else {
      EXPECT_EQ(parts.vers, r.vers) << r.line;
      EXPECT_EQ(parts.file, r.file) << r.line;
    }
  }
  // Five entries are enough for the parser but not for the split into parts: an M record needs
  // six, counting the leading type and time.
  cvs_history_record few;
  ASSERT_TRUE(cvs_history_parse("M6b3aaeef|joe|/w|mod|1.2", &few));
  cvs_record_parts parts;
  EXPECT_FALSE(cvs_history_parts(few, exists, &parts));
}

// Outlives the reader, so the tests can compare its counters with what the callback got. The two
// may differ: a revision can be counted in revisions and yet be missing from revs.
struct rlog_result {
  std::vector<rlog_revision> revs;
  int revisions = 0;     // "revision" lines taken
  bool symbols = false;  // a symbolic-names line was seen
};

// The reader gets no end-of-input call, so a revision has to be delivered by the time its closing
// separator or end line is read. A null archive means the text alone decides what a revision is.
rlog_result read_rlog(const std::string& text, const rcs_archive* archive = nullptr) {
  rlog_result res;
  rlog_reader reader([&](const rlog_revision& r) { res.revs.push_back(r); }, archive);
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    // Each line keeps its newline, and a last line without one is passed as it is. Either way end
    // is greater than p, so the loop finishes.
    std::size_t end = e == std::string::npos ? text.size() : e + 1;
    reader.line(std::string_view(text).substr(p, end - p));
    p = end;
  }
  res.revisions = reader.revisions();
  res.symbols = reader.saw_symbolic_names();
  return res;
}

// The full-length dash line is what separates revisions; the tests use the shorter "-----" as text
// that must not count as one.
const char k_sep[] = "----------------------------\n";
const char k_end[] = "=============================================================================\n";

// Each argument must be empty or end in a newline, because the next header line follows directly.
// The total of 4 is fixed text, also for inputs with one revision or none, so the counts the tests
// expect have to come from the revision lines.
std::string rlog_text(const std::string& symbols, const std::string& description, const std::string& revisions) {
  return "\nRCS file: /r/mod/a.c,v\nWorking file: a.c\nhead: 1.3\nbranch:\nlocks: strict\naccess list:\n"
         "symbolic names:\n" +
         symbols + "keyword substitution: kv\ntotal revisions: 4;\tselected revisions: 4\ndescription:\n" +
         description + revisions + k_end;
}

TEST(RlogReader, RevisionsBranchesAndCounts) {
  std::string revs = std::string(k_sep) +
                     "revision 1.3\tlocked by: joe;\n"
                     "date: 2026/12/24 20:13:29;  author: joe;  state: Exp;  lines: +12 -3;  commitid: 1A;\n"
                     "Fix it.\n\n-----\nrevision 5 was wrong\n  \n" +
                     k_sep +
                     "revision 1.2\n"
                     "date: 2026/12/24 20:13:28;  author: ann;  state: dead;  lines: +0 -4\n"
                     "Removed\n" +
                     k_sep +
                     "revision 1.2.4.1\n"
                     "date: 2000/02/29 00:00:01;  author: bob;  state: Exp;  lines: +1 -0\n"
                     "branches:  1.2.4.1.2;\n"
                     "On the branch\n" +
                     k_sep +
                     "revision 1.1\n"
                     "date: 1999/12/31 23:59:59;  author: bob;  state: Exp;\n"
                     "branches:  1.1.1;\n"
                     "Initial revision\n";
  rlog_result res =
      read_rlog(rlog_text("\trel1: 1.2.0.4\n\tv1: 1.2\n\tvend: 1.1.1\n", "a description\n-----\nrevision 9.9\n", revs));
  const auto& got = res.revs;
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(res.revisions, 4);
  EXPECT_TRUE(res.symbols);
  // A locked revision: the number is the first word.
  EXPECT_EQ(got[0].vers, "1.3");
  EXPECT_EQ(got[0].author, "joe");
  EXPECT_EQ(got[0].ins, 12);
  EXPECT_EQ(got[0].del, 3);
  EXPECT_FALSE(got[0].dead);
  // 2026/12/24 20:13:29 read as UTC; a reading in local time would make the result depend on the
  // machine's zone.
  EXPECT_EQ(got[0].date, 1798143209);
  // Lines of dashes and "revision" inside a comment stay in the comment.
  EXPECT_EQ(got[0].comment, "Fix it.\n\n-----\nrevision 5 was wrong");
  EXPECT_EQ(got[0].branch, "");
  EXPECT_TRUE(got[1].dead);
  EXPECT_EQ(got[1].del, 4);
  EXPECT_EQ(got[2].vers, "1.2.4.1");
  // The tag rel1 stands at 1.2.0.4. Dropping the 0 gives branch 1.2.4, which is the prefix of
  // 1.2.4.1. The plain tag v1 at 1.2 names a revision and gives no branch.
  EXPECT_EQ(got[2].branch, "rel1");
  EXPECT_EQ(got[2].comment, "On the branch");
  // The leap day of 2000, one second after midnight: a century year that does have a February 29.
  EXPECT_EQ(got[2].date, 951782401);
  EXPECT_EQ(got[3].comment, "Initial revision");
  // The first revision has no "lines:" entry, so the counts stay at zero.
  EXPECT_EQ(got[3].ins, 0);
}

TEST(RlogReader, DescriptionsAndBrokenOutput) {
  struct row {
    std::string text;
    int revisions;
    bool symbols;
  } rows[] = {
      // A description line "revision ..." does not start a revision.
      {rlog_text("", "revision 1.1\ndate: 2026/12/24 20:13:29;  author: x;\n", ""), 0, true},
      // No date line: the revision is counted but not kept.
      {rlog_text("", "", std::string(k_sep) + "revision 1.1\nno date\n"), 1, true},
      {std::string(k_sep) + "revision 1.1\ndate: 2026/12/24 20:13:29;  author: x;  state: Exp;\nc\n" + k_end, 1, false},
      // Not a revision number.
      {rlog_text("", "", std::string(k_sep) + "revision 1.x\ndate: 2026/12/24 20:13:29;  author: x;\nc\n"), 0, true},
      {"rlog: /r/a,v: No such file or directory\n", 0, false},
  };
  // The third row has no header at all and still counts its revision, so symbols tells whether the
  // header was seen independently of the count.
  for (const row& r : rows) {
    rlog_result res = read_rlog(r.text);
    EXPECT_EQ(res.revisions, r.revisions) << r.text;
    EXPECT_EQ(res.symbols, r.symbols) << r.text;
    // Whatever reaches the callback must carry a parsed date. Rows that deliver nothing pass here,
    // as only their counters matter.
    for (auto& g : res.revs) EXPECT_GT(g.date, 0);
  }
}

TEST(RlogReader, LongestBranchPrefixAddedLastWins) {
  std::string revs = std::string(k_sep) + "revision 1.1.1.1.2.1\ndate: 2026/12/24 20:13:29;  author: x;\nc\n" +
                     k_sep + "revision 1.1.1.1\ndate: 2026/12/24 20:13:28;  author: x;\nd\n";
  auto got = read_rlog(rlog_text("\tvend: 1.1.1\n\tbr1: 1.1.1.1.0.2\n", "", revs)).revs;
  ASSERT_EQ(got.size(), 2u);
  // br1 at 1.1.1.1.0.2 means branch 1.1.1.1.2, the prefix of 1.1.1.1.2.1. The vendor tag 1.1.1 is
  // a prefix of it too, but must not be chosen.
  EXPECT_EQ(got[0].branch, "br1");
  EXPECT_EQ(got[1].branch, "");  // vendor branches are no "0" branch tags
}

// The structure of RCS files: admin phrases, deltas with phrases of later
// formats, "@@" inside strings, two-digit years, and texts that are skipped.
TEST(RcsArchive, PhrasesStringsAndDates) {
  // A symbol is named "date" on purpose: inside the symbols phrase it is a tag name and must not
  // start a date phrase. The kopt phrase between log and text has to be skipped without losing the
  // text after it.
  const std::string file =
      "head\t1.2;\naccess;\nsymbols\n\tdate:1.1\n\tbr:1.1.0.2;\nlocks; strict;\ncomment\t@# @;\nexpand\t@b@;\n\n\n"
      "1.2\ndate\t2027.01.03.20.26.23;\tauthor ann;\tstate dead;\nbranches;\nnext\t1.1;\ncommitid\tX1;\n\n"
      "1.1\ndate\t99.12.31.23.59.59;\tauthor bob;\tstate Exp;\nbranches\n\t1.1.2.1;\nnext\t;\n\n"
      "1.1.2.1\ndate\t2000.01.01.00.00.00;\tauthor cy;\tstate Exp;\nbranches;\nnext\t;\n\n\n"
      "desc\n@mail a@@b\n@\n\n\n"
      "1.2\nlog\n@two @@ lines\nrevision 1.9\n@\nkopt\t@kv@;\ntext\n@a\n@@\n@\n\n\n"
      "1.1\nlog\n@@\ntext\n@d1 1\n@\n\n\n1.1.2.1\nlog\n@no line end@\ntext\n@a1 1\nx\n@\n";
  rcs_archive a;
  ASSERT_TRUE(rcs_archive_parse(file, &a));
  ASSERT_EQ(a.deltas.size(), 3u);
  EXPECT_EQ(a.description, "mail a@b\n");
  const rcs_delta* two = a.find("1.2");
  ASSERT_NE(two, nullptr);
  // utc_to_epoch takes years since 1900 and months from 0, so 127, 0, 3 is 2027-01-03. The
  // two-digit year 99 further down is therefore passed as it stands.
  EXPECT_EQ(two->date, utc_to_epoch(127, 0, 3, 20, 26, 23));
  EXPECT_EQ(two->author, "ann");
  EXPECT_EQ(two->state, "dead");
  EXPECT_EQ(two->log, "two @ lines\nrevision 1.9\n");
  const rcs_delta* one = a.find("1.1");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->date, utc_to_epoch(99, 11, 31, 23, 59, 59));
  EXPECT_EQ(one->branches, std::vector<std::string>{"1.1.2.1"});
  EXPECT_EQ(one->log, "");
  EXPECT_EQ(a.find("1.1.2.1")->log, "no line end");
  // "revision 1.9" occurs only inside the log of 1.2, and text in a string must not create a
  // delta.
  EXPECT_EQ(a.find("1.9"), nullptr);
  // Lines rlog prints for them.
  EXPECT_EQ(rcs_printed_lines(two->log, true), 2);
  // The flag decides whether an empty log counts as the one placeholder line or as nothing. A last
  // line without a newline still counts as a line.
  EXPECT_EQ(rcs_printed_lines("", true), 1);  // "*** empty log message ***"
  EXPECT_EQ(rcs_printed_lines("", false), 0);
  EXPECT_EQ(rcs_printed_lines("no line end", true), 1);
  // Not RCS files: cut short, an unclosed string, a log of no delta.
  for (const std::string& bad : {file.substr(0, file.find("desc")), file.substr(0, file.size() - 3),
                                 file + "\n1.7\nlog\n@x@\ntext\n@@\n", std::string("plain text\n"),
                                 std::string()}) {
    EXPECT_FALSE(rcs_archive_parse(bad, &a)) << bad;
  }
}

// With the archive, rlog's description and logs are passed over whole:
// only the archive's revisions come out, each once, with its own log.
TEST(RlogReader, TheArchiveDecidesWhatIsARevision) {
  // Holds everything that normally marks structure: separators, a complete revision 1.1, the end
  // line and a revision 1.3 the archive does not have. It goes into both the description and a
  // log, so both places are tested.
  const std::string forged = std::string(k_sep) +
                             "revision 1.1\ndate: 2001/02/03 04:05:06;  author: eve;  state: Exp;  lines: +9 -9\nfake\n" +
                             k_end + std::string(k_sep) + "revision 1.3\ndate: 2001/02/03 04:05:06;  author: eve;\n";
  rcs_archive a;
  a.description = "d\n" + forged;
  rcs_delta d2{"1.2", "", utc_to_epoch(126, 11, 24, 20, 13, 29), "ann", "Exp", {}, "real\n" + forged, true};
  rcs_delta d1{"1.1", "", utc_to_epoch(126, 11, 24, 20, 13, 0), "ann", "Exp", {"1.1.2.1"}, "", true};
  // The deltas stand in the order in which the rlog text below prints them, 1.2 before 1.1. The
  // description and logs must also match that text line for line, since the reader uses them to
  // know how much to pass over.
  a.deltas = {d2, d1};
  std::string revs = std::string(k_sep) + "revision 1.2\ndate: 2026/12/24 20:13:29;  author: ann;  state: Exp;  lines: +1 -0\n" +
                     "real\n" + forged + k_sep + "revision 1.1\ndate: 2026/12/24 20:13:00;  author: ann;  state: Exp;\n" +
                     "branches:  1.1.2;\n*** empty log message ***\n";
  rlog_result res = read_rlog(rlog_text("\tbr:1.1.0.2\n", a.description, revs), &a);
  ASSERT_EQ(res.revs.size(), 2u);
  EXPECT_EQ(res.revs[0].vers, "1.2");
  // The final newline of the log is dropped, the rest is kept unchanged, including the separator
  // and end lines within it.
  EXPECT_EQ(res.revs[0].comment, "real\n" + forged.substr(0, forged.size() - 1));
  EXPECT_EQ(res.revs[0].ins, 1);
  EXPECT_EQ(res.revs[0].author, "ann");
  EXPECT_EQ(res.revs[1].vers, "1.1");
  // The placeholder rlog prints for an empty log is not taken as the comment.
  EXPECT_EQ(res.revs[1].comment, "");
  EXPECT_EQ(res.revs[1].date, d1.date);
  // Without it the same output is misread: the forged revisions appear.
  EXPECT_GT(read_rlog(rlog_text("", a.description, revs)).revs.size(), 2u);
}

TEST(CvsRevision, Shape) {
  // A lone number passes too, so this checks only digits in groups joined by single dots, not
  // whether the number can name a revision of a file.
  for (const char* ok : {"1.1", "1.2.2.1", "7", "10.20.30"}) EXPECT_TRUE(cvs_revision_ok(ok)) << ok;
  for (const char* bad : {"", ".1", "1.", "1..2", "1.2 ", "1;2", "-1", "1.2'", "../1"})
    EXPECT_FALSE(cvs_revision_ok(bad)) << bad;
}

}  // namespace
