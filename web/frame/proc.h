// Child processes through "sh -c", and reading whole files and streams.
//
// Every command runs as "/bin/sh -c <command>" in a child made with fork
// and exec.  Pipes are created close-on-exec, so a child never inherits
// the pipe of another child (a reader still sees end of file when its own
// writer exits).  While a stream to a child's standard input is open the
// request process ignores SIGPIPE, so writing to a child that has already
// exited fails with EPIPE instead of killing the request; children start
// with the disposition the request process had before.
#pragma once

#include <cstdio>
#include <string>

// When on, commands have "/dev/null" rewritten to "NUL" before they run
// (for builds on Windows, where the null device has that name).  Off on
// every platform with a /dev/null device.
#ifndef CW_REWRITE_NULL_DEVICE
#ifdef _WIN32
#define CW_REWRITE_NULL_DEVICE 1
#else
#define CW_REWRITE_NULL_DEVICE 0
#endif
#endif

// Replaces every "/dev/null" in command by "NUL".  cmd_popen applies it
// only when CW_REWRITE_NULL_DEVICE is on.
void cmd_rewrite_null_device(std::string& command);

// Starts the command with a pipe to ("w") or from ("r") it.  The mode is
// "r" or "w", optionally followed by one 'b' or 't'; any other mode sets
// errno to EINVAL and returns null.  Null also when the pipe or the child
// cannot be made.  A command the shell cannot run shows as an empty stream
// and, on closing, the status of exit code 127.  The command text is
// rewritten in place where the platform needs it (see above).  The child
// never uses the request's own streams: a reading child's standard input
// is the null device, and a writing child's standard output is the
// request's standard error (the reply is written to standard output).
FILE* cmd_popen(std::string& command, const char* mode);
// Closes a stream of cmd_popen and waits for its child.  Returns the
// child's wait status as waitpid reports it (use WIFEXITED/WEXITSTATUS),
// or -1 for a stream cmd_popen did not open (it is closed all the same)
// or when waiting fails.
int cmd_pclose(FILE* stream);
// Runs the command and waits for it.  Returns its exit status (0-255;
// 127 when the shell cannot be started; 128 + the signal number for a
// child killed by a signal; -1 when waiting fails).  A null command
// returns 1 (a shell is available).
int cmd_system(const char* command);

// The whole file, or false when it cannot be opened or nothing could be
// read from a non-empty file.  An existing empty file gives "" and true.
bool file_read_all(const char* path, std::string* out);
// Everything up to end of file or the first error.  False for a null
// stream and for a stream already at its end or in error before reading.
bool stream_read_all(FILE* stream, std::string* out);

// Sends standard error of the process (and so of every child it starts
// from now on) to the file at path, appended to, or to the null device
// when path is null or empty or the file cannot be opened.
void proc_redirect_stderr(const char* path);
