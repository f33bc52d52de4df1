// The notification sender QXSender: turns one ticket change into calls of
// the plug-ins that are active for the project.
//
//   QXSender <Database> <TicketNo> <UserID>          first stage
//   QXSender <Database> <TicketNo> <UserID> -Exec    second stage
//
// The first stage (started by the web program's notification command,
// which waits for it) only starts the second stage detached, with the same
// arguments as an argument vector plus "-Exec", and ends at once.  The
// second stage reads the settings, checks its arguments, loads the plug-ins
// active in [Active] of the project's plug-in settings (<DBPath>/<name>.ini),
// reads the ticket from <DBPath>/<name>.db (read-only, 10 s busy time-out),
// and calls each plug-in with its own copy of the one TTicketContext, inside
// its own error trap, between "Begin plugin:" and "End plugin:" log lines.
//
// With EnableLog the run's lines are saved, when the sender object ends, to
// a new file <tools>/Log/<local time stamp>-<sequence>.txt (folder 0700,
// file 0600: the lines hold ticket contents).  The program always exits 0.
#pragma once

#include <string>
#include <vector>

#include "common/plugin_intf.h"

class TIniFile;

class TQXSSender {
 public:
  // args: the command line without the program (argv[1] onwards).
  explicit TQXSSender(std::vector<std::string> args);
  ~TQXSSender();  // saves the run log
  TQXSSender(const TQXSSender&) = delete;
  TQXSSender& operator=(const TQXSSender&) = delete;

  void Run();

  // One line of the run log (kept only with EnableLog).
  void Log(const std::string& msg);
  // The usage text, for the running program's file name.
  static std::string UsageText(const std::string& exeName);
  // A project name is one plain file name: not empty, no "/", no "..".
  static bool ValidProjectName(const std::string& name);

  std::vector<std::string> LogLines;
  bool LogEnabled = false;
  std::vector<std::string> TicketValues;  // the ticket row's 20 values
  std::vector<std::string> ExtraNames;    // the extra fields' display names
  std::string DatabaseIniFileName;

 private:
  void StartSecondStage();
  void RunSecondStage();
  bool ReadTicket(const std::string& dbFile, int ticketNo, TTicketContext& ctx);
  void SaveLog();

  std::vector<std::string> args_;
  std::string cmdLine_;
};
