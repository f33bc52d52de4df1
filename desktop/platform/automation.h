// Late-bound automation objects: the stand-in for COM automation that the
// RTX plug-in uses to reach the RTX server's SDK.
//
// A class name ("ProgID", such as RTXServer.RTXObj) is looked up in the
// registration file, one "ProgID = /path/of/library.so" a line (class
// names compared without regard to ASCII case, the first line wins; '#' starts
// a comment; a relative path is taken from the file's folder).  The file is
// $CVSWICK_AUTOMATION when set, else automation.conf in the tools folder
// (platform/paths.h) when it exists, else
// /etc/cvswick/automation.conf.  The library
// exports CwAutomationCreate (automation_abi.h); it is loaded by absolute
// path and stays loaded until the process ends.  Properties are set and
// methods called by name with integer, text and object values.
//
//   TAutoObject rtx = TAutoObject::Create("RTXServer.RTXObj");
//   rtx.Set("ServerIP", TAutoValue("127.0.0.1"));
//   TAutoValue rc = rtx.Call("Call2", {TAutoValue(8448), TAutoValue(coll)});
//
// Every failure throws EAutomationError with a message for the log: an
// unregistered class gives "Invalid class string: <ProgID> is not
// registered".
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct CwAutoObject;

class EAutomationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TAutoObject;

// One value: empty, an integer, a text or an object.
class TAutoValue {
 public:
  enum class TKind { Empty, Int, Text, Object };
  TAutoValue() = default;
  TAutoValue(long long v) : kind_(TKind::Int), int_(v) {}
  TAutoValue(int v) : kind_(TKind::Int), int_(v) {}
  TAutoValue(std::string v) : kind_(TKind::Text), text_(std::move(v)) {}
  TAutoValue(const char* v) : kind_(TKind::Text), text_(v) {}
  TAutoValue(const TAutoObject& v);

  TKind Kind() const { return kind_; }
  long long AsInt() const;          // throws EAutomationError unless an integer
  const std::string& AsText() const { return text_; }

 private:
  friend class TAutoObject;
  TKind kind_ = TKind::Empty;
  long long int_ = 0;
  std::string text_;
  std::shared_ptr<CwAutoObject> object_;
};

class TAutoObject {
 public:
  // Creates an object of the registered class; throws EAutomationError.
  static TAutoObject Create(const std::string& progID);

  void Set(const std::string& property, const TAutoValue& value);
  TAutoValue Call(const std::string& method, const std::vector<TAutoValue>& args = {});

 private:
  friend class TAutoValue;
  explicit TAutoObject(std::shared_ptr<CwAutoObject> obj) : obj_(std::move(obj)) {}
  std::shared_ptr<CwAutoObject> obj_;
};

// The registration file in use.
std::string AutomationRegistrationFile();
