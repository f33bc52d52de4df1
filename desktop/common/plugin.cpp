// The plug-in side of the interface: InitProc001, the table entries and
// TPlugin's default operations (see plugin.h).
#include "common/plugin.h"

#include <dlfcn.h>

#include <exception>
#include <stdexcept>

#include "platform/ini_file.h"

const TPluginClass* PluginClass = nullptr;

extern "C" __attribute__((visibility("default"))) TPluginBool InitProc001(THostInfo* Host, TPluginIntf** Intf);

namespace {

constexpr TPluginBool kTrue = -1;

// The shared object's one plug-in object and the host that loaded it.
TPlugin* g_plugin = nullptr;
THostInfo* g_host = nullptr;

// Frees the object when the shared object is unloaded.
struct TPluginKeeper {
  ~TPluginKeeper() {
    delete g_plugin;
    g_plugin = nullptr;
  }
} g_keeper;

[[noreturn]] void assertion(const char* msg) { throw std::logic_error(std::string(msg) + " (QXPlugin)"); }

TPlugin& object() {
  if (!g_plugin) assertion("Assertion failure");
  return *g_plugin;
}

// Hands a failed call's error to the host through the error line.
void report(const char* msg) {
  if (!g_host || !g_host->WriteLog) return;
  std::string line = CW_PLUGIN_ERROR_PREFIX;
  line += msg;
  g_host->WriteLog(line.c_str());
}

// Runs one table entry: no exception leaves it.
template <class R, class F>
R guarded(R failed, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unknown error");
  }
  return failed;
}

TPluginBool as_bool(bool b) { return b ? kTrue : 0; }
std::string text(const char* s) { return s ? s : ""; }

TPluginInfo* entry_get_plugin_info() {
  return guarded<TPluginInfo*>(nullptr, [] {
    TPlugin& p = object();
    p.Info.Size = sizeof(TPluginInfo);
    p.Info.Version = TPluginVersion{1, 0, 0, 0};
    p.Info.Author = "The cvswick developers";
    p.Info.WebSite = "https://cvswick.org/";
    p.Info.Email = "developers@cvswick.org";
    p.FillPluginInfo(p.Info);
    return &p.Info;
  });
}

TPluginBool entry_execute(const char* IniFileName, TTicketContext* Context) {
  return guarded<TPluginBool>(0, [&] {
    TPlugin& p = object();
    TIniFile pluginIni(p.GetPluginIniFileName());
    TIniFile databaseIni(text(IniFileName));
    return as_bool(p.Execute(pluginIni, databaseIni, Context));
  });
}

TPluginBool entry_config_plugin(TPluginWindow ParentWnd) {
  return guarded<TPluginBool>(0, [&] {
    TPlugin& p = object();
    TIniFile pluginIni(p.GetPluginIniFileName());
    bool r = p.ConfigPlugin(ParentWnd, pluginIni);
    pluginIni.UpdateFile();
    return as_bool(r);
  });
}

TPluginBool entry_config_database(TPluginWindow ParentWnd, const char* DBName, const char* DBFileName,
                                  const char* IniFileName) {
  return guarded<TPluginBool>(0, [&] {
    TPlugin& p = object();
    TIniFile databaseIni(text(IniFileName));
    bool r = p.ConfigDatabase(ParentWnd, databaseIni, text(DBName), text(DBFileName));
    databaseIni.UpdateFile();
    return as_bool(r);
  });
}

void entry_set_language(int32_t LangID) {
  guarded<int>(0, [&] {
    object().LanguageChanged(LangID);
    return 0;
  });
}

}  // namespace

extern "C" TPluginBool InitProc001(THostInfo* Host, TPluginIntf** Intf) {
  g_host = Host;
  return guarded<TPluginBool>(0, [&] {
    if (!PluginClass || !PluginClass->Create) assertion("PluginClass is nil.");
    delete g_plugin;
    g_plugin = nullptr;
    g_plugin = PluginClass->Create();
    TPlugin& p = *g_plugin;
    p.Host = Host;
    p.Intf.Size = sizeof(TPluginIntf);
    p.Intf.GetPluginInfo = entry_get_plugin_info;
    p.Intf.Execute = entry_execute;
    p.Intf.ConfigPlugin = PluginClass->HasConfigPlugin ? entry_config_plugin : nullptr;
    p.Intf.ConfigDatabase = PluginClass->HasConfigDatabase ? entry_config_database : nullptr;
    p.Intf.SetLanguage = entry_set_language;
    if (Intf) *Intf = &p.Intf;
    p.Loaded();
    p.LanguageChanged(p.HostLangID());
    return kTrue;
  });
}

TPlugin::TPlugin() = default;
TPlugin::~TPlugin() = default;

TPlugin* TPlugin::Instance() { return g_plugin; }

void TPlugin::LanguageChanged(int32_t) {}
void TPlugin::Loaded() {}
bool TPlugin::ConfigPlugin(TPluginWindow, TIniFile&) { return true; }
bool TPlugin::ConfigDatabase(TPluginWindow, TIniFile&, const std::string&, const std::string&) { return true; }

std::string TPlugin::GetPluginIniFileName() const {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&InitProc001), &info) == 0 || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return path + ".ini";
}

int32_t TPlugin::HostLangID() const { return Host && Host->GetLangID ? Host->GetLangID() : 0; }

std::string TPlugin::HostLangPath() const {
  return Host && Host->GetLangPath ? text(Host->GetLangPath()) : std::string();
}

std::string TPlugin::HostDBPath() const {
  return Host && Host->GetDBPath ? text(Host->GetDBPath()) : std::string();
}

void TPlugin::Log(std::string_view Msg) const {
  if (Host && Host->WriteLog) Host->WriteLog(std::string(Msg).c_str());
}
