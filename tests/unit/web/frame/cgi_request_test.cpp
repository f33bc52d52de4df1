// The request side: query strings, posted forms, multipart uploads, cookies,
// the parameter table and the dump.  Every case runs in a child process,
// since the tables are process-global and refusals end the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Checks how a request is read into the parameter table and what a refused request answers. Most
// cases go through parse(), which sets the environment, puts the body on standard input, runs
// cgi_init() and then a callback in a child; the parent compares what the child printed. dump_of()
// is the short form that prints the whole table, and line() builds one expected row of it. The
// order in the child matters: environment and input must be in place before cgi_init(), and the
// callback sees the finished table. The default body limit and the URI masking are checked
// directly in the test process.
const char* const k_cgi_vars[] = {"QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE",
                                  "REQUEST_URI", "HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE", "HTTPS"};

// Clears the listed variables first, so that a value inherited from the shell, or one the case
// leaves out, counts as absent. It runs in the child, which leaves the parent's environment alone.
void set_env(const std::map<std::string, std::string>& env) {
  for (const char* v : k_cgi_vars) unsetenv(v);
  for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
}

// Runs cgi_init in a child with this environment and body, then `after`,
// and returns what the child wrote.
cwtest::run_result parse(const std::map<std::string, std::string>& env, const std::string& body,
                         const std::function<void()>& after) {
  // Standard input comes from a file, so that a body shorter than
  // announced really ends.
  return cwtest::in_child([&] {
    set_env(env);
    FILE* f = tmpfile();
    // Written by length, not as a C string, because multipart bodies may hold NUL bytes.
    fwrite(body.data(), 1, body.size(), f);
    // Flushes the buffered bytes to the file and moves its offset back to 0. The descriptor copied
    // below shares that offset, so without this the child would start reading at the end.
    rewind(f);
    dup2(fileno(f), 0);
    cgi_init();
    // Reached only when cgi_init() returns. A refusal ends the process before this, which is how
    // the cases below tell a refused request from an accepted one.
    after();
  });
}

