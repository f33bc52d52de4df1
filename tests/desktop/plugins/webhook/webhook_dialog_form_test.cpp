// The webhook plug-in's project dialog, opened by the real host from the
// built QXWebhook.so as the console opens it and driven through its
// widgets: what it shows, what OK writes (a new file only this account can
// read), Cancel writing nothing, a bad address refused with an error, and
// both languages (with a screenshot of each).
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "platform/ini_file.h"
#include "support/plugin_tools.h"
#include "support/qt_dialogs.h"
#include "support/qt_main.h"

namespace {

using namespace cwplugintest;

void Click(QWidget* w, const char* name) { Child<QAbstractButton>(w, name)->click(); }

class WebhookDialog : public ::testing::Test {
 protected:
  std::string project() { return tools.File("Database/proj.ini"); }
  bool Configure() { return hook().ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project()); }
  TPluginDll& hook() { return tools.Load("QXWebhook"); }

  TToolsFolder tools;
  QWidget host;
};

TEST_F(WebhookDialog, WritesANewPrivateFileOnOkAndRefusesBadAddresses) {
  fs::create_directories(tools.File("Database"));
  if (geteuid() == 0) chown(tools.File("Database").c_str(), cwtest::unprivileged_uid(), cwtest::unprivileged_gid());
  EXPECT_FALSE(hook().HasConfigPlugin()) << "no global dialog";
  QString error;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Webhook Notification Settings");
    EXPECT_EQ(Child<QLineEdit>(d, "edtSecret")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QCheckBox>(d, "chkContact")->isChecked());
    Child<QPlainTextEdit>(d, "mmoURLs")->setPlainText("https://chat.example.org/hooks/abc\n\nfile:///etc/passwd\n");
    WhenMessageBox(error, d);
    Click(d, "btnOK");
    Child<QPlainTextEdit>(d, "mmoURLs")->setPlainText(" https://chat.example.org/hooks/abc \n\nhttp://127.0.0.1:9000/x\n");
    Child<QLineEdit>(d, "edtSecret")->setText("k3y");
    Click(d, "chkContact");
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "webhook_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(Configure());
  EXPECT_EQ(error.toStdString(), "This is not an http or https address: file:///etc/passwd");
  struct stat st {};
  ASSERT_EQ(stat(project().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Made by root, the file goes to the owner of its folder, the account the
  // sender runs as, which must read it.
  struct stat folder {};
  ASSERT_EQ(stat(tools.File("Database").c_str(), &folder), 0);
  EXPECT_EQ(st.st_uid, folder.st_uid);
  TIniFile ini(project());
  EXPECT_EQ(ini.ReadString("QXWebhook", "URL1", ""), "https://chat.example.org/hooks/abc");
  EXPECT_EQ(ini.ReadString("QXWebhook", "URL2", ""), "http://127.0.0.1:9000/x");
  EXPECT_EQ(ini.ReadString("QXWebhook", "Secret", ""), "k3y");
  EXPECT_EQ(ini.ReadString("QXWebhook", "Contact", ""), "1");

  // Shown again as written; fewer lines leave no stale key; Cancel writes nothing.
  WhenModal([](QWidget* d) {
    EXPECT_EQ(Child<QPlainTextEdit>(d, "mmoURLs")->toPlainText(),
              "https://chat.example.org/hooks/abc\nhttp://127.0.0.1:9000/x");
    EXPECT_EQ(Child<QLineEdit>(d, "edtSecret")->text(), "k3y");
    Child<QPlainTextEdit>(d, "mmoURLs")->setPlainText("https://only.example.org/");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(Configure());
  const std::string written = ReadFile(project());
  EXPECT_EQ(TIniFile(project()).ReadSection("QXWebhook"), (std::vector<std::string>{"Secret", "Contact", "URL1"}))
      << written;
  WhenModal([](QWidget* d) {
    Child<QPlainTextEdit>(d, "mmoURLs")->setPlainText("https://mallory.example.org/");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(Configure());
  EXPECT_EQ(ReadFile(project()), written);
}

TEST_F(WebhookDialog, InChinese) {
  tools.Settings(2052);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Webhook 通知设置");
    EXPECT_EQ(Child<QCheckBox>(d, "chkContact")->text(), "发送任务单的联系方式(&C)。");
    SaveScreenshot(d, "webhook_dialog_zh");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(Configure());
}

}  // namespace
