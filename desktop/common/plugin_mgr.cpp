// Host side of the plug-in interface (see plugin_mgr.h).
#include "common/plugin_mgr.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "common/settings.h"
#include "platform/paths.h"

namespace {

// Plain C function pointers carry no object, so the four host functions reach the manager through
// PluginMgr(). The returned text is DBPath's own buffer; a pointer a plug-in has kept may dangle
// once DBPath is assigned again.
const char* host_get_db_path() { return PluginMgr().DBPath.c_str(); }
const char* host_get_lang_path() { return PluginMgr().LangPath.c_str(); }
int32_t host_get_lang_id() { return PluginMgr().LangID(); }
void host_write_log(const char* Msg) { PluginMgr().HostWriteLog(Msg); }

bool ends_with(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Writable by group or others: anyone but the owner could change the code.
bool writable_by_others(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Raises the error a plug-in reported for the call that just returned.
void raise_reported_error() {
  if (auto e = PluginMgr().TakeError()) throw EPluginError(*e);
}

}  // namespace

// ---------------------------------------------------------------- TPluginDll

TPluginDll::~TPluginDll() { UnloadPlugin(); }

bool TPluginDll::LoadPlugin(const std::string& fileName) {
  FileName = fileName;
  UnloadPlugin();
  // RTLD_NOW makes a file with unresolved functions fail here instead of in a later call;
  // RTLD_LOCAL keeps equally named symbols of several plug-ins, such as InitProc001, apart.
  Handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) return false;
  auto init = reinterpret_cast<TInitProc001>(dlsym(Handle, CW_PLUGIN_INIT_NAME));
  TPluginIntf* table = nullptr;
  bool ok = false;
  if (init) {
    // Drops a leftover error line, so that the check after init sees just what this call reported.
    PluginMgr().TakeError();
    try {
      ok = init(PluginMgr().HostInfo(), &table) != 0;
    } catch (...) {
      ok = false;
    }
    if (PluginMgr().TakeError()) ok = false;
  }
  // The size must match exactly: in a table built for another layout, say 24 bytes where a 64-bit
  // host expects 48, the entries would be read at the wrong offsets. The null test has to come
  // before the reads.
  ok = ok && table && table->Size == static_cast<int32_t>(sizeof(TPluginIntf)) && table->GetPluginInfo;
  if (!ok) {
    UnloadPlugin();
    return false;
  }
  Intf = *table;
  return true;
}

// Clearing Intf makes later calls stop at their null checks instead of jumping into unloaded code.
// A second call does no harm, since a null Handle is skipped.
void TPluginDll::UnloadPlugin() {
  if (Handle) dlclose(Handle);
  Handle = nullptr;
  Intf = TPluginIntf{};
}

std::string TPluginDll::PluginName() const {
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole text. Just
  // the last extension is cut: "/x/mail.v2.so" becomes "mail.v2".
  std::string name = FileName.substr(FileName.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void TPluginDll::GetPluginInfo(TPluginInfo& Info) {
  if (!Intf.GetPluginInfo) return;
  PluginMgr().TakeError();
  TPluginInfo* p = Intf.GetPluginInfo();
  raise_reported_error();
  if (p) Info = *p;
}

bool TPluginDll::Execute(const std::string& IniFileName, const TTicketContext& Context) {
  if (!Intf.Execute) return false;
  // The copy covers the record, not its texts: a pointer or number the plug-in changes stays
  // private, but the characters are shared with the caller.
  TTicketContext copy = Context;
  PluginMgr().TakeError();
  bool r = Intf.Execute(IniFileName.c_str(), &copy) != 0;
  raise_reported_error();
  return r;
}

bool TPluginDll::ConfigPlugin(TPluginWindow ParentWnd) {
  if (!Intf.ConfigPlugin) return false;
  PluginMgr().TakeError();
  bool r = Intf.ConfigPlugin(ParentWnd) != 0;
  raise_reported_error();
  return r;
}

bool TPluginDll::ConfigDatabase(TPluginWindow ParentWnd, const std::string& DBName,
                                const std::string& DBFileName, const std::string& IniFileName) {
  if (!Intf.ConfigDatabase) return false;
  PluginMgr().TakeError();
  bool r = Intf.ConfigDatabase(ParentWnd, DBName.c_str(), DBFileName.c_str(), IniFileName.c_str()) != 0;
  raise_reported_error();
  return r;
}

void TPluginDll::SetLanguage(int32_t LangID) {
  if (!Intf.SetLanguage) return;
  PluginMgr().TakeError();
  Intf.SetLanguage(LangID);
  raise_reported_error();
}

// ---------------------------------------------------------------- TPluginMgr

TPluginMgr::TPluginMgr() {
  // ReadSettings also creates the database folder. Nothing in this constructor may call
  // PluginMgr(), whose static object is still being initialized at this point; the host functions
  // are merely stored.
  TSettingsInfo info;
  ReadSettings(info);
  DBPath = info.DBPath;
  LangPath = ToolsFolder() + "Lang/";
  PluginPath = ToolsFolder() + "Plugin/";
  host_.Size = sizeof(THostInfo);
  host_.Version = TPluginVersion{1, 0, 0, 0};
  host_.GetDBPath = host_get_db_path;
  host_.GetLangPath = host_get_lang_path;
  host_.GetLangID = host_get_lang_id;
  host_.WriteLog = host_write_log;
}

TPluginMgr::~TPluginMgr() { Clear(); }

void TPluginMgr::Clear() {
  // Newest first, so a plug-in never outlives one loaded before it.
  while (!items_.empty()) items_.pop_back();
}

void TPluginMgr::LoadPlugins() {
  Clear();
  std::string folder = PluginPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';

  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 3 && ends_with(name, ".so")) names.push_back(name);
    }
    closedir(d);
  }
  // readdir returns names in no particular order; sorting makes the load order, and with it the
  // Items indexes, repeatable.
  std::sort(names.begin(), names.end());
  if (names.empty()) return;

