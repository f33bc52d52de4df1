// The reply side: exact header order, ETag and 304, cache headers, cookies,
// header-injection refusals, redirects, HTTP dates, links and the access
// log.  Each send happens in a child process, whose output is the reply.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "frame/cgi.h"
#include "frame/cgi_internal.h"
#include "frame/context.h"
#include "frame/crypto.h"
#include "frame/db.h"
#include "support/empty_db.h"
#include "support/harness.h"

namespace {

// Variables removed before each send, so that values inherited from the shell or web server
// running the tests cannot change an expected reply.
const char* const k_cgi_vars[] = {"QUERY_STRING", "CONTENT_LENGTH", "CONTENT_TYPE", "HTTP_COOKIE", "REQUEST_URI",
                                  "HTTP_IF_NONE_MATCH", "HTTP_IF_MODIFIED_SINCE", "HTTPS", "REMOTE_ADDR"};

// Runs fn in a child with this environment; the child's output is the
// reply it sends.
cwtest::run_result send(const std::map<std::string, std::string>& env, const std::function<void()>& fn) {
  // The environment changes and the reply state built by fn stay in the child, so each case starts
  // afresh. Unsetting comes first; the other way round it would wipe the values the case asked
  // for.
  return cwtest::in_child([&] {
    for (const char* v : k_cgi_vars) unsetenv(v);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    fn();
  });
}

// The expected tag comes from the same hash function the tests link in, so these cases check which
// bytes are hashed and where the tag stands, not the hash itself.
std::string etag(const std::string& body) { return fast_hash_hex(body); }

TEST(CgiReply, CgiFormInExactOrder) {
  auto r = send({}, [] {
    out_printf("hello");
    // Added headers come out in the order of the calls, between the status line and the ETag. The
    // length is that of the body alone, 5 for "hello".
    reply_add_header("X-One: 1\r\n");
    reply_add_header("X-Two: 2\r\n");
    reply_send();
  });
  EXPECT_EQ(r.out, "Status: 200 OK\r\nX-One: 1\r\nX-Two: 2\r\nETag: " + etag("hello") +
                       "\r\nCache-control: private\r\nContent-Type: text/html; charset=UTF-8\r\n"
                       "Content-Length: 5\r\n\r\nhello");
}

TEST(CgiReply, HttpFormAndConstantReply) {
  // The program's clock stands on 29 February 2024, midnight.
  auto r = send({{"CVSWICK_TEST_NOW", "1709164800"}}, [] {
    // HTTP mode replaces the "Status:" line with an HTTP/1.0 status line and adds Date and
    // Connection. The constant flag adds Expires, and the anonymous flag turns the cache header to
    // public with "Vary: Cookie".
    reply_set_http_mode(true);
    reply_set_content_type("image/png");
    reply_set_constant(true);
    reply_set_anonymous(true);
    // The length is passed explicitly because the first byte is NUL; taken as a C string this body
    // would be empty.
    reply_append("\0\1", 2);
    reply_send();
  });
  std::smatch m;
  std::regex re(
      "HTTP/1\\.0 200 OK\r\nDate: ([^\r]+)\r\nConnection: close\r\nETag: [0-9a-f]{32}\r\nExpires: ([^\r]+)\r\n"
      "Cache-control: public\r\nVary: Cookie\r\nContent-Type: image/png; charset=UTF-8\r\nContent-Length: 2\r\n\r\n");
  ASSERT_TRUE(std::regex_search(r.out, m, re)) << r.out;
  // regex_search accepts a match anywhere, so this makes sure nothing is sent before the status
  // line. The pattern stops at the blank line, and the two body bytes are checked separately
  // below.
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(m[1].str(), "Thu, 29 Feb 2024 00:00:00 GMT");
  // With no constant_expires configured the lifetime is seven days: 29 February plus 7 days is 7
  // March, since the leap day is the last of its month.
  EXPECT_EQ(m[2].str(), "Thu, 07 Mar 2024 00:00:00 GMT");
  EXPECT_EQ(r.out.substr(r.out.size() - 2), std::string("\0\1", 2));
}

// A project database holding only these configuration rows.
void use_config(const cwtest::temp_dir& dir, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The database starts empty, so the config table must be created before rows go in. The cache is
  // dropped last, so that settings looked up afterwards come from these rows.
  cwtest::use_empty_database(dir, "proj", "cgi");
  db_execute("CREATE TABLE config(name text primary key, value text)");
  for (auto& [k, v] : rows) db_execute("INSERT INTO config VALUES(%Q,%Q)", k.c_str(), v.c_str());
  config_drop_cache();
}

// constant_expires is read as atoi reads it.
TEST(CgiReply, ExpiresFollowsConstantExpires) {
  // Leading blanks and a sign are accepted, and reading stops at the first other character: "120
  // seconds" gives 120. Text without a number gives 0, so Expires equals Date, and -30 puts
  // Expires before Date.
  const std::pair<const char*, long> cases[] = {
      {"3600", 3600}, {" +60", 60}, {"120 seconds", 120}, {"-30", -30}, {"never", 0}, {"", 0},
  };
  for (auto& [value, secs] : cases) {
    cwtest::temp_dir dir;
    // value is a structured binding, which a lambda may not capture before C++20, so the lambda
    // uses this copy.
    std::string v = value;
    auto r = send({{"CVSWICK_TEST_NOW", "1798761599"}}, [&] {
      use_config(dir, {{"constant_expires", v}});
      reply_set_http_mode(true);
      reply_set_constant(true);
      reply_send();
    });
    auto reply = cwtest::parse_reply(r.out);
    ASSERT_TRUE(reply.has_header("Expires")) << r.out;
    EXPECT_EQ(reply.header("Date"), "Thu, 31 Dec 2026 23:59:59 GMT");
    // Comparing as numbers avoids writing out each date. With 3600 the sum is 1798765199, which is
    // 00:59:59 on 1 January 2027, so the case also crosses a year's end.
    EXPECT_EQ(http_date_parse(reply.header("Expires").c_str()), 1798761599 + secs) << value;
  }
}

TEST(CgiReply, IfNoneMatchGivesNotModified) {
  std::string tag = etag("page");
  std::string upper = tag;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // The tag must be found bare, quoted, as a later member of a list, and in upper case after a
  // weak tag that does not match. The 304 keeps added headers and the ETag but has neither body
  // nor Content-Length.
  for (const std::string& inm : {tag, "\"" + tag + "\"", "\"abc\", \"" + tag + "\"", "W/\"x\"," + upper}) {
    auto r = send({{"HTTP_IF_NONE_MATCH", inm}}, [] {
      out_printf("page");
      reply_add_header("X-Extra: kept\r\n");
      reply_send();
    });
    EXPECT_EQ(r.out, "Status: 304 Not Modified\r\nX-Extra: kept\r\nETag: " + tag +
                         "\r\nCache-control: private\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n")
        << inm;
  }
  // A well-formed tag of some other body must not match, so the page goes out in full.
  auto miss = send({{"HTTP_IF_NONE_MATCH", "\"" + etag("other") + "\""}}, [] {
    out_printf("page");
    reply_send();
  });
  EXPECT_EQ(miss.out.rfind("Status: 200 OK\r\n", 0), 0u);
}

TEST(CgiReply, NonOkStatusIsNeverNotModifiedAndHasNoTag) {
  // The request carries the very hash of this body, so only the 404 status prevents a 304. The
  // status also keeps the cache header private although the visitor is anonymous.
  auto r = send({{"HTTP_IF_NONE_MATCH", etag("gone")}}, [] {
    reply_set_status(404, "Not Found");
    reply_set_anonymous(true);
    out_printf("gone");
    reply_send();
  });
  EXPECT_EQ(r.out, "Status: 404 Not Found\r\nCache-control: private\r\nContent-Type: text/html; charset=UTF-8\r\n"
                   "Content-Length: 4\r\n\r\ngone");
}

TEST(CgiReply, PublicCachingOnlyForAnonymousCookieFreeSuccess) {
  struct cache_case {
    bool anonymous;
    int status;
    bool cookie;
    const char* expect;
  };
  // Status 0 means that the case leaves the default status alone. Public needs an anonymous
  // visitor, no Set-Cookie header and a status of 200 or 304; breaking any one of these gives
  // private.
  const cache_case cases[] = {
      {true, 0, false, "public"},   {false, 0, false, "private"}, {true, 0, true, "private"},
      {true, 500, false, "private"}, {true, 302, false, "private"}, {true, 304, false, "public"},
  };
  for (const auto& c : cases) {
    auto r = send({}, [&] {
      reply_set_anonymous(c.anonymous);
      if (c.status) reply_set_status(c.status, "X");
      if (c.cookie) reply_add_header("Set-Cookie: a=1\r\n");
      reply_send();
    });
    EXPECT_NE(r.out.find(std::string("Cache-control: ") + c.expect + "\r\n"), std::string::npos)
        << c.anonymous << c.status << c.cookie;
  }
}

TEST(CgiReply, SendWritesOnce) {
  auto r = send({}, [] {
    out_printf("x");
    reply_send();
    reply_send();
  });
  // The first and the last occurrence being at the same place means that the second reply_send
  // wrote no further status line.
  EXPECT_EQ(r.out.find("Status:"), r.out.rfind("Status:"));
}

TEST(CgiReply, HeaderWritersRefuseControlBytes) {
  // An accepted header is one non-empty line ending in CR LF, with no control byte before that
  // ending. A missing ending is refused as well, since the next header would run into it.
  EXPECT_FALSE(reply_add_header("X: a\r\nInjected: b\r\n"));
  EXPECT_FALSE(reply_add_header("X: a\nY: b\r\n"));
  EXPECT_FALSE(reply_add_header("X: a"));
  EXPECT_FALSE(reply_add_header("X: \x01\r\n"));
  EXPECT_FALSE(reply_add_header("X: \x7f\r\n"));
  EXPECT_FALSE(reply_add_header("\r\n"));
  auto r = send({}, [] {
    // Each writer gets its own numbered line break, so a failure shows which one let it through.
    // There is no reply_send here because reply_redirect sends the reply itself.
    reply_set_status(200, "OK\r\nInjected: 1");
    reply_set_content_type("text/html\r\nInjected: 2");
    reply_set_cookie("a\r\nInjected:", "v", "/", 0);
    reply_set_cookie("ok", "v", "/\r\nInjected: 3", 0);
    reply_redirect("index\r\nInjected: 4");
  });
  EXPECT_EQ(r.out.find("\r\nInjected"), std::string::npos) << r.out;
  // The redirect target is percent-encoded rather than refused: CR LF becomes %0D%0A and the space
  // %20. With no REQUEST_URI set, the relative target is resolved against "/".
  EXPECT_NE(r.out.find("Location: /index%0D%0AInjected:%204\r\n"), std::string::npos) << r.out;
  // A second child is needed because the redirect above puts its own status in place of the one
  // set. Here the bad reason text is dropped while the number 200 stays, and the bad content type
  // falls back to application/octet-stream.
  auto t = send({}, [] {
    reply_set_status(200, "OK\r\nInjected: 1");
    reply_set_content_type("text/plain\nX: y");
    reply_send();
  });
  EXPECT_EQ(t.out.rfind("Status: 200 \r\nETag", 0), 0u) << t.out;
  EXPECT_NE(t.out.find("Content-Type: application/octet-stream; charset=UTF-8\r\n"), std::string::npos);
}

TEST(CgiReply, Cookies) {
  auto r = send({{"CVSWICK_TEST_NOW", "784111777"}}, [] {
    // A null path becomes "/", and a lifetime of 0 leaves out the expires attribute. The value is
    // form-encoded, so "a b/c" is sent as "a+b%2Fc".
    reply_set_cookie("demo_login", "a b/c", nullptr, 0);
    reply_set_cookie("demo_timeline", "7", "/cgi-bin/w/demo", 3600);
    reply_set_cookie("bad name", "x", "/", 0);
    reply_set_cookie("semi;colon", "x", "/", 0);
    reply_set_cookie("", "x", "/", 0);
    reply_send();
  });
  EXPECT_NE(r.out.find("Set-Cookie: demo_login=a+b%2Fc; Path=/; Version=1; HttpOnly; SameSite=Lax\r\n"),
            std::string::npos)
      << r.out;
  std::smatch m;
  std::string out = r.out;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Set-Cookie: demo_timeline=7; Path=/cgi-bin/w/demo; "
                                                   "expires=([^;]+); Version=1; HttpOnly; SameSite=Lax\r\n")));
  // The clock stands at 08:49:37 and the lifetime is 3600 seconds, hence 09:49:37.
  EXPECT_EQ(m[1].str(), "Sun, 06 Nov 1994 09:49:37 GMT");
  EXPECT_EQ(r.out.find("bad"), std::string::npos);
  EXPECT_EQ(r.out.find("semi"), std::string::npos);
  EXPECT_EQ(r.out.find("Set-Cookie: ="), std::string::npos);

  // The Secure attribute appears only when the request came over HTTPS; the exact match above,
  // without it, is the other half of this check.
  auto s = send({{"HTTPS", "on"}}, [] {
    reply_set_cookie("c", "1", "/", 0);
    reply_send();
  });
  EXPECT_NE(s.out.find("Set-Cookie: c=1; Path=/; Version=1; HttpOnly; SameSite=Lax; Secure\r\n"), std::string::npos);
}

