// The plug-in host inside the test process: loading a folder of real
// fixture plug-ins (good ones and every kind of bad one), filtering before
// any plug-in code runs, private contexts, errors raised in a plug-in, the
// optional settings entries, and what a built plug-in exports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/plugin_mgr.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "plugin_host.h"
#include "support/harness.h"

namespace {

using namespace cwdesktest;

// Each test fills a plug-in folder inside its own temporary folder, loads it through the host and
// compares three traces: the names loaded, the messages passed to OnLog, and the files the fixture
// plug-ins write. PluginMgr() gives the same manager to all tests, so SetUp points its path and
// callbacks at this fixture and TearDown clears them again. Plug-ins, their ini files and their
// modes must be in place before LoadPlugins is called, because that call is what examines the
// folder.
class PluginHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own tools folder, so that the host reads its settings file.
    SetToolsFolder(dir.path());
    language(2052);
    plugins = dir.file("Plugin");
    // The mode matters: a folder that group or others can write to is refused as a whole.
    mkdir(plugins.c_str(), 0755);
    mgr().PluginPath = plugins + "/";
    // The callback holds a pointer to this fixture, so TearDown must remove it before the fixture
    // is destroyed.
    mgr().OnLog = [this](const std::string& m) { log.push_back(m); };
    mgr().OnFilter = nullptr;
    // The fixture plug-ins run inside this process and learn from the environment where to write
    // their trace, so this must be set before any of them is loaded.
    setenv("CW_RECORDER_TRACE", trace().c_str(), 1);
    setenv("CW_RAW_TRACE", trace().c_str(), 1);
  }
  void TearDown() override {
    // Cleared while OnLog is still set and the log still exists, in case a plug-in has something
    // to say as it goes.
    mgr().Clear();
    mgr().OnLog = nullptr;
    mgr().OnFilter = nullptr;
    SetToolsFolder("");
  }
  void language(int id) {
    // Rewrites the whole settings file. A language changed here takes effect at the next
    // LoadPlugins, without resetting the manager.
    write_file(dir.file("CVSWickSvc.ini"), "[Setup]\nDBPath=" + dir.file("db") + "\nLangID=" + std::to_string(id) + "\n");
  }
  static TPluginMgr& mgr() { return PluginMgr(); }
  std::string record(const std::string& name) { return dir.file(name + ".rec"); }
  std::string trace() { return dir.file("trace"); }
  // Copies the plug-in and writes the ini file that tells it where to record. Each name has its
  // own record file, while the trace file is shared by all of them.
  void recorder(const std::string& name, const std::string& extra = "") {
    add_plugin(plugins, "recorder", name);
    configure_recorder(plugins, name, record(name), extra);
  }
  std::vector<std::string> loaded() {
    std::vector<std::string> names;
    for (int i = 0; i < mgr().Count(); i++) names.push_back(mgr().Items(i).PluginName());
    return names;
  }
  // Only the members set here are non-zero. The texts are literals, so the returned copy stays
  // valid for the whole test.
  TTicketContext context() {
    TTicketContext c{};
    c.Size = sizeof c;
    c.DBName = "proj";
    c.Title = "Original title";
    c.TicketNo = 7;
    return c;
  }

  cwtest::temp_dir dir;
  std::string plugins;
  std::vector<std::string> log;
};

TEST_F(PluginHost, LoadsEveryPluginOfTheFolderAndSkipsWhatIsNone) {
  // The leading letters place the faulty files between good ones, with zulu last, so a plug-in
  // that fails to load must not stop the ones after it.
  recorder("alpha");
  add_plugin(plugins, "thrower", "beta");
  add_plugin(plugins, "noinit", "c_noinit");
  add_plugin(plugins, "noclass", "d_noclass");
  add_plugin(plugins, "raw1", "e_falseresult");
  add_plugin(plugins, "raw2", "f_badsize");
  add_plugin(plugins, "raw3", "g_noinfo");
  write_file(plugins + "/h_text.so", "this is a text file, not a shared object\n", 0755);
  recorder("zulu");
  write_file(plugins + "/readme.txt", "not a plug-in name\n");
  // A folder whose name ends in .so must be neither loaded itself nor searched, so the good
  // recorder placed inside it stays unloaded.
  mkdir((plugins + "/sub.so").c_str(), 0755);
  recorder("sub.so/inner");

  mgr().LoadPlugins();
  EXPECT_EQ(loaded(), (std::vector<std::string>{"alpha", "beta", "zulu"}));
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty log.
  EXPECT_TRUE(log.empty()) << log.front();  // skipped files leave no message
  // A second load leaves each plug-in loaded once, initialised afresh; the
  // language is read from the settings file at each call.
  language(1033);
  mgr().LoadPlugins();
  EXPECT_EQ(loaded(), (std::vector<std::string>{"alpha", "beta", "zulu"}));
  const std::string host = "Loaded db=" + mgr().DBPath + " lang=" + mgr().LangPath;
  // Each load gives two lines, the start and then the language, so two loads give four. The second
  // pair shows 1033 because the settings file changed in between.
  EXPECT_EQ(lines_of(read_file(record("alpha"))),
            (std::vector<std::string>{host, "Language 2052", host, "Language 1033"}));
  // None of the faulty tables was ever called.
  EXPECT_FALSE(contains(read_file(trace()), "raw executed"));
}