  struct stat folderStat {};
  bool folderSafe = stat(folder.c_str(), &folderStat) == 0 && !writable_by_others(folderStat);

  for (const std::string& name : names) {
    std::string path = folder + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The filter comes before the permission checks, so a plug-in it rejects causes no log line.
    if (!DoFilter(path)) continue;
    if (!folderSafe) {
      DoLog("Plugin not loaded: the folder " + folder + " is writable by group or others.");
      continue;
    }
    if (writable_by_others(st)) {
      DoLog("Plugin not loaded: " + path + " is writable by group or others.");
      continue;
    }
    auto dll = std::make_unique<TPluginDll>();
    if (dll->LoadPlugin(path)) items_.push_back(std::move(dll));
  }
}

int32_t TPluginMgr::LangID() const {
  TSettingsInfo info;
  ReadSettings(info);
  return info.LangID;
}

bool TPluginMgr::DoFilter(const std::string& FileName) {
  bool accept = true;
  // Without OnFilter a file is accepted. The probe is never loaded; it just lends its PluginName
  // rule to the path.
  if (OnFilter) {
    TPluginDll probe;
    probe.FileName = FileName;
    OnFilter(probe.PluginName(), FileName, accept);
  }
  return accept;
}

void TPluginMgr::DoLog(const std::string& Msg) {
  if (OnLog) OnLog(Msg);
}

std::optional<std::string> TPluginMgr::TakeError() {
  std::optional<std::string> e;
  // swap leaves error_ empty. Moving from the optional would leave it engaged, and the next call
  // would look failed.
  e.swap(error_);
  return e;
}

void TPluginMgr::HostWriteLog(const char* Msg) {
  std::string line = Msg ? Msg : "";
  static const std::size_t prefix = std::strlen(CW_PLUGIN_ERROR_PREFIX);
  // A line shorter than the marker cannot match. The marker followed by "no server" stores "no
  // server"; a second error line in the same call replaces the first.
  if (line.compare(0, prefix, CW_PLUGIN_ERROR_PREFIX) == 0) {
    error_ = line.substr(prefix);
    return;
  }
  DoLog(line);
}

TPluginMgr& PluginMgr() {
  static TPluginMgr mgr;
  return mgr;
}
