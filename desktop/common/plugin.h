// The plug-in side of the plug-in interface (plugin_intf.h): the base class
// TPlugin that every plug-in's object derives from, and the export
// InitProc001 that creates that object and hands the host its table.
//
// A plug-in is one shared object holding exactly one TPlugin object.  Its
// own source derives a class from TPlugin (or from a framework class built
// on it), overrides FillPluginInfo and Execute (and, where it has settings,
// ConfigPlugin and ConfigDatabase) and registers the class once:
//
//     class TMyPlugin : public TPlugin { ... };
//     CW_PLUGIN_CLASS(TMyPlugin)
//
// InitProc001 (plugin.cpp) then:
//   1. fails with "PluginClass is nil." when no class was registered;
//   2. creates the object and stores the host's THostInfo in it;
//   3. fills its TPluginIntf: GetPluginInfo, Execute and SetLanguage always,
//      ConfigPlugin and ConfigDatabase only when the registered class
//      overrides them (decided at compile time by CW_PLUGIN_CLASS);
//   4. hands out the table's address;  5. calls Loaded;
//   6. calls LanguageChanged with the host's language;  7. returns true.
//
// The table entries, each of which first checks that the object exists
// ("Assertion failure" otherwise):
//   GetPluginInfo   presets Size, Version 1.0.0.0, Author, WebSite and Email,
//                   calls FillPluginInfo on the object's Info, returns it;
//   Execute         opens the plug-in's own ini file (GetPluginIniFileName)
//                   and the one the host names, calls Execute;
//   ConfigPlugin    opens the plug-in's own ini file, calls ConfigPlugin and
//                   saves the file;
//   ConfigDatabase  opens the ini file the host names, calls ConfigDatabase
//                   and saves the file;
//   SetLanguage     calls LanguageChanged.
// No exception leaves a table entry: one that escapes the object's method
// is handed to the host through the interface's error line
// (CW_PLUGIN_ERROR_PREFIX) and the entry returns false (null).  Assertion
// messages end in " (QXPlugin)".
//
// Build a plug-in with cw_add_plugin() (plugin.cmake): hidden visibility, a
// version script that exports only InitProc001, no "lib" prefix, laid out
// in the tools folder's Plugin/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/plugin_intf.h"

class TIniFile;

class TPlugin {
 public:
  TPlugin();
  virtual ~TPlugin();
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  // Fills name, comment, version and any other field of Info (the Author,
  // WebSite and Email presets may be overwritten).
  virtual void FillPluginInfo(TPluginInfo& Info) = 0;
  // Sends the notifications for one ticket change; Context is this
  // plug-in's own copy, valid during the call.
  virtual bool Execute(TIniFile& PluginIni, TIniFile& DatabaseIni, TTicketContext* Context) = 0;
  // The host's language changed (also called once after Loaded).
  virtual void LanguageChanged(int32_t LangID);
  // Called once right after the object is created and the host is known.
  virtual void Loaded();
  // The plug-in's global settings dialog; PluginIni is saved afterwards.
  virtual bool ConfigPlugin(TPluginWindow ParentWnd, TIniFile& PluginIni);
  // The plug-in's settings for one project; DatabaseIni (the project's
  // plug-in settings file) is saved afterwards.
  virtual bool ConfigDatabase(TPluginWindow ParentWnd, TIniFile& DatabaseIni,
                              const std::string& DBName, const std::string& DBFileName);

  // The plug-in's own file with its extension replaced by ".ini".
  std::string GetPluginIniFileName() const;
  int32_t HostLangID() const;
  std::string HostLangPath() const;
  std::string HostDBPath() const;
  // One line for the host's log.
  void Log(std::string_view Msg) const;

  // What the object hands out, and the host it belongs to.
  TPluginInfo Info{};
  TPluginIntf Intf{};
  THostInfo* Host = nullptr;

  // The shared object's plug-in object, null before InitProc001.
  static TPlugin* Instance();
};

// What CW_PLUGIN_CLASS registers: how to create the concrete object and
// which of the optional operations it overrides.
struct TPluginClass {
  TPlugin* (*Create)();
  bool HasConfigPlugin;
  bool HasConfigDatabase;
};

// The registered class of this shared object; null until a plug-in's own
// source registers one.
extern const TPluginClass* PluginClass;

template <class T>
inline constexpr TPluginClass PluginClassOf{
    []() -> TPlugin* { return new T(); },
    // A class that does not override a method names TPlugin's: the member
    // pointer's type then is TPlugin's own.
    !std::is_same_v<decltype(&T::ConfigPlugin), decltype(&TPlugin::ConfigPlugin)>,
    !std::is_same_v<decltype(&T::ConfigDatabase), decltype(&TPlugin::ConfigDatabase)>,
};

// Registers T as the plug-in class of this shared object, while the object
// is loaded (before InitProc001 can run).
#define CW_PLUGIN_CLASS(T)                                                      \
  static_assert(std::is_base_of_v<TPlugin, T>, #T " must derive from TPlugin"); \
  namespace {                                                                   \
  [[maybe_unused]] const bool cw_plugin_class_registered =                      \
      (PluginClass = &PluginClassOf<T>, true);                                  \
  }