TEST_F(PluginHost, EmptyOrMissingFolderLoadsNothing) {
  mgr().LoadPlugins();
  EXPECT_EQ(mgr().Count(), 0);
  // A missing folder is treated like an empty one and raises no error.
  mgr().PluginPath = dir.file("missing/");
  mgr().LoadPlugins();
  EXPECT_EQ(mgr().Count(), 0);
}

TEST_F(PluginHost, FilterSeesTheNameAndRunsBeforeAnyPluginCode) {
  recorder("QXRTX");
  recorder("Other");
  std::vector<std::pair<std::string, std::string>> asked;
  // The lambda refers to variables of this test, so it must not be called after the test body
  // ends; TearDown resets it.
  mgr().OnFilter = [&](const std::string& name, const std::string& file, bool& accept) {
    asked.emplace_back(name, file);
    EXPECT_TRUE(accept);  // preset
    accept = name == "QXRTX";
  };
  mgr().LoadPlugins();
  // The filter is asked in the order of the names, although QXRTX was created first, and it is
  // given the full path of the file.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"Other", plugins + "/Other.so"},
                                                                     {"QXRTX", plugins + "/QXRTX.so"}}));
  EXPECT_EQ(loaded(), std::vector<std::string>{"QXRTX"});
  // The refused copy was never even loaded: one construction only.
  EXPECT_EQ(lines_of(read_file(trace())), std::vector<std::string>{"construct"});
  // read_file gives an empty text for a missing file, so this holds whether the record is absent
  // or empty.
  EXPECT_EQ(read_file(record("Other")), "");
}

TEST_F(PluginHost, FilesAndFoldersOthersCanWriteAreRefusedAndLogged) {
  recorder("safe");
  recorder("groupwritable");
  // Mode 0775 adds write access for the group alone and 0757 for others alone, so each bit must be
  // enough by itself for a refusal.
  chmod((plugins + "/groupwritable.so").c_str(), 0775);
  recorder("worldwritable");
  chmod((plugins + "/worldwritable.so").c_str(), 0757);
  mgr().LoadPlugins();
  EXPECT_EQ(loaded(), std::vector<std::string>{"safe"});
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Plugin not loaded: " + plugins + "/groupwritable.so is writable by group or others.",
                     "Plugin not loaded: " + plugins + "/worldwritable.so is writable by group or others."}));
  // A single construction shows that the two refused files were turned away before any of their
  // code ran.
  EXPECT_EQ(read_file(trace()), "construct\n");

  log.clear();
  // Whoever can write to the folder can swap the files in it, so even the plug-in with a proper
  // mode is now refused.
  chmod(plugins.c_str(), 0777);
  mgr().LoadPlugins();
  // Put back before the checks, so that a failing ASSERT cannot leave the folder open.
  chmod(plugins.c_str(), 0755);
  // The plug-in loaded by the first call is gone too: a refused folder leaves nothing loaded from
  // before.
  EXPECT_EQ(mgr().Count(), 0);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Plugin not loaded: the folder " + plugins + "/ is writable by group or others.");
}

TEST_F(PluginHost, EveryPluginGetsItsOwnCopyOfTheContext) {
  // The Title setting makes this recorder change the title in the context it receives. Its name
  // sorts first, so the change happens before b_second runs.
  recorder("a_first", "Title=Changed by the first\n");
  recorder("b_second");
  mgr().LoadPlugins();
  ASSERT_EQ(mgr().Count(), 2);
  TTicketContext c = context();
  for (int i = 0; i < mgr().Count(); i++) EXPECT_TRUE(mgr().Items(i).Execute(dir.file("proj.ini"), c));
  // The caller's context must be untouched as well, not only the copy given to the second plug-in.
  EXPECT_STREQ(c.Title, "Original title");
  EXPECT_EQ(c.Size, static_cast<int32_t>(sizeof(TTicketContext)));
  std::string second = read_file(record("b_second"));
  EXPECT_TRUE(contains(second, "\nTitle=Original title\n")) << second;
  EXPECT_TRUE(contains(second, "\nSize=" + std::to_string(sizeof(TTicketContext)) + "\n")) << second;
  EXPECT_TRUE(contains(second, "Execute ini=" + dir.file("proj.ini") + "\n")) << second;
  // Their log lines reach the host's log.
  EXPECT_EQ(log, (std::vector<std::string>{"recorder a_first delivering", "recorder b_second delivering"}));
}

