// The RTX plug-in's two dialogs, opened by the real host from the built
// QXRTX.so and driven through their widgets: what they show, what OK writes
// and Cancel does not, the SDK test button, and both languages (with a
// screenshot of each dialog in English and Chinese).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include "platform/ini_file.h"
#include "support/plugin_tools.h"
#include "support/qt_dialogs.h"
#include "support/qt_main.h"

namespace {

using namespace cwplugintest;

// Looks the widget up as QAbstractButton, so one helper serves push buttons, check boxes and radio
// buttons. The click goes through the mouse events, so a check box toggles rather than being set
// to a given state.
void Click(QWidget* w, const char* name) { QTest::mouseClick(Child<QAbstractButton>(w, name), Qt::LeftButton); }

class RTXDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tools.File("sdk"));
    fs::copy_file(CW_RTX_STANDIN, tools.File("sdk/RTXServerStandIn.so"));
    WriteFile(tools.File("sdk/RTXServer.conf"), "Outbox=" + tools.File("outbox.txt") + "\n");
    WriteFile(tools.File("automation.conf"),
              "RTXServer.RTXObj = sdk/RTXServerStandIn.so\nRTXServer.Collection = sdk/RTXServerStandIn.so\n");
    setenv("CVSWICK_AUTOMATION", tools.File("automation.conf").c_str(), 1);
    // The comment line here and the [Other] section below are not the plug-in's; they are there to
    // show that saving leaves them alone.
    WriteFile(tools.File("Plugin/QXRTX.ini"), "; kept\n[RTX]\nServerAddress=rtx.example.org\nServerPort=8000\n");
    WriteFile(project(), "[Active]\nQXRTX=1\n[RTX]\nUsers=Tom\nSysMsg=1\nMsgDelay=4\n[Other]\nKey=kept\n");
    host.resize(300, 200);
  }
  void TearDown() override { unsetenv("CVSWICK_AUTOMATION"); }
  std::string project() { return tools.File("Database/proj.ini"); }

  TToolsFolder tools;
  QWidget host;
};

TEST_F(RTXDialogs, ServerDialogShowsTheSettingsAndWritesThemOnOk) {
  TPluginDll& rtx = tools.Load("QXRTX");
  // Must be set up before ConfigPlugin, which does not return while the dialog is open. The steps
  // have to end with OK or Cancel, or the test would wait forever.
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "RTX Settings");
    EXPECT_EQ(Child<QPushButton>(d, "btnTest")->text(), "&Test");
    EXPECT_EQ(Child<QLineEdit>(d, "edtServerAddress")->text(), "rtx.example.org");
    EXPECT_EQ(Child<QSpinBox>(d, "seServerPort")->value(), 8000);
    // The highest port number TCP knows.
    EXPECT_EQ(Child<QSpinBox>(d, "seServerPort")->maximum(), 65535);
    // The blanks around the address must be gone when it is read back below.
    Child<QLineEdit>(d, "edtServerAddress")->setText("  rtx2.example.org ");
    Child<QSpinBox>(d, "seServerPort")->setValue(9000);
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "rtx_server_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(rtx.ConfigPlugin(&host));
  TIniFile ini(tools.File("Plugin/QXRTX.ini"));
  EXPECT_EQ(ini.ReadString("RTX", "ServerAddress", ""), "rtx2.example.org");
  EXPECT_EQ(ini.ReadInteger("RTX", "ServerPort", 0), 9000);
  // rfind with position 0 matches only at the very start, so this checks that the comment is still
  // the first line.
  EXPECT_EQ(ReadFile(tools.File("Plugin/QXRTX.ini")).rfind("; kept\n", 0), 0u);
}

