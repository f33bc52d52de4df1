// Helpers of the plug-in and sender tests: a plug-in folder filled with
// copies of the fixture plug-ins, and small file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cwdesktest {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Copies fixture plug-in `fixture` (recorder, thrower, noclass, noinit,
// raw1..raw3) into folder as <name>.so, mode 0755.
inline void add_plugin(const std::string& folder, const std::string& fixture, const std::string& name) {
  std::filesystem::create_directories(folder);
  std::string to = folder + "/" + name + ".so";
  std::filesystem::copy_file(std::string(CW_FIXTURE_PLUGINS) + "/" + fixture + ".so", to,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
}

// A recorder's own ini file: where it records, and its extra settings.
inline void configure_recorder(const std::string& folder, const std::string& name, const std::string& record,
                               const std::string& extra = "") {
  write_file(folder + "/" + name + ".ini", "[Record]\nFile=" + record + "\n" + extra);
}

}  // namespace cwdesktest
