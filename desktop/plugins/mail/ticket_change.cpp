// The change of one ticket save and the helpers around it (see ticket_change.h).
#include "plugins/mail/ticket_change.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "common/lang.h"
#include "common/settings.h"
#include "common/sqlite_db.h"
#include "common/ticket_format.h"
#include "platform/ini_file.h"
#include "plugins/mail/plain_text.h"

namespace {

// Collects what one save did to a ticket and offers the pieces for reporting it. ReadTicketChange
// yields raw column names and values; FieldLabel and FieldValue turn columns into display names
// and current values, and ExpandTemplate places such text in a message. DeliverWithRetries knows
// nothing of tickets and just repeats the attempt its caller passes in. CreatePrivateFile serves
// the settings side and has to run before a password is written. Apart from constant tables, the
// state kept here between calls is the address cache of TUserAddresses.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Unlike TrimBlanks, this also drops line breaks at both ends.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// The names ReplaceTicketVars knows, lower case.
const std::vector<std::string>& TicketVarNames() {
  // ExpandTemplate compares against lower-cased names, so entries must be lower case. A variable
  // missing from this list stays unexpanded in the message, even if ReplaceTicketVars would know
  // it.
  static const std::vector<std::string> names = {
      "dbname",      "dbfilename",  "localserver", "port",        "ticketno",    "tickettype",  "ticketstatus",
      "origtime",    "changetime",  "derivedfrom", "version",     "assignedto",  "severity",    "priority",
      "subsystem",   "owner",       "title",       "contact",     "extra1_name", "extra1",      "extra2_name",
      "extra2",      "extra3_name", "extra3",      "extra4_name", "extra4",      "extra5_name", "extra5",
      "description", "remarks",     "modificator", "ticketurl"};
  return names;
}

}  // namespace

TTicketChange ReadTicketChange(const std::string& dbFile, int tn) {
  TSQLiteDatabase db(dbFile, SQLITE_OPEN_READONLY, 10000);
  TSQLiteTable t = db.GetTable("SELECT origtime, changetime FROM ticket WHERE tn=?1", {TSQLiteValue(static_cast<long long>(tn))});
  if (t.Eof()) throw std::runtime_error("no ticket " + std::to_string(tn));
  TTicketChange change;
  const long long orig = t.FieldAsInteger(0, 0);
  change.Time = t.FieldAsInteger(1, 0);
  // Uses the changetime just read as the key of the save, so older edits are left out. ROWID order
  // gives the order of recording.
  TSQLiteTable rows = db.GetTable("SELECT fieldid, oldval, newval FROM tktchng WHERE tn=?1 AND chngtime=?2 ORDER BY ROWID",
                                  {TSQLiteValue(static_cast<long long>(tn)), TSQLiteValue(change.Time)});
  for (; !rows.Eof(); rows.Next())
    change.Changes.push_back({rows.FieldAsString(0), rows.FieldAsString(1), rows.FieldAsString(2)});
  // Both conditions count: a ticket with history rows at that time is an edit even if the times
  // agree, and one without rows whose times differ is reported as not new, with an empty change
  // list.
  change.IsNew = change.Changes.empty() && orig == change.Time;
  return change;
}

// Looks in the cache first and opens the database just for an id not seen before. A database error
// is treated like a missing address, so the caller gets "" and no exception.
std::string TUserAddresses::Of(const std::string& userID) {
  if (userID.empty()) return {};
  for (const auto& [id, email] : cache_)
    if (id == userID) return email;
  std::string email;
  try {
    TSQLiteDatabase db(file_, SQLITE_OPEN_READONLY, 10000);
    TSQLiteTable t = db.GetTable("SELECT email FROM user WHERE id=?1", {TSQLiteValue(userID)});
    if (!t.Eof()) email = Trim(t.FieldAsString(0));
  } catch (const ESQLiteException&) {
  }
  // Empty results are cached too, so an unknown user, or one whose lookup failed, is not queried
  // again by this object.
  cache_.emplace_back(userID, email);
  return email;
}