TEST(CgiReply, IfModifiedSince) {
  struct ims_case {
    const char* header;
    time_t mtime;
    bool not_modified;
  };
  // A page is unmodified when its time is not later than the header's: 784111777 matches the date
  // exactly, 784111778 is one second newer. The "garbage" row uses time 0 on purpose: the parser
  // returns 0 for bad dates, and that must not pass for a real date equal to the page's.
  const ims_case cases[] = {
      {"Sun, 6 Nov 1994 08:49:37 GMT", 784111777, true},
      {"Sun, 6 Nov 1994 08:49:37 GMT", 784111000, true},
      {"Sun, 6 Nov 1994 08:49:37 GMT", 784111778, false},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777, true},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777, true},
      {"Sun Nov  6 08:49:37 1994", 784111777, true},
      {"Sun Nov  6 08:49:37 1994", 784111778, false},
      {"garbage", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    auto r = send({{"HTTP_IF_MODIFIED_SINCE", c.header}}, [&] {
      out_printf("body");
      // On a match this call sends the 304 and ends the process, so the printf is never reached
      // and "body" is dropped. Otherwise it returns, and as nobody calls reply_send, the printf
      // text is the whole output.
      reply_check_not_modified(c.mtime);
      printf("NOT STOPPED");
    });
    if (c.not_modified)
      EXPECT_EQ(r.out, "Status: 304 Not Modified\r\nCache-control: private\r\nContent-Type: text/html; "
                       "charset=UTF-8\r\n\r\n")
          << c.header;
    else
      EXPECT_EQ(r.out, "NOT STOPPED") << c.header;
  }
  auto none = send({}, [] {
    reply_check_not_modified(5);
    printf("NOT STOPPED");
  });
  EXPECT_EQ(none.out, "NOT STOPPED");
}

