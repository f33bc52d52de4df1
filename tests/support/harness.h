// Test harness: runs the real cvswick binary as a CGI program, as the
// `http` command or as a command-line tool, always under an unprivileged
// account (the program refuses the superuser), and parses its reply.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cwtest {

// The account every invocation runs under when the tests run as root.
int unprivileged_uid();
int unprivileged_gid();

// A temporary directory owned by the unprivileged account; removed at the end.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file owned by the unprivileged account.
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

struct run_result {
  int exit_code = -1;     // exit status, or 128 + signal
  std::string out;        // standard output
  std::string err;        // standard error
};

struct reply {
  int exit_code = -1;
  int status = 0;                                   // HTTP status code
  std::string status_line;                          // "Status: 200 OK" or "HTTP/1.0 200 OK"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  std::string raw;
  std::string err;
  // First header of that name (case-insensitive), or "".
  std::string header(const std::string& name) const;
  std::vector<std::string> all_headers(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct run_options {
  std::string program = CVSWICK_BIN;   // the binary
  std::string argv0;                   // argv[0]; the program path when empty
  std::string cwd;                     // working directory; "" = current
  std::map<std::string, std::string> env;  // the whole environment (PATH is added)
  std::string input;                   // standard input
  bool as_root = false;                // run without dropping privileges
  int timeout_seconds = 60;
};

// The clock the program under test is given (its CVSWICK_TEST_NOW), taken
// from the tests' own environment: unset or empty gives "" (the program
// reads the system clock); a number is passed on as it is; any other value
// (say "follow") passes the tests' own current time, so that a suite run
// under faketime at a chosen date gives the program that date too.  run()
// and the background processes apply it unless a test sets the variable
// itself.
std::string test_clock_value();

// Runs the program with these arguments (argv[1] onwards).
run_result run(const std::vector<std::string>& args, const run_options& opt);

// Parses a CGI ("Status:") or HTTP ("HTTP/1.0") reply.
reply parse_reply(const std::string& raw);

// Runs one CGI request: `cvswick cgi <dir> [project]`; env holds the CGI
// variables (REQUEST_METHOD defaults to GET); body is standard input.
reply cgi(const std::string& dir, const std::map<std::string, std::string>& env,
          const std::string& body = "", const std::string& project = "",
          const std::string& program = CVSWICK_BIN);
// One page request of a browser-like client to project `proj` under the
// script path /cgi-bin/cvswick: GET with the query, or POST of a form body.
struct page_request {
  std::string page;
  std::string query;
  std::string body;                  // non-empty: a POSTed form
  std::string addr = "10.0.0.1";     // REMOTE_ADDR; "" sends none
  std::string agent = "TestBrowser/1.0";
  std::string cookie;                // the Cookie header, or ""
  std::string program = CVSWICK_BIN; // the binary (cvswick_chs for the Chinese pages)
};
reply page(const std::string& dir, const page_request& r);

// Runs `cvswick http <dir> [project]` with a raw HTTP request on stdin.
reply http(const std::string& dir, const std::string& request, const std::string& project = "");

// Creates <dir>/<name>.db with `cvswick init`, setup password as given.
run_result init_project(const std::string& dir, const std::string& name,
                        const std::string& setup_password = "setup-secret");

// Runs sqlite3 on a database file and returns its output (as root; the
// file stays owned by its owner).
std::string sqlite(const std::string& db, const std::string& sql);

// Runs fn in a forked child of the test process with standard input fed
// from `input` and standard output and error captured; the child exits 0
// when fn returns (fn may exit by itself, as reply_send callers do).
run_result in_child(const std::function<void()>& fn, const std::string& input = "");

// Small text helpers for tests that drive pages.
// The text without trailing blanks and line ends (for sqlite output).
std::string trim(std::string s);
// Percent-encodes a form or query value.
std::string form_encode(const std::string& s);

// A free TCP port on the loopback interface.
int free_port();

}  // namespace cwtest
