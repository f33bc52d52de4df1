// Both delivered plug-ins loaded by the real QXSender on the whole path: a
// ticket saved through the real web program (CGI) runs the notification
// command, the sender starts its second stage, which loads QXRTX and
// QXNetSend from its tools folder; the RTX stand-in's outbox and the
// recording net show what reached them, in English (LangID 1033).
#include <gtest/gtest.h>

#include "../../sender/sender_fixture.h"

namespace {

using namespace cwdesktest;
namespace fs = std::filesystem;

const char* kRecordingNet = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '^call\.')
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/call.$n"
echo "The message was successfully sent to $2."
)";

class PluginsThroughTheSender : public SenderFixture {
 protected:
  void SetUp() override {
    SenderFixture::SetUp();
    sql("DELETE FROM user WHERE id='anonymous'; INSERT INTO user(id,name,capabilities) VALUES('anonymous','Anon','nr');");
    for (const char* name : {"QXRTX", "QXNetSend"}) {
      const std::string to = plugins + "/" + name + ".so";
      fs::copy_file(std::string(CW_DIST_DIR) + "/Plugin/" + name + ".so", to);
      chmod(to.c_str(), 0755);
    }
    fs::copy(std::string(CW_DIST_DIR) + "/Lang", tools.file("Lang"), fs::copy_options::recursive);
    // The SDK, registered in the tools folder; its outbox open to the
    // account the sender runs as.
    fs::create_directories(tools.file("sdk"));
    fs::copy_file(CW_RTX_STANDIN, tools.file("sdk/RTXServerStandIn.so"));
    write_file(tools.file("sdk/RTXServer.conf"), "Outbox=" + tools.file("outbox.txt") + "\nResult=3\n");
    write_file(tools.file("outbox.txt"), "", 0666);
    write_file(tools.file("automation.conf"),
               "RTXServer.RTXObj = sdk/RTXServerStandIn.so\nRTXServer.Collection = sdk/RTXServerStandIn.so\n");
    // net, first on the sender's PATH, recording into its own folder.
    bin = tools.file("bin");
    mkdir(bin.c_str(), 0755);
    write_file(bin + "/net", kRecordingNet, 0755);
    if (geteuid() == 0) chown(bin.c_str(), cwtest::unprivileged_uid(), cwtest::unprivileged_gid());
    write_file(plugins + "/QXRTX.ini", "[RTX]\nServerAddress=rtx.example.org\nServerPort=8000\n");
    write_file(data + "/proj.ini",
               "[Active]\nQXRTX=1\nQXNetSend=1\n"
               "[RTX]\nUsers=Tom\nToOwner=1\nToAssigned=0\nSysMsg=0\nMsgDelay=2\n"
               "[NetSend]\nUsers=alice\n");
    // The console's command, with the tools' PATH in front.
    std::string cmd = "env 'PATH=" + bin + ":/usr/bin:/bin' '" + sender + "' 'proj' '%n' '%u'";
    std::string quoted;
    for (char c : cmd) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql("REPLACE INTO config(name,value) VALUES('notify','" + quoted + "');");
  }
  std::string bin;
};

TEST_F(PluginsThroughTheSender, ATicketChangeReachesTheRtxServerAndNetSend) {
  const std::string title = "Crash \"on\" save; $(touch " + tools.file("X") + ")";
  cwtest::page_request req;
  req.page = "tktnew";
  req.body = "t=" + cwtest::form_encode(title) + "&d=" + cwtest::form_encode("The description") +
             "&c=me%40example.org&submit=Submit";
  cwtest::reply r = cwtest::page(data, req);
  ASSERT_EQ(r.status, 302) << r.raw;

  ASSERT_TRUE(wait_for(tools.file("outbox.txt"), " call Call2 int 8448 object "));
  ASSERT_TRUE(wait_for(bin + "/call.0", "send"));
  const std::string outbox = read_file(tools.file("outbox.txt"));
  EXPECT_TRUE(contains(outbox, "#1 set ServerIP text \"rtx.example.org\"\n#1 set ServerPort int 8000\n")) << outbox;
  EXPECT_TRUE(contains(outbox, "call Add text \"USERNAME\" text \"Tom,Anon\"\n")) << outbox;
  EXPECT_TRUE(contains(outbox, "call Add text \"MSGINFO\" text \"proj - ticket update notification\\r\\n\\r\\n"
                               "Ticket 1: Crash \\\"on\\\" save; $(touch "))
      << outbox;
  EXPECT_TRUE(contains(outbox, "/proj/tktview?tn=1\\r\\n\"\n")) << outbox;
  EXPECT_TRUE(contains(outbox, "call Add text \"TITLE\" text \"[proj] Crash \\\"on\\\" save; $(touch ")) << outbox;
  EXPECT_TRUE(contains(outbox, "call Add text \"DELAYTIME\" int 2000\n")) << outbox;
  EXPECT_TRUE(contains(outbox, "call Add text \"TYPE\" int 0\n")) << outbox;

  const std::string call = read_file(bin + "/call.0");
  EXPECT_EQ(call.substr(0, 11), std::string("send\0alice\0", 11));
  EXPECT_TRUE(contains(call, "        Title: " + title + "\r\n       Number: 1\r\n")) << call;
  EXPECT_EQ(std::count(call.begin(), call.end(), '\0'), 3) << "net send, the address and the message";

  // The run log, once the second stage is done.
  std::string log;
  for (int i = 0; i < 600 && !contains(log, "End plugin: QXNetSend"); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto files = log_files();
    log = files.empty() ? "" : read_file(files[0]);
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());  // the log's lines end in CR LF
  }
  EXPECT_TRUE(contains(log, "Begin plugin: QXRTX\nUsers: Tom,Anon\nContext: proj - ticket update notification"))
      << log;
  EXPECT_TRUE(contains(log, "Send success, RetCode: 3\nEnd plugin: QXRTX\n")) << log;
  EXPECT_TRUE(contains(log, "Send to \"alice\". ExitCode: 0. Output:"));
  EXPECT_TRUE(contains(log, "The message was successfully sent to alice.\nEnd plugin: QXNetSend"))
      << log;
  EXPECT_FALSE(fs::exists(tools.file("X")));
}

}  // namespace