// The parameter dump of a request, as plain text.
std::string dump_of(const std::map<std::string, std::string>& env, const std::string& body = "") {
  auto r = parse(env, body, [] {
    param_dump();
    // The dump goes into the reply buffer, not to standard output, so it has to be copied out for
    // the parent to see it.
    std::string b = reply_body();
    fwrite(b.data(), 1, b.size(), stdout);
  });
  // An EXPECT rather than an ASSERT, since the function returns a value; a failed child is
  // reported and its output is still compared by the caller.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// The value is put in as it stands. A caller expecting escaped output must pass the escaped form,
// such as "&lt;b&gt;".
std::string line(const std::string& name, const std::string& value) { return name + " = " + value + "  <br />\n"; }

// The expected rows are in order of name, not of arrival: "a&&b" lists the empty name first, then
// a, then b.
struct query_case {
  const char* query;
  std::string dump;
};

// Covers the splitting rules: a name without "=" has an empty value, repeated names keep all their
// rows, and spaces before a name are skipped. In "a=%41%4" the full escape becomes "A" while the
// cut-off "%4" stays as text. Names containing a colon are dropped from the query, because the
// reader itself makes names such as "f:bytes" for uploads.
TEST(CgiRequest, QueryStringTable) {
  const query_case cases[] = {
      {"a=1&b&c=x%20y", line("a", "1") + line("b", "") + line("c", "x y")},
      {"a&b=", line("a", "") + line("b", "")},
      {"=5", line("", "5")},
      {"x=1&x=2", line("x", "1") + line("x", "2")},
      {"  a=1&  b=2", line("a", "1") + line("b", "2")},
      {"a=%41%4", line("a", "A%4")},
      {"a=%", line("a", "%")},
      {"a+b=c+d", line("a+b", "c d")},          // names are never decoded
      {"n=%3Cb%3E", line("n", "&lt;b&gt;")},     // the dump escapes
      {"f:bytes=9&f:filename=x&f:mimetype=y&ok=1", line("ok", "1")},
      {"", ""},
      {"a&&b", line("", "") + line("a", "") + line("b", "")},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_of({{"QUERY_STRING", c.query}}), c.dump) << c.query;
}

// "x%00y" decodes to three bytes with a NUL in the middle, so the size is 3 although %s prints
// just "x". "%zzq" has size 2: an escape with bad digits still takes three characters and gives
// one byte, followed by "q".
TEST(CgiRequest, ValuesKeepTheirByteLength) {
  auto r = parse({{"QUERY_STRING", "a=x%00y&b=%zzq"}}, "", [] {
    printf("%zu %zu %s\n", query_param_size("a"), query_param_size("b"), query_param("a"));
  });
  EXPECT_EQ(r.out, "3 2 x\n");
}

TEST(CgiRequest, LookupsAndDefaults) {
  auto r = parse({{"QUERY_STRING", "a=1&b=2"}}, "", [] {
    // Without a default, a missing name gives null, which must not reach %s; hence the test on the
    // third lookup.
    printf("%s %s %s|", query_param("a"), query_param("zz", "dflt"), query_param("zz") ? "set" : "null");
    printf("%d %d %d %d|", param_any({"q", "b"}), param_any({"q", "r"}), param_all({"a", "b"}), param_all({"a", "q"}));
    // Held across more than a hundred additions and printed at the end, to show that growing the
    // table does not move or free the value.
    const char* a = query_param("a");
    // Later additions re-sort the table; earlier results stay valid and the
    // latest value of a name wins.
    for (int i = 0; i < 100; ++i) param_set(("k" + std::to_string(i)).c_str(), "v");
    param_set("b", "replaced");
    // The explicit length keeps the NUL and the "y" after it. Built from the bare literal, the
    // string would end after "x" and the size would be 1, not 3.
    param_add("new", std::string("x\0y", 3));
    printf("%s %s %s %zu", a, query_param("b"), query_param("k42"), query_param_size("new"));
  });
  EXPECT_EQ(r.out, "1 dflt null|1 0 1 0|1 replaced v 3");
}

// With no query, body or cookies the table has no rows at all, and a lookup must still come back
// with the default.
TEST(CgiRequest, EmptyTableAnswersDefaults) {
  auto r = parse({}, "", [] { printf("%s", query_param("a", "d")); });
  EXPECT_EQ(r.out, "d");
}

// The query's proj_login does not replace the cookie of that name in the cookie table. Cookies are
// split with or without a space after the semicolon, and their values are decoded, so "%41" reads
// as "A" in both tables.
TEST(CgiRequest, CookiesAreParametersAndHaveTheirOwnTable) {
  auto r = parse({{"QUERY_STRING", "proj_login=forged&q=2"}, {"HTTP_COOKIE", "proj_login=abc; q=1;x=%41"}}, "", [] {
    printf("%s %s %s %s|", cookie_param("proj_login"), cookie_param("q"), cookie_param("x"),
           cookie_param("a", "none"));
    printf("%s", query_param("x"));
  });
  EXPECT_EQ(r.out, "abc 1 A none|A");
  // A cookie named like a form field is a parameter too; a query field is
  // never a cookie.
  auto r2 = parse({{"QUERY_STRING", "only=1"}, {"HTTP_COOKIE", "tn=7"}}, "",
                  [] { printf("%s %s", query_param("tn"), cookie_param("only", "null")); });
  EXPECT_EQ(r2.out, "7 null");
}

// The type is matched without regard to case, to spaces around it or to anything after a
// semicolon. The variant ending in "X" shows that the whole name has to match, not just its start.
TEST(CgiRequest, UrlEncodedBody) {
  std::string body = "a=1&b=x+y&c=%26";
  std::map<std::string, std::string> env = {{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())}};
  for (const char* type : {"application/x-www-form-urlencoded", "Application/X-WWW-Form-Urlencoded; charset=UTF-8",
                           " application/x-www-form-urlencoded ;"}) {
    env["CONTENT_TYPE"] = type;
    EXPECT_EQ(dump_of(env, body), line("a", "1") + line("b", "x y") + line("c", "&amp;")) << type;
  }
  // Other types leave the body unread.
  env["CONTENT_TYPE"] = "text/plain";
  EXPECT_EQ(dump_of(env, body), "");
  env["CONTENT_TYPE"] = "application/x-www-form-urlencodedX";
  EXPECT_EQ(dump_of(env, body), "");
}

TEST(CgiRequest, QueryAndBodyAndCookiesTogether) {
  std::string body = "b=2";
  // Each source supplies one name, and the three end up in one table sorted by name. The length of
  // 3 is exactly that of "b=2".
  EXPECT_EQ(dump_of({{"QUERY_STRING", "a=1"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                     {"CONTENT_LENGTH", "3"}, {"HTTP_COOKIE", "c=3"}},
                    body),
            line("a", "1") + line("b", "2") + line("c", "3"));
}

// A part is its header lines, an empty line and its content. The line break added after each part
// belongs to the boundary, so the reader must not count it as content.
std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
  std::string b;
  for (const auto& p : parts) b += "--" + boundary + "\r\n" + p + "\r\n";
  b += "--" + boundary + "--\r\n";
  return b;
}

