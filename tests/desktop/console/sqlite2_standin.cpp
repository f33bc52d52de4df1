// A stand-in for the SQLite 2 library, with the same exported C functions,
// over a text format of the tests' own, so that the console's conversion
// runs for real.  A fixture file:
//
//   CWSQLITE2
//   table<TAB>t<TAB>CREATE TABLE t(a, b)
//   row<TAB>t<TAB>1<TAB>it's
//   index<TAB>t_a<TAB>CREATE INDEX t_a ON t(a)
//
// In row fields "\N" is NULL, "\t", "\n" and "\\" are escapes.  It answers
// the two queries the conversion runs: the schema from sqlite_master (sorted
// as the real ORDER BY substr(type,2,1), rowid would) and SELECT * FROM a
// table (its name plain or in double quotes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Field = std::optional<std::string>;
// Reads a whole fixture into memory when it is opened and answers queries from there, without
// touching the file again. sqlite_open builds a Db and hands it out as an opaque sqlite pointer,
// which sqlite_get_table queries and sqlite_close deletes. Results and error messages are malloc
// copies owned by the caller, to be returned through sqlite_free_table and sqlite_freemem. The
// remaining functions give fixed or very simple answers.
struct SchemaRow {
  std::string type, name, sql;
  int order;
};
// The schema keeps the order of the file's lines. Rows are filed by table name, independently of
// the schema, so row lines may come before the line of their table.
struct Db {
  std::vector<SchemaRow> schema;
  std::map<std::string, std::vector<std::vector<Field>>> rows;
};

// Starts with one empty field and opens another at each tab, so empty fields are kept: "a", tab,
// tab, "b" gives three fields, and an empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out{""};
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// NULL needs the whole field to be \N. Inside a longer text, a backslash before a character other
// than t or n simply yields that character, and a lone backslash at the end stays.
Field Unescape(const std::string& s) {
  if (s == "\\N") return std::nullopt;
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Uses malloc because both release functions below call free; memory from new would not match. The
// copied length includes the terminating zero.
char* Dup(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// A caller that passes no errmsg gets just the failure code or null handle; otherwise it owns the
// text and releases it with sqlite_freemem.
void SetError(char** errmsg, const std::string& text) {
  if (errmsg) *errmsg = Dup(text);
}

}  // namespace

extern "C" {

// Never defined: callers hold just a pointer, which the functions below cast back to Db.
struct sqlite;

__attribute__((visibility("default"))) sqlite* sqlite_open(const char* filename, int, char** errmsg) {
  std::ifstream in(filename, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != "CWSQLITE2") {
    SetError(errmsg, "file is encrypted or is not a database");
    return nullptr;
  }
  auto* db = new Db;
  int order = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f = SplitTabs(line);
    // Skips blank lines and others without a second field, so f[1] exists from here on.
    if (f.size() < 2) continue;
    if (f[0] == "row") {
      std::vector<Field> row;
      // Values start at the third field: "row", "t", "1", "it's" files the row {1, it's} under t.
      for (std::size_t i = 2; i < f.size(); ++i) row.push_back(Unescape(f[i]));
      db->rows[f[1]].push_back(row);
    } else if (f.size() >= 3) {
      // Takes the third field alone as the SQL text, so a statement in a fixture must not contain
      // a tab.
      db->schema.push_back({f[0], f[1], f[2], order++});
    }
  }
  return reinterpret_cast<sqlite*>(db);
}

__attribute__((visibility("default"))) void sqlite_close(sqlite* db) { delete reinterpret_cast<Db*>(db); }

// Picks rows and column names for the query, then packs them into one flat array of strings: the
// header line first, then row after row. An unknown table or query returns 1 and sets errmsg,
// leaving result, nrow and ncol untouched.
__attribute__((visibility("default"))) int sqlite_get_table(sqlite* handle, const char* sql, char*** result, int* nrow,
                                                            int* ncol, char** errmsg) {
  Db* db = reinterpret_cast<Db*>(handle);
  std::string q = sql;
  std::vector<std::vector<Field>> rows;
  std::vector<std::string> cols;
  // Compares the beginning of the query alone, so conditions after it have no effect and the whole
  // schema is returned.
  if (q.rfind("SELECT name, type, sql FROM sqlite_master", 0) == 0) {
    std::vector<SchemaRow> s = db->schema;
    // The second letters order the kinds as table (a), view (i), index (n), trigger (r). The sort
    // must be stable, as that keeps the file's order within a kind, as rowid would.
    std::stable_sort(s.begin(), s.end(), [](const SchemaRow& a, const SchemaRow& b) {
      return a.type.substr(1, 1) < b.type.substr(1, 1);
    });
    cols = {"name", "type", "sql"};
    for (const SchemaRow& r : s) rows.push_back({r.name, r.type, r.sql});
  } else if (q.rfind("SELECT * FROM ", 0) == 0) {
    // 14 is the length of "SELECT * FROM ".
    std::string name = q.substr(14);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    // Searches the schema and not the rows, so a declared table without rows gives an empty
    // result, not an error.
    auto it = std::find_if(db->schema.begin(), db->schema.end(), [&](const SchemaRow& r) { return r.name == name; });
    if (it == db->schema.end()) {
      SetError(errmsg, "no such table: " + name);
      return 1;
    }
    rows = db->rows[name];
    // The SQL is not parsed for columns: the longest row sets the width, at least 1, and the names
    // are c1, c2 and so on. A single row that is too long therefore widens the result for the
    // whole table.
    std::size_t n = 1;
    for (const auto& r : rows) n = std::max(n, r.size());
    for (std::size_t i = 0; i < n; ++i) cols.push_back("c" + std::to_string(i + 1));
  } else {
    SetError(errmsg, "the stand-in does not know: " + q);
    return 1;
  }
  const std::size_t width = cols.size();
  // The extra line is the header: one row of two columns makes 2 * (1 + 1) = 4 cells.
  const std::size_t cells = width * (rows.size() + 1);
  // One more slot than there are cells. The first holds the cell count for sqlite_free_table, and
  // the caller gets a pointer just behind it.
  char** block = static_cast<char**>(std::calloc(cells + 1, sizeof(char*)));
  block[0] = reinterpret_cast<char*>(static_cast<std::uintptr_t>(cells));
  char** out = block + 1;
  for (std::size_t c = 0; c < width; ++c) out[c] = Dup(cols[c]);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < width; ++c) {
      // Rows shorter than the widest one are filled up with NULL.
      const Field& v = c < rows[r].size() ? rows[r][c] : Field();
      // Row r lies one line further down because of the header: with width 2, the second value of
      // row 0 goes to out[3]. NULL stays a null pointer, unlike an empty string.
      out[(r + 1) * width + c] = v ? Dup(*v) : nullptr;
    }
  *result = out;
  *nrow = static_cast<int>(rows.size());
  *ncol = static_cast<int>(width);
  return 0;
}

