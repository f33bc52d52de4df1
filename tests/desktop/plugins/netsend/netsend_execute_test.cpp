// The net send plug-in delivering ticket changes: the built QXNetSend.so
// loaded by the real plug-in host runs a recording `net` found first on
// PATH, which keeps the argument vector of every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/ticket_format.h"
#include "support/plugin_tools.h"

namespace {

using namespace cwplugintest;

// Records its arguments (NUL-terminated) in call.<n> beside itself; for
// the address "bad" it complains on both streams and exits 2.
const char* kRecordingNet = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '^call\.')
for a in "$@"; do printf '%s\0' "$a"; done > "$dir/call.$n"
if [ "$2" = bad ]; then
  echo "The message alias could not be found on the network." >&2
  printf 'More help is available by typing NET HELPMSG 2273.\r\n'
  exit 2
fi
echo "The message was successfully sent to $2."
)";

// Fixture that puts a scripted net ahead of the system's on PATH and points a plug-in host at a
// tools folder of its own. A test calls Run with the project's settings, then compares what the
// script recorded (Calls) and what the host logged (tools.Log) with the text from Message.
class NetSendExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a copy before PATH is changed, so that TearDown can put it back; the fallback covers
    // an environment without PATH.
    path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    bin_ = tools.File("bin");
    fs::create_directories(bin_);
    WriteFile(bin_ + "/net", kRecordingNet);
    chmod((bin_ + "/net").c_str(), 0755);
    // The old PATH stays behind bin_, because the script itself needs dirname, ls and grep.
    setenv("PATH", (bin_ + ":" + path_).c_str(), 1);
    ctx = Context();
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    // One test changes into the tools folder; this leaves it before the members are destroyed.
    chdir("/");
  }

  TTicketContext Context() {
    TTicketContext c{};
    c.Size = sizeof c;
    c.DBName = "proj";
    c.DBFileName = "/nowhere/proj.db";
    c.LocalServer = "http://example.org";
    c.Port = 2040;
    c.TicketNo = 12;
    c.Title = "Crash on save";
    c.Owner = "alice";
    c.Modificator = "carol";
    return c;
  }
  bool Run(const std::string& settings) {
    // The settings land at the end of the file, inside [NetSend], so they must be plain key=value
    // lines.
    WriteFile(tools.File("Database/proj.ini"), "[Active]\nQXNetSend=1\n[NetSend]\n" + settings);
    TPluginDll& plugin = tools.Load("QXNetSend");
    // Cleared after loading, so that the log holds only what Execute writes.
    tools.Log.clear();
    return plugin.Execute(tools.File("Database/proj.ini"), ctx);
  }
  // The argument vectors net was run with, in order.
  std::vector<std::vector<std::string>> Calls() {
    std::vector<std::vector<std::string>> calls;
    // The script numbers a call by counting the call files already there, so the names run from 0
    // without gaps and the first missing one ends the list.
    for (int n = 0; fs::exists(bin_ + "/call." + std::to_string(n)); ++n) {
      std::string raw = ReadFile(bin_ + "/call." + std::to_string(n));
      std::vector<std::string> args;
      // Every argument ends in a NUL, so an empty one still counts and line breaks inside one do
      // not split it.
      for (size_t start = 0, end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(raw.substr(start, end - start));
      calls.push_back(args);
    }
    return calls;
  }
  // Built from ctx as it is now, so a test that changes ctx must do so before calling it.
  std::string Message() { return FormatTicketContent(ctx, tools.File("Lang/"), 1033, true); }

  TToolsFolder tools;
  std::string path_, bin_;
  TTicketContext ctx{};
};