std::string TicketLink(const TTicketContext& ctx) {
  const std::string server = Trim(CtxText(ctx.LocalServer));
  if (server.empty()) return {};
  std::string project;
  // Works byte by byte on unsigned values, which keeps %02X to two digits and isalnum within its
  // valid range. "My Project" becomes "My%20Project"; a UTF-8 letter becomes one escape per byte.
  for (unsigned char c : CtxText(ctx.DBName)) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      project += char(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      project += hex;
    }
  }
  return server + ":" + std::to_string(ctx.Port) + "/" + project + "/tktview?tn=" + std::to_string(ctx.TicketNo);
}

const std::vector<std::string>& TicketFields() {
  // Each name must also be a key in FieldValue's table, or its value comes back empty.
  static const std::vector<std::string> fields = {
      "title",       "type",    "status",   "severity", "priority", "assignedto", "owner",  "version",
      "subsystem",   "derivedfrom", "origtime", "changetime", "contact", "extra1", "extra2", "extra3",
      "extra4",      "extra5",  "description", "remarks"};
  return fields;
}

std::string FieldValue(std::string_view field, const TTicketContext& c) {
  const std::string f = Lower(field);
  // Built on each call because it holds pointers into the given context, unlike the static tables
  // of names.
  const struct {
    const char* name;
    const char* value;
  } map[] = {{"title", c.Title},         {"type", c.TicketType},       {"status", c.TicketStatus},
             {"severity", c.Severity},   {"priority", c.Priority},     {"assignedto", c.AssignedTo},
             {"owner", c.Owner},         {"version", c.Version},       {"subsystem", c.SubSystem},
             {"derivedfrom", c.DerivedFrom}, {"origtime", c.OrigTime}, {"changetime", c.ChangeTime},
             {"contact", c.Contact},     {"extra1", c.Extra1},         {"extra2", c.Extra2},
             {"extra3", c.Extra3},       {"extra4", c.Extra4},         {"extra5", c.Extra5},
             {"description", c.Description}, {"remarks", c.Remarks}};
  for (const auto& m : map)
    if (f == m.name) return std::string(CtxText(m.value));
  return {};
}

std::string FieldLabel(std::string_view field, const TTicketContext& ctx) {
  const std::string f = Lower(field);
  const char* const extraNames[] = {ctx.Extra1_Name, ctx.Extra2_Name, ctx.Extra3_Name, ctx.Extra4_Name, ctx.Extra5_Name};
  // "extra2" has the digit '2' at index 5, which picks entry 1 of extraNames. The length test
  // keeps names such as "extra1_name" out.
  if (f.size() == 6 && f.compare(0, 5, "extra") == 0 && f[5] >= '1' && f[5] <= '5') {
    std::string name = Trim(CtxText(extraNames[f[5] - '1']));
    return name.empty() ? f : name;
  }
  static const struct {
    const char *field, *id, *builtin;
  } labels[] = {{"title", "SFieldTitle", "标题"},          {"type", "SFieldType", "类型"},
                {"status", "SFieldStatus", "状态"},        {"severity", "SFieldSeverity", "严重度"},
                {"priority", "SFieldPriority", "优先级"},  {"assignedto", "SFieldAssignedTo", "分配给"},
                {"owner", "SFieldOwner", "创建人"},        {"version", "SFieldVersion", "版本号"},
                {"subsystem", "SFieldSubSystem", "子系统"}, {"derivedfrom", "SFieldDerivedFrom", "衍生自"},
                {"origtime", "SFieldOrigTime", "创建时间"}, {"changetime", "SFieldChangeTime", "更新时间"},
                {"contact", "SFieldContact", "联系方式"},  {"description", "SFieldDescription", "描述"},
                {"remarks", "SFieldRemarks", "备注"}};
  for (const auto& l : labels)
    if (f == l.field) return LanguageMgr().Translate(l.id, l.builtin);
  // A column without a label is shown under its own name, in the caller's spelling.
  return std::string(field);
}

std::string IsoTime(long long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // Converts to UTC, as the closing "Z" promises, and into a local tm, so no buffer is shared
  // between threads.
  gmtime_r(&tt, &tm);
  char buf[96];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
           tm.tm_min, tm.tm_sec);
  return buf;
}

