// Settings of the RTX plug-in: the global ones in the plug-in's own
// QXRTX.ini and the per-project ones in the project's plug-in settings file,
// both in section RTX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIniFile;

struct TRTXSettings {
  std::string ServerAddress = "127.0.0.1";  // blanks removed at both ends
  int32_t ServerPort = 6000;

  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;
};

struct TRTXDBSettings {
  bool ToAllUser = false;      // every user of the project
  bool ToAssigned = true;      // the ticket's assignee
  bool ToContact = true;       // stored and shown only
  bool ToOwner = true;         // the ticket's creator
  std::vector<std::string> Users;  // further RTX user names or ids
  std::string Title = "[%DBName%] %Title%";  // ticket-variable pattern
  bool SysMsg = true;          // system message, else a reminder
  int32_t MsgDelay = 0;        // seconds
  bool ToAllRTXUser = false;   // the server sends to all RTX users

  void Read(const TIniFile& ini);
  void Write(TIniFile& ini) const;
};
