#include "frame/proc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

const char kShell[] = "/bin/sh";

// One stream opened by cmd_popen and not yet closed, newest first.
struct open_pipe {
  FILE* stream;
  pid_t pid;
  bool writes;  // the stream feeds the child's standard input
  open_pipe* next;
};
open_pipe* g_pipes = nullptr;

// SIGPIPE is ignored while at least one stream to a child is open; the
// disposition found before is restored afterwards and given to children.
int g_writers = 0;
struct sigaction g_saved_sigpipe;

void writers_add() {
  if (g_writers++ == 0) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &g_saved_sigpipe);
  }
}

void writers_remove() {
  if (g_writers > 0 && --g_writers == 0) sigaction(SIGPIPE, &g_saved_sigpipe, nullptr);
}

// A child's status can only be collected when SIGCHLD is not ignored
// (ignoring it makes the kernel reap children by itself).
void keep_child_status() {
  struct sigaction cur {};
  if (sigaction(SIGCHLD, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
      cur.sa_handler == SIG_IGN) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, nullptr);
  }
}

// In a new child: the disposition of SIGPIPE from before any stream to a
// child was opened, then the shell.  Never returns.
[[noreturn]] void exec_shell(const char* command) {
  if (g_writers > 0) sigaction(SIGPIPE, &g_saved_sigpipe, nullptr);
  const char* argv[] = {"sh", "-c", command, nullptr};
  execv(kShell, const_cast<char* const*>(argv));
  _exit(127);
}

// In a new child: the request's own streams are not the command's.  Its
// standard input (the request body, or the connection under the built-in
// server) becomes the null device, and for cmd_system and a writing
// cmd_popen its standard output goes to standard error, so that nothing it
// prints can reach the reply.
void detach_request_streams(bool input, bool output) {
  if (input) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0 && fd != STDIN_FILENO) {
      dup2(fd, STDIN_FILENO);
      close(fd);
    }
  }
  if (output) dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool mode_ok(const char* mode) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w')) return false;
  if (mode[1] == 0) return true;
  return (mode[1] == 'b' || mode[1] == 't') && mode[2] == 0;
}

int wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

void cmd_rewrite_null_device(std::string& command) {
  static const char from[] = "/dev/null";
  const std::size_t n = sizeof from - 1;
  std::size_t at = 0;
  while ((at = command.find(from, at)) != std::string::npos) {
    command.replace(at, n, "NUL");
    at += 3;
  }
}

FILE* cmd_popen(std::string& command, const char* mode) {
#if CW_REWRITE_NULL_DEVICE
  cmd_rewrite_null_device(command);
#endif
  if (!mode_ok(mode)) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode[0] == 'r';
  keep_child_status();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const int mine = reading ? fds[0] : fds[1];
  const int theirs = reading ? fds[1] : fds[0];
  open_pipe* entry = new (std::nothrow) open_pipe{};
  FILE* stream = entry ? fdopen(mine, reading ? "r" : "w") : nullptr;
  if (!stream) {
    int e = errno;
    delete entry;
    close(fds[0]);
    close(fds[1]);
    errno = e;
    return nullptr;
  }
  if (!reading) writers_add();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    fclose(stream);
    close(theirs);
    delete entry;
    if (!reading) writers_remove();
    errno = e;
    return nullptr;
  }
  if (pid == 0) {
    close(mine);
    const int target = reading ? STDOUT_FILENO : STDIN_FILENO;
    if (theirs == target) {
      // Already in place (the standard stream was closed): keep it open
      // across exec.
      fcntl(theirs, F_SETFD, 0);
    } else if (dup2(theirs, target) < 0) {
      _exit(127);
    }
    // A reading child's input and a writing child's output are the
    // request's own streams (the body or connection, and the reply).
    detach_request_streams(reading, !reading);
    exec_shell(command.c_str());
  }
  close(theirs);
  entry->stream = stream;
  entry->pid = pid;
  entry->writes = !reading;
  entry->next = g_pipes;
  g_pipes = entry;
  return stream;
}

int cmd_pclose(FILE* stream) {
  if (!stream) return -1;
  open_pipe** link = &g_pipes;
  while (*link && (*link)->stream != stream) link = &(*link)->next;
  fclose(stream);
  open_pipe* entry = *link;
  if (!entry) return -1;
  *link = entry->next;
  int status = wait_child(entry->pid);
  if (entry->writes) writers_remove();
  delete entry;
  return status;
}

int cmd_system(const char* command) {
  if (!command) return 1;
  keep_child_status();
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    detach_request_streams(true, true);
    exec_shell(command);
  }
  int status = wait_child(pid);
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool file_read_all(const char* path, std::string* out) {
  out->clear();
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  struct stat st {};
  // A directory opens but reports a meaningless size; it cannot be read.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || fseeko(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    return false;
  }
  const off_t size = ftello(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return false;
  }
  if (size == 0) {
    std::fclose(f);
    return true;
  }
  // Read in pieces rather than trusting the size for one allocation.
  char buf[65536];
  off_t left = size;
  while (left > 0) {
    std::size_t want = left < static_cast<off_t>(sizeof buf) ? static_cast<std::size_t>(left) : sizeof buf;
    std::size_t got = std::fread(buf, 1, want, f);
    if (got > 0) {
      out->append(buf, got);
      left -= static_cast<off_t>(got);
    }
    if (got < want) {
      if (std::ferror(f) && errno == EINTR) {
        std::clearerr(f);
        continue;
      }
      break;
    }
  }
  std::fclose(f);
  return !out->empty();
}

bool stream_read_all(FILE* stream, std::string* out) {
  out->clear();
  if (!stream || std::feof(stream) || std::ferror(stream)) return false;
  std::size_t cap = 1024;
  try {
    out->resize(cap);
    std::size_t len = 0;
    for (;;) {
      if (len == cap) {
        cap *= 2;
        out->resize(cap);
      }
      std::size_t got = std::fread(&(*out)[len], 1, cap - len, stream);
      len += got;
      if (got == 0 || len < cap) {
        if (std::feof(stream)) break;
        if (std::ferror(stream)) {
          if (errno == EINTR) {
            std::clearerr(stream);
            continue;
          }
          break;
        }
      }
    }
    out->resize(len);
  } catch (const std::bad_alloc&) {
    out->clear();
    out->shrink_to_fit();
    return false;
  }
  return true;
}

void proc_redirect_stderr(const char* path) {
  std::fflush(stderr);
  int fd = -1;
  if (path && *path) fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (fd != STDERR_FILENO) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}
