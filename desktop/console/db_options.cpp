// Project settings and user lists in the project database (see db_options.h).
#include "console/db_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "common/sqlite_db.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

namespace {

const char* const kInternal[kScmCount] = {"", "cvs", "svn", "git"};
const char* const kDisplay[kScmCount] = {"", "CVS", "Subversion", "GIT"};

std::string ConfigValue(TSQLiteDatabase& db, const char* name) {
  TSQLiteTable t = db.GetTable("SELECT value FROM config WHERE name=?", {std::string(name)});
  return t.Eof() ? std::string() : t.FieldAsString(0);
}

// Rolls back unless committed.
class TTransaction {
 public:
  explicit TTransaction(TSQLiteDatabase& db) : db_(db) { db_.ExecSQL("BEGIN IMMEDIATE"); }
  ~TTransaction() {
    if (!done_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    db_.ExecSQL("COMMIT");
    done_ = true;
  }

 private:
  TSQLiteDatabase& db_;
  bool done_ = false;
};

}  // namespace

const char* ScmInternalName(int index) { return index >= 0 && index < kScmCount ? kInternal[index] : ""; }
const char* ScmDisplayName(int index) { return index >= 0 && index < kScmCount ? kDisplay[index] : ""; }

int ScmIndexOf(std::string_view name) {
  for (int i = 1; i < kScmCount; ++i)
    if (SameTextAscii(name, kInternal[i]) || SameTextAscii(name, kDisplay[i])) return i;
  return 0;
}

std::string Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ReadDBOptions(const std::string& FileName, TDBOptionInfo& Info) {
  try {
    TSQLiteDatabase db(FileName, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
    Info.SCM = ScmIndexOf(ConfigValue(db, "scm"));
    Info.Repository = ConfigValue(db, "cvsroot");
    Info.Module = ConfigValue(db, "module");
    Info.CvsUser = ConfigValue(db, "cvs_user_id");
    Info.Charset = ConfigValue(db, "charset");
    const std::string passwd = ConfigValue(db, "write_cvs_passwd");
    Info.Passwd = passwd.empty() || passwd[0] != 'n';
    Info.NotifyKind = NotifyKindOf(ConfigValue(db, "notify"));
    return true;
  } catch (const ESQLiteException&) {
    return false;
  }
}

void WriteDBOptionsOrThrow(const std::string& FileName, const TDBOptionInfo& Info) {
  TSQLiteDatabase db(FileName, SQLITE_OPEN_READWRITE, kBusyTimeoutMs);
  TTransaction tr(db);
  auto set = [&db](const char* name, const std::string& value) {
    db.ExecSQL("INSERT OR REPLACE INTO config(name, value) VALUES(?, ?)", {std::string(name), value});
  };
  set("scm", ScmInternalName(Info.SCM));
  set("cvsroot", Info.Repository);
  set("module", Info.Module);
  set("cvs_user_id", Info.CvsUser);
  if (!Info.Charset.empty())
    set("charset", Info.Charset);
  else
    db.ExecSQL("DELETE FROM config WHERE name='charset'");
  set("write_cvs_passwd", Info.Passwd ? "yes" : "no");
  if (Info.NotifyKind == 0)
    set("notify", "");
  else if (Info.NotifyKind == 1)
    set("notify", SenderCommand(Info.Name));
  tr.Commit();
}

bool WriteDBOptions(const std::string& FileName, const TDBOptionInfo& Info) {
  try {
    WriteDBOptionsOrThrow(FileName, Info);
    return true;
  } catch (const ESQLiteException&) {
    return false;
  }
}

int NotifyKindOf(std::string_view command) {
  if (command.empty()) return 0;
  return command.find("QXSender") != std::string_view::npos ? 1 : 2;
}

std::string ShellQuote(std::string_view word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string SenderCommand(const std::string& ProjectName) {
  return ShellQuote(ToolsFolder() + "QXSender") + " " + ShellQuote(ProjectName) + " '%n' '%u'";
}

std::vector<std::string> SplitUserLine(std::string_view line) {
  std::vector<std::string> fields;
  std::string cur;
  std::size_t i = 0;
  while (true) {
    cur.clear();
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cur += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cur += line[i++];
      }
      while (i < line.size() && line[i] != ',') cur += line[i++];
    } else {
      while (i < line.size() && line[i] != ',') cur += line[i++];
    }
    fields.push_back(cur);
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

std::string JoinUserLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k) line += ',';
    const std::string& f = fields[k];
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) line += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += '"';
  }
  return line;
}

bool ExportUsers(const std::string& FileName, const std::string& ListFile) {
  std::string text;
  try {
    TSQLiteDatabase db(FileName, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
    TSQLiteTable t = db.GetTable("SELECT id,name,email,passwd,capabilities FROM user ORDER BY id");
    for (; !t.Eof(); t.Next()) {
      std::vector<std::string> f;
      for (int c = 0; c < 5; ++c) f.push_back(t.FieldAsString(c));
      text += JoinUserLine(f) + "\n";
    }
  } catch (const ESQLiteException&) {
    return false;
  }
  int fd = open(ListFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && ok;
}

bool ImportUsers(const std::string& FileName, const std::string& ListFile) {
  std::ifstream in(ListFile, std::ios::binary);
  if (!in) return false;
  try {
    TSQLiteDatabase db(FileName, SQLITE_OPEN_READWRITE, kBusyTimeoutMs);
    TTransaction tr(db);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> f = SplitUserLine(line);
      if (f.size() != 5) continue;
      db.ExecSQL(
          "INSERT INTO user(id, name, email, passwd, capabilities) VALUES(?, ?, ?, ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET name=excluded.name, email=excluded.email, "
          "passwd=excluded.passwd, capabilities=excluded.capabilities",
          {f[0], f[1], f[2], f[3], f[4]});
    }
    if (in.bad()) return false;
    tr.Commit();
    return true;
  } catch (const ESQLiteException&) {
    return false;
  }
}

std::string NormalizeRepositoryPath(std::string_view Path) {
  std::string p = Trim(Path);
  if (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string RegistryFileName() {
  const char* env = std::getenv("CVSWICK_REGISTRY");
  return env && *env ? env : "/etc/cvswick/registry.ini";
}

void GetCVSNTRepositories(std::vector<std::string>& List) {
  TIniFile reg(RegistryFileName());
  for (int i = 0; i < 64; ++i) {
    std::string v = NormalizeRepositoryPath(reg.ReadString("Software\\CVS\\Pserver", "Repository" + std::to_string(i), ""));
    if (!v.empty() && std::find(List.begin(), List.end(), v) == List.end()) List.push_back(v);
  }
}

bool IsSQLite3File(const std::string& FileName) {
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  try {
    TSQLiteDatabase db(FileName, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
    db.GetTable("PRAGMA schema_version");
    db.GetTable("SELECT count(*) FROM sqlite_master");
    return true;
  } catch (const ESQLiteException&) {
    return false;
  }
}
