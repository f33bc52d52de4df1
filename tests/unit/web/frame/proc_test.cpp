/*
 * Exercises helpers that run shell commands and read whole streams or files. A command's output or
 * input travels through a stdio stream that cmd_popen opens, and cmd_pclose ends the exchange by
 * waiting for the child and returning its raw wait status. Tests that change signal handling or
 * might hang run inside child_ok, where the body reports success by printing "ok". Tests about the
 * process's own standard streams call cwtest::in_child directly and compare what was captured.
 * Temporary files live in a scratch directory that goes away with the object.
 */
#include "frame/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/harness.h"

namespace {

// Binary mode and raw buffer iterators keep NUL bytes and line ends as they are. A file that
// cannot be opened gives an empty string, so comparing it with real data fails the test without an
// exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct scratch {
  std::string dir;
  scratch() {
    // mkdtemp writes the chosen suffix over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/proc_test.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const char* name) const { return dir + "/" + name; }
  void write(const char* name, const std::string& content) const {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the file is complete when write returns.
    std::ofstream(path(name), std::ios::binary) << content;
  }
};

// Runs fn in a child with SIGPIPE at its default (the test runner ignores
// it) and a 20-second alarm against hangs; true when the child printed
// "ok" and exited 0.
::testing::AssertionResult child_ok(const std::function<void()>& fn) {
  auto r = cwtest::in_child([&] {
    signal(SIGPIPE, SIG_DFL);
    alarm(20);
    fn();
  });
  // Both conditions matter: a body that returns early exits normally but prints nothing, so its
  // empty output counts as a failure. The tests below rely on this when they bail out with a bare
  // return.
  if (r.exit_code == 0 && r.out == "ok") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit " << r.exit_code << ", out «" << r.out << "», err «" << r.err
                                       << "»";
}

}  // namespace

