// Running the repository tools of the Subversion and Git back ends.
#pragma once

#include <cstdio>
#include <string>

// Starts a repository tool for reading, as cmd_popen does, with a UTF-8
// locale in its environment (LC_ALL=C.UTF-8), so that the tools print file
// names and messages as they are stored instead of transliterating them.
FILE* tool_popen(std::string& command);

// Runs a repository tool and collects its whole standard output.  Returns
// the wait status (0 for a clean exit), or -1 when it could not be started.
int tool_capture(std::string command, std::string* out);

// Copies a command's output into the reply: the bytes unchanged (raw), or
// through emit_command_output, always escaped.  -1 when it cannot start.
int tool_emit_output(std::string command, bool raw);

// A readable description of a non-zero wait status ("exit status 128").
std::string tool_status_text(int status);

// True when text is a hexadecimal object id (4 to 64 hex digits).
bool tool_is_hex_id(const std::string& text);
// True when text is a non-empty run of decimal digits.
bool tool_is_number(const std::string& text);
