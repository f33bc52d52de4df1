// Fuzzes the HTTP request reader and what dispatch makes of its result:
// the request line and headers, the path split into project, page and
// extra path, the extra path's encoded form, the host check and the base
// URL.  Checks the invariants each of them promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "frame/dispatch.h"
#include "frame/http.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  auto next = [&]() -> int {
    if (pos >= input.size()) return -1;
    return static_cast<unsigned char>(input[pos++]);
  };
  std::map<std::string, std::string> env;
  auto setter = [&](const char* name, const std::string& value) { env[name] = value; };
  http_head verdict = http_read_head(next, setter);
  // The head ends at its empty line: the reader never runs past it far.
  check(pos <= input.size());
  if (verdict != http_head::ok) {
    if (verdict == http_head::unrecognized || verdict == http_head::uri_too_long) check(env.empty());
    return 0;
  }
  const std::string& method = env["REQUEST_METHOD"];
  check(method == "GET" || method == "POST" || method == "HEAD");
  check(!env["REQUEST_URI"].empty());
  check(env["PATH_INFO"].size() <= env["REQUEST_URI"].size());
  for (auto& [k, v] : env) {
    check(v.size() <= http_line_limit);
    check(v.find('\0') == std::string::npos);
    if (k != "PATH_INFO") check(v.find('\n') == std::string::npos);
  }

  for (bool fixed : {false, true}) {
    path_parts p = split_path_info(env["PATH_INFO"].c_str(), fixed);
    if (!fixed && (p.result == path_parts::ok || p.result == path_parts::project_only))
      check(is_plain_name(p.project));
    check(p.page.find('/') == std::string::npos);
    std::string host = sanitize_host(env.count("HTTP_HOST") ? env["HTTP_HOST"].c_str() : nullptr);
    for (char c : host) check(c != '/' && c != '\r' && c != '\n' && c != ' ' && c != '@');
    std::string base = compute_base_url(nullptr, env["HTTP_HOST"].c_str(), env["REQUEST_URI"].c_str(), p.extra);
    check(base.rfind("http://", 0) == 0);
    check(base.size() <= 7 + host.size() + env["REQUEST_URI"].size());
    if (p.extra) {
      std::string path = uri_path(env["REQUEST_URI"].c_str());
      std::size_t keep = strip_decoded_suffix(path, *p.extra);
      if (keep != std::string::npos) {
        check(keep <= path.size());
        check(path_decode(path.substr(keep)) == *p.extra ||
              path.substr(keep).find("%00") != std::string::npos);
      }
    }
  }
  return 0;
}
