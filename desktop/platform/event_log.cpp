// Event log entries: the journal under systemd, else events.log.
#include "platform/event_log.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/service_manager.h"

#ifdef CW_HAVE_SYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace {

// Writes one log entry, to the journal when systemd is in charge and otherwise to a file. LogEvent
// first flattens the text to one line, then picks the target; the file branch creates the folder,
// stamps the entry in UTC and appends it. Errors on the way are dropped, so callers learn nothing
// of a lost entry.
const char* TypeText(TEventType type) {
  switch (type) {
    case TEventType::Error: return "error";
    case TEventType::Warning: return "warning";
    default: return "information";
  }
}

std::string OneLine(std::string_view text) {
  std::string s(text);
  for (auto& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

void LogEvent(std::string_view source, TEventType type, std::string_view text) {
  std::string line = OneLine(text);
#ifdef CW_HAVE_SYSTEMD
  const char* notify = std::getenv("NOTIFY_SOCKET");
  if ((notify && *notify) || TServiceManager::UsesSystemd()) {
    int prio = type == TEventType::Error ? LOG_ERR : type == TEventType::Warning ? LOG_WARNING : LOG_INFO;
    // The journal call needs a terminated string, which a string_view does not promise.
    std::string id(source);
    sd_journal_send("MESSAGE=%s", line.c_str(), "PRIORITY=%i", prio, "SYSLOG_IDENTIFIER=%s", id.c_str(), nullptr);
    return;
  }
#endif
  std::string folder = ServiceStateFolder();
  std::string partial;
  // For "/var/lib/x" this tries "/", "/var" and "/var/lib"; existing folders merely make mkdir
  // fail. The last level follows after the loop.
  for (std::size_t p = 1; p != std::string::npos; p = folder.find('/', p + 1)) {
    partial = folder.substr(0, p);
    mkdir(partial.c_str(), 0755);
  }
  mkdir(folder.c_str(), 0755);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string entry = std::string(stamp) + " " + std::string(source) + " " + TypeText(type) + ": " + line + "\n";
  int fd = open((folder + "/events.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write in append mode keeps entries of several processes from overwriting each other.
  ssize_t n = write(fd, entry.data(), entry.size());
  (void)n;
  close(fd);
}
