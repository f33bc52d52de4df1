// The page table, back-end selection from the program name and the pieces
// of request dispatch that are plain functions: path splitting, host and
// project-name checks, the extra path's encoded form and the base URL.
#include "frame/dispatch.h"
#include "frame/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "frame/context.h"

// A strict less-than between neighbours also rules out duplicate names, since two equal names
// would compare as 0. The bytes decide the order, so '.' sorts before '_' and both before
// lower-case letters. A new page must go in at its sorted place, and the count of 84 must change
// with it.
TEST(PageTable, HasEightyFourRowsStrictlySortedByBytes) {
  // Asserted rather than expected, because the next line reads row 0 and an empty table would have
  // none.
  ASSERT_EQ(page_table_size, 84u);
  EXPECT_STREQ(page_table[0].name, "");
  for (std::size_t i = 1; i < page_table_size; ++i)
    EXPECT_LT(std::strcmp(page_table[i - 1].name, page_table[i].name), 0)
        << page_table[i - 1].name << " / " << page_table[i].name;
}

TEST(PageTable, LookupFindsEveryRowAndNothingElse) {
  for (std::size_t i = 0; i < page_table_size; ++i) {
    EXPECT_EQ(page_lookup(page_table[i].name), page_table[i].handler) << page_table[i].name;
    // Needed beside the comparison above: a row with a null handler would equal the lookup's
    // answer for an unknown name and pass unnoticed.
    EXPECT_NE(page_table[i].handler, nullptr);
  }
  // Near misses of real rows: "index.htm" and "wiki.tx" are one letter short, "setup_" is the
  // start of a longer name, "TEST" differs in case and "tktview/" has a slash too many. A match by
  // prefix or without regard to case would fail here.
  for (const char* absent : {"a", "zzz", "index.htm", "wiki.tx", "setup_", "TEST", "tktview/", " "})
    EXPECT_EQ(page_lookup(absent), nullptr) << absent;
  EXPECT_EQ(page_lookup(nullptr), nullptr);
}

// Aliases are compared with the lookup of the page they share, so the handler can be replaced
// without touching these lines; pages with their own handler are compared by address.
TEST(PageTable, SharedHandlersAndOwnPages) {
  EXPECT_EQ(page_lookup("index"), page_lookup(""));
  EXPECT_EQ(page_lookup("index.html"), page_lookup(""));
  EXPECT_EQ(page_lookup("mainmenu"), page_lookup(""));
  EXPECT_EQ(page_lookup("logout"), page_lookup("login"));
  EXPECT_EQ(page_lookup("test"), &page_test);
  EXPECT_EQ(page_lookup("test2"), &page_test2);
  EXPECT_EQ(page_lookup("formtest1"), &page_formtest1);
  EXPECT_EQ(page_lookup("setcookie"), &page_setcookie);
  EXPECT_EQ(page_lookup("endlessloop"), &page_endlessloop);
  EXPECT_EQ(page_lookup("wikidiff"), &page_wikidiff);
  // Content and repository pages have handlers of their own.
  for (const char* name : {"tktview", "timeline", "wiki", "setup", "attach_get", "rptview", "wiki.txt"})
    EXPECT_NE(page_lookup(name), nullptr) << name;
  EXPECT_EQ(page_lookup("tktview"), &page_tktview);
  EXPECT_EQ(page_lookup("wiki.txt"), &page_wiki_txt);
}

// The directory is dropped and the prefix is what stands before the first "wick", or the whole
// name if there is none. The prefix names the back end only if it matches exactly: "/bin/hgwick"
// gives prefix "hg" and no back end, and "svn.wick" gives "svn.", which is not "svn".
TEST(ProgramName, SelectsTheBackEnd) {
  struct row {
    const char* argv0;
    const char* scm;
    const char* prefix;
  } rows[] = {
      {"cvswick", "cvs", "cvs"},
      {"/usr/lib/cgi-bin/svnwick", "svn", "svn"},
      {"gitwick.exe", "git", "git"},
      {"C:/x/cvswick.exe", "cvs", "cvs"},
      {"cvs", "cvs", "cvs"},
      {"./build/cvswick_chs", "cvs", "cvs"},
      {"wick", "", ""},
      {"/bin/hgwick", "", "hg"},
      {"cvswickwick", "cvs", "cvs"},
      {"svn.wick", "", "svn."},
      {"/opt/svnwick/cvswick", "cvs", "cvs"},
      {"", "", ""},
  };
  for (const row& r : rows) {
    // A start value that no row expects, so that an empty prefix has to be written by the call and
    // cannot be one left untouched.
    std::string prefix = "unset";
    EXPECT_EQ(scm_from_program(r.argv0, &prefix), r.scm) << r.argv0;
    EXPECT_EQ(prefix, r.prefix) << r.argv0;
  }
}

