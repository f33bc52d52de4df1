// Attachments through the real program: uploads (size limit, names,
// binary content, anti-forgery token, unknown tickets), downloads (exact
// bytes, headers, 304, rights), deletion rights and the setup area's files
// served by name.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include "support/site.h"

namespace {

using cwtest::reply;
using client = cwtest::site_client;

// Sends CGI requests to the attachment pages of a test project, then checks both the reply and the
// rows of the attachment table. SetUp leaves ticket 1, the page WikiPage and a logged-in setup
// client; upload and download build the request environment from whichever client they get, so an
// empty cookie makes the same call an anonymous visit. Between requests the tests change rights,
// dates and limits by SQL and rely on the next request seeing the change. A refusal is therefore
// checked twice where it matters: by the answer, and by the row count staying as it was.
class Attach : public cwtest::site_test {
 protected:
  void SetUp() override {
    site_test::SetUp();
    // The rows go straight into the database so that uploads have a ticket and a wiki page as
    // owners. A test that needs an anonymous account inserts it itself, with just the rights it is
    // about.
    sql("INSERT INTO ticket(tn,title,description) VALUES(1,'First ticket','text');"
        "INSERT INTO wiki(name,invtime,locked,who,ipaddr,text) VALUES('WikiPage',-100,0,'setup','','Hello');"
        "UPDATE user SET capabilities='ainoprswjk' WHERE id='setup';");
    admin = login("setup", "setup-secret");
  }