// The boundary is fixed as XyZ, so bodies used with this environment have to be built with the
// same one. The length is taken from the real bytes, which keeps the short-body refusal out of
// these cases.
std::map<std::string, std::string> multipart_env(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"},
          {"CONTENT_LENGTH", std::to_string(body.size())}};
}

// A part with a filename, even an empty one, also gets the rows ":bytes", ":filename" and
// ":mimetype"; "e" is such an upload with no file chosen and counts 0 bytes. Plain fields get just
// their value, with inner line breaks kept. A part that itself claims the name "x:bytes" is
// dropped, so a sender cannot supply those rows directly.
TEST(CgiRequest, MultipartFilesAndFields) {
  std::string body = multipart(
      "XyZ", {"Content-Disposition: form-data; name=\"f\"; filename=\"r.txt\"\r\nContent-Type: text/plain\r\n\r\nabc",
              "Content-Disposition: form-data; name=\"e\"; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n",
              "content-disposition: form-data; name=\"title\"\r\n\r\nline one\r\nline two",
              "Content-Disposition: form-data; name=\"x:bytes\"\r\n\r\n999",
              "Content-Disposition: form-data; name=\"blank\"\r\n\r\n"});
  EXPECT_EQ(dump_of(multipart_env(body), body),
            line("blank", "") + line("e", "") + line("e:bytes", "0") + line("e:filename", "") +
                line("e:mimetype", "application/octet-stream") + line("f", "abc") + line("f:bytes", "3") +
                line("f:filename", "r.txt") + line("f:mimetype", "text/plain") + line("title", "line one\r\nline two"));
}

TEST(CgiRequest, MultipartBinaryContentAndLfOnlyLines) {
  // Fifteen bytes chosen to resemble a boundary: "--XyZ" appears in the middle of a line and the
  // content ends in its own CRLF. Only the single LF before the closing boundary may be removed,
  // so the size stays 15.
  std::string content("\x00\x01--XyZnot\n-x\r\n", 15);
  std::string body = "--XyZ\nContent-Disposition: form-data; name=\"bin\"; filename=\"b.dat\"\n\n" + content +
                     "\n--XyZ--\n";
  auto r = parse(multipart_env(body), body, [&] {
    std::size_t n = query_param_size("bin");
    const char* v = query_param("bin");
    // The comparison uses the stored size, because the first byte is NUL and a C string comparison
    // would see an empty value.
    printf("%zu %s %d", n, query_param("bin:bytes"), v && std::string(v, n) == content);
  });
  EXPECT_EQ(r.out, "15 15 1");
}

// Part "a" is closed by the next boundary and is kept. Part "b" has data but no boundary after it,
// so it is left out and the request still succeeds.
TEST(CgiRequest, MultipartWithoutClosingBoundaryKeepsCompleteParts) {
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n--XyZ\r\n"
      "Content-Disposition: form-data; name=\"b\"\r\n\r\nunfinished";
  EXPECT_EQ(dump_of(multipart_env(body), body), line("a", "one"));
  // Nothing at all, or only a boundary, gives nothing.
  for (std::string b : {std::string("\r\n\r\n"), std::string("--XyZ"), std::string("--XyZ\r\nname=\"q\"")})
    EXPECT_EQ(dump_of(multipart_env(b), b), "") << b;
}

// The space in "a b" and the semicolon in "c;d" are inside quotes and belong to the values; the
// unclosed quote ends with its line. The second part has no name and its content is dropped. There
// is no ":mimetype" row as no Content-Type was given.
TEST(CgiRequest, MultipartHeaderTokens) {
  // Unterminated quotes, odd spacing and a trailing "name=" do not confuse
  // the header reader.
  std::string body = multipart("XyZ", {"Content-Disposition:form-data;name=\"a b\"  ;  filename=\"c;d\r\n\r\nv",
                                       "Content-Disposition: form-data; name=\r\n\r\nlost"});
  EXPECT_EQ(dump_of(multipart_env(body), body), line("a b", "v") + line("a b:bytes", "1") + line("a b:filename", "c;d"));
}

// The length is text, since several cases are not valid numbers at all.
struct refusal_case {
  const char* length;
  std::string body;
  int status;
};