std::string ExpandTemplate(const TTicketContext& ctx, std::string_view pattern, const std::vector<TTemplateVar>& extra) {
  std::string out;
  out.reserve(pattern.size() + 256);
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '%') {
      // A percent sign that starts no known name is copied alone and the scan moves on by one
      // character. In "100% of %Title%" the first pair encloses " of ", which is unknown; the
      // second percent sign is then tried as an opening one and %Title% is expanded.
      size_t close = pattern.find('%', i + 1);
      if (close != std::string_view::npos) {
        const std::string name = Lower(pattern.substr(i + 1, close - i - 1));
        bool done = false;
        // The extra variables come first, so one named like a ticket variable replaces it.
        for (const auto& v : extra)
          if (Lower(v.Name) == name) {
            out += v.Value;
            done = true;
            break;
          }
        if (!done)
          for (const auto& known : TicketVarNames())
            if (known == name) {
              // Hands over just this one "%Name%" and appends the result to the output, which is
              // not scanned again; that keeps percent signs inside a value from being expanded.
              out += ReplaceTicketVars(ctx, pattern.substr(i, close - i + 1));
              done = true;
              break;
            }
        if (done) {
          i = close + 1;
          continue;
        }
      }
    }
    out += pattern[i++];
  }
  return out;
}

std::string CrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise yield a second line end. Text already
      // converted therefore passes through unchanged.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Blocks the calling thread during the waits. With 3 retries and a first wait of 1000 ms there are
// 4 tries, with pauses of 1000, 2000 and 4000 ms between them. Negative settings count as 0, so at
// least one try is made.
bool DeliverWithRetries(const std::string& what, const TRetryPolicy& policy, const std::function<std::string()>& attempt,
                        const std::function<void(const std::string&)>& log) {
  const int tries = 1 + (policy.Retries > 0 ? policy.Retries : 0);
  long long wait = policy.FirstWaitMs > 0 ? policy.FirstWaitMs : 0;
  for (int n = 1; n <= tries; ++n) {
    std::string error;
    try {
      error = attempt();
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "error";
    }
    const std::string head = what + ": try " + std::to_string(n) + " of " + std::to_string(tries);
    if (error.empty()) {
      log(head + ": delivered");
      return true;
    }
    log(head + " failed: " + error);
    // No wait follows the last try, as nothing comes after it.
    if (n < tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      wait *= 2;
    }
  }
  return false;
}

namespace {

// [Setup] RunAs of the tools folder this plug-in was loaded from
// (<tools>/Plugin/<name>.so); the host may live elsewhere.
std::string RunAsOfOwnToolsFolder() {
  Dl_info info{};
  std::string tools;
  // dladdr names the library that contains this very function. Removing two path parts turns
  // "/opt/tools/Plugin/QXMail.so" into "/opt/tools".
  if (dladdr(reinterpret_cast<void*>(&CreatePrivateFile), &info) != 0 && info.dli_fname) {
    tools = info.dli_fname;
    for (int up = 0; up < 2 && tools.find('/') != std::string::npos; ++up) tools.erase(tools.rfind('/'));
  }
  if (tools.empty()) return ReadRunAs();
  TIniFile ini(tools + "/CVSWickSvc.ini");
  const std::string name = TrimBlanks(ini.ReadString("Setup", "RunAs", ""));
  return name.empty() ? std::string(kDefaultRunAs) : name;
}

}  // namespace

void CreatePrivateFile(const std::string& path) {
  // O_EXCL makes creation and the test for an existing file one step, and the mode applies from
  // the start, so the file is at no moment readable by others.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;  // exists already (or cannot be made: the write reports that)
  // Only root can give a file away; for any other user the file simply stays with its creator.
  if (geteuid() == 0) {
    // The sender reads the file in the web request, as the service's RunAs
    // account; without that account, the folder's owner.
    const passwd* pw = getpwnam(RunAsOfOwnToolsFolder().c_str());
    struct stat st {};
    // An account with uid 0 is treated like a missing one, and the owner of the folder is used
    // instead.
    if (pw && pw->pw_uid != 0) {
      st.st_uid = pw->pw_uid;
      st.st_gid = pw->pw_gid;
    } else {
      std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
      if (folder.empty()) folder = ".";
      // When the folder cannot be examined, uid 0 makes the test below skip the change of owner.
      if (stat(folder.c_str(), &st) != 0) st.st_uid = 0;
    }
    if (st.st_uid != 0 && fchown(fd, st.st_uid, st.st_gid) != 0) {
      // keeps root as the owner; the file stays private
    }
  }
  close(fd);
}