  // Posts the upload form as a browser does (multipart).  csrf "-" reads
  // the token from the client's own form first.
  reply upload(const client& c, const std::string& tn, const std::string& fname, const std::string& data,
               const std::string& mime = "application/octet-stream", std::string token = "-") {
    // Reading the token costs an extra request for the form of the same tn. An empty token is
    // different from "-": it stays empty, and the csrf field is then left out of the body
    // altogether.
    if (token == "-") token = csrf(c, "attach_add", "tn=" + cwtest::form_encode(tn));
    // Each part starts with "--" plus this boundary, and the last line adds another "--" to end
    // the body. File data must not contain that delimiter after a line break, or the part would
    // end early.
    const std::string b = "----cwboundary7";
    std::string body;
    auto field = [&](const std::string& name, const std::string& value) {
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    field("tn", tn);
    if (!token.empty()) field("csrf", token);
    // The file part needs a filename and its own Content-Type, which the field helper doesn't
    // write. The name goes in unescaped, so a test name must not contain a double quote.
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + fname +
            "\"\r\nContent-Type: " + mime + "\r\n\r\n" + data + "\r\n";
    field("d", "A *description*");
    field("ok", "Add Attachment");
    body += "--" + b + "--\r\n";
    std::map<std::string, std::string> env{
        {"PATH_INFO", "/proj/attach_add"},
        {"REQUEST_URI", "/cgi-bin/cvswick/proj/attach_add"},
        {"SCRIPT_NAME", "/cgi-bin/cvswick"},
        {"HTTP_HOST", "localhost"},
        {"REMOTE_ADDR", c.addr},
        {"HTTP_USER_AGENT", c.agent},
        {"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "multipart/form-data; boundary=" + b},
    };
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    return cwtest::cgi(dir.path(), env, body);
  }

  // The attachment is chosen by atn; name is just the last path segment and may differ from the
  // stored one. It is put into the URL as it stands, so callers pass names that need no encoding.
  reply download(const client& c, const std::string& atn, const std::string& name = "x",
                 const std::string& since = "") {
    std::map<std::string, std::string> env{
        {"PATH_INFO", "/proj/attach_get/" + atn + "/" + name},
        {"REQUEST_URI", "/cgi-bin/cvswick/proj/attach_get/" + atn + "/" + name},
        {"SCRIPT_NAME", "/cgi-bin/cvswick"},
        {"HTTP_HOST", "localhost"},
        {"REMOTE_ADDR", c.addr},
        {"HTTP_USER_AGENT", c.agent},
    };
    if (!c.cookie.empty()) env["HTTP_COOKIE"] = c.cookie;
    // The header is left out when since is empty, which makes the request unconditional.
    if (!since.empty()) env["HTTP_IF_MODIFIED_SINCE"] = since;
    return cwtest::cgi(dir.path(), env);
  }

  // The result is text, so callers compare it with "1", not 1.
  std::string count() { return sql("SELECT count(*) FROM attachment;"); }

  client admin;
};

TEST_F(Attach, TheSizeLimitIsExact) {
  sql("REPLACE INTO config(name,value) VALUES('max_attach_size','102400');");
  // 102400 bytes is 100 * 1024, exactly the limit, and must still be accepted.
  reply ok = upload(admin, "1", "fits.bin", std::string(102400, 'x'));
  EXPECT_EQ(ok.status, 302) << ok.body;
  EXPECT_EQ(ok.header("Location").find("tktview?tn=1") != std::string::npos, true) << ok.header("Location");
  EXPECT_EQ(sql("SELECT size, length(content), fname, tn FROM attachment;"), "102400|102400|fits.bin|1");

  // One byte more is refused. The message rounds up: 102401 / 1024 is just over 100, so it says
  // 101KB and never claims that a 100KB file exceeds 100KB.
  reply big = upload(admin, "1", "big.bin", std::string(102401, 'x'));
  EXPECT_EQ(big.status, 200);
  EXPECT_NE(big.body.find("The maximum allowed size is 100KB but your attachment was 101KB"), std::string::npos)
      << big.body;
  // The form comes back with the description typed for the refused file.
  EXPECT_NE(big.body.find(">A *description*</textarea>"), std::string::npos) << big.body;
  EXPECT_EQ(count(), "1");

  // A limit of 0 turns uploads off.
  sql("REPLACE INTO config(name,value) VALUES('max_attach_size','0');");
  // The answer is a redirect, as for a successful upload, so the unchanged count is what shows the
  // refusal.
  EXPECT_EQ(upload(admin, "1", "small.txt", "abc").status, 302);
  EXPECT_EQ(count(), "1");
}

TEST_F(Attach, NamesLoseTheirDirectoriesAndBytesSurviveExactly) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The right side is built from the old 256 bytes before the append, giving 256 + 5 + 256 = 517
  // bytes. The length 5 is needed because the literal starts with a NUL, which would otherwise
  // make it an empty string. The CR LF and two dashes in the middle look like the start of a
  // multipart delimiter, and must be kept as data.
  bytes += std::string("\0\r\n--", 5) + bytes;
  // Both slashes and backslashes count as separators, but a trailing one doesn't: "a/b/" is stored
  // as "b/", not as an empty name. In the download header a space becomes "+" and characters such
  // as the quote and "<" become %27 and %3C, while "/" stays.
  struct c {
    const char* sent;
    const char* stored;
    const char* disposition;  // the name as the download names it
  } names[] = {{"C:\\tmp\\shot.png", "shot.png", "shot.png"},
               {"a/b/", "b/", "b/"},
               {"dir/it's & <x>.bin", "it's & <x>.bin", "it%27s+%26+%3Cx%3E.bin"}};
  for (const c& x : names) {
    // Leaves one row per pass, so the queries below need no WHERE clause. After the loop just the
    // last name is left for the list page.
    sql("DELETE FROM attachment;");
    ASSERT_EQ(upload(admin, "WikiPage", x.sent, bytes, "image/png").status, 302) << x.sent;
    EXPECT_EQ(sql("SELECT fname FROM attachment;"), x.stored);
    std::string atn = sql("SELECT atn FROM attachment;");
    // The URL names another file on purpose: content, type and file name must come from the row.
    reply r = download(admin, atn, "whatever-name");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, bytes) << x.sent;
    // Compares the start only, so parameters may follow the type.
    EXPECT_EQ(r.header("Content-Type").rfind("image/png", 0), 0u) << r.header("Content-Type");
    EXPECT_EQ(r.header("Content-disposition"), std::string("attachment; filename=\"") + x.disposition + "\"");
    EXPECT_FALSE(r.header("Last-Modified").empty());
    EXPECT_TRUE(r.has_header("Expires"));
  }
  // The owner's page lists it, escaped, with a link that names it.
  reply list = get(admin, "attach_add", "tn=WikiPage");
  EXPECT_NE(list.body.find("it's &amp; &lt;x&gt;.bin</a>"), std::string::npos) << list.body;
  // The description was sent as "A *description*", so the page renders its markup instead of
  // showing it as typed.
  EXPECT_NE(list.body.find("A <b>description</b>"), std::string::npos) << list.body;
}

TEST_F(Attach, ContentTypesAreReplayedOnlyWhenWellFormed) {
  // Parentheses are not allowed in a media type, so the type sent is replaced when the row is
  // stored, not at download.
  ASSERT_EQ(upload(admin, "1", "a.html", "<script>x</script>", "text/(html)").status, 302);
  EXPECT_EQ(sql("SELECT mime FROM attachment;"), "application/octet-stream");
}

TEST_F(Attach, ConditionalRequestsAreAnsweredNotModified) {
  ASSERT_EQ(upload(admin, "1", "n.txt", "abc", "text/plain").status, 302);
  std::string atn = sql("SELECT atn FROM attachment;");
  // A fixed date keeps the test independent of the clock: 1000000000 is 9 September 2001, 01:46:40
  // GMT. The 2006 request is later than that and gets 304; the one from 2000 is earlier and gets
  // the content.
  sql("UPDATE attachment SET date=1000000000;");
  reply later = download(admin, atn, "n.txt", "Sun, 01 Jan 2006 00:00:00 GMT");
  EXPECT_EQ(later.status, 304);
  EXPECT_TRUE(later.body.empty());
  reply earlier = download(admin, atn, "n.txt", "Sat, 01 Jan 2000 00:00:00 GMT");
  EXPECT_EQ(earlier.status, 200);
  EXPECT_EQ(earlier.body, "abc");
  EXPECT_NE(earlier.header("Last-Modified").find("Sep 2001 01:46:40 GMT"), std::string::npos);
}

TEST_F(Attach, DownloadRightsFollowTheOwner) {
  ASSERT_EQ(upload(admin, "1", "t.txt", "ticket file", "text/plain").status, 302);
  ASSERT_EQ(upload(admin, "WikiPage", "w.txt", "wiki file", "text/plain").status, 302);
  std::string tatn = sql("SELECT atn FROM attachment WHERE fname='t.txt';");
  std::string watn = sql("SELECT atn FROM attachment WHERE fname='w.txt';");
  client anon;
  // With j alone the wiki file can be read and the ticket file can't. The update to r below
  // replaces j rather than adding to it, so the two results swap.
  sql("INSERT INTO user(id,capabilities) VALUES('anonymous','j');");
  EXPECT_EQ(download(anon, watn).body, "wiki file");
  reply denied = download(anon, tatn);
  EXPECT_EQ(denied.status, 302);
  EXPECT_NE(denied.header("Location").find("login"), std::string::npos);
  sql("UPDATE user SET capabilities='r' WHERE id='anonymous';");
  EXPECT_EQ(download(anon, tatn).body, "ticket file");
  EXPECT_EQ(download(anon, watn).status, 302);
  // No number, or a number without a row.
  EXPECT_NE(download(admin, "0").body.find("No attachment specified"), std::string::npos);
  EXPECT_NE(download(admin, "999").body.find("No attachment specified"), std::string::npos);
}

TEST_F(Attach, UploadsNeedTheRightTheTicketAndTheToken) {
  // An unknown ticket is refused, and nothing is stored.
  reply none = upload(admin, "42", "x.txt", "abc");
  EXPECT_NE(none.body.find("No such ticket: #42"), std::string::npos) << none.body;
  // Without the anti-forgery token the form comes back and nothing is stored.
  reply forged = upload(admin, "1", "x.txt", "abc", "text/plain", "");
  EXPECT_EQ(forged.status, 200);
  EXPECT_NE(forged.body.find("name=\"csrf\""), std::string::npos);
  // A reader without w is sent back to the ticket.
  sql("INSERT INTO user(id,capabilities) VALUES('anonymous','r');");
  // The token is missing here too, yet the answer is a redirect and not the form that setup got
  // above: the right is checked before the token.
  reply anon = upload(client(), "1", "x.txt", "abc", "text/plain", "");
  EXPECT_EQ(anon.status, 302);
  EXPECT_NE(anon.header("Location").find("tktview?tn=1"), std::string::npos);
  // A wiki owner must be a WikiWord (or a home page).
  EXPECT_NE(upload(admin, "not a page", "x.txt", "abc").body.find("Invalid wiki page name"), std::string::npos);
  // Covers the four refused uploads above in one go.
  EXPECT_EQ(count(), "0");
  // Missing file data.
  reply empty = upload(admin, "1", "x.txt", "");
  EXPECT_NE(empty.body.find("Attachment information is missing"), std::string::npos) << empty.body;
}

TEST_F(Attach, AnAnonymousUploadIsDeletableWithDForADayThenOnlyWithS) {
  sql("INSERT INTO user(id,capabilities) VALUES('anonymous','rw');");
  // Unlike setup in the test above, an anonymous visitor with w uploads without a token.
  ASSERT_EQ(upload(client(), "1", "anon.txt", "abc", "text/plain", "").status, 302);
  ASSERT_EQ(sql("SELECT user FROM attachment;"), "anonymous");
  std::string atn = sql("SELECT atn FROM attachment;");

  // A user with d, logged in.
  client s = admin;
  // The account is made through the user editor so that its password is stored in the form login
  // expects. The capabilities are then set by SQL.
  std::string body = "id=del&nm=del&em=&pw=del-pw&submit=Apply&csrf=" + csrf(s, "useredit", "id=del");
  ASSERT_EQ(post(s, "useredit", body).status, 302);
  sql("UPDATE user SET capabilities='dr' WHERE id='del';");
  client d = login("del", "del-pw");

  reply confirm = get(d, "attach_del", "atn=" + atn);
  EXPECT_NE(confirm.body.find("Are you sure you want to delete this attachments?"), std::string::npos);
  // The same token serves each later post, so a refusal below can't be blamed on a missing token.
  std::string token = csrf_of(confirm);
  // The deletion is confirmed by a post with the token; without it nothing happens.
  post(d, "attach_del", "atn=" + atn + "&ok=1");
  EXPECT_EQ(count(), "1");

  // Moves the upload one day and a minute into the past, the minute being a margin beyond the
  // 86400 seconds.
  sql("UPDATE attachment SET date=date-86400-60;");
  EXPECT_NE(post(d, "attach_del", "atn=" + atn + "&ok=1&csrf=" + token).body.find("Access denied"),
            std::string::npos);
  EXPECT_EQ(count(), "1");
  // Without the right to view the ticket, no deletion either.
  sql("UPDATE attachment SET date=strftime('%s','now');");
  sql("UPDATE user SET capabilities='' WHERE id='anonymous';");
  sql("UPDATE user SET capabilities='d' WHERE id='del';");
  EXPECT_NE(post(d, "attach_del", "atn=" + atn + "&ok=1&csrf=" + token).body.find("Access denied"),
            std::string::npos);
  EXPECT_EQ(count(), "1");
  // Giving back r alone makes the same post succeed, which shows that the missing right caused the
  // refusal before it.
  sql("UPDATE user SET capabilities='dr' WHERE id='del';");
  reply gone = post(d, "attach_del", "atn=" + atn + "&ok=1&csrf=" + token);
  EXPECT_EQ(gone.status, 302) << gone.body;
  EXPECT_EQ(count(), "0");

  // Setup deletes at any age.
  sql("UPDATE user SET capabilities='rw' WHERE id='anonymous';");
  ASSERT_EQ(upload(client(), "1", "anon2.txt", "abc", "text/plain", "").status, 302);
  // A date in 1970 is far beyond the one-day limit that stopped del.
  sql("UPDATE attachment SET date=1000;");
  atn = sql("SELECT atn FROM attachment;");
  EXPECT_EQ(post(admin, "attach_del", "atn=" + atn + "&ok=1&csrf=" + csrf(admin, "attach_del", "atn=" + atn)).status,
            302);
  EXPECT_EQ(count(), "0");
  // An unknown number: the message for a user with d.
  EXPECT_NE(get(admin, "attach_del", "atn=77").body.find("No such attachment: 77"), std::string::npos);
}

TEST_F(Attach, SetupFilesAreServedByNameWithoutExpiry) {
  ASSERT_EQ(upload(admin, "0", "logo.txt", "first", "text/plain").status, 302);
  // Two uploads within one second could carry the same date, leaving the newest undefined. Moving
  // the first back 10 seconds settles the order.
  sql("UPDATE attachment SET date=date-10;");
  ASSERT_EQ(upload(admin, "0", "logo.txt", "second", "text/plain").status, 302);
  EXPECT_EQ(sql("SELECT tn FROM attachment LIMIT 1;"), "0");
  // The newest of that name.
  reply r = get(admin, "logo.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "second");
  EXPECT_FALSE(r.has_header("Expires"));
  // Uploading to the setup area needs s.
  sql("INSERT INTO user(id,capabilities) VALUES('anonymous','rw');");
  reply anon = upload(client(), "0", "x.txt", "abc", "text/plain", "");
  EXPECT_EQ(anon.status, 302);
  EXPECT_NE(anon.header("Location").find("index"), std::string::npos);
  // Both uploads of logo.txt are still there: a second file of the same name adds a row and
  // doesn't replace the first.
  EXPECT_EQ(count(), "2");
}

}  // namespace

namespace {

// The attachment and tool lookups read through indexes, made at init and
// added to older databases by the update command.
TEST_F(Attach, LookupsUseIndexesThatUpdateRestores) {
  // Each pair is a query and a piece of text its SQLite plan must contain. The second piece omits
  // "USING" so that a plan saying "USING COVERING INDEX" matches as well.
  const char* plans[][2] = {
      {"SELECT atn, size, date, user, mime, fname, description FROM attachment WHERE tn='5' ORDER BY date",
       "USING INDEX attachment_idx2 (tn=?)"},
      {"SELECT atn FROM attachment WHERE tn=0 AND fname='logo.png' ORDER BY date DESC LIMIT 1",
       "INDEX attachment_idx2 (tn=? AND fname=?)"},
      {"SELECT name, perms FROM tool WHERE object='tkt' ORDER BY name", "USING INDEX tool_idx1 (object=?)"},
  };
  // The first round checks the indexes made by init, then drops them and runs update; the second
  // round checks the ones update made.
  for (int round = 0; round < 2; ++round) {
    for (const auto& p : plans)
      EXPECT_NE(sql(std::string("EXPLAIN QUERY PLAN ") + p[0]).find(p[1]), std::string::npos) << p[0];
    // A database made before the indexes existed gets them from update.
    sql("DROP INDEX attachment_idx2; DROP INDEX tool_idx1;");
    cwtest::run_options opt;
    cwtest::run_result r = cwtest::run({"update", dir.path(), "proj"}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
}

}  // namespace
