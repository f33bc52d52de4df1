// QXSender: the notification sender's entry (see sender.h).
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "sender/sender.h"

// Prints the usage when the argument count is wrong, yet still hands the arguments to the sender,
// which can log the error; exceptions are swallowed so that the exit code stays 0.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 && args.size() != 4) {
    char b[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
    std::string exe = n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string(argv[0] ? argv[0] : "");
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name stays.
    exe = exe.substr(exe.rfind('/') + 1);
    std::fputs((TQXSSender::UsageText(exe) + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  try {
    TQXSSender sender(std::move(args));
    try {
      sender.Run();
    } catch (...) {
    }
  } catch (...) {
  }
  return 0;
}
