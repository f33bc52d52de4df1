// The repository browser and the check-in pages against a real CVS
// repository made with cvs and rcs, through the real program run as CGI:
// listings with live and removed files, histories with branches, file
// bytes identical to `co -p`, images, HTML shown as text, differences,
// the check-in page with its diff, patches that apply with `patch`, and
// the 304 answers of getfile and patchset.
#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <map>
#include <string>

#include "support/cvs_fixture.h"
#include "support/repo_site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

// Gives each test its own CVS repository under `dir` and a site whose `cvsroot` setting points at
// it. Expected file bytes come from the RCS tools through `co`, and check-in numbers from the
// site's tables through `cn_of`, so the tests compare the program with an independent reading of
// the same repository.
class RepoCvs : public cwtest::repo_site_test {
 protected:
  // The order matters: the base class sets up the site that `sql` and `login` work on, and
  // `cvsroot` must be stored before the first page view, because that view fills the check-in
  // tables the tests query.
  void SetUp() override {
    cwtest::repo_site_test::SetUp();
    repo = cwtest::make_cvs_repository(dir);
    sql("UPDATE config SET value='" + repo.root + "' WHERE name='cvsroot';");
    admin = login("setup", "setup-secret");
    // The first page view reads the repository.
    reply r = get(admin, "dir", "d=mod");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on tables that were
    // never filled.
    ASSERT_EQ(r.status, 200) << r.body;
  }

