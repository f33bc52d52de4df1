// Late-bound automation objects: how the registration file names the
// library of a class, and the errors of every way that can go wrong, with
// the recording RTX stand-in as the library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/automation.h"
#include "support/plugin_tools.h"

namespace {

using namespace cwplugintest;

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("sdk"));
    fs::copy_file(CW_RTX_STANDIN, dir.file("sdk/RTXServerStandIn.so"));
    // Result is what Call2 gives back, checked as 42 further down.
    WriteFile(dir.file("sdk/RTXServer.conf"), "Outbox=" + dir.file("outbox.txt") + "\nResult=42\n");
    setenv("CVSWICK_AUTOMATION", dir.file("automation.conf").c_str(), 1);
  }
  void TearDown() override { unsetenv("CVSWICK_AUTOMATION"); }
  void Register(const std::string& text) { WriteFile(dir.file("automation.conf"), text); }
  // The message Create fails with, "" when it succeeds.
  std::string CreateError(const std::string& progID) {
    try {
      // The object is dropped at once, as only the error matters; an exception of another type is
      // not caught and fails the test.
      TAutoObject::Create(progID);
      return "";
    } catch (const EAutomationError& e) {
      return e.what();
    }
  }
  cwtest::temp_dir dir;
};

TEST_F(Automation, RegistrationLinesNameTheLibraryOfAClass) {
  // The first class is written in lower case with blanks around it and a path relative to the
  // registration file's folder; the second has an absolute path. Both must be found.
  Register("# the SDK\n\n  rtxserver.rtxobj = sdk/RTXServerStandIn.so  \n"
           "RTXServer.Collection=" + dir.file("sdk/RTXServerStandIn.so") + "\n"
           "RTXServer.RTXObj = missing.so\n"   // the first line wins
           "Broken.Missing = sdk/none.so\n"
           "Broken.NoExport = " + std::string(CW_DIST_DIR) + "/Plugin/QXRTX.so\n"
           "Broken.Refused = sdk/RTXServerStandIn.so\n"
           "Broken.Empty =\n");
  struct Case {
    const char* progID;
    std::string error;  // "" : created
  } cases[] = {
      {"RTXServer.RTXObj", ""},
      {"RTXServer.Collection", ""},
      {"RTXServer.Unknown", "Invalid class string: RTXServer.Unknown is not registered"},
      {"RTXServer", "Invalid class string: RTXServer is not registered"},
      {"Broken.Empty", "Invalid class string: Broken.Empty is not registered"},
      {"Broken.Missing", "Cannot load " + dir.file("sdk/none.so") + ": "},
      {"Broken.NoExport", std::string(CW_DIST_DIR) + "/Plugin/QXRTX.so is no automation library (no CwAutomationCreate)"},
      {"Broken.Refused", "Class not registered: Broken.Refused"},
  };
  for (const auto& c : cases) {
    const std::string e = CreateError(c.progID);
    // Only the beginning is compared, since the reason after "Cannot load ...: " is not fixed; a
    // text shorter than expected still fails.
    if (c.error.empty()) EXPECT_EQ(e, "") << c.progID;
    else EXPECT_EQ(e.substr(0, c.error.size()), c.error) << c.progID;
  }
}

TEST_F(Automation, WithoutARegistrationFileNothingIsRegistered) {
  EXPECT_EQ(CreateError("RTXServer.RTXObj"), "Invalid class string: RTXServer.RTXObj is not registered");
}

TEST_F(Automation, PropertiesAndCallsCarryTheirTypes) {
  Register("RTXServer.RTXObj = sdk/RTXServerStandIn.so\nRTXServer.Collection = sdk/RTXServerStandIn.so\n");
  TAutoObject rtx = TAutoObject::Create("RTXServer.RTXObj");
  TAutoObject coll = TAutoObject::Create("RTXServer.Collection");
  rtx.Set("ServerPort", TAutoValue(6000));
  coll.Call("Add", {TAutoValue("MSG"), TAutoValue("two\r\nlines \"quoted\" \\")});
  // Larger than 32 bits can hold, so a narrowed integer would show in the outbox.
  coll.Call("Add", {TAutoValue("BIG"), TAutoValue(5000000000LL)});
  // An object passed as an argument is recorded by its number, here as "object #2".
  TAutoValue rc = rtx.Call("Call2", {TAutoValue(8448), TAutoValue(coll)});
  EXPECT_EQ(rc.Kind(), TAutoValue::TKind::Int);
  EXPECT_EQ(rc.AsInt(), 42);
  // The call itself succeeds and is recorded as the last outbox line; reading a number from its
  // empty result is what throws.
  EXPECT_THROW(coll.Call("Remove", {TAutoValue("X")}).AsInt(), EAutomationError);  // no result
  // The literal #1 and #2 depend on the order of the two Create calls above; another object
  // created before them would shift the numbers.
  EXPECT_EQ(ReadFile(dir.file("outbox.txt")),
            "create RTXServer.RTXObj #1\ncreate RTXServer.Collection #2\n#1 set ServerPort int 6000\n"
            "#2 call Add text \"MSG\" text \"two\\r\\nlines \\\"quoted\\\" \\\\\"\n"
            "#2 call Add text \"BIG\" int 5000000000\n#1 call Call2 int 8448 object #2\n#2 call Remove text \"X\"\n");
}

}  // namespace
