// Running the repository tools of the Subversion and Git back ends.
#include "repo/repo_tools.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/cgi.h"
#include "frame/proc.h"
#include "repo/scm.h"

FILE* tool_popen(std::string& command) {
  // The child inherits the environment at the fork, so the variable is set
  // only around the start and the request keeps its own environment.
  const char* old = std::getenv("LC_ALL");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  std::string saved = old ? old : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  FILE* f = cmd_popen(command, "r");
  // setenv and unsetenv may change errno, and tool_status_text needs the value left by a failed
  // start.
  int e = errno;
  if (old) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  errno = e;
  return f;
}

int tool_capture(std::string command, std::string* out) {
  out->clear();
  FILE* f = tool_popen(command);
  if (!f) return -1;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // The output is read to its end before the close, so the tool is not stopped by a full or closed
  // pipe.
  return cmd_pclose(f);
}

int tool_emit_output(std::string command, bool raw) {
  FILE* in = tool_popen(command);
  if (!in) return -1;
  if (raw) {
    char buf[2000];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) reply_append(buf, n);
  } else {
    emit_command_output(in, true);
  }
  // The wait status is dropped: 0 tells the caller that the command was started, not that it
  // succeeded.
  cmd_pclose(in);
  return 0;
}

std::string tool_status_text(int status) {
  // With errno at 0 strerror would describe a success, so ECHILD stands in.
  if (status == -1) return std::strerror(errno ? errno : ECHILD);
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool tool_is_hex_id(const std::string& text) {
  if (text.size() < 4 || text.size() > 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool tool_is_number(const std::string& text) {
  // Eighteen digits always fit a signed 64-bit integer, so a caller can convert the text without
  // overflow.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
