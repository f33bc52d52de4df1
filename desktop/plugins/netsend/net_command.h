// Running `net send <address> <message>`: the program net found on PATH,
// started with an argument vector (no shell, so a message with quotes, ";",
// "$(...)" or line ends arrives as one argument), standard output and
// standard error captured through one pipe, standard input inherited, no
// other descriptor passed on.
#pragma once

#include <string>

struct TNetSendResult {
  bool Started = false;  // false: net could not be started
  int ExitCode = 0;      // the exit status; 128 + the signal when one ended it
  std::string Output;    // what net wrote, its lines joined by CR LF
};

TNetSendResult RunNetSend(const std::string& address, const std::string& message);
