// The request and reply layer through the real program: the parameter dump
// of `testcgi`, uploads, body refusals, the entity tag and 304, the HTTP
// form, and a redirect built from the request path.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/harness.h"

namespace {

// Runs the testcgi command with the given CGI variables and parses its output. The map is taken by
// value, so the defaults filled in here do not reach the caller.
cwtest::reply testcgi(std::map<std::string, std::string> env, const std::string& body = "") {
  cwtest::run_options opt;
  if (!env.count("REQUEST_METHOD")) env["REQUEST_METHOD"] = body.empty() ? "GET" : "POST";
  // A length given by the test is kept, which lets BodyRefusals declare one that does not match
  // the body.
  if (!body.empty() && !env.count("CONTENT_LENGTH")) env["CONTENT_LENGTH"] = std::to_string(body.size());
  opt.env = env;
  opt.input = body;
  cwtest::run_result rr = cwtest::run({"testcgi"}, opt);
  cwtest::reply r = cwtest::parse_reply(rr.out);
  // The parsed reply is made from standard output alone, so the exit code and error text are
  // copied over for the failure messages.
  r.exit_code = rr.exit_code;
  r.err = rr.err;
  return r;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(CgiReplyE2E, ParameterDumpFromQueryAndCookies) {
  // "b" has no '=' and must appear with an empty value. "x:bytes" must be dropped, because names
  // with a colon are the ones the program itself adds for uploads, such as "f:bytes".
  auto r = testcgi({{"QUERY_STRING", "a=1&b&c=x%20y&d=%3Cs%3E&x:bytes=5"},
                    {"HTTP_COOKIE", "proj_login=tok123; q=1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.header("ETag").size(), 32u);
  EXPECT_EQ(r.header("Cache-control"), "private");
  EXPECT_TRUE(contains(r.body, "a = 1  <br />\nb =   <br />\nc = x y  <br />\nd = &lt;s&gt;  <br />\n")) << r.body;
  // Cookies are listed beside the query parameters, so q is found although the query string has no
  // q.
  EXPECT_TRUE(contains(r.body, "q = 1  <br />\n"));
  EXPECT_FALSE(contains(r.body, "x:bytes = "));
  // The login cookie is masked in the dump.
  EXPECT_TRUE(contains(r.body, "proj_login = ")) << r.body;
  EXPECT_FALSE(contains(r.body, "proj_login = tok123"));
}

// A part with a filename also yields the parameters name:bytes and name:filename. Part g stands
// for a file field left empty and must give 0 bytes, not disappear. The value of pw must stay out
// of the dump.
TEST(CgiReplyE2E, MultipartUpload) {
  std::string body =
      "--b0undary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"r.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nabc\r\n"
      "--b0undary\r\nContent-Disposition: form-data; name=\"g\"; filename=\"\"\r\n\r\n\r\n"
      "--b0undary\r\nContent-Disposition: form-data; name=\"pw\"\r\n\r\nsecret99\r\n--b0undary--\r\n";
  auto r = testcgi({{"CONTENT_TYPE", "multipart/form-data; boundary=b0undary"}}, body);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.body, "f = abc  <br />\nf:bytes = 3  <br />\nf:filename = r.txt  <br />\n"
                               "f:mimetype = text/plain  <br />\ng =   <br />\ng:bytes = 0  <br />\n"
                               "g:filename =   <br />\n"))
      << r.body;
  EXPECT_FALSE(contains(r.body, "secret99"));
}

TEST(CgiReplyE2E, BodyRefusals) {
  // Only three bytes are sent, so the 413 rests on the declared length alone.
  auto big = testcgi({{"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", "999999999999"}},
                     "a=1");
  EXPECT_EQ(big.exit_code, 0);
  EXPECT_EQ(big.status, 413);
  // The title is missing, which shows that the request was refused before the page was produced.
  EXPECT_FALSE(contains(big.body, "Test Page"));
  EXPECT_NE(big.header("Cache-control"), "public");

  // Declares 100 bytes and sends 3, so the input ends early and the request is refused, not
  // handled with a partial body.
  auto shortb = testcgi({{"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", "100"}}, "a=1");
  EXPECT_EQ(shortb.exit_code, 0);
  EXPECT_EQ(shortb.status, 400);
  EXPECT_FALSE(contains(shortb.body, "Test Page"));

  auto junk = testcgi({{"CONTENT_TYPE", "application/x-www-form-urlencoded"}, {"CONTENT_LENGTH", "-1"}}, "a=1");
  EXPECT_EQ(junk.status, 400);

  // The media type is matched without regard to case, and the charset parameter after it is
  // ignored.
  auto ok = testcgi({{"CONTENT_TYPE", "Application/X-WWW-Form-Urlencoded; charset=utf-8"}}, "a=posted");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(contains(ok.body, "a = posted  <br />\n"));
}

TEST(CgiReplyE2E, EntityTagAndNotModified) {
  // The directory is empty: robots.txt needs no project database.
  cwtest::temp_dir dir;
  std::map<std::string, std::string> env = {{"PATH_INFO", "/proj/robots.txt"},
                                            {"REQUEST_URI", "/cgi-bin/w/proj/robots.txt"}};
  auto first = cwtest::cgi(dir.path(), env);
  ASSERT_EQ(first.status, 200) << first.raw;
  std::string tag = first.header("ETag");
  ASSERT_EQ(tag.size(), 32u);
  // The tag must match bare, in quotes, and as the second entry of a list.
  for (const std::string& inm : {tag, "\"" + tag + "\"", "\"zzz\", \"" + tag + "\""}) {
    auto again = env;
    again["HTTP_IF_NONE_MATCH"] = inm;
    auto r = cwtest::cgi(dir.path(), again);
    EXPECT_EQ(r.status, 304) << inm;
    EXPECT_EQ(r.header("ETag"), tag);
    // The 304 repeats the tag but has no body, so it must not announce a length either.
    EXPECT_FALSE(r.has_header("Content-Length"));
    EXPECT_EQ(r.body, "");
  }
  // A 404 never becomes 304.
  auto missing = env;
  missing["PATH_INFO"] = "/proj/nosuchpage";
  auto m1 = cwtest::cgi(dir.path(), missing);
  EXPECT_EQ(m1.status, 404);
  EXPECT_FALSE(m1.has_header("ETag"));
  missing["HTTP_IF_NONE_MATCH"] = cwtest::parse_reply(m1.raw).header("ETag");
  EXPECT_EQ(cwtest::cgi(dir.path(), missing).status, 404);
}

// Sends a raw request to the http command. The first line must be a real HTTP status line, not the
// "Status:" header of CGI, and Date and Connection must come first.
TEST(CgiReplyE2E, HttpModeHeaders) {
  cwtest::temp_dir dir;
  auto r = cwtest::http(dir.path(), "GET /proj/robots.txt HTTP/1.0\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK") << r.raw;
  // Stops the test here if there are too few headers, since the next lines index the list
  // directly.
  ASSERT_GE(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].first, "Date");
  EXPECT_EQ(r.headers[1].first, "Connection");
  EXPECT_EQ(r.headers[1].second, "close");
  EXPECT_EQ(r.body, "User-agent: *\nDisallow: /\n");
}

TEST(CgiReplyE2E, RedirectToIndexFromScriptPath) {
  cwtest::temp_dir dir;
  // No PATH_INFO is given, so the program's own path comes from REQUEST_URI and "/index" is added
  // to it.
  auto r = cwtest::cgi(dir.path(), {{"REQUEST_URI", "/cgi-bin/w"}});
  EXPECT_EQ(r.status, 302) << r.raw;
  EXPECT_EQ(r.header("Location"), "/cgi-bin/w/index");
  EXPECT_EQ(r.body, "<html>\n<p>Redirect to /cgi-bin/w/index</p>\n</html>\n");
}

}  // namespace

namespace {

// The body limit comes from the project the request names, also when the
// command line names none (and not from a database named after the
// program).
TEST(CgiReplyE2E, BodyLimitIsTheRequestedProjects) {
  cwtest::temp_dir dir;
  // "cvswick" is a decoy named after the program. It gets the same low limit as "small", so
  // reading the limit from it would wrongly refuse the post to "other".
  for (const char* p : {"small", "other", "cvswick"}) ASSERT_EQ(cwtest::init_project(dir.path(), p).exit_code, 0);
  for (const char* p : {"small", "cvswick"})
    cwtest::sqlite(dir.file(std::string(p) + ".db"),
                   "REPLACE INTO config(name,value) VALUES('max_body_size','1000');"
                   // Without attachments there is no room to keep for one.
                   "REPLACE INTO config(name,value) VALUES('max_attach_size','0');");
  // 5002 bytes: above the limit of 1000 set for two of the projects and within the one "other" has
  // from init.
  std::string body = "x=" + std::string(5000, 'a');
  // Sends the same form either as a CGI request or as raw HTTP, where the length header has to be
  // written by hand.
  auto post = [&](const std::string& project, const std::string& via) {
    std::string path = "/" + project + "/index";
    if (via == "cgi") {
      return cwtest::cgi(dir.path(),
                         {{"REQUEST_METHOD", "POST"}, {"PATH_INFO", path}, {"REQUEST_URI", "/w" + path},
                          {"CONTENT_TYPE", "application/x-www-form-urlencoded"}},
                         body);
    }
    return cwtest::http(dir.path(), "POST " + path + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  for (const char* via : {"cgi", "http"}) {
    EXPECT_EQ(post("small", via).status, 413) << via;
    // Only a 413 is ruled out, because what the index page answers to this post does not matter
    // here.
    EXPECT_NE(post("other", via).status, 413) << via;
  }
}

}  // namespace