TEST_F(PluginHost, AnErrorInsideAPluginIsRaisedInTheHostAndNotLogged) {
  add_plugin(plugins, "thrower", "thrower");
  recorder("w_after");
  mgr().LoadPlugins();
  ASSERT_EQ(mgr().Count(), 2);
  TTicketContext c = context();
  // Written out instead of using EXPECT_THROW because the message of the error is checked too.
  // Without an error, ADD_FAILURE marks the test as failed.
  try {
    mgr().Items(0).Execute(dir.file("proj.ini"), c);
    ADD_FAILURE() << "no error raised";
  } catch (const EPluginError& e) {
    EXPECT_STREQ(e.what(), "delivery failed: no route to host");
  }
  // Only the line the plug-in logged itself is there. Reporting the error is left to the caller
  // that catches it.
  EXPECT_EQ(log, std::vector<std::string>{"thrower trying"});
  // The error was taken: the next call is clean.
  EXPECT_TRUE(mgr().Items(1).Execute(dir.file("proj.ini"), c));
}

TEST_F(PluginHost, InformationAndTheOptionalSettingsEntries) {
  recorder("rec");
  add_plugin(plugins, "thrower", "thr");
  mgr().LoadPlugins();
  ASSERT_EQ(loaded(), (std::vector<std::string>{"rec", "thr"}));
  TPluginDll& rec = mgr().Items(0);
  TPluginDll& thr = mgr().Items(1);

  TPluginInfo info{};
  rec.GetPluginInfo(info);
  EXPECT_EQ(info.Size, static_cast<int32_t>(sizeof(TPluginInfo)));
  EXPECT_STREQ(info.Name, "Recorder");
  EXPECT_STREQ(info.Author, "The cvswick developers");  // the preset survives
  EXPECT_EQ(info.Version.Major, 1);
  EXPECT_EQ(info.Version.Build, 0);

  // The recorder overrides ConfigDatabase only; the thrower neither.
  EXPECT_FALSE(rec.HasConfigPlugin());
  EXPECT_TRUE(rec.HasConfigDatabase());
  EXPECT_FALSE(thr.HasConfigPlugin());
  EXPECT_FALSE(thr.HasConfigDatabase());
  // Calling an entry the plug-in does not provide gives false, the same answer as a dialog that
  // changed nothing, and does not raise an error.
  EXPECT_FALSE(rec.ConfigPlugin(nullptr));
  EXPECT_FALSE(thr.ConfigDatabase(nullptr, "proj", dir.file("proj.db"), dir.file("proj.ini")));

  // ConfigDatabase runs and what it writes into the project's file is saved.
  EXPECT_TRUE(rec.ConfigDatabase(nullptr, "proj", dir.file("proj.db"), dir.file("proj.ini")));
  EXPECT_TRUE(contains(read_file(record("rec")), "ConfigDatabase proj " + dir.file("proj.db") + "\n"));
  // The file is opened afresh here, so the value must already have reached the disk when
  // ConfigDatabase returned.
  EXPECT_EQ(TIniFile(dir.file("proj.ini")).ReadString("Recorder", "Configured", ""), "proj");

  // The language can also be changed on a loaded plug-in, without loading the folder again.
  rec.SetLanguage(1033);
  EXPECT_TRUE(contains(read_file(record("rec")), "Language 1033\n"));
}

// Every plug-in built by the project, the fixtures' and the tools folder's,
// exports InitProc001 and nothing else.
TEST(PluginExports, OnlyInitProc001) {
  std::vector<std::string> files{std::string(CW_FIXTURE_PLUGINS) + "/recorder.so",
                                 std::string(CW_FIXTURE_PLUGINS) + "/thrower.so"};
  // With an error code given, a missing Plugin folder yields an empty range instead of an
  // exception, and only the fixtures are checked.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::string(CW_DIST_DIR) + "/Plugin", ec)) {
    if (e.path().extension() == ".so") files.push_back(e.path().string());
  }
  for (const auto& f : files) {
    std::string cmd = "nm -D --defined-only '" + f + "'";
    // pclose is called at the end of each round, also when an ASSERT leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(p);
    std::string out;
    char b[512];
    while (std::fgets(b, sizeof b, p.get())) out += b;
    std::vector<std::string> symbols;
    // In nm's output the symbol name follows the last space. For a line without a space, rfind
    // gives npos, and npos + 1 wraps to 0, so the whole line is taken.
    for (const auto& l : lines_of(out)) symbols.push_back(l.substr(l.rfind(' ') + 1));
    // If nm cannot run or read the file, the list is empty and the comparison fails, so a broken
    // tool does not pass as a good result.
    EXPECT_EQ(symbols, std::vector<std::string>{"InitProc001"}) << f << ":\n" << out;
  }
}

}  // namespace