// Text that is not a plain count is 400, as is a body that ends early. Too large is 413: 20000000
// is over the default limit of 10485760, and the 23-digit value must get the same answer without
// overflowing into a small or negative number.
TEST(CgiRequest, BodyLengthRefusals) {
  const refusal_case cases[] = {
      {"abc", "", 400},
      {"-5", "", 400},
      {"1e3", "", 400},
      {"99999999999999999999999", "", 413},
      {"20000000", "", 413},
      {"10", "a=1", 400},  // shorter than announced
  };
  for (const auto& c : cases) {
    auto r = parse({{"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", c.length},
                    {"QUERY_STRING", "q=1"}},
                   c.body, [] { printf("PAGE RAN"); });
    EXPECT_EQ(r.exit_code, 0) << c.length;
    EXPECT_EQ(r.out.find("PAGE RAN"), std::string::npos) << c.length;
    // rfind with position 0 tests that the output starts with this status, so nothing may be
    // written before it.
    EXPECT_EQ(r.out.rfind("Status: " + std::to_string(c.status) + " ", 0), 0u) << c.length << "\n" << r.out;
  }
  // An empty or zero length is no body at all; a length on a type that is
  // not read is not looked at.
  for (const char* ok : {"", "0", " 3 "}) {
    // The body "a=1" is present in all three runs. For "" and "0" the default "-" proves that it
    // was not read, while " 3 " is taken as 3 once the spaces are ignored.
    auto r = parse({{"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", ok}}, "a=1",
                   [] { printf("PAGE RAN %s", query_param("a", "-")); });
    EXPECT_EQ(r.out, std::string("PAGE RAN ") + (std::string(ok) == " 3 " ? "1" : "-")) << ok;
  }
  auto r = parse({{"CONTENT_TYPE", "text/plain"}, {"CONTENT_LENGTH", "junk"}}, "", [] { printf("PAGE RAN"); });
  EXPECT_EQ(r.out, "PAGE RAN");
}

TEST(CgiRequest, BodyLimitDefaultLeavesRoomForAttachments) {
  EXPECT_GE(cgi_body_limit(), 102400 + 65536);
  EXPECT_EQ(cgi_body_limit(), 10LL * 1024 * 1024);
}

