// The host side of the plug-in interface (plugin_intf.h): TPluginDll, one
// loaded plug-in, and TPluginMgr, the process's list of them.
//
// TPluginMgr (one per process, PluginMgr()) fills the process's THostInfo,
// whose four functions always act on it: GetDBPath (DBPath), GetLangPath
// (LangPath), GetLangID (LangID of the settings file, read anew) and
// WriteLog (DoLog, or the error line of a failing call; see below).
//
// LoadPlugins unloads what is loaded, then goes through the files "*.so"
// directly in PluginPath (the tools folder's Plugin/), in name order.  For
// each regular file it asks DoFilter first (OnFilter with the plug-in's name
// and file), before any of the file's code runs; an accepted file is loaded
// only when neither the folder nor the file is writable by group or others
// (a refused file is logged).  A file that does not load, lacks
// InitProc001, whose InitProc001 fails or returns false, or whose table has
// the wrong size or no GetPluginInfo is skipped without a message.
//
// Errors: a plug-in call that fails reports its error through the error
// line of the interface; TPluginDll raises it as EPluginError once the call
// has returned (so the caller can log it and go on with the next plug-in).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/plugin_intf.h"

// An error a plug-in reported for one of its calls.
class EPluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPluginDll {
 public:
  TPluginDll() = default;
  ~TPluginDll();
  TPluginDll(const TPluginDll&) = delete;
  TPluginDll& operator=(const TPluginDll&) = delete;

  // Loads the file (an absolute path) and runs its InitProc001 with the
  // process's THostInfo; false, with nothing loaded, when it is no plug-in.
  bool LoadPlugin(const std::string& FileName);
  void UnloadPlugin();

  // The file name without folder and extension: the plug-in's key in the
  // [Active] section of a project's plug-in settings.
  std::string PluginName() const;

  // Copies the plug-in's information; Info stays as it is when the entry is
  // null.  The texts belong to the plug-in and live while it is loaded.
  void GetPluginInfo(TPluginInfo& Info);
  // Delivers one change with a private copy of Context; false when the
  // entry is null, else whether the plug-in reported success.
  bool Execute(const std::string& IniFileName, const TTicketContext& Context);
  // The settings dialogs; false, calling nothing, when the entry is null.
  bool ConfigPlugin(TPluginWindow ParentWnd);
  bool ConfigDatabase(TPluginWindow ParentWnd, const std::string& DBName, const std::string& DBFileName,
                      const std::string& IniFileName);
  void SetLanguage(int32_t LangID);
  bool HasConfigPlugin() const { return Intf.ConfigPlugin != nullptr; }
  bool HasConfigDatabase() const { return Intf.ConfigDatabase != nullptr; }

  TPluginIntf Intf{};
  std::string FileName;
  void* Handle = nullptr;
};

class TPluginMgr {
 public:
  using TLogEvent = std::function<void(const std::string& Msg)>;
  using TFilterEvent = std::function<void(const std::string& Name, const std::string& FileName, bool& Accept)>;

  TPluginMgr();
  ~TPluginMgr();
  TPluginMgr(const TPluginMgr&) = delete;
  TPluginMgr& operator=(const TPluginMgr&) = delete;

  void LoadPlugins();
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TPluginDll& Items(int Index) { return *items_.at(static_cast<std::size_t>(Index)); }

  // LangID of the settings file, read at the moment of the call.
  int32_t LangID() const;
  bool DoFilter(const std::string& FileName);
  void DoLog(const std::string& Msg);

  THostInfo* HostInfo() { return &host_; }

  // The error line a plug-in sent during the current call, taken (cleared).
  std::optional<std::string> TakeError();
  // Receives one line from a plug-in (the host's WriteLog).
  void HostWriteLog(const char* Msg);

  std::string DBPath;      // from the settings file; the console overwrites it
  std::string LangPath;    // tools folder + "Lang/"
  std::string PluginPath;  // tools folder + "Plugin/"
  TLogEvent OnLog;
  TFilterEvent OnFilter;

 private:
  std::vector<std::unique_ptr<TPluginDll>> items_;
  THostInfo host_{};
  std::optional<std::string> error_;
};

// The process's plug-in manager, created on first use.
TPluginMgr& PluginMgr();
