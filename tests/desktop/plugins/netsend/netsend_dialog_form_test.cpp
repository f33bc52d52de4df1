// The net send plug-in's project dialog, opened by the real host from the
// built QXNetSend.so and driven through its widgets, in English and Chinese
// (with a screenshot of each).
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "platform/ini_file.h"
#include "support/plugin_tools.h"
#include "support/qt_dialogs.h"
#include "support/qt_main.h"

namespace {

using namespace cwplugintest;

// Opens the plug-in's project settings dialog through ConfigDatabase and works it with mouse
// clicks and text edits. The steps for the dialog are handed to WhenModal before Configure is
// called, because Configure returns only after one of those steps has closed the dialog. Its
// result tells OK from Cancel, and the project file then shows what was saved.
void Click(QWidget* w, const char* name) { QTest::mouseClick(Child<QAbstractButton>(w, name), Qt::LeftButton); }

class NetSendDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // AllUsers is left out on purpose of the section, so the dialog has to show its default,
    // unchecked.
    WriteFile(project(), "[Active]\nQXNetSend=1\n[NetSend]\nUsers=alice,PC-2\nLoginUsers=1\n");
  }
  std::string project() { return tools.File("Database/proj.ini"); }
  bool Configure() { return plugin().ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project()); }
  TPluginDll& plugin() { return tools.Load("QXNetSend"); }

  TToolsFolder tools;
  QWidget host;
};

TEST_F(NetSendDialog, ShowsTheSettingsAndWritesThemOnOk) {
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Messenger Notification Settings");
    EXPECT_EQ(Child<QLabel>(d, "lblUsers")->text(),
              "Further addresses to notify, one per line (&U):\n"
              "Form: user name | computer name | workgroup name | /domain:[user name]");
    EXPECT_FALSE(Child<QCheckBox>(d, "chkAllUsers")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "chkLoginUsers")->isChecked());
    // The comma-separated Users value is shown as one address per line.
    EXPECT_EQ(Child<QPlainTextEdit>(d, "mmoUsers")->toPlainText(), "alice\nPC-2");
    Click(d, "chkAllUsers");
    Click(d, "chkLoginUsers");
    // Covers an empty line, blanks around an address and a blank inside one.
    Child<QPlainTextEdit>(d, "mmoUsers")->setPlainText("alice\n\n /WORKGROUP:bob \nOffice PC");
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "netsend_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(Configure());
  TIniFile ini(project());
  // The empty line is dropped, outer blanks are trimmed, and "Office PC" is quoted because of its
  // inner blank.
  EXPECT_EQ(ini.ReadString("NetSend", "Users", ""), "alice,/WORKGROUP:bob,\"Office PC\"");
  EXPECT_EQ(ini.ReadString("NetSend", "AllUsers", ""), "1");
  EXPECT_EQ(ini.ReadString("NetSend", "LoginUsers", ""), "0");
  // Saving must leave the plug-in's activation in the other section as it was.
  EXPECT_EQ(ini.ReadString("Active", "QXNetSend", ""), "1");
}

TEST_F(NetSendDialog, CancelWritesNothing) {
  // The whole text is compared, so even a rewrite with equal values but another layout would fail.
  const std::string before = ReadFile(project());
  WhenModal([](QWidget* d) {
    Click(d, "chkAllUsers");
    Child<QPlainTextEdit>(d, "mmoUsers")->setPlainText("mallory");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(Configure());
  EXPECT_EQ(ReadFile(project()), before);
}

TEST_F(NetSendDialog, InChinese) {
  // The language has to be set before Configure opens the dialog.
  tools.Settings(2052);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "信使通知设置");
    EXPECT_EQ(Child<QCheckBox>(d, "chkAllUsers")->text(), "发送给本网段所有用户(&A)。");
    SaveScreenshot(d, "netsend_dialog_zh");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(Configure());
}

}  // namespace
