// A recording stand-in for the RTX server's SDK objects RTXServer.RTXObj and
// RTXServer.Collection, as an automation library (automation_abi.h).
//
// Every creation, property and call is appended to the outbox file as one
// line, each value with its type:
//   create RTXServer.RTXObj #1
//   #1 set ServerIP text "127.0.0.1"
//   #2 call Add text "USERNAME" text "alice,bob"
//   #1 call Call2 int 8448 object #2
// Texts are written in double quotes with \\, \", \r and \n escaped, so a
// call stays on one line.  The control file RTXServer.conf beside this
// library says where the outbox is and how to behave:
//   Outbox=/path/outbox.txt
//   Result=7            what Call2 returns (default 0)
//   Fail=create|ServerIP|Call2|...   fail creating, or this property or method
//   FailMessage=text    the failure's message
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "platform/automation_abi.h"

namespace {

std::map<std::string, std::string> Control() {
  std::map<std::string, std::string> conf;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Control), &info) || !info.dli_fname) return conf;
  std::string path = info.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + "RTXServer.conf";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

void Record(const std::string& line) {
  auto conf = Control();
  std::ofstream out(conf["Outbox"], std::ios::app | std::ios::binary);
  out << line << "\n";
}

std::string Quote(const char* s) {
  std::string q = "\"";
  for (const char* p = s ? s : ""; *p; ++p) {
    switch (*p) {
      case '\\': q += "\\\\"; break;
      case '"': q += "\\\""; break;
      case '\r': q += "\\r"; break;
      case '\n': q += "\\n"; break;
      default: q += *p;
    }
  }
  return q + "\"";
}

struct TStandIn {
  CwAutoObject Base;
  int Id;
  std::string Class;
};

std::string Describe(const CwAutoValue& v) {
  switch (v.Kind) {
    case CW_AUTO_INT: return "int " + std::to_string(v.Int);
    case CW_AUTO_TEXT: return "text " + Quote(v.Text);
    case CW_AUTO_OBJECT:
      return "object #" + std::to_string(v.Object ? reinterpret_cast<TStandIn*>(v.Object)->Id : 0);
    default: return "empty";
  }
}

// Fails when the control file names this step.
bool Failing(const std::string& step, char* err, size_t size) {
  auto conf = Control();
  if (conf["Fail"] != step) return false;
  std::string msg = conf.count("FailMessage") ? conf["FailMessage"] : "stand-in failure at " + step;
  std::snprintf(err, size, "%s", msg.c_str());
  return true;
}

int32_t SetProperty(CwAutoObject* self, const char* name, const CwAutoValue* value, char* err, size_t size) {
  auto* o = reinterpret_cast<TStandIn*>(self);
  Record("#" + std::to_string(o->Id) + " set " + name + " " + Describe(*value));
  return Failing(name, err, size) ? 1 : 0;
}

int32_t Invoke(CwAutoObject* self, const char* name, const CwAutoValue* args, int32_t count, CwAutoValue* result,
               char* err, size_t size) {
  auto* o = reinterpret_cast<TStandIn*>(self);
  std::string line = "#" + std::to_string(o->Id) + " call " + name;
  for (int32_t i = 0; i < count; ++i) line += " " + Describe(args[i]);
  Record(line);
  if (Failing(name, err, size)) return 1;
  *result = CwAutoValue{};
  if (std::strcmp(name, "Call2") == 0) {
    auto conf = Control();
    result->Kind = CW_AUTO_INT;
    result->Int = conf.count("Result") ? std::stoll(conf["Result"]) : 0;
  }
  return 0;
}

void Release(CwAutoObject* self) { delete reinterpret_cast<TStandIn*>(self); }

const CwAutoObjectTable kTable = {SetProperty, Invoke, Release};
int g_next_id = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CwAutomationCreate(const char* progID, CwAutoObject** out,
                                                                              char* err, size_t size) {
  std::string cls = progID ? progID : "";
  if (cls != "RTXServer.RTXObj" && cls != "RTXServer.Collection") {
    std::snprintf(err, size, "Class not registered: %s", cls.c_str());
    return 1;
  }
  if (Failing("create", err, size)) return 1;
  auto* o = new TStandIn{{&kTable}, ++g_next_id, cls};
  Record("create " + cls + " #" + std::to_string(o->Id));
  *out = &o->Base;
  return 0;
}