// With a body size set and no attachment size row, the body cap still
// leaves room for an attachment of the default size.
TEST(CgiRequest, BodyLimitFloorUsesTheAttachmentDefault) {
  cwtest::temp_dir dir;
  auto r = cwtest::in_child([&] {
    cwtest::use_empty_database(dir, "proj", "cgi");
    db_execute("CREATE TABLE config(name text primary key, value text);"
               "INSERT INTO config VALUES('max_body_size','1000');");
    // The configured 1000 is raised to the floor: 102400 for the default attachment plus 1048576
    // for the rest of the form, 1150976 together.
    std::printf("%lld ", cgi_body_limit());
    db_execute("INSERT INTO config VALUES('max_attach_size','5000000');");
    // The settings are cached, so the new row is seen only after the cache is dropped. The floor
    // then becomes 5000000 + 1048576 = 6048576.
    config_drop_cache();
    std::printf("%lld", cgi_body_limit());
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(102400 + 1024 * 1024) + " " + std::to_string(5000000 + 1024 * 1024));
}

// A request carries a bounded number of parameters, counted over the
// query, the body and the cookies together, so that a small body of
// separators cannot make a table many times its size.
TEST(CgiRequest, ParameterCountIsBounded) {
  const std::string form = "application/x-www-form-urlencoded";
  auto body_of = [](const std::string& piece, std::size_t n) {
    std::string b;
    for (std::size_t i = 0; i < n; ++i) b += piece;
    return b;
  };
  struct {
    const char* what;
    std::string query, body, cookie;
    bool refused;
  } cases[] = {
      {"separators only", "", body_of("&", cgi_max_params + 1), "", true},
      {"names only", "", body_of("a&", cgi_max_params + 1), "", true},
      {"at the cap", "", body_of("a=1&", cgi_max_params), "", false},
      {"query and body", body_of("q&", cgi_max_params / 2 + 1), body_of("b&", cgi_max_params / 2), "", true},
      {"cookies too", "", body_of("b&", cgi_max_params), "c=1", true},
  };
  for (const auto& c : cases) {
    auto r = parse({{"CONTENT_TYPE", form}, {"CONTENT_LENGTH", std::to_string(c.body.size())},
                    {"QUERY_STRING", c.query}, {"HTTP_COOKIE", c.cookie}},
                   c.body, [] { std::printf("PAGE RAN"); });
    EXPECT_EQ(r.exit_code, 0) << c.what;
    if (c.refused) EXPECT_EQ(r.out.rfind("Status: 413 ", 0), 0u) << c.what << "\n" << r.out.substr(0, 200);
    else EXPECT_EQ(r.out, "PAGE RAN") << c.what;
  }
}

// The file names and types a part's header names count against the same
// bound, so that one part repeating them cannot make a table many times
// the body's size; of repeated ones for the same field the last is the
// part's, stored once.
TEST(CgiRequest, MultipartHeaderParametersAreBounded) {
  // Builds one part whose header repeats the token n times, with each "#" replaced by the running
  // number. Ten tokens go on a line and the rest on the last one, so 30 tokens make three header
  // lines.
  auto part_with = [](const std::string& token, std::size_t n) {
    std::string h;
    std::string body = "--XyZ\r\n";
    for (std::size_t i = 0; i < n; ++i) {
      std::string k = std::to_string(i);
      std::string t = token;
      // Searches from the start after each replacement; it ends because the inserted text is
      // digits only.
      for (std::size_t at; (at = t.find('#')) != std::string::npos;) t.replace(at, 1, k);
      h += " " + t;
      if (i % 10 == 9 || i + 1 == n) {
        body += "Content-Disposition: form-data; name=\"f\"" + h + "\r\n";
        h.clear();
      }
    }
    return body + "\r\nv\r\n--XyZ--\r\n";
  };
  const std::size_t over = cgi_max_params + 1;
  struct {
    const char* what;
    std::string body;
    const char* result;  // null: refused
  } cases[] = {
      {"file names of many fields", part_with("name=\"f#\" filename=\"a\"", over), nullptr},
      {"types of many fields", part_with("name=\"f#\" content-type: \"t\"", over), nullptr},
      {"one field's file name again and again", part_with("filename=\"a#\"", over), "v a10000 3"},
      {"a few", part_with("filename=\"a#\"", 30), "v a29 3"},
  };
  for (const auto& c : cases) {
    auto r = parse(multipart_env(c.body), c.body, [] {
      // The field's final name depends on the tokens, so the last numbered name is tried when "f"
      // is missing.
      const char* field = query_param("f", query_param("f10000", "-"));
      param_dump();
      std::string d = reply_body();
      std::size_t lines = 0;
      // Counts the rows of the dump. The expected 3 are the field, its ":bytes" and its
      // ":filename", however often the file name was repeated.
      for (std::size_t at = 0; (at = d.find("<br />", at)) != std::string::npos; ++at) ++lines;
      std::printf("%s %s %zu", field, query_param("f:filename", "-"), lines);
    });
    EXPECT_EQ(r.exit_code, 0) << c.what;
    if (!c.result) EXPECT_EQ(r.out.rfind("Status: 413 ", 0), 0u) << c.what << "\n" << r.out.substr(0, 200);
    else EXPECT_EQ(r.out, c.result) << c.what;
  }
}

TEST(CgiRequest, SecretsAreMaskedInTheDump) {
  auto r = parse({{"QUERY_STRING", "P=pass1&p=pass2&pw=pass3&n1=pass4&n2=pass5&u=alice"},
                  {"HTTP_COOKIE", "demo_login=tok1; demo_captcha=tok2; demo_timeline=7"}},
                 "", [] {
                   // Set before the dump, because the login and captcha cookies are recognised by
                   // names beginning with the project name. demo_timeline shows that the prefix
                   // alone does not hide a value.
                   g_project_name = "demo";
                   param_dump();
                   std::string b = reply_body();
                   fwrite(b.data(), 1, b.size(), stdout);
                 });
  for (const char* secret : {"pass1", "pass2", "pass3", "pass4", "pass5", "tok1", "tok2"})
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
  EXPECT_NE(r.out.find(line("u", "alice")), std::string::npos);
  EXPECT_NE(r.out.find(line("demo_timeline", "7")), std::string::npos);
  EXPECT_NE(r.out.find(line("P", param_mask())), std::string::npos);
}

// Only the value of a secret name is replaced; other escapes, the fragment and empty pieces are
// copied unchanged. "/a?pw" has no "=", hence no value to hide. The project name set here stays
// set in the test process.
TEST(CgiRequest, MaskedRequestUri) {
  g_project_name = "demo";
  EXPECT_EQ(cgi_mask_uri("/x/demo/login?u=a&P=secret&nxp=%2Fx#frag"),
            std::string("/x/demo/login?u=a&P=") + param_mask() + "&nxp=%2Fx#frag");
  EXPECT_EQ(cgi_mask_uri("/x/demo/index"), "/x/demo/index");
  EXPECT_EQ(cgi_mask_uri("/a?pw"), "/a?pw");
  EXPECT_EQ(cgi_mask_uri("/a?&n1=z&"), std::string("/a?&n1=") + param_mask() + "&");
}

}  // namespace