TEST(CmdPopen, ModeTable) {
  // The accepted form is r or w, followed by at most one b or t. Order counts ("br" fails) and a
  // second suffix is refused ("rbt", "wbb").
  struct { const char* mode; bool ok; } cases[] = {
      {"r", true},   {"w", true},    {"rb", true},   {"wt", true},  {"rt", true}, {"wb", true},
      {"rw", false}, {"a", false},   {"rbx", false}, {"", false},   {"r+", false}, {"rbt", false},
      {"x", false},  {"wbb", false}, {"br", false},
  };
  for (const auto& c : cases) {
    // This command suits both directions: for reading, cat finds no input and ends at once; for
    // writing, it drains the pipe until cmd_pclose closes it. Either way the status is 0.
    std::string cmd = "cat >/dev/null";
    // Cleared per case so that an EINVAL left by an earlier refusal cannot satisfy the check
    // below.
    errno = 0;
    FILE* f = cmd_popen(cmd, c.mode);
    if (c.ok) {
      ASSERT_NE(f, nullptr) << c.mode;
      EXPECT_EQ(cmd_pclose(f), 0) << c.mode;
    } else {
      EXPECT_EQ(f, nullptr) << c.mode;
      EXPECT_EQ(errno, EINVAL) << c.mode;
    }
  }
  std::string cmd = "true";
  errno = 0;
  EXPECT_EQ(cmd_popen(cmd, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// Unlike cmd_system, which hands back the exit code itself, cmd_pclose returns the value waitpid
// would give: exit 3 arrives as 3 << 8 = 768 and needs WEXITSTATUS.
TEST(CmdPopen, ReadsOutputAndReturnsWaitStatus) {
  std::string cmd = "printf 'one\\ntwo'; exit 3";
  FILE* f = cmd_popen(cmd, "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  ASSERT_TRUE(stream_read_all(f, &text));
  EXPECT_EQ(text, "one\ntwo");
  int status = cmd_pclose(f);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(status, 3 << 8);  // the raw wait status, not the exit code
}

TEST(CmdPopen, WritesToChild) {
  scratch s;
  std::string cmd = "cat > '" + s.path("out") + "'";
  FILE* f = cmd_popen(cmd, "w");
  ASSERT_NE(f, nullptr);
  // More than a default Linux pipe holds (65536 bytes), so the write has to continue while cat
  // drains it. The NUL at index 1000 shows that the data is not handled as a C string.
  std::string data(200000, 'x');
  data[1000] = '\0';
  ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
  // The close has to come before the file is read: it flushes what stdio still buffers and waits
  // for cat to finish writing.
  EXPECT_EQ(cmd_pclose(f), 0);
  EXPECT_EQ(read_file(s.path("out")), data);
}

// The shell itself starts even though the program is missing, so the open succeeds and the failure
// shows up as status 127 at the close.
TEST(CmdPopen, MissingCommandGivesEmptyStreamAnd127) {
  std::string cmd = "/nonexistent/program 2>/dev/null";
  FILE* f = cmd_popen(cmd, "r");
  ASSERT_NE(f, nullptr);
  // Preset text proves that a successful read of zero bytes replaces the old contents.
  std::string text = "junk";
  EXPECT_TRUE(stream_read_all(f, &text));
  EXPECT_EQ(text, "");
  int status = cmd_pclose(f);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST(CmdPopen, NullDeviceIsNotRewrittenHere) {
  std::string cmd = "cat /dev/null 2>/dev/null";
  FILE* f = cmd_popen(cmd, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cmd_pclose(f), 0);
  EXPECT_EQ(cmd, "cat /dev/null 2>/dev/null");
}

TEST(CmdRewriteNullDevice, ReplacesEveryOccurrence) {
  // Matching is by plain substring with no word boundary: "/dev/nullx" becomes "NULx" and two
  // adjoining names become "NULNUL", while the shorter "/dev/nul" stays.
  struct { const char* in; const char* out; } cases[] = {
      {"diff -c /dev/null x 2>/dev/null", "diff -c NUL x 2>NUL"},
      {"/dev/null/dev/null", "NULNUL"},
      {"/dev/nul", "/dev/nul"},
      {"", ""},
      {"cat /dev/nullx", "cat NULx"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    cmd_rewrite_null_device(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(CmdPclose, ForeignStreamReturnsMinusOneAndIsClosed) {
  FILE* f = fopen("/dev/null", "r");
  ASSERT_NE(f, nullptr);
  // The descriptor number is taken now because the FILE may not be touched after the close. EBADF
  // from fcntl then proves that cmd_pclose closed the stream although it had no child to wait for.
  int fd = fileno(f);
  EXPECT_EQ(cmd_pclose(f), -1);
  errno = 0;
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(cmd_pclose(nullptr), -1);
}

TEST(CmdPclose, ClosesOutOfOrder) {
  std::string a = "echo a", b = "echo b", c = "exit 5";
  FILE* fa = cmd_popen(a, "r");
  FILE* fb = cmd_popen(b, "r");
  FILE* fc = cmd_popen(c, "r");
  ASSERT_TRUE(fa && fb && fc);
  std::string text;
  ASSERT_TRUE(stream_read_all(fb, &text));
  EXPECT_EQ(text, "b\n");
  EXPECT_EQ(cmd_pclose(fb), 0);
  // Each close must collect its own child. If closing fb had taken whichever child ended first, it
  // could have returned the 5 that belongs to fc.
  EXPECT_EQ(WEXITSTATUS(cmd_pclose(fc)), 5);
  ASSERT_TRUE(stream_read_all(fa, &text));
  EXPECT_EQ(text, "a\n");
  EXPECT_EQ(cmd_pclose(fa), 0);
}

TEST(CmdPclose, WaitSurvivesSignals) {
  EXPECT_TRUE(child_ok([] {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: waits are interrupted
    sigaction(SIGALRM, &sa, nullptr);
    // Fires every 5 ms, so the 0.3-second command is interrupted about 60 times and the 0.2-second
    // one about 40 times. An interrupted wait must be retried, or the status is lost.
    itimerval it{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &it, nullptr);
    std::string cmd = "sleep 0.3; echo done";
    FILE* f = cmd_popen(cmd, "r");
    std::string text;
    bool read = f && stream_read_all(f, &text);
    // -2 marks a stream that did not open, distinct from the -1 of cmd_pclose.
    int status = f ? cmd_pclose(f) : -2;
    int sys = cmd_system("sleep 0.2; exit 4");
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    if (read && text == "done\n" && status == 0 && sys == 4) printf("ok");
    else printf("read=%d text=%s status=%d sys=%d", read, text.c_str(), status, sys);
  }));
}

TEST(CmdPopen, WritingToAnExitedChildDoesNotKill) {
  EXPECT_TRUE(child_ok([] {
    std::string cmd = "exit 0";
    FILE* f = cmd_popen(cmd, "w");
    if (!f) return;
    // More than a pipe holds: the write blocks until the child has gone,
    // then fails with EPIPE instead of raising SIGPIPE.
    std::string data(1 << 20, 'y');
    // The failure may surface here or in the flush, so both results are kept, and errno is saved
    // before cmd_pclose can change it.
    size_t n = fwrite(data.data(), 1, data.size(), f);
    int flush = fflush(f);
    int err = errno;
    int status = cmd_pclose(f);
    struct sigaction now {};
    // A null new action makes this a pure query. child_ok set SIGPIPE to its default, and that
    // must be back once the last stream is closed.
    sigaction(SIGPIPE, nullptr, &now);
    bool restored = now.sa_handler == SIG_DFL;
    if ((n < data.size() || flush != 0) && err == EPIPE && status == 0 && restored) printf("ok");
    else printf("n=%zu flush=%d errno=%d status=%d restored=%d", n, flush, err, status, restored);
  }));
}

TEST(CmdPopen, ChildrenGetDefaultSigpipe) {
  // While a stream to a child is open SIGPIPE is ignored in this process;
  // a child started meanwhile must not inherit that.
  EXPECT_TRUE(child_ok([] {
    std::string w = "cat >/dev/null";
    // The writer has to be open before the reader starts, since the ignored SIGPIPE exists only
    // during that time.
    FILE* writer = cmd_popen(w, "w");
    std::string r = "grep SigIgn /proc/self/status";
    FILE* reader = cmd_popen(r, "r");
    std::string text;
    if (!writer || !reader || !stream_read_all(reader, &text)) return;
    cmd_pclose(reader);
    cmd_pclose(writer);
    // SigIgn is a hexadecimal mask after the colon in which signal n is bit n-1: SIGPIPE is 13 on
    // Linux, so the tested bit is 1 << 12 = 0x1000.
    unsigned long long mask = std::strtoull(text.c_str() + text.find(':') + 1, nullptr, 16);
    if (!(mask & (1ull << (SIGPIPE - 1)))) printf("ok");
    else printf("%s", text.c_str());
  }));
}

TEST(CmdPopen, SecondChildDoesNotHoldFirstPipe) {
  EXPECT_TRUE(child_ok([] {
    std::string a = "cat >/dev/null";
    FILE* first = cmd_popen(a, "w");
    if (!first) return;
    struct stat st {};
    fstat(fileno(first), &st);
    // Linux shows a pipe in /proc/self/fd as a link named after its inode, so inode 4711 would
    // appear as "pipe:[4711]" in the listing of any process holding it.
    std::string pipe_name = "pipe:[" + std::to_string(st.st_ino) + "]";
    // The second child lists its open descriptors ...
    std::string b = "ls -l /proc/self/fd/";
    FILE* second = cmd_popen(b, "r");
    std::string fds;
    if (!second || !stream_read_all(second, &fds)) return;
    cmd_pclose(second);
    // ... and a third one waits on its standard input while the first is
    // closed: if it held the first pipe, the first child would never see
    // end of file and closing it would hang (the alarm ends the test).
    std::string c = "read x";
    FILE* third = cmd_popen(c, "w");
    int first_status = cmd_pclose(first);
    // read meets end of file and exits non-zero, so this status is compared with -1 and not with
    // 0.
    int third_status = third ? cmd_pclose(third) : -2;
    if (fds.find(pipe_name) == std::string::npos && first_status == 0 && third_status != -1) printf("ok");
    else printf("fds=%s first=%d third=%d", fds.c_str(), first_status, third_status);
  }));
}

TEST(CmdSystem, ExitStatus) {
  // A normal exit gives its own code. A shell killed by a signal gives 128 plus the number, here
  // 137 for signal 9.
  struct { const char* cmd; int status; } cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"/nonexistent/program 2>/dev/null", 127},
      {"kill -9 $$", 128 + 9},
      {"echo hi >/dev/null", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd_system(c.cmd), c.status) << c.cmd;
  EXPECT_EQ(cmd_system(nullptr), 1);
}

TEST(FileReadAll, Cases) {
  scratch s;
  s.write("empty", "");
  std::string big(300000, 'a');
  big[5] = '\0';
  big[299999] = '\n';
  s.write("big", big);
  s.write("crlf", "a\r\nb\r\n");
  std::string text = "junk";
  EXPECT_TRUE(file_read_all(s.path("empty").c_str(), &text));
  EXPECT_EQ(text, "");
  text = "junk";
  // A missing file also clears the text, so the return value alone tells it from an empty file.
  EXPECT_FALSE(file_read_all(s.path("missing").c_str(), &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(file_read_all(s.path("big").c_str(), &text));
  EXPECT_EQ(text, big);
  EXPECT_TRUE(file_read_all(s.path("crlf").c_str(), &text));
  EXPECT_EQ(text, "a\r\nb\r\n");  // no line-end translation here
  EXPECT_FALSE(file_read_all(s.dir.c_str(), &text));
  EXPECT_FALSE(file_read_all(nullptr, &text));
}

TEST(StreamReadAll, Cases) {
  std::string text = "junk";
  EXPECT_FALSE(stream_read_all(nullptr, &text));

  // Larger than the first buffer and several doublings.
  std::string cmd = "head -c 100000 /dev/zero | tr '\\0' z";
  FILE* f = cmd_popen(cmd, "r");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(stream_read_all(f, &text));
  EXPECT_EQ(text, std::string(100000, 'z'));
  // Already at its end: nothing more to read.
  EXPECT_FALSE(stream_read_all(f, &text));
  EXPECT_EQ(cmd_pclose(f), 0);

  // Exactly the first buffer's size.
  cmd = "head -c 1024 /dev/zero";
  f = cmd_popen(cmd, "r");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(stream_read_all(f, &text));
  EXPECT_EQ(text.size(), 1024u);
  cmd_pclose(f);

  // A stream in error before reading.
  FILE* w = fopen("/dev/null", "w");
  ASSERT_NE(w, nullptr);
  // Reading from a write-only stream fails and sets its error flag, the state this case needs.
  EXPECT_EQ(fgetc(w), EOF);
  ASSERT_TRUE(ferror(w));
  EXPECT_FALSE(stream_read_all(w, &text));
  fclose(w);
}

// A command's output must never reach the reply (standard output of the
// request process), and it must not read the request's own input.
TEST(CmdSystem, CommandOutputAndInputStayAwayFromTheRequestStreams) {
  cwtest::run_result r = cwtest::in_child(
      [] {
        // The command's read meets end of file instead of "request body", so it fails with 1 and
        // the echo after && is skipped. The word "printed" turns up on standard error.
        int status = cmd_system("echo printed; read line && echo read:$line");
        std::printf("status=%d\n", status);
      },
      "request body\n");
  EXPECT_EQ(r.out, "status=1\n");
  EXPECT_NE(r.err.find("printed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("read:"), std::string::npos) << r.err;
}

TEST(CmdPopen, ReadingChildDoesNotReadTheRequestInput) {
  cwtest::run_result r = cwtest::in_child(
      [] {
        // cat ends at once on empty input, so "done" is the whole output. Had the child inherited
        // the request's input, "request body" would come before it.
        std::string cmd = "cat; echo done";
        FILE* f = cmd_popen(cmd, "r");
        std::string out;
        stream_read_all(f, &out);
        std::printf("[%s] %d\n", out.c_str(), WEXITSTATUS(cmd_pclose(f)));
      },
      "request body\n");
  EXPECT_EQ(r.out, "[done\n] 0\n");
}

TEST(CmdPopen, WritingChildDoesNotPrintIntoTheReply) {
  cwtest::run_result r = cwtest::in_child([] {
    std::string cmd = "cat; echo done";
    FILE* f = cmd_popen(cmd, "w");
    std::fputs("fed\n", f);
    // Closing gives cat its end of file, after which the shell runs echo. Both outputs land on
    // standard error, leaving the reply with just the status line.
    int status = cmd_pclose(f);
    std::printf("status=%d\n", WEXITSTATUS(status));
  });
  EXPECT_EQ(r.out, "status=0\n");
  EXPECT_NE(r.err.find("fed\ndone\n"), std::string::npos) << r.err;
}