// Steps back to the hidden slot for the cell count, so it works just for pointers that
// sqlite_get_table gave out. Cells that are NULL need no test, since free accepts a null pointer.
__attribute__((visibility("default"))) void sqlite_free_table(char** result) {
  if (!result) return;
  char** block = result - 1;
  std::size_t cells = reinterpret_cast<std::uintptr_t>(block[0]);
  for (std::size_t i = 0; i < cells; ++i) std::free(result[i]);
  std::free(block);
}

__attribute__((visibility("default"))) void sqlite_freemem(void* p) { std::free(p); }
__attribute__((visibility("default"))) int sqlite_exec(sqlite*, const char*, int (*)(void*, int, char**, char**), void*,
                                                       char** errmsg) {
  SetError(errmsg, "the stand-in runs no statements");
  return 1;
}
__attribute__((visibility("default"))) const char* sqlite_libversion() { return "2.8.17-standin"; }
__attribute__((visibility("default"))) const char* sqlite_libencoding() { return "UTF-8"; }
__attribute__((visibility("default"))) const char* sqlite_error_string(int) { return "SQL logic error"; }
// Any semicolon counts as the end of a statement, even one inside quotes.
__attribute__((visibility("default"))) int sqlite_complete(const char* sql) { return std::strchr(sql, ';') != nullptr; }
__attribute__((visibility("default"))) int sqlite_last_insert_rowid(sqlite*) { return 0; }
__attribute__((visibility("default"))) void sqlite_interrupt(sqlite*) {}
__attribute__((visibility("default"))) void sqlite_busy_timeout(sqlite*, int) {}
__attribute__((visibility("default"))) void sqlite_busy_handler(sqlite*, int (*)(void*, const char*, int), void*) {}
#ifndef CW_STANDIN_WITHOUT_CHANGES
// Defining CW_STANDIN_WITHOUT_CHANGES builds a library that lacks this one symbol, for a loader
// that must cope with an incomplete library.
__attribute__((visibility("default"))) int sqlite_changes(sqlite*) { return 0; }
#endif

}  // extern "C"
