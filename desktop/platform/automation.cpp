// Late-bound automation objects over registered shared objects (see
// automation.h).
#include "platform/automation.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/automation_abi.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Finds the shared object registered for a class name, loads it and wraps the objects it creates.
// TAutoObject::Create runs that path: RegisteredLibrary reads the registration file, LoadCreator
// supplies the library's creation function and Own ties the new object to a shared pointer. Set
// and Call then go through the object's function table, with ToAbi turning values into their C
// form. A non-zero result from the library becomes an EAutomationError carrying its message, or a
// general one when it left none.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Folds only A to Z, so the result does not depend on the locale; bytes of non-ASCII characters
// must match exactly.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The library registered for ProgID (class names compared ASCII
// case-insensitively, as class names are), or "".
std::string RegisteredLibrary(const std::string& progID) {
  const std::string file = AutomationRegistrationFile();
  // The file is read again at each lookup, so an edited registration counts from the next Create.
  // A file that cannot be opened yields no lines and thus no registration.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first "=", so the path itself may contain one.
    size_t eq = line.find('=');
    if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), progID)) continue;
    fs::path lib = Trim(line.substr(eq + 1));
    // A matching line without a path ends the search: the class counts as unregistered even if a
    // later line names a library.
    if (lib.empty()) return {};
    // In /etc/cvswick/automation.conf the path "../rtx/a.so" becomes "/etc/rtx/a.so".
    if (lib.is_relative()) lib = fs::path(file).parent_path() / lib;
    return lib.lexically_normal().string();
  }
  return {};
}

CwAutomationCreateProc LoadCreator(const std::string& lib) {
  static std::mutex mutex;
  static std::map<std::string, CwAutomationCreateProc> loaded;  // kept loaded: objects may outlive a caller
  // The lock is held through dlopen, so two threads asking for the same library cannot both load
  // and enter it.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = loaded.find(lib); it != loaded.end()) return it->second;
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* err = dlerror();
    // A failure is not stored in the map, so the next Create tries the library again.
    throw EAutomationError("Cannot load " + lib + ": " + (err ? err : "unknown error"));
  }
  auto create = reinterpret_cast<CwAutomationCreateProc>(dlsym(handle, CW_AUTOMATION_CREATE_NAME));
  if (!create) {
    dlclose(handle);
    throw EAutomationError(lib + " is no automation library (no " CW_AUTOMATION_CREATE_NAME ")");
  }
  loaded.emplace(lib, create);
  return create;
}

std::shared_ptr<CwAutoObject> Own(CwAutoObject* obj) {
  // Release runs once, when the last TAutoObject or TAutoValue sharing the object is gone.
  return std::shared_ptr<CwAutoObject>(obj, [](CwAutoObject* o) {
    if (o && o->Table && o->Table->Release) o->Table->Release(o);
  });
}

// The result borrows: Text points into v and Object is not retained, so v must outlive the call
// that uses it. The caller passes obj because object_ is private to TAutoValue and its friend.
CwAutoValue ToAbi(const TAutoValue& v, CwAutoObject* obj) {
  CwAutoValue a{};
  switch (v.Kind()) {
    case TAutoValue::TKind::Empty: a.Kind = CW_AUTO_EMPTY; break;
    case TAutoValue::TKind::Int: a.Kind = CW_AUTO_INT; a.Int = v.AsInt(); break;
    case TAutoValue::TKind::Text: a.Kind = CW_AUTO_TEXT; a.Text = v.AsText().c_str(); break;
    case TAutoValue::TKind::Object: a.Kind = CW_AUTO_OBJECT; a.Object = obj; break;
  }
  return a;
}

constexpr size_t kErrSize = 1024;

}  // namespace

std::string AutomationRegistrationFile() {
  const char* env = std::getenv("CVSWICK_AUTOMATION");
  // An empty variable counts as unset. A path given here is returned without a check that the file
  // exists.
  if (env && *env) return env;
  std::error_code ec;
  const std::string local = ToolsFolder() + "automation.conf";
  if (fs::is_regular_file(local, ec)) return local;
  return "/etc/cvswick/automation.conf";
}

TAutoValue::TAutoValue(const TAutoObject& v) : kind_(TKind::Object), object_(v.obj_) {}

long long TAutoValue::AsInt() const {
  if (kind_ != TKind::Int) throw EAutomationError("Type mismatch: the value is not an integer");
  return int_;
}

TAutoObject TAutoObject::Create(const std::string& progID) {
  const std::string lib = RegisteredLibrary(progID);
  if (lib.empty()) throw EAutomationError("Invalid class string: " + progID + " is not registered");
  CwAutomationCreateProc create = LoadCreator(lib);
  CwAutoObject* obj = nullptr;
  char err[kErrSize] = "";
  if (create(progID.c_str(), &obj, err, sizeof err) != 0 || !obj || !obj->Table) {
    // Ends the buffer whatever the library wrote, before it is read as a string.
    err[kErrSize - 1] = 0;
    throw EAutomationError(*err ? err : "Cannot create " + progID);
  }
  return TAutoObject(Own(obj));
}

void TAutoObject::Set(const std::string& property, const TAutoValue& value) {
  CwAutoValue v = ToAbi(value, value.object_.get());
  char err[kErrSize] = "";
  if (obj_->Table->SetProperty(obj_.get(), property.c_str(), &v, err, sizeof err) != 0) {
    err[kErrSize - 1] = 0;
    throw EAutomationError(*err ? err : "Cannot set " + property);
  }
}

TAutoValue TAutoObject::Call(const std::string& method, const std::vector<TAutoValue>& args) {
  std::vector<CwAutoValue> abi;
  abi.reserve(args.size());
  // The entries point into args, which stays alive until Invoke has returned.
  for (const auto& a : args) abi.push_back(ToAbi(a, a.object_.get()));
  CwAutoValue result{};
  char err[kErrSize] = "";
  if (obj_->Table->Invoke(obj_.get(), method.c_str(), abi.data(), int32_t(abi.size()), &result, err,
                          sizeof err) != 0) {
    err[kErrSize - 1] = 0;
    throw EAutomationError(*err ? err : "Cannot call " + method);
  }
  switch (result.Kind) {
    case CW_AUTO_INT: return TAutoValue(static_cast<long long>(result.Int));
    // Copied at once, since the library keeps its text valid only until the next call on the
    // object.
    case CW_AUTO_TEXT: return TAutoValue(std::string(result.Text ? result.Text : ""));
    default: return TAutoValue();  // objects are not handed back by the classes in use
  }
}
