// Starting programs: an argument vector, never a shell.
//
// SpawnProcess forks and executes argv[0] (looked up on PATH when it holds
// no "/") with exactly these arguments.  Every failure up to and including
// the exec (unknown account, missing folder, missing program, no right to
// change the account) is reported to the caller as std::system_error, not as
// an exit status of the child.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct TSpawnOptions {
  bool detached = false;   // new session, std streams on /dev/null, no inherited descriptors
  std::string workdir;     // empty: keep
  bool replaceEnv = false;
  std::vector<std::string> env;  // "NAME=value" when replaceEnv
  std::string runAs;       // account name; empty: the caller's
  int stdoutFd = -1;       // not detached: the child's standard output when >= 0
};

// Returns the child's process id; the caller reaps it.
pid_t SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& opt);

// Runs the program to its end and returns its wait status; its standard
// output is collected into *out when out is given.  Throws like SpawnProcess.
int RunProgram(const std::vector<std::string>& argv, const TSpawnOptions& opt, std::string* out = nullptr);

// How a reaped child ended, as a text: "exit status 1", "signal 9 (Killed)".
std::string ExitStatusText(int waitStatus);

// A started child held through a pidfd, so that it is never confused with a
// later process that got the same id.  The destructor neither signals nor
// waits: call End or Wait first.
class TChildProcess {
 public:
  TChildProcess() = default;
  explicit TChildProcess(pid_t pid);   // takes a child of this process; throws std::system_error
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Valid() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  int PidFd() const { return pidfd_; }   // readable once the child has ended

  // True while the child has not ended (an ended child stays unreaped).
  bool Running() const;
  // Waits up to `timeout` for the child to end; true when it has.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  // Reaps an ended child and returns its wait status; forgets it.
  int Reap();
  // Ends the child's process group: SIGTERM, then SIGKILL after `grace`; the
  // group leader stays unreaped until the group was signalled, so the group
  // id cannot have been reused.  Returns the leader's wait status.
  int EndGroup(std::chrono::milliseconds grace);

 private:
  void Close();
  pid_t pid_ = -1;
  int pidfd_ = -1;
};
