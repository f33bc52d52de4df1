// A ticket saved through the real web program, as CGI and through its own
// server, with the notification command the console writes: the web reply
// comes back while the (waiting) plug-in has not finished, the plug-in gets
// the change, and shell syntax in the ticket's values runs nothing.
#include <gtest/gtest.h>

#include "sender_fixture.h"
#include "support/net.h"

namespace {

using namespace cwdesktest;

class SenderEndToEnd : public SenderFixture {
 protected:
  void SetUp() override {
    SenderFixture::SetUp();
    sql("DELETE FROM user WHERE id='anonymous'; INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','nr');");
    release = tools.file("release");
    recorder("rec", "Wait=" + release + "\n");
    active("proj", "rec=1\n");
    // At most 70 characters, the title's limit.
    hostile = "$(touch " + tools.file("X") + ") `touch " + tools.file("Y") + "` \"$HOME\"";
    ASSERT_LE(hostile.size(), 70u);
  }
  // The command the console writes: every word in single quotes.
  void notify(const std::string& userCode) {
    std::string cmd = "'" + sender + "' 'proj' '%n' '" + userCode + "'";
    std::string quoted;
    for (char c : cmd) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql("REPLACE INTO config(name,value) VALUES('notify','" + quoted + "');");
  }
  std::string form() {
    return "t=" + cwtest::form_encode(hostile) + "&d=" + cwtest::form_encode("The description") +
           "&c=me%40example.org&submit=Submit";
  }
  // After the reply: the plug-in runs but has not finished; released, it
  // finishes with what it received.
  std::string delivered_after_reply() {
    EXPECT_TRUE(wait_for(record("rec"), "Execute ini="));
    EXPECT_FALSE(contains(read_file(record("rec")), "Execute end"));
    write_file(release, "");
    EXPECT_TRUE(wait_for(record("rec"), "Execute end"));
    return read_file(record("rec"));
  }
  void nothing_ran() {
    EXPECT_FALSE(std::filesystem::exists(tools.file("X")));
    EXPECT_FALSE(std::filesystem::exists(tools.file("Y")));
  }

  std::string release, hostile;
};

TEST_F(SenderEndToEnd, CgiReplyDoesNotWaitForDelivery) {
  notify("%u");
  cwtest::page_request req;
  req.page = "tktnew";
  req.body = form();
  cwtest::reply r = cwtest::page(data, req);
  ASSERT_EQ(r.status, 302) << r.raw;
  std::string rec = delivered_after_reply();
  EXPECT_TRUE(contains(rec, "\nTicketNo=1\n")) << rec;
  EXPECT_TRUE(contains(rec, "\nTitle=" + hostile + "\n")) << rec;
  EXPECT_TRUE(contains(rec, "\nModificator=anonymous\n")) << rec;
  EXPECT_TRUE(contains(rec, "\nDescription=The description\n")) << rec;
  // The visitor's request environment stays behind.
  EXPECT_FALSE(contains(rec, "env REMOTE_ADDR")) << rec;
  nothing_ran();
}

TEST_F(SenderEndToEnd, ServerReplyDoesNotWaitAndValuesStayOneArgument) {
  // The title stands in the user's place: it must arrive as one argument.
  notify("%t");
  int port = cwtest::free_port();
  cwtest::background server({CVSWICK_BIN, "server", std::to_string(port), data});
  ASSERT_TRUE(cwtest::wait_for_port(port, server));
  std::string body = form();
  std::string request = "POST /proj/tktnew HTTP/1.0\r\nHost: localhost\r\nUser-Agent: TestBrowser/1.0\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  int s = cwtest::connect_to(port);
  ASSERT_GE(s, 0);
  ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  bool closed = false;
  std::string reply = cwtest::read_all(s, 30, &closed);
  close(s);
  ASSERT_TRUE(closed) << "the connection stayed open while the plug-in worked";
  EXPECT_EQ(reply.rfind("HTTP/1.0 302", 0), 0u) << reply;
  std::string rec = delivered_after_reply();
  EXPECT_TRUE(contains(rec, "\nModificator=" + hostile + "\n")) << rec;
  EXPECT_TRUE(contains(rec, "\nTitle=" + hostile + "\n")) << rec;
  nothing_ran();
}

}  // namespace
