// The notification sender's run (see sender.h).
#include "sender/sender.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <strings.h>

#include "common/plugin_mgr.h"
#include "common/settings.h"
#include "common/sqlite_db.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "sender/local_time.h"

namespace {

// Hands one ticket change to the project's active plug-ins, in two stages of the same program.
// With three arguments Run only starts the program again, detached; with -Exec as the fourth it
// checks the arguments, loads the plug-ins, reads the ticket and calls them in turn. The context
// they get holds bare pointers into local strings, the arguments, TicketValues and ExtraNames, so
// these must stay unchanged during the calls. Log lines gather in memory until the destructor
// writes them, which covers early returns too.
const char kTicketQuery[] =
    "SELECT type, status, origtime, changetime, derivedfrom, version, assignedto, severity, priority,"
    " subsystem, owner, title, contact, extra1, extra2, extra3, extra4, extra5, description, remarks"
    " FROM ticket WHERE tn=?";
// Must equal the number of columns in the query. ReadTicket matches values to context fields by
// position, so a new column needs its place in the query, in this count and in the fields table.
constexpr int kTicketColumns = 20;
constexpr int kBusyTimeoutMs = 10000;

std::string self_exe() {
  char b[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  return n > 0 ? std::string(b, static_cast<std::size_t>(n)) : std::string();
}

// A word of the command line as a shell would need it, for the log.
std::string shell_word(const std::string& w) {
  // An empty word is not plain, so it shows as '' instead of vanishing from the line.
  bool plain = !w.empty();
  for (unsigned char c : w) {
    if (!(std::isalnum(c) || std::strchr("_-./:=@%+,", c))) plain = false;
  }
  std::string out;
  if (plain) out = w;
  else {
    out = "'";
    // A quote inside closes the quoting, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += "'";
  }
  // One log line stays one line.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

// Decimal ticket number; -1 when the text is not one.
int parse_ticket_no(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars takes no plus sign, so one is skipped: "+23" gives 23. "23a" leaves a rest and
  // gives -1.
  if (b != e && *b == '+') b++;
  auto [p, ec] = std::from_chars(b, e, v);
  return ec == std::errc() && p == e && b != e ? v : -1;
}

std::string now_text() { return DateTimeText(std::time(nullptr)); }

}  // namespace

TQXSSender::TQXSSender(std::vector<std::string> args) : args_(std::move(args)) {
  // The first stage logs nothing: it starts the second without reading
  // any file, so the web request it delays is held as briefly as possible.
  if (args_.size() == 3) return;
  TSettingsInfo info;
  ReadSettings(info);
  LogEnabled = info.EnableLog;
  cmdLine_ = shell_word(self_exe());
  for (const auto& a : args_) cmdLine_ += " " + shell_word(a);
}

TQXSSender::~TQXSSender() {
  try {
    // An exception leaving a destructor would end the program, so a log that cannot be saved is
    // given up.
    SaveLog();
  } catch (...) {
  }
}

std::string TQXSSender::UsageText(const std::string& exeName) {
  return "CVSWickNT Ticket Change Notification Sender\r\n\r\nUsage: " + exeName +
         " Database TicketNo UserID\r\n  Database - Project name\r\n  TicketNo - The ticket number\r\n"
         "  UserID   - UserID of the person who made the change\r\n\r\nExample: " +
         exeName + " myrep 23 tom\r\n\r\nNote: Notification will be sent according to project settings";
}

bool TQXSSender::ValidProjectName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void TQXSSender::Log(const std::string& msg) {
  if (LogEnabled) LogLines.push_back(msg);
}

void TQXSSender::Run() {
  if (args_.size() != 3 && args_.size() != 4) {
    if (!args_.empty()) Log("Invalid parameter count.");
    return;
  }
  if (args_.size() == 3) {
    StartSecondStage();
    return;
  }
  // The case is ignored, so "-exec" works too; any other fourth word is refused.
  if (strcasecmp(args_[3].c_str(), "-Exec") != 0) {
    Log("Invalid parameter count.");
    return;
  }
  RunSecondStage();
}

void TQXSSender::StartSecondStage() {
  std::vector<std::string> argv{self_exe(), args_[0], args_[1], args_[2], "-Exec"};
  TSpawnOptions opt;
  opt.detached = true;
  // The web request's environment holds the visitor's login cookie: the
  // second stage gets only what it needs.
  opt.replaceEnv = true;
  const char* path = std::getenv("PATH");
  // Without a PATH the second stage gets a fixed default; LANG and HOME are passed on only when
  // set.
  opt.env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
  for (const char* name : {"LANG", "HOME"}) {
    if (const char* v = std::getenv(name)) opt.env.push_back(std::string(name) + "=" + v);
  }
  try {
    SpawnProcess(argv, opt);
  } catch (...) {
    // Nobody waits for an answer: the web request goes on.
  }
}

void TQXSSender::RunSecondStage() {
  Log(now_text());
  Log("CmdLine: " + cmdLine_);

  const std::string& project = args_[0];
  int ticketNo = parse_ticket_no(args_[1]);
  // Zero and negative numbers end here, and so does text that is no number, which is logged as -1.
  if (ticketNo < 1) {
    Log("Invalid ticket number: " + std::to_string(ticketNo));
    return;
  }
  // Has to come before dbFile is built, because the name becomes part of that path.
  if (!ValidProjectName(project)) {
    Log("Invalid project name: " + shell_word(project));
    return;
  }

  TSettingsInfo settings;
  ReadSettings(settings);
  std::string dbFile = settings.DBPath;
  if (dbFile.empty() || dbFile.back() != '/') dbFile += '/';
  dbFile += project + ".db";
  struct stat st {};
  // Only a regular file counts; a directory of that name is an unknown project as well.
  if (stat(dbFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Log("Unknown project: " + shell_word(project));
    return;
  }

  TTicketContext ctx{};
  ctx.Size = sizeof(TTicketContext);
  ctx.DBName = project.c_str();
  ctx.DBFileName = dbFile.c_str();
  ctx.LocalServer = settings.LocalServer.c_str();
  ctx.Port = settings.Port;
  ctx.TicketNo = ticketNo;
  ctx.Modificator = args_[2].c_str();
  // Cuts the three characters of ".db", so myrep.db becomes myrep.ini in the same folder.
  DatabaseIniFileName = dbFile.substr(0, dbFile.size() - 3) + ".ini";

  TPluginMgr& mgr = PluginMgr();
  // The plug-ins are unloaded while this run still takes their lines, and
  // the handlers go with the run.
  struct TUnload {
    TPluginMgr& mgr;
    ~TUnload() {
      mgr.Clear();
      mgr.OnLog = nullptr;
      mgr.OnFilter = nullptr;
    }
  } unload{mgr};
  mgr.OnLog = [this](const std::string& m) { Log(m); };
  TIniFile active(DatabaseIniFileName);
  // Set before loading, so that it can decide on each plug-in. One that [Active] does not name is
  // refused, because the default is false. The handler refers to active, which must therefore
  // outlive the loading.
  mgr.OnFilter = [&active](const std::string& name, const std::string&, bool& accept) {
    accept = active.ReadBool("Active", name, false);
  };
  mgr.LoadPlugins();
  if (mgr.Count() == 0) {
    Log("No plugin available.");
    return;
  }
  // Comes after the loading, so a project without active plug-ins costs no database access. A
  // missing ticket ends the run without a line of its own; a database error is logged.
  if (!ReadTicket(dbFile, ticketNo, ctx)) return;

  for (int i = 0; i < mgr.Count(); i++) {
    TPluginDll& p = mgr.Items(i);
    // The trap sits inside the loop: a plug-in that throws gets an "Exception:" line instead of
    // its "End plugin:" line, and the next one still runs.
    try {
      Log("---------------------");
      Log(now_text());
      Log("Begin plugin: " + p.PluginName());
      p.Execute(DatabaseIniFileName, ctx);
      Log("End plugin: " + p.PluginName());
      Log(now_text());
    } catch (const std::exception& e) {
      Log(std::string("Exception: ") + e.what());
    } catch (...) {
      Log("Exception: unknown error");
    }
  }
}

bool TQXSSender::ReadTicket(const std::string& dbFile, int ticketNo, TTicketContext& ctx) {
  TicketValues.clear();
  ExtraNames.clear();
  try {
    TSQLiteDatabase db(dbFile, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
    for (int i = 1; i <= 5; i++) {
      std::string name;
      // A failed lookup, for example without a config table, only leaves this name empty; the
      // ticket is still read.
      try {
        TSQLiteTable t = db.GetTable("SELECT value FROM config WHERE name=?",
                                     {std::string("extra") + std::to_string(i) + "_name"});
        if (!t.Eof()) name = t.FieldAsString(0);
      } catch (const ESQLiteException&) {
        name.clear();
      }
      // Added even when empty, so that entry 0 always belongs to extra1 and entry 4 to extra5.
      ExtraNames.push_back(name);
    }
    TSQLiteTable t = db.GetTable(kTicketQuery, {static_cast<long long>(ticketNo)});
    if (t.Eof() || t.ColCount() != kTicketColumns) return false;
    for (int c = 0; c < kTicketColumns; c++) TicketValues.push_back(t.FieldAsString(c));
  } catch (const std::exception& e) {
    Log(std::string("Read ticket from database error.: ") + e.what());
    return false;
  }
  // Entries 2 and 3 are origtime and changetime. They are turned into text before any pointer is
  // taken, since assigning to a string can move its characters.
  TicketValues[2] = StoredTimeText(TicketValues[2]);
  TicketValues[3] = StoredTimeText(TicketValues[3]);

  const char** fields[kTicketColumns] = {
      &ctx.TicketType, &ctx.TicketStatus, &ctx.OrigTime, &ctx.ChangeTime, &ctx.DerivedFrom,
      &ctx.Version,    &ctx.AssignedTo,   &ctx.Severity, &ctx.Priority,   &ctx.SubSystem,
      &ctx.Owner,      &ctx.Title,        &ctx.Contact,  &ctx.Extra1,     &ctx.Extra2,
      &ctx.Extra3,     &ctx.Extra4,       &ctx.Extra5,   &ctx.Description, &ctx.Remarks,
  };
  // Pointers are taken only now that the vectors are complete: growing one moves its strings, and
  // the characters of short strings move with them.
  for (int c = 0; c < kTicketColumns; c++) *fields[c] = TicketValues[static_cast<std::size_t>(c)].c_str();
  const char** names[5] = {&ctx.Extra1_Name, &ctx.Extra2_Name, &ctx.Extra3_Name, &ctx.Extra4_Name,
                           &ctx.Extra5_Name};
  for (int i = 0; i < 5; i++) *names[i] = ExtraNames[static_cast<std::size_t>(i)].c_str();
  return true;
}

void TQXSSender::SaveLog() {
  if (!LogEnabled || LogLines.empty()) return;
  std::string folder = ToolsFolder() + "Log";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st {};
  // This check decides, so the error of create_directories is not looked at. lstat does not follow
  // links, so a Log that is a symbolic link is refused.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // The lines hold ticket contents: the folder is the owner's alone.
  if (st.st_uid == geteuid() && (st.st_mode & 07777) != 0700) chmod(folder.c_str(), 0700);

  std::string text;
  for (const auto& l : LogLines) text += l + "\r\n";
  std::string stamp = LogFileStamp(std::time(nullptr));
  for (int seq = 1; seq < 10000; seq++) {
    std::string file = folder + "/" + stamp + "-" + std::to_string(seq) + ".txt";
    // O_EXCL fails on an existing name, so two runs within one second get -1 and -2. Any error
    // other than an existing file gives up the log.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    // write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other failure leaves the file short.
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
    return;
  }
}
