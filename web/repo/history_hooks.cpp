// Check-in history helpers used by the schema upgrades.
#include "repo/history_hooks.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frame/db.h"

namespace {

// The set is read byte by byte as plain ASCII, so the result does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// strchr also finds the zero that ends its set, so without the test of c the skip over punctuation
// would run past the end of a message.
bool is_trailing_punct(char c) { return c && std::strchr(".,:;?!)\"'", c) != nullptr; }

}  // namespace

std::vector<int> history_ticket_refs(const char* message) {
  std::vector<int> refs;
  if (!message) return refs;
  const char* p = message;
  while ((p = std::strchr(p, '#')) != nullptr) {
    const char* d = p + 1;
    const char* e = d;
    while (*e >= '0' && *e <= '9') ++e;
    // The search resumes right after the "#", not after the digits, so in "##12" the first "#"
    // yields nothing and the second gives 12.
    p = d;
    if (e == d) continue;
    const char* after = e;
    while (is_trailing_punct(*after)) ++after;
    // "#12)." ends the text after its punctuation and counts; "#12,#13" gives only 13, because the
    // comma after 12 is followed by "#".
    if (*after && !is_space(*after)) continue;
    long long n = 0;
    auto [ptr, ec] = std::from_chars(d, e, n);
    // from_chars reports digits beyond long long as an error instead of wrapping, and the last
    // test keeps the cast to int in range.
    if (ec != std::errc() || n <= 0 || n > INT_MAX) continue;
    refs.push_back(static_cast<int>(n));
  }
  return refs;
}

void history_xref_add(int cn, const char* message) {
  for (int tn : history_ticket_refs(message)) {
    // A message may name a ticket twice, and history_ticket_refs keeps duplicates; this lookup
    // leaves one row per pair.
    if (db_exists("SELECT 1 FROM xref WHERE tn=%d AND cn=%d", tn, cn)) continue;
    db_execute("INSERT INTO xref(tn,cn) VALUES(%d,%d)", tn, cn);
  }
}

void history_xref_remove(int cn, const char* message) {
  for (int tn : history_ticket_refs(message)) db_execute("DELETE FROM xref WHERE tn=%d AND cn=%d", tn, cn);
}

bool history_file_is_live(const std::string& backend, const std::string& filename) {
  if (backend == "cvs") {
    std::string root = config_get("cvsroot", "");
    std::string path = root + "/" + filename + ",v";
    return access(path.c_str(), F_OK) == 0;
  }
  std::string t;
  if (!db_short_query(&t, "SELECT chngtype FROM filechng WHERE filename=%Q ORDER BY cn DESC LIMIT 1",
                      filename))
    return false;
  return !t.empty() && t != "2";
}

void history_file_table_touch(const std::string& path_in, int cn) {
  if (path_in.empty()) return;
  std::string path = path_in;
  bool leaf_dir = false;
  if (path.back() == '/') {
    leaf_dir = true;
    path.pop_back();
  }
  bool leaf = true;
  // Each turn writes one level and moves to its parent: "a/b/c" with cn 7 writes c in "a/b", then
  // b in "a", then a in "", the last two as directories.
  while (!path.empty()) {
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (db_exists("SELECT 1 FROM file WHERE dir=%Q AND base=%Q AND lastcn>%d", parent, base, cn)) break;
    int isdir = (!leaf || leaf_dir) ? 1 : 0;
    db_execute("REPLACE INTO file(isdir, base, dir, lastcn) VALUES(%d,%Q,%Q,%d)", isdir, base, parent, cn);
    leaf = false;
    path = parent;
  }
}

void history_file_table_rebuild() {
  db_result r = db_query("SELECT MAX(cn),filename FROM filechng GROUP BY filename");
  // The rows may come in any order, since a touch never overwrites a level that has a larger
  // lastcn.
  for (std::size_t i = 0; i < r.rows(); ++i) history_file_table_touch(r.at(i, 1), std::atoi(r.at(i, 0).c_str()));
}

std::string history_previous_revision_step(const std::string& vers) {
  std::string v = vers;
  std::size_t dot = v.rfind('.');
  std::string last = dot == std::string::npos ? v : v.substr(dot + 1);
  long long n = 0;
  // A component that is not a number leaves n at 0 and so is handled like 1.
  std::from_chars(last.data(), last.data() + last.size(), n);
  if (n >= 2) {
    return (dot == std::string::npos ? std::string() : v.substr(0, dot + 1)) + std::to_string(n - 1);
  }
  // Remove the last two components.
  if (dot == std::string::npos) return "";
  v.resize(dot);
  dot = v.rfind('.');
  if (dot == std::string::npos) return "";
  v.resize(dot);
  return v;
}