// The steps build on each other through the global scm_backend, so their order matters; the test
// leaves "cvs" selected.
TEST(ScmSelect, ReplacesTheWholeRecord) {
  ASSERT_TRUE(scm_select("svn"));
  EXPECT_EQ(scm_backend.name, "svn");
  EXPECT_EQ(scm_backend.title, "Subversion");
  // Subversion imports users, GIT does not: selecting GIT drops it.
  EXPECT_NE(scm_backend.import_users, nullptr);
  // Plants a hook by hand, so that finding it null after the next selection proves that no field
  // of the old record survives.
  scm_backend.export_users = [](const char*) { return true; };
  ASSERT_TRUE(scm_select("git"));
  EXPECT_EQ(scm_backend.title, "GIT");
  EXPECT_EQ(scm_backend.import_users, nullptr);
  EXPECT_EQ(scm_backend.export_users, nullptr);
  // An unknown name is refused and leaves the selection before it, here "git", in force.
  EXPECT_FALSE(scm_select("hg"));
  EXPECT_EQ(scm_backend.name, "git");
  ASSERT_TRUE(scm_select("cvs"));
  EXPECT_EQ(scm_backend.title, "CVS");
}

TEST(PlainName, LettersDigitsDotUnderscoreDash) {
  for (const char* ok : {"proj", "my-proj_2", "a.b", "A", "x..y", "robots.txt"}) EXPECT_TRUE(is_plain_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", ".hidden", "a b", "a/b", "a\\b", "p%20", "x;y", "\xe4\xb8\xad", "a\nb"})
    EXPECT_FALSE(is_plain_name(bad)) << bad;
}

// The answer is all or nothing: a good host comes back unchanged, and one with a bad part comes
// back empty, not trimmed to its good part.
TEST(Host, NameOrAddressWithOptionalPort) {
  for (const char* ok : {"h", "h:8008", "example.com", "a-b.example.com:443", "127.0.0.1", "[::1]", "[::1]:8080",
                         "my_host"})
    EXPECT_EQ(sanitize_host(ok), ok) << ok;
  for (const char* bad : {"", ":80", "h:", "h:123456", "h:8a", "evil.com/x", "a b", "h\r\nX: y", "<script>",
                          "[::1", "[]", "[zz]", "h:80:80", "user@h", "h\"", "[::1]x"})
    EXPECT_EQ(sanitize_host(bad), "") << bad;
  EXPECT_EQ(sanitize_host(nullptr), "");
  // Each character is allowed here, so it is the length alone that gets the name refused.
  EXPECT_EQ(sanitize_host(std::string(300, 'a').c_str()), "");
}

// With `fixed` false the first component is the project and the second the page; with it true the
// first is already the page. "//proj//wiki/x%20y" loses its leading slashes, gives "proj", skips
// the double slash, gives "wiki", drops one slash and keeps "x%20y" still encoded.
TEST(SplitPath, Table) {
  struct row {
    const char* path_info;
    bool fixed;
    path_parts::result_t result;
    const char* project;
    const char* page;
    const char* extra;  // null: no extra path
  } rows[] = {
      {"/proj/tktview", false, path_parts::ok, "proj", "tktview", nullptr},
      {"//proj//wiki/x%20y", false, path_parts::ok, "proj", "wiki", "x%20y"},
      {"/proj/attach_get/5/x.png", false, path_parts::ok, "proj", "attach_get", "5/x.png"},
      {"/proj/", false, path_parts::ok, "proj", "", nullptr},
      {"/proj//", false, path_parts::ok, "proj", "", nullptr},
      {"/proj/wiki/", false, path_parts::ok, "proj", "wiki", ""},
      // Only the one '/' after the page name is dropped from the extra path.
      {"/proj/wiki//x", false, path_parts::ok, "proj", "wiki", "/x"},
      {"//wiki//a", true, path_parts::ok, "", "wiki", "/a"},
      {"/proj", false, path_parts::project_only, "proj", "", nullptr},
      {"/tktview", false, path_parts::project_only, "tktview", "", nullptr},
      {"/", false, path_parts::empty_project, "", "", nullptr},
      {"///", false, path_parts::empty_project, "", "", nullptr},
      {"/../x", false, path_parts::bad_project, "..", "x", nullptr},
      {"/.git/config", false, path_parts::bad_project, ".git", "config", nullptr},
      {"/a b/x", false, path_parts::bad_project, "a b", "x", nullptr},
      {"/a b", false, path_parts::bad_project, "a b", "", nullptr},
      {"/tktview", true, path_parts::ok, "", "tktview", nullptr},
      {"/wiki/a/b", true, path_parts::ok, "", "wiki", "a/b"},
      {"//wiki", true, path_parts::ok, "", "wiki", nullptr},
      {"/", true, path_parts::ok, "", "", nullptr},
  };
  for (const row& r : rows) {
    path_parts p = split_path_info(r.path_info, r.fixed);
    SCOPED_TRACE(r.path_info);
    EXPECT_EQ(p.result, r.result);
    EXPECT_EQ(p.project, r.project);
    EXPECT_EQ(p.page, r.page);
    // Tells a missing extra path from an empty one: "/proj/" has none, "/proj/wiki/" has "". It is
    // asserted because the value is dereferenced below.
    ASSERT_EQ(p.extra.has_value(), r.extra != nullptr);
    if (r.extra) {
      EXPECT_EQ(*p.extra, r.extra);
    }
  }
  // Only the leading slashes go; the double one inside stays.
  EXPECT_EQ(split_path_info("//proj//wiki", false).stripped, "proj//wiki");
}

TEST(PathDecode, PercentOnceNoPlus) {
  EXPECT_EQ(path_decode("x%20y"), "x y");
  EXPECT_EQ(path_decode("a+b"), "a+b");
  // "%25" becomes '%' and the result is not scanned again, so the "41" after it stays as text.
  EXPECT_EQ(path_decode("%2541"), "%41");
  EXPECT_EQ(path_decode("100%"), "100%");
  EXPECT_EQ(path_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(path_decode("%e4%B8%ad"), "\xe4\xb8\xad");
  // A decoded NUL ends the text.
  EXPECT_EQ(path_decode("a%00b"), "a");
}

// The result is an offset into the still encoded path. "/p/wiki/" is 8 bytes long, so the text
// after it begins at 8 whether its blank is written "%20" or plainly.
TEST(EncodedSuffix, FindsWhereTheDecodedTextBegins) {
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/x%20y", "x y"), 8u);
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/x y", "x y"), 8u);
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/%2541", "%41"), 8u);
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/a%2Fb", "a/b"), 8u);
  // Empty text matches at the very end, which is offset 8 here.
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/", ""), 8u);
  EXPECT_EQ(strip_decoded_suffix("/p/wiki/x", "y"), std::string::npos);
  EXPECT_EQ(strip_decoded_suffix("ab", "xab"), std::string::npos);
  EXPECT_EQ(strip_decoded_suffix("/cgi/x/p/t", "/p/t"), 6u);
}

// The query or fragment is cut first, then the extra path, then the page name.
// "/proj/attach_get/5/x%20y.png" with extra "5/x y.png" shrinks to "/proj/attach_get/" and then to
// "/proj". A refused host leaves its place empty, and an extra path that does not match drops the
// whole path.
TEST(BaseUrl, Table) {
  struct row {
    const char* https;
    const char* host;
    const char* uri;
    const char* extra;
    const char* want;
  } rows[] = {
      {nullptr, "h:8008", "/cgi-bin/x/proj/tktview?tn=5", nullptr, "http://h:8008/cgi-bin/x/proj"},
      {"on", "h", "/proj/tktview", nullptr, "https://h/proj"},
      {"off", "h", "/proj/tktview", nullptr, "http://h/proj"},
      {nullptr, "h", "/proj/attach_get/5/x%20y.png", "5/x y.png", "http://h/proj"},
      {nullptr, "h", "/proj/attach_get/5/x y.png", "5/x y.png", "http://h/proj"},
      {nullptr, "h", "/proj/wiki/", "", "http://h/proj"},
      {nullptr, "h", "/proj//wiki//a", "a", "http://h/proj"},
      {nullptr, "h", "/proj/wiki//x", "/x", "http://h/proj"},
      {nullptr, "h", "/cgi/w/proj/wiki//", "/", "http://h/cgi/w/proj"},
      {nullptr, "h", "/proj/", nullptr, "http://h/proj"},
      {nullptr, "h", "/proj/index#frag", nullptr, "http://h/proj"},
      {nullptr, nullptr, nullptr, nullptr, "http://"},
      {nullptr, "bad host", "/p/x", nullptr, "http:///p"},
      // A server that handed an extra path REQUEST_URI does not end with.
      {nullptr, "h", "/proj/wiki/other", "a/b", "http://h"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.uri ? r.uri : "(null)");
    // Keeps null apart from "", as the function does: for "/proj/wiki/" the extra path is present
    // but empty, for "/proj/" it is absent.
    std::optional<std::string> extra;
    if (r.extra) extra = std::string(r.extra);
    EXPECT_EQ(compute_base_url(r.https, r.host, r.uri, extra), r.want);
  }
}
