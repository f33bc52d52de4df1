// The real QXSender in a tools folder of its own: the usage text, the
// argument checks, the two stages, the ticket as the plug-ins receive it
// (local times by each time's own offset), the exact log block with a
// failing plug-in between two good ones, and the run logs' names and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "sender/sender.h"
#include "sender_fixture.h"

namespace {

using namespace cwdesktest;
using Lines = std::vector<std::string>;

// Tests here set up plug-ins, the active list and a ticket row first, then run the sender as a
// process and judge it by two outputs: the run log from only_log() and the recorder plug-in's
// record file. The row goes straight into proj.db by SQL, so a test can store values of its own
// choosing, and field() picks single values out of a record.
class Sender : public SenderFixture {
 protected:
  // Both times are pasted into the SQL unquoted, so a caller can pass a number or a quoted text
  // such as 'soon'. Only the title is escaped, hence its copy by value.
  void ticket(int tn, const std::string& origtime, const std::string& changetime, std::string title = "T") {
    // Doubles each single quote for SQL. Stepping by 2 passes the inserted quote and the one it
    // stands before: in a'b the quote is at 1, the text becomes a''b and the search goes on at 3.
    // A step of 1 would find the same quote again and never end.
    for (std::size_t p = 0; (p = title.find('\'', p)) != std::string::npos; p += 2) title.insert(p, "'");
    sql("INSERT INTO ticket(tn,type,status,origtime,changetime,derivedfrom,version,assignedto,severity,priority,"
        "subsystem,owner,title,contact,extra1,extra2,extra3,extra4,extra5,description,remarks) VALUES(" +
        std::to_string(tn) + ",'code','new'," + origtime + "," + changetime +
        ",3,'1.2','alice',2,'4','core','bob','" + title +
        "','bob@example.org','e1','e2','e3','e4','e5','Line one\nLine two','Some remarks');");
  }
  // The value of one "<Field>=" line of a recorder's record.
  static std::string field(const std::string& rec, const std::string& name) {
    // The "=" belongs to the prefix, so "Extra1" does not match "Extra1_Name=". The first match
    // wins, and of a value with several lines only the first comes back.
    for (const auto& l : lines_of(rec))
      if (l.rfind(name + "=", 0) == 0) return l.substr(name.size() + 1);
    // Differs from an empty value, so a test expecting "" fails when the field is absent.
    return "(missing)";
  }
};

TEST_F(Sender, WithoutArgumentsPrintsTheUsageAndWritesNoLog) {
  auto r = run({});
  EXPECT_EQ(r.exit_code, 0);
  // The comparison is byte for byte: the lines end in CR LF except the last, which ends in LF
  // alone.
  EXPECT_EQ(r.out,
            "CVSWickNT Ticket Change Notification Sender\r\n\r\nUsage: QXSender Database TicketNo UserID\r\n"
            "  Database - Project name\r\n  TicketNo - The ticket number\r\n"
            "  UserID   - UserID of the person who made the change\r\n\r\nExample: QXSender myrep 23 tom\r\n\r\n"
            "Note: Notification will be sent according to project settings\n");
  EXPECT_FALSE(std::filesystem::exists(tools.file("Log")));
}

// Ticket 1 exists and rec is active, so a call with a bad argument that slipped through the checks
// could show up as a delivery in the record.
TEST_F(Sender, BadArgumentsAreLoggedAndNothingRuns) {
  recorder("rec");
  active("proj", "rec=1\n");
  ticket(1, "1768478400", "1768478400");
  struct Case {
    std::vector<std::string> args;
    Lines log;  // after the time and command-line lines, where the run got that far
    bool usage;
  };
  // With a fourth argument that is not the stage switch the usage text is left out. The switch
  // counts in any case of letters: "-exec" and "-EXEC" both get as far as the ticket number check.
  // A number too large for 32 bits is reported as -1, just like "abc".
  const Case cases[] = {
      {{"proj", "1"}, {"Invalid parameter count."}, true},
      {{"proj", "1", "tom", "x", "y"}, {"Invalid parameter count."}, true},
      {{"proj", "1", "tom", "-Run"}, {"Invalid parameter count."}, false},
      {{"proj", "abc", "tom", "-exec"}, {"<time>", "", "Invalid ticket number: -1"}, false},
      {{"proj", "0", "tom", "-EXEC"}, {"<time>", "", "Invalid ticket number: 0"}, false},
      {{"proj", "99999999999", "tom", "-Exec"}, {"<time>", "", "Invalid ticket number: -1"}, false},
      {{"../db/proj", "1", "tom", "-Exec"}, {"<time>", "", "Invalid project name: ../db/proj"}, false},
      {{"..", "1", "tom", "-Exec"}, {"<time>", "", "Invalid project name: .."}, false},
      {{"nosuch", "1", "tom", "-Exec"}, {"<time>", "", "Unknown project: nosuch"}, false},
      // A ticket that does not exist: nothing beyond the first two lines.
      {{"proj", "42", "tom", "-Exec"}, {"<time>", ""}, false},
  };
  for (const Case& c : cases) {
    // only_log() insists on exactly one file, so the log of the previous case has to go first.
    std::filesystem::remove_all(tools.file("Log"));
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(contains(r.out, "Usage: QXSender"), c.usage) << c.args[0] << " " << c.args[1];
    Lines want = c.log;
    // The table leaves this line empty because the sender's path is known only at run time.
    // One-line logs, from a wrong parameter count, have no command line to fill in.
    if (want.size() >= 2) want[1] = cmdline(c.args);
    EXPECT_EQ(only_log(), want) << c.args[0] << " " << c.args[1];
  }
  // SQLite creates a missing database when opened in its default mode; asking for an unknown
  // project must leave no such file behind.
  EXPECT_FALSE(std::filesystem::exists(data + "/nosuch.db"));
  EXPECT_FALSE(std::filesystem::exists(data + "/nosuch.ini"));
  EXPECT_FALSE(contains(read_file(record("rec")), "Execute"));
}

TEST_F(Sender, DeliversToTheActivePluginsInOrderAndLogsEachBlock) {
  recorder("a_rec", "Title=Changed by a_rec\n");
  add_plugin(plugins, "thrower", "b_thrower");
  recorder("c_rec");
  recorder("d_inactive");
  recorder("e_off");
  add_plugin(plugins, "noinit", "f_noinit");
  // Any non-zero value here activates a plug-in, -1 included. d_inactive is installed but not
  // listed, e_off is listed with 0, and f_noinit is listed as active yet gets no block in the
  // expected log.
  active("proj", "a_rec=1\nb_thrower=1\nc_rec=-1\ne_off=0\nf_noinit=1\n");
  sql("INSERT INTO config(name,value) VALUES('extra1_name','Milestone'),('extra3_name','B\xc3\xbcro');");
  ticket(5, "1768478400", "1784116800", "Crash with \xe4\xb8\xad\xe6\x96\x87 'quoted' $(touch x)");

  std::vector<std::string> args{"proj", "5", "tom", "-Exec"};
  auto r = run(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // A block that ends in an exception has neither an "End plugin" line nor a closing time, and the
  // next plug-in still gets its turn.
  EXPECT_EQ(only_log(), (Lines{"<time>", cmdline(args),
                               "---------------------", "<time>", "Begin plugin: a_rec",
                               "recorder a_rec delivering", "End plugin: a_rec", "<time>",
                               "---------------------", "<time>", "Begin plugin: b_thrower", "thrower trying",
                               "Exception: delivery failed: no route to host",
                               "---------------------", "<time>", "Begin plugin: c_rec",
                               "recorder c_rec delivering", "End plugin: c_rec", "<time>"}));

  // What the plug-in received, field by field (c_rec, after a_rec changed
  // its own copy's title).
  std::string rec = read_file(record("c_rec"));
  // 1768478400 is 12:00 UTC on 15 January and 1784116800 is 12:00 UTC on 15 July, so the two
  // offsets give 13:00 and 14:00. LocalServer loses the blanks and trailing slashes the settings
  // file has around it. Size checks that the plug-in sees the same structure size as this test.
  const std::pair<std::string, std::string> want[] = {
      {"Size", std::to_string(sizeof(TTicketContext))},
      {"DBName", "proj"}, {"DBFileName", db}, {"LocalServer", "http://tracker.example:8080"}, {"Port", "8080"},
      {"TicketNo", "5"}, {"TicketType", "code"}, {"TicketStatus", "new"},
      {"OrigTime", "2026-01-15 13:00:00"},   // winter: UTC+1
      {"ChangeTime", "2026-07-15 14:00:00"}, // summer: UTC+2
      {"DerivedFrom", "3"}, {"Version", "1.2"}, {"AssignedTo", "alice"}, {"Severity", "2"}, {"Priority", "4"},
      {"SubSystem", "core"}, {"Owner", "bob"}, {"Title", "Crash with \xe4\xb8\xad\xe6\x96\x87 'quoted' $(touch x)"},
      {"Description", "Line one"}, {"Remarks", "Some remarks"}, {"Contact", "bob@example.org"},
      {"Modificator", "tom"}, {"Extra1_Name", "Milestone"}, {"Extra2_Name", ""}, {"Extra3_Name", "B\xc3\xbcro"},
      {"Extra5_Name", ""}, {"Extra1", "e1"}, {"Extra5", "e5"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(field(rec, name), value) << name;
  EXPECT_TRUE(contains(rec, "Execute ini=" + data + "/proj.ini\n"));
  EXPECT_TRUE(contains(rec, "\nLine two\n"));  // the whole description
  EXPECT_FALSE(std::filesystem::exists(record("d_inactive")) && contains(read_file(record("d_inactive")), "Loaded"));
  EXPECT_FALSE(contains(read_file(record("e_off")), "Loaded"));
}

TEST_F(Sender, StoredTimesBecomeLocalTextByTheirOwnDate) {
  recorder("rec");
  active("proj", "rec=1\n");
  struct Case { const char* stored; const char* text; };
  // Zero, negative and non-numeric times become empty text. 1772319600 is 23:00 UTC on 28
  // February, thus midnight on 1 March in the test's zone. The last two rows are one second apart,
  // yet their texts jump from 01:59:59 to 03:00:00.
  const Case cases[] = {
      {"0", ""},
      {"-5", ""},
      {"'soon'", ""},
      {"1772319600", "2026-03-01"},           // local midnight: the date alone
      {"1774745999", "2026-03-29 01:59:59"},  // the last second of winter time
      {"1774746000", "2026-03-29 03:00:00"},  // the first of summer time
  };
  int tn = 1;
  for (const Case& c : cases) {
    ticket(tn, c.stored, "1784116800");
    // field() returns the first match, so text left from an earlier ticket could answer for this
    // one.
    std::filesystem::remove(record("rec"));
    configure_recorder(plugins, "rec", record("rec"));
    run({"proj", std::to_string(tn), "tom", "-Exec"});
    EXPECT_EQ(field(read_file(record("rec")), "OrigTime"), c.text) << c.stored;
    tn++;
  }
}

TEST_F(Sender, NoActivePluginAndUnreadableDatabaseAreLogged) {
  recorder("rec");
  // proj.ini without [Active]
  write_file(data + "/proj.ini", "[Other]\nrec=1\n");
  ticket(1, "1768478400", "1768478400");
  std::vector<std::string> args{"proj", "1", "tom", "-Exec"};
  run(args);
  EXPECT_EQ(only_log(), (Lines{"<time>", cmdline(args), "No plugin available."}));

  // A database file that is no database: the error, and no plug-in called.
  std::filesystem::remove_all(tools.file("Log"));
  write_file(data + "/broken.db", std::string(4096, 'x'));
  // With an active plug-in the run cannot stop at "No plugin available." and has to reach the
  // damaged database.
  active("broken", "rec=1\n");
  args[0] = "broken";
  run(args);
  Lines log = only_log();
  ASSERT_EQ(log.size(), 3u);
  // Only the prefix is compared; the error detail after it is left open.
  EXPECT_EQ(log[2].rfind("Read ticket from database error.: ", 0), 0u) << log[2];
  EXPECT_FALSE(contains(read_file(record("rec")), "Execute"));
}

TEST_F(Sender, FirstStageReturnsAtOnceAndStartsTheSecondWithAPlainEnvironment) {
  std::string release = tools.file("release");
  recorder("rec", "Wait=" + release + "\n");
  active("proj", "rec=1\n");
  ticket(3, "1768478400", "1768478400", "x");
  // Without "-Exec" this is the first stage; the log checked at the end shows the second stage's
  // command line with the switch added.
  std::vector<std::string> args{"proj", "3", "tom"};
  // The first stage's output is a pipe: it returns though the second stage
  // has not ended (it waits for the release file).
  auto r = run(args, {{"HTTP_COOKIE", "proj_login=secret"}, {"HOME", "/nonexistent"}, {"LANG", "C.UTF-8"},
                      {"REMOTE_ADDR", "10.0.0.1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(wait_for(record("rec"), "Execute ini="));
  // Must be checked before the release file is written: it proves that run() came back while the
  // plug-in was still at work.
  EXPECT_FALSE(contains(read_file(record("rec")), "Execute end"));
  write_file(release, "");
  ASSERT_TRUE(wait_for(record("rec"), "Execute end"));

  std::string rec = read_file(record("rec"));
  Lines env;
  for (const auto& l : lines_of(rec))
    if (l.rfind("env ", 0) == 0) env.push_back(l.substr(4));
  std::sort(env.begin(), env.end());
  // The cookie and the remote address are gone, and so is TZ, which run() adds to every
  // environment. PATH is there although the test does not set it.
  EXPECT_EQ(env, (Lines{"HOME", "LANG", "PATH"}));

  // One run, the second stage's, in one log.
  for (int i = 0; i < 6000 && log_files().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // only_log() also fails if the first stage has written a log of its own.
  Lines log = only_log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], cmdline({"proj", "3", "tom", "-Exec"}));
}

TEST_F(Sender, RunLogsAreNewPrivateFilesAndOnlyWithLoggingOn) {
  recorder("rec");
  active("proj", "rec=1\n");
  ticket(1, "1768478400", "1768478400");
  run({"proj", "1", "tom", "-Exec"});
  run({"proj", "1", "tom", "-Exec"});
  auto files = log_files();
  ASSERT_EQ(files.size(), 2u);  // never two runs in one file
  struct stat st {};
  ASSERT_EQ(stat(tools.file("Log").c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  static const std::regex name(R"(\d{14}-\d+\.txt)");
  for (const auto& f : files) {
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    EXPECT_TRUE(std::regex_match(std::filesystem::path(f).filename().string(), name)) << f;
    EXPECT_TRUE(contains(read_file(f), "\r\nBegin plugin: rec\r\n")) << f;
  }

  std::filesystem::remove_all(tools.file("Log"));
  settings(false);
  // The two earlier runs used this record as well; without a new one, their "Execute end" could
  // pass for the delivery of the run with logging off.
  std::filesystem::remove(record("rec"));
  configure_recorder(plugins, "rec", record("rec"));
  run({"proj", "1", "tom", "-Exec"});
  EXPECT_TRUE(contains(read_file(record("rec")), "Execute end"));
  EXPECT_FALSE(std::filesystem::exists(tools.file("Log")));
}

TEST(SenderNames, ProjectNames) {
  // A single dot and bytes outside ASCII are allowed.
  for (const char* ok : {"proj", "my-project_2", "a.b", "\xe4\xb8\xad"}) EXPECT_TRUE(TQXSSender::ValidProjectName(ok)) << ok;
  // The name becomes part of file paths in the data folder, as in proj.db and proj.ini. So a slash
  // is refused, and so are two dots in a row, even inside a name such as "a..b".
  for (const char* bad : {"", "a/b", "/etc/passwd", "..", "a..b", "../x"})
    EXPECT_FALSE(TQXSSender::ValidProjectName(bad)) << bad;
}

}  // namespace