  // `co -p` of one revision, as the repository tools give it (a removed
  // file's RCS file is in the Attic).
  std::string co(const std::string& relpath, const std::string& vers) {
    // The shell gets the path as $1 and the revision as $2. For mod/src/old.c the first guess is
    // $CVSROOT/mod/src/old.c,v; when that is no file, $CVSROOT/mod/src/Attic/old.c,v is taken. An
    // empty `vers` leaves a bare -p, which prints the head of the trunk.
    cwtest::run_result r = cwtest::cvs_shell(
        repo, "f=\"$CVSROOT/$1,v\"; [ -f \"$f\" ] || f=\"$CVSROOT/$(dirname \"$1\")/Attic/$(basename \"$1\"),v\"\n"
              "co -q -p\"$2\" \"$f\"",
        {relpath, vers});
    // A function that returns a value cannot use ASSERT_EQ, so a failing co is reported here and
    // the caller goes on with whatever was printed.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  // Check-in numbers are given out when the program reads the repository, so the tests look them
  // up by file and version instead of writing them down.
  std::string cn_of(const std::string& file, const std::string& vers) {
    return sql("SELECT cn FROM filechng WHERE filename='" + file + "' AND vers='" + vers + "';");
  }

  cwtest::cvs_repo repo;
  client admin;
};

TEST_F(RepoCvs, ListingsMarkRemovedFilesAndShowNewestVersions) {
  reply top = get(admin, "dir", "d=mod");
  EXPECT_NE(top.body.find("<a href=\"dir?d=mod/src\">src/</a>"), std::string::npos) << top.body;
  EXPECT_NE(top.body.find("<a href=\"rlog?f=mod/README\">\n<span class=\"icon i-file\" role=\"img\" aria-label=\"File\">&bull;</span>"), std::string::npos);
  reply src = get(admin, "dir", "d=mod/src");
  EXPECT_NE(src.body.find("<a href=\"rlog?f=mod/src/main.c\">\n<span class=\"icon i-file\" role=\"img\" aria-label=\"File\">&bull;</span>"),
            std::string::npos)
      << src.body;
  EXPECT_NE(src.body.find("<a href=\"rlog?f=mod/src/old.c\">\n<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span>"),
            std::string::npos);

  reply view = get(admin, "dirview", "d=mod/src");
  EXPECT_NE(view.body.find("<a href=\"fileview?f=mod/src/main.c&v=1.2.2.1\">\n1.2.2.1</a>"), std::string::npos)
      << view.body;
  EXPECT_NE(view.body.find("<a href=\"rlog?f=mod/src/old.c\">\n<span class=\"icon i-del\" role=\"img\" aria-label=\"Removed\">&times;</span>"),
            std::string::npos);
  // The row of a removed file carries the message of the check-in that removed it.
  EXPECT_NE(view.body.find("Remove old.c"), std::string::npos);
}

TEST_F(RepoCvs, HistoryListsBranchesAndDiffLinks) {
  reply r = get(admin, "rlog", "f=mod/src/main.c");
  ASSERT_EQ(r.status, 200);
  std::size_t b = r.body.find("v=1.2.2.1"), two = r.body.find("v=1.2\""), one = r.body.find("v=1.1\"");
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  // Newest first: the branch version stands above 1.2, and 1.2 above 1.1.
  EXPECT_LT(b, two);
  EXPECT_LT(two, one);
  EXPECT_NE(r.body.find("    on branch br1:\n"), std::string::npos);
  EXPECT_NE(r.body.find("filediff?f=mod/src/main.c&v1=1.1&v2=1.2\""), std::string::npos);
  // The first version on a branch is compared with the trunk version it grew from, here 1.2.
  EXPECT_NE(r.body.find("filediff?f=mod/src/main.c&v1=1.2&v2=1.2.2.1\""), std::string::npos);

  reply d = get(admin, "filediff", "f=mod/src/main.c&v1=1.1&v2=1.2");
  EXPECT_NE(d.body.find("-  return 0;"), std::string::npos) << d.body;
  EXPECT_NE(d.body.find("+  return 1;"), std::string::npos);

  // The difference as a table: the removed and the added line, each with
  // its number in its version of the file, and a link to the other view.
  auto line_of = [&](const char* vers, const std::string& text) {
    // Counts the newlines before the text and adds one. Version 1.1 is "int main() {", "  return
    // 0;", "}", so one newline precedes the return and its line number is 2. Zero stands for text
    // that was not found.
    std::string file = get(admin, "getfile", std::string("f=mod/src/main.c&v=") + vers).body;
    std::size_t at = file.find(text);
    return at == std::string::npos ? 0 : 1 + std::count(file.begin(), file.begin() + at, '\n');
  };
  long old_line = line_of("1.1", "  return 0;"), new_line = line_of("1.2", "  return 1;");
  ASSERT_GT(old_line, 0);
  ASSERT_GT(new_line, 0);
  // A removed line fills the first number cell, that of the old version, and leaves the second
  // empty; the added line below does the reverse.
  EXPECT_NE(d.body.find("<tr class=\"del\"><td class=\"n\">" + std::to_string(old_line) +
                        "</td><td class=\"n\"></td><td class=\"t\">-  return 0;</td></tr>"),
            std::string::npos)
      << d.body;
  EXPECT_NE(d.body.find("<tr class=\"add\"><td class=\"n\"></td><td class=\"n\">" + std::to_string(new_line) +
                        "</td><td class=\"t\">+  return 1;</td></tr>"),
            std::string::npos);
  EXPECT_EQ(d.body.find("<pre>"), std::string::npos);
  EXPECT_NE(d.body.find("<li><a href=\"filediff?f=mod/src/main.c&amp;v1=1.1&amp;v2=1.2&amp;sbs=1\" rel=\"nofollow\">"
                        "Side-by-side view</a></li>"),
            std::string::npos);

  // With sbs=1 the removed and the added line share one row of class chg, old on the left and new
  // on the right, and the link leads back to the unified view.
  reply sbs = get(admin, "filediff", "f=mod/src/main.c&v1=1.1&v2=1.2&sbs=1");
  EXPECT_NE(sbs.body.find("<tr class=\"chg\"><td class=\"n\">" + std::to_string(old_line) +
                          "</td><td class=\"t del\">-  return 0;</td><td class=\"n\">" + std::to_string(new_line) +
                          "</td><td class=\"t add\">+  return 1;</td></tr>"),
            std::string::npos)
      << sbs.body;
  EXPECT_NE(sbs.body.find("<li><a href=\"filediff?f=mod/src/main.c&amp;v1=1.1&amp;v2=1.2\" rel=\"nofollow\">"
                          "Unified view</a></li>"),
            std::string::npos);
}

TEST_F(RepoCvs, GetfileDeliversTheBytesOfCoP) {
  struct version_case {
    const char* file;
    const char* vers;
    // Only the start of Content-Type is compared with this, so a character set may follow it.
    const char* type;
  } cases[] = {
      {"mod/src/main.c", "1.1", "text/plain"},
      {"mod/src/main.c", "1.2", "text/plain"},
      {"mod/src/main.c", "1.2.2.1", "text/plain"},
      {"mod/src/old.c", "1.1", "text/plain"},
      {"mod/logo.gif", "1.1", "image/gif"},
  };
  for (const auto& c : cases) {
    std::string want = co(c.file, c.vers);
    // An empty reference would match an empty answer and prove nothing, so the test stops here.
    ASSERT_FALSE(want.empty()) << c.file;
    reply r = get(admin, "getfile", std::string("f=") + c.file + "&v=" + c.vers);
    ASSERT_EQ(r.status, 200) << c.file << " " << c.vers << r.raw;
    EXPECT_EQ(r.body, want) << c.file << " " << c.vers;
    EXPECT_EQ(r.header("Content-Type").rfind(c.type, 0), 0u) << r.header("Content-Type");
    // Only the last part of the path is offered as the name: in mod/src/main.c the last slash is
    // at 7, and the text from 8 on is main.c.
    std::string base = std::string(c.file).substr(std::string(c.file).rfind('/') + 1);
    EXPECT_EQ(r.header("Content-disposition"), "attachment; filename=\"" + base + "\"");
    EXPECT_TRUE(r.has_header("Expires")) << c.file;
  }
  // The file path may follow the page name.
  reply extra = get_env(admin, "getfile/mod/src/main.c", "v=1.1");
  EXPECT_EQ(extra.body, co("mod/src/main.c", "1.1"));
  // Without a version the head of the trunk is shown and sent.
  reply head = get(admin, "getfile", "f=mod/src/main.c");
  EXPECT_EQ(head.status, 200) << head.raw;
  EXPECT_EQ(head.body, co("mod/src/main.c", ""));
  EXPECT_EQ(get(admin, "fileview", "f=mod/src/main.c").status, 200);
  // An unknown file is a failure: back to the index; so is a revision
  // the file does not have yet, and no cache keeps that answer.
  EXPECT_EQ(get(admin, "getfile", "f=mod/none.c&v=1.1").status, 302);
  for (const char* page : {"getfile", "fileview"}) {
    reply future = get(admin, page, "f=mod/README&v=1.99");
    EXPECT_EQ(future.status, 302) << page << future.body;
    EXPECT_NE(future.header("Location").find("index"), std::string::npos) << page;
    EXPECT_EQ(future.header("Expires"), "") << page;
  }
}

TEST_F(RepoCvs, GetfileAndPatchsetAnswerNotModified) {
  std::string cn = cn_of("mod/src/main.c", "1.2");
  // A check-in on a day of one digit, whatever the date of the run: the
  // day is still sent with two.
  sql("UPDATE chng SET date=784111777 WHERE cn=" + cn + ";");
  // Last-Modified is the date of the check-in that made the version, so the value set in `chng`
  // above comes back in the header.
  reply r = get(admin, "getfile", "f=mod/src/main.c&v=1.2");
  std::string modified = r.header("Last-Modified");
  EXPECT_EQ(modified, "Sun, 06 Nov 1994 08:49:37 GMT");
  // Sending back the very date received counts as unchanged. One day earlier, as in the next
  // request, brings the whole file again.
  reply same = get_env(admin, "getfile", "f=mod/src/main.c&v=1.2", {{"HTTP_IF_MODIFIED_SINCE", modified}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  reply older = get_env(admin, "getfile", "f=mod/src/main.c&v=1.2",
                        {{"HTTP_IF_MODIFIED_SINCE", "Sat, 05 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(older.status, 200);
  EXPECT_EQ(older.body, co("mod/src/main.c", "1.2"));
  // A patch set is dated by the same `chng` row as the file version, so the same header value fits
  // both pages.
  reply patch = get_env(admin, "patchset", "cn=" + cn, {{"HTTP_IF_MODIFIED_SINCE", modified}});
  EXPECT_EQ(patch.status, 304);
}

TEST_F(RepoCvs, FileviewShowsImagesAndNeverRendersHtml) {
  // The file is committed after SetUp's page view, so it is not among what that view read. printf
  // turns each \n into a line end, giving a file of two lines of markup.
  ASSERT_EQ(cwtest::cvs_shell(repo,
                              "cd mod; printf '<script>alert(1)</script>\\n<b>bold</b>\\n' > page.html\n"
                              "cvs -Q add page.html; cvs -Q commit -m 'A page' page.html\n")
                .exit_code,
            0);
  reply page = get(admin, "fileview", "f=mod/page.html&v=1.1");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>bold</b>"), std::string::npos);
  reply raw = get(admin, "getfile", "f=mod/page.html&v=1.1");
  // The download keeps its true type, but the attachment header makes a browser save the page
  // instead of showing it.
  EXPECT_EQ(raw.header("Content-Type").rfind("text/html", 0), 0u);
  EXPECT_EQ(raw.header("Content-disposition"), "attachment; filename=\"page.html\"");

  reply img = get(admin, "fileview", "f=mod/logo.gif&v=1.1");
  ASSERT_EQ(img.status, 200);
  EXPECT_NE(img.body.find("<img src=\"getfile?f=mod/logo.gif&v=1.1\" alt=\"mod/logo.gif 1.1\">"),
            std::string::npos)
      << img.body;
  // The page refers to the image and must not also print its bytes as text.
  EXPECT_EQ(img.body.find("GIF89a"), std::string::npos);
  EXPECT_EQ(get(admin, "getfile", "f=mod/logo.gif&v=1.1").body, co("mod/logo.gif", "1.1"));

  // The page's links are relative: below fileview/<path> the image would
  // be asked of fileview/mod/getfile, so that form is sent to the one with
  // parameters, whose image is the file's bytes.
  struct extra_case {
    const char* path;
    const char* query;
    // The path keeps its slashes, but & and = become %26 and %3D, since they would otherwise end
    // the f parameter: mod/x&y=1.c is sent as mod/x%26y%3D1.c. Without a version in the query, v
    // is passed on empty.
    const char* location;
  } extras[] = {
      {"fileview/mod/logo.gif", "v=1.1", "/cgi-bin/cvswick/proj/fileview?f=mod/logo.gif&v=1.1"},
      {"fileview/mod/src/main.c", "", "/cgi-bin/cvswick/proj/fileview?f=mod/src/main.c&v="},
      {"fileview/mod/x&y=1.c", "v=1.2", "/cgi-bin/cvswick/proj/fileview?f=mod/x%26y%3D1.c&v=1.2"},
  };
  for (const auto& c : extras) {
    reply moved = get_env(admin, c.path, c.query);
    EXPECT_EQ(moved.status, 302) << c.path << moved.body;
    EXPECT_EQ(moved.header("Location"), c.location) << c.path;
  }

  reply text = get(admin, "fileview", "f=mod/src/main.c&v=1.1");
  EXPECT_NE(text.body.find("<pre>\nint main() {\n  return 0;\n}\n</pre>"), std::string::npos) << text.body;
  EXPECT_EQ(get(admin, "fileview", "f=mod/none.c&v=1.1").status, 302);
}

TEST_F(RepoCvs, CheckinPageShowsTheDiffAndItsPatchApplies) {
  std::string cn = cn_of("mod/src/main.c", "1.2");
  reply r = get(admin, "chngview", "cn=" + cn);
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("Main returns 1, fixes"), std::string::npos);
  EXPECT_NE(r.body.find("filediff?f=mod/src/main.c&v1=1.1&v2=1.2"), std::string::npos);
  EXPECT_NE(r.body.find("-  return 0;"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("+  return 1;"), std::string::npos);

  // One check-in with the files as they were before its patch and as they must be after it. A path
  // missing from a map means the file does not exist at that point, so the three cases cover a
  // change, the creation of files and a removal.
  struct patch_case {
    std::string cn;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
  } cases[] = {
      {cn, {{"mod/src/main.c", co("mod/src/main.c", "1.1")}}, {{"mod/src/main.c", co("mod/src/main.c", "1.2")}}},
      {cn_of("mod/src/main.c", "1.1"),
       {},
       {{"mod/README", co("mod/README", "1.1")},
        {"mod/src/main.c", co("mod/src/main.c", "1.1")},
        {"mod/src/old.c", co("mod/src/old.c", "1.1")}}},
      {cn_of("mod/src/old.c", "1.2"), {{"mod/src/old.c", co("mod/src/old.c", "1.1")}}, {}},
  };
  for (const auto& c : cases) {
    reply p = get(admin, "patchset", "cn=" + c.cn);
    ASSERT_EQ(p.status, 200);
    EXPECT_EQ(p.header("Content-disposition"), "attachment; filename=\"proj_patchset_" + c.cn + ".diff\"");
    bool applied = false;
    auto files = apply_patch(p.body, 0, c.before, &applied);
    EXPECT_TRUE(applied) << p.body;
    // Whole maps are compared, so besides the contents this catches a file left over or missing.
    // After the removal the map must be empty; an empty old.c left behind would fail.
    EXPECT_EQ(files, c.after) << p.body;
  }
}

}  // namespace