TEST_F(RTXDialogs, CancelWritesNothing) {
  TPluginDll& rtx = tools.Load("QXRTX");
  // The whole text of both files is kept, so even a rewrite with the same values in another layout
  // would be noticed.
  const std::string server = ReadFile(tools.File("Plugin/QXRTX.ini")), proj = ReadFile(project());
  WhenModal([](QWidget* d) {
    Child<QLineEdit>(d, "edtServerAddress")->setText("elsewhere");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(rtx.ConfigPlugin(&host));
  WhenModal([](QWidget* d) {
    Child<QCheckBox>(d, "chkToAll")->setChecked(true);
    Child<QPlainTextEdit>(d, "mmoUsers")->setPlainText("Mallory");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(rtx.ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project()));
  EXPECT_EQ(ReadFile(tools.File("Plugin/QXRTX.ini")), server);
  EXPECT_EQ(ReadFile(project()), proj);
}

TEST_F(RTXDialogs, TestButtonTriesTheSdkWithTheTypedAddress) {
  TPluginDll& rtx = tools.Load("QXRTX");
  struct Case {
    bool registered;
    const char* caption;
    const char* text;
  } cases[] = {
      {true, "Information", "The RTX Server SDK API works."},
      {false, "Error", "The RTX Server SDK API is not installed correctly or does not work; please reinstall it.\n\n"
                       "Invalid class string: RTXServer.RTXObj is not registered"},
  };
  for (const auto& c : cases) {
    // Each case starts without an outbox, so that the registered one compares only its own calls.
    fs::remove(tools.File("outbox.txt"));
    WriteFile(tools.File("none.conf"), "");
    // Switched while the plug-in stays in use, so the registration has to be looked up when the
    // button is pressed.
    setenv("CVSWICK_AUTOMATION", tools.File(c.registered ? "automation.conf" : "none.conf").c_str(), 1);
    QString caption, text;
    WhenModal([&](QWidget* d) {
      Child<QLineEdit>(d, "edtServerAddress")->setText(" typed.example.org ");
      Child<QSpinBox>(d, "seServerPort")->setValue(7000);
      // Prepared before the click, because the message box opens inside the click and holds it up
      // until it is closed.
      WhenMessageBox(text, d, &caption);
      Click(d, "btnTest");
      // Leaving with Cancel lets the last check of the test show that trying an address does not
      // store it.
      Click(d, "btnCancel");
    });
    EXPECT_FALSE(rtx.ConfigPlugin(&host));
    EXPECT_EQ(caption.toStdString(), c.caption);
    EXPECT_EQ(text.toStdString(), c.text);
    if (c.registered) {
      // The object is created and gets the typed, trimmed address and port, but no Call2 follows.
      EXPECT_EQ(ReadFile(tools.File("outbox.txt")),
                "create RTXServer.RTXObj #1\n#1 set ServerIP text \"typed.example.org\"\n#1 set ServerPort int 7000\n")
          << "nothing is sent";
    }
  }
  EXPECT_EQ(TIniFile(tools.File("Plugin/QXRTX.ini")).ReadString("RTX", "ServerAddress", ""), "rtx.example.org");
}

TEST_F(RTXDialogs, ProjectDialogShowsTheSettingsAndWritesThemOnOk) {
  TPluginDll& rtx = tools.Load("QXRTX");
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "RTX Notification Settings");
    EXPECT_EQ(Child<QCheckBox>(d, "chkToAll")->text(), "Send to everyone in the project (&A).");
    // The project ini names only Users, SysMsg and MsgDelay, so this box, the owner box and the
    // title show their defaults.
    EXPECT_FALSE(Child<QCheckBox>(d, "chkToAll")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "chkToOwner")->isChecked());
    EXPECT_EQ(Child<QPlainTextEdit>(d, "mmoUsers")->toPlainText(), "Tom");
    EXPECT_EQ(Child<QLineEdit>(d, "edtTitle")->text(), "[%DBName%] %Title%");
    EXPECT_TRUE(Child<QRadioButton>(d, "rbSysMsg")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(d, "seMsgDelay")->value(), 4);
    EXPECT_FALSE(Child<QSpinBox>(d, "seMsgDelay")->isEnabled()) << "no delay for system messages";
    // The delay belongs to normal messages only, so choosing them must enable the field at once.
    Click(d, "rbNormalMsg");
    EXPECT_TRUE(Child<QSpinBox>(d, "seMsgDelay")->isEnabled());
    Child<QSpinBox>(d, "seMsgDelay")->setValue(5);
    // Both boxes are toggled from their defaults: everyone goes from off to on (ToAllUser=1), the
    // contact from on to off (ToContact=0).
    Click(d, "chkToAll");
    Click(d, "chkToContact");
    // One name per line. The empty line is dropped, Ann Lee is trimmed and quoted because of the
    // blank, and "quoted" has its own quotes doubled inside an outer pair.
    Child<QPlainTextEdit>(d, "mmoUsers")->setPlainText("Tom\n\n  Ann Lee \n\"quoted\"");
    Child<QLineEdit>(d, "edtTitle")->setText("%TicketNo%: %Title%");
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "rtx_project_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(rtx.ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project()));
  TIniFile ini(project());
  const std::pair<const char*, const char*> want[] = {
      {"ToAllUser", "1"}, {"ToAssigned", "1"}, {"ToContact", "0"}, {"ToOwner", "1"},
      {"Users", "Tom,\"Ann Lee\",\"\"\"quoted\"\"\""}, {"Title", "%TicketNo%: %Title%"},
      {"SysMsg", "0"}, {"MsgDelay", "5"}, {"ToAllRTXUser", "0"},
  };
  // The default "(none)" tells a key that was not written from one written empty. ToAssigned and
  // ToAllRTXUser were not touched in the dialog but are expected in the file too.
  for (const auto& [key, value] : want) EXPECT_EQ(ini.ReadString("RTX", key, "(none)"), value) << key;
  EXPECT_EQ(ini.ReadString("Active", "QXRTX", ""), "1");
  EXPECT_EQ(ini.ReadString("Other", "Key", ""), "kept");
}

TEST_F(RTXDialogs, DialogsInChinese) {
  TPluginDll& rtx = tools.Load("QXRTX");
  // Set before the dialogs are opened; the texts are checked in dialogs created afterwards.
  rtx.SetLanguage(2052);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "RTX 设置");
    EXPECT_EQ(Child<QPushButton>(d, "btnTest")->text(), "测试(&T)");
    SaveScreenshot(d, "rtx_server_dialog_zh");
    Click(d, "btnCancel");
  });
  rtx.ConfigPlugin(&host);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "RTX 通知设置");
    EXPECT_EQ(Child<QRadioButton>(d, "rbSysMsg")->text(), "使用系统消息方式。");
    SaveScreenshot(d, "rtx_project_dialog_zh");
    Click(d, "btnCancel");
  });
  rtx.ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project());
}

}  // namespace