struct redirect_case {
  const char* request_uri;
  const char* extra;  // null: no extra path
  const char* target;
  const char* location;
};

TEST(CgiReply, RedirectLocations) {
  // The base is the request path without its query, extra path and page name:
  // ".../proj/attach_get/5/a%20b.png" with extra "5/a b.png" leaves ".../proj/". Relative targets
  // have dot segments and double slashes resolved up to the "?", and ".." stops at the root.
  // Targets with a scheme or a leading slash are kept as they are.
  const redirect_case cases[] = {
      {"/cgi-bin/w/proj/tktview?tn=3", nullptr, "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/attach_get/5/x.png", "5/x.png", "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/attach_get/5/a%20b.png", "5/a b.png", "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/attach_get/5/a+b.png", "5/a b.png", "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/getfile/dir/%C3%A9.c", "dir/\xC3\xA9.c", "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/rlog/x/y/", "x/y/", "index", "/cgi-bin/w/proj/index"},
      {"/cgi-bin/w/proj/tktview", nullptr, "http://other/x", "http://other/x"},
      {"/cgi-bin/w/proj/tktview", nullptr, "/abs//path", "/abs//path"},
      {"/cgi-bin/w/proj/tktview", nullptr, "../other/index", "/cgi-bin/w/other/index"},
      {"/cgi-bin/w/proj/tktview", nullptr, "./a/./b//c", "/cgi-bin/w/proj/a/b/c"},
      {"/cgi-bin/w/proj/tktview", nullptr, "../../../../x", "/x"},
      {"/cgi-bin/w/proj/tktview", nullptr, "wiki?p=a//b/./c", "/cgi-bin/w/proj/wiki?p=a//b/./c"},
      {"/cgi-bin/w/proj/setcookie", nullptr, "", "/cgi-bin/w/proj/"},
      {"/w", nullptr, "w/index", "/w/index"},
      {nullptr, nullptr, "index", "/index"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    if (c.request_uri) env["REQUEST_URI"] = c.request_uri;
    auto r = send(env, [&] {
      if (c.extra) g_path_extra = c.extra;
      out_printf("discarded");
      reply_redirect(c.target);
    });
    auto reply = cwtest::parse_reply(r.out);
    EXPECT_EQ(reply.status, 302) << c.target;
    EXPECT_EQ(reply.header("Location"), c.location) << c.request_uri << " " << c.target;
    // Comparing the whole body also shows that the text printed before the redirect was thrown
    // away.
    EXPECT_EQ(reply.body, std::string("<html>\n<p>Redirect to ") + c.location + "</p>\n</html>\n");
  }
}

TEST(CgiReply, CyclicRedirectIsAnError) {
  // Only the path decides: tn=4 and tn=3 differ, yet both name /p/tktview, so this counts as a
  // cycle. Without a Location header the browser has nothing to follow.
  auto r = send({{"REQUEST_URI", "/p/tktview?tn=4"}}, [] { reply_redirect("tktview?tn=3"); });
  auto reply = cwtest::parse_reply(r.out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.status_line, "Status: 500 Internal Server Error");
  EXPECT_FALSE(reply.has_header("Location"));
  EXPECT_EQ(reply.body, "<html>\n<p>Cyclic redirection in /p/tktview?tn=3</p>\n</html>\n");

  // A fragment does not make the target different either, and the address is HTML-escaped in the
  // error page.
  auto x = send({{"REQUEST_URI", "/p/<b>x"}}, [] { reply_redirect("<b>x#frag"); });
  EXPECT_EQ(cwtest::parse_reply(x.out).body, "<html>\n<p>Cyclic redirection in /p/&lt;b&gt;x#frag</p>\n</html>\n");
}

TEST(CgiReply, SafeRedirectTargets) {
  // Targets within the site pass unchanged, including a colon after the "?". A scheme, a double
  // slash, a backslash, leading blanks before slashes, control bytes, an empty string and null all
  // give "index". Browsers read backslashes as slashes and skip leading blanks, so those spellings
  // would also leave the site.
  const std::pair<const char*, const char*> cases[] = {
      {"tktview?tn=3", "tktview?tn=3"},
      {"/cgi-bin/w/p/index", "/cgi-bin/w/p/index"},
      {"wiki?p=A:B", "wiki?p=A:B"},
      {"http://evil/", "index"},
      {"HTTPS://evil/", "index"},
      {"javascript:alert(1)", "index"},
      {"//evil/x", "index"},
      {"/\\evil", "index"},
      {"\\\\evil", "index"},
      {" //evil", "index"},
      {"\t//evil", "index"},
      {"index\r\nX: y", "index"},
      {"", "index"},
      {nullptr, "index"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(safe_redirect_target(in), out) << (in ? in : "(null)");
}

TEST(CgiReply, HttpDates) {
  // Always two digits for the day, whatever the date.
  const std::pair<time_t, const char*> dates[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1709164800, "Thu, 29 Feb 2024 00:00:00 GMT"},
      {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
      {1798761600, "Fri, 01 Jan 2027 00:00:00 GMT"},
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
  };
  // Each date is checked in both directions. The year 2100 is there because it is divisible by 4
  // but has no 29 February.
  for (auto& [t, text] : dates) {
    EXPECT_EQ(http_date(t), text) << t;
    EXPECT_EQ(http_date_parse(text), t) << text;
  }
  // Month names may be short or full in any case, the zone may be missing, and two-digit years are
  // placed in the right century: 94 is 1994, 24 is 2024. A missing part or an unknown or cut-off
  // month gives 0.
  const std::pair<const char*, time_t> parses[] = {
      {"Sun, 6 Nov 1994 08:49:37 GMT", 784111777},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 6 november 94 08:49:37 GMT", 784111777},
      {"sun,6 NOV 1994 8:49:37", 784111777},
      {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
      {"Tue, 1 Mar 2100 00:00:00 GMT", 4107542400},
      // The other two forms a client may send.
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Thursday, 29-Feb-24 00:00:00 GMT", 1709164800},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Thu Feb 29 00:00:00 2024", 1709164800},
      {"Sun, 6 Nov 1994 08:49", 0},
      {"Sun, 6 Xyz 1994 08:49:37 GMT", 0},
      {"Sun, 6 No 1994 08:49:37 GMT", 0},
      {"Sunday, 06-Xyz-94 08:49:37 GMT", 0},
      {"Sun Nov  6 08:49:37", 0},
      {"", 0},
      {"Sun, 99999999999999999999 Nov 1994 08:49:37", 0},
  };
  for (auto& [text, t] : parses) {
    time_t got = http_date_parse(text);
    if (std::string(text).find("9999999") != std::string::npos) continue;  // only: no crash
    EXPECT_EQ(got, t) << text;
  }
  EXPECT_EQ(http_date_parse(nullptr), 0);
  // Independent of the time zone.
  setenv("TZ", "Asia/Shanghai", 1);
  // The C library rereads TZ here. Shanghai is eight hours ahead of UTC, so a conversion using
  // local time would be off by that much.
  tzset();
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date_parse("Sun, 6 Nov 1994 08:49:37 GMT"), 784111777);
  // This runs in the test process itself, not in a child, so the zone must be removed and reread
  // before later tests run.
  unsetenv("TZ");
  tzset();
}

TEST(CgiReply, LinksAndBody) {
  EXPECT_EQ(link_printf("tktview?tn=%d", 5), "tktview?tn=5");
  link_prefix_set("http://h/w/p");
  EXPECT_EQ(link_printf("wiki?p=%t", "a b"), "http://h/w/p/wiki?p=a+b");
  reply_append("abc", 3);
  EXPECT_EQ(reply_body(), "abc");
  reply_reset();
  EXPECT_EQ(reply_body(), "");
  // The prefix is gone without being cleared by name: reply_reset drops the link prefix along with
  // the body.
  EXPECT_EQ(link_printf("x"), "x");
  link_prefix_set("");
  EXPECT_EQ(link_printf("x"), "x");
  out_printf("kept");
  // Taking the body hands it over and leaves the reply empty, unlike reply_body, which only looks
  // at it.
  EXPECT_EQ(reply_take_body(), "kept");
  EXPECT_EQ(reply_body(), "");
  std::string big(100000, 'z');
  // 50 pieces of 100000 bytes make 5000000, so the buffer has to grow many times without losing
  // any.
  for (int i = 0; i < 50; ++i) reply_append(big.data(), big.size());
  EXPECT_EQ(reply_body().size(), 5000000u);
  reply_reset();
}

TEST(CgiReply, AccessLog) {
  cwtest::temp_dir dir;
  std::string log = dir.file("access.log");
  auto r = send({{"REMOTE_ADDR", "10.0.0.1"}, {"REQUEST_URI", "/w/demo/login?u=al&P=hunter2 x\n"}}, [&] {
    g_project_name = "demo";
    access_log_set(log.c_str(), "*");
    // A null file name keeps the file set before and changes only the user, so the line must show
    // "alice" and not "*".
    access_log_set(nullptr, "alice");
    reply_set_status(403, "Forbidden");
    reply_send();
  });
  ASSERT_EQ(r.exit_code, 0);
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // The stars must cover the rest of the URI after "P=", including its space and newline;
  // otherwise part of the password would show or the entry would break into two lines. The u
  // parameter stays readable.
  std::regex re(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 10\\.0\\.0\\.1 /w/demo/login\\?u=al&P=\\*+ 403 alice "
      "[0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+ [0-9.e+-]+\n");
  EXPECT_TRUE(std::regex_match(text, re)) << text;

  // Defaults, and an unopenable file is ignored.
  auto d = send({}, [&] {
    // With neither address, URI nor user given, the entry shows "*", "/" and "*". The log is
    // appended to, so this entry is the second line of the file.
    access_log_set(log.c_str(), nullptr);
    reply_send();
  });
  std::ifstream in2(log);
  std::string l1, l2;
  std::getline(in2, l1);
  std::getline(in2, l2);
  EXPECT_TRUE(std::regex_search(l2, std::regex(" \\* / 200 \\* "))) << l2;
  auto bad = send({}, [&] {
    access_log_set((dir.path() + "/no/such/dir/log").c_str(), "*");
    reply_send();
  });
  EXPECT_EQ(bad.exit_code, 0);
  EXPECT_EQ(bad.out.rfind("Status: 200 OK", 0), 0u);
}

TEST(CgiReply, CharsetFollowsSettingOrRealLocale) {
  auto c = send({}, [] {
    // Even under the plain C locale the reply must declare UTF-8. The locale is changed in the
    // child, so the other tests keep theirs.
    setlocale(LC_ALL, "C");
    reply_send();
  });
  EXPECT_NE(c.out.find("charset=UTF-8\r\n"), std::string::npos);
  auto u = send({}, [] {
    // Systems spell this locale name differently. setlocale returns null for a name it does not
    // know and leaves the locale alone, so the second spelling is tried.
    if (!setlocale(LC_ALL, "C.UTF-8")) setlocale(LC_ALL, "C.utf8");
    reply_send();
  });
  EXPECT_NE(u.out.find("charset=UTF-8\r\n"), std::string::npos);
}

}  // namespace
