// The tools folder from /proc/self/exe.
#include "platform/paths.h"

#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {
std::mutex g_mutex;
std::string g_override;
}  // namespace

std::string ToolsFolder() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw std::runtime_error("cannot find the program's own folder (/proc/self/exe)");
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      return path.substr(0, path.rfind('/') + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

void SetToolsFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = std::move(folder);
}