TEST_F(NetSendExecute, SendsToTheGroupsThenEveryAddressInOrder) {
  // The blank entry is dropped and " PC-2 " loses its blanks: two groups and two addresses make
  // four calls.
  ASSERT_TRUE(Run("AllUsers=1\nLoginUsers=1\nUsers=alice,\"  \",\" PC-2 \"\n"));
  const std::string m = Message();
  // Both sides of the comparisons below come from the same formatter, so an empty message would
  // pass them unnoticed without this check.
  ASSERT_NE(m.find("Number: 12"), std::string::npos) << "the English short message: " << m;
  using V = std::vector<std::string>;
  EXPECT_EQ(Calls(), (std::vector<V>{{"send", "*", m}, {"send", "/USERS", m}, {"send", "alice", m}, {"send", "PC-2", m}}));
  EXPECT_EQ(tools.Log, (V{"Context: " + m,
                          "Send to \"*\". ExitCode: 0. Output:\r\nThe message was successfully sent to *.",
                          "Send to \"/USERS\". ExitCode: 0. Output:\r\nThe message was successfully sent to /USERS.",
                          "Send to \"alice\". ExitCode: 0. Output:\r\nThe message was successfully sent to alice.",
                          "Send to \"PC-2\". ExitCode: 0. Output:\r\nThe message was successfully sent to PC-2."}));
}

TEST_F(NetSendExecute, AHostileMessageArrivesAsOneArgument) {
  // If a shell ever read this text, it would create one of the files looked for below or split the
  // argument.
  const std::string title = "it's \"quoted\"; touch pwned1 && $(touch pwned2) `touch pwned3` | tee x\nsecond line\r\n* > y";
  ctx.Title = title.c_str();
  // Relative names such as pwned1 would then appear in the tools folder, where the last loop
  // looks.
  chdir(tools.File("").c_str());
  ASSERT_TRUE(Run("Users=alice\n"));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 3u);
  EXPECT_EQ(calls[0][2], Message());
  // The title whole, its line breaks as CR LF.
  EXPECT_NE(calls[0][2].find("it's \"quoted\"; touch pwned1 && $(touch pwned2) `touch pwned3` | tee x\r\nsecond line\r\n* > y"),
            std::string::npos);
  for (const char* f : {"pwned1", "pwned2", "pwned3", "x", "y"}) EXPECT_FALSE(fs::exists(tools.File(f))) << f;
}

TEST_F(NetSendExecute, ExitCodeAndBothOutputStreamsAreLogged) {
  // The failing address comes first, to show that the next one is still served and Execute still
  // gives true.
  ASSERT_TRUE(Run("Users=bad,alice\n"));
  ASSERT_EQ(tools.Log.size(), 3u);
  // Both streams end up in one text: the bare LF of the first line becomes CR LF, and the last
  // line break is cut off.
  EXPECT_EQ(tools.Log[1],
            "Send to \"bad\". ExitCode: 2. Output:\r\nThe message alias could not be found on the network.\r\n"
            "More help is available by typing NET HELPMSG 2273.");
  EXPECT_EQ(tools.Log[2], "Send to \"alice\". ExitCode: 0. Output:\r\nThe message was successfully sent to alice.");
}

TEST_F(NetSendExecute, ANetThatCannotStartIsLoggedAndTheNextAddressTried) {
  // Replaces the whole PATH, the recording net included, so no net can be found.
  setenv("PATH", tools.File("empty").c_str(), 1);
  EXPECT_TRUE(Run("LoginUsers=1\nUsers=alice\n"));
  EXPECT_EQ(tools.Log, (std::vector<std::string>{"Context: " + Message(), "Send to \"/USERS\" fail", "Send to \"alice\" fail"}));
}

TEST_F(NetSendExecute, NothingConfiguredSendsNothing) {
  EXPECT_TRUE(Run(""));
  EXPECT_TRUE(Calls().empty());
  // The one line is the message context, which is logged even without an address.
  EXPECT_EQ(tools.Log.size(), 1u);
}

TEST_F(NetSendExecute, OffersProjectSettingsOnlyAndFollowsTheLanguage) {
  TPluginDll& plugin = tools.Load("QXNetSend");
  EXPECT_FALSE(plugin.HasConfigPlugin());
  EXPECT_TRUE(plugin.HasConfigDatabase());
  EXPECT_FALSE(plugin.ConfigPlugin(nullptr));
  TPluginInfo info{};
  plugin.GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "Messenger plug-in");
  plugin.SetLanguage(2052);
  plugin.GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "信使插件");
  EXPECT_EQ(std::string(info.Comment), "使用 Net Send 信使服务发送任务单通知消息");
}

}  // namespace
