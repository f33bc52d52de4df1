// The mail plug-in's two dialogs, opened by the real host from the built
// QXMail.so as the console opens them and driven through their widgets:
// what they show, what OK writes (into files only this account can read)
// and Cancel does not, addresses refused with an error, both languages
// (with a screenshot of each dialog).
#include <pwd.h>
#include <sys/stat.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include "platform/ini_file.h"
#include "support/plugin_tools.h"
#include "support/qt_dialogs.h"
#include "support/qt_main.h"

namespace {

using namespace cwplugintest;

// A check box spans the dialog's width, its text does not: click() presses
// it wherever its text ends.
void Click(QWidget* w, const char* name) { Child<QAbstractButton>(w, name)->click(); }

// Gives the permission bits alone, without the file type, or -1 for a file that cannot be
// examined, so a missing file never equals an expected mode.
int Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The Configure calls run a modal dialog and return after it closes, so each test first hands
// WhenModal a function that will work the widgets, and then makes the call. That function has to
// end by pressing OK or Cancel, or the call would not come back. The result is true after OK and
// false after Cancel; what was stored is then read from the INI files.
class MailDialogs : public ::testing::Test {
 protected:
  std::string server() { return tools.File("Plugin/QXMail.ini"); }
  std::string project() { return tools.File("Database/proj.ini"); }
  bool ConfigureServer() { return mail().ConfigPlugin(&host); }
  bool ConfigureProject() { return mail().ConfigDatabase(&host, "proj", tools.File("Database/proj.db"), project()); }
  TPluginDll& mail() { return tools.Load("QXMail"); }

  TToolsFolder tools;
  QWidget host;
};

TEST_F(MailDialogs, ServerDialogWritesAPrivateFileOnOk) {
  ASSERT_FALSE(fs::exists(server()));
  EXPECT_TRUE(mail().HasConfigPlugin());
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Mail Server Settings");
    // There is no file yet, so port 25 and "None" are the dialog's own defaults.
    EXPECT_EQ(Child<QSpinBox>(d, "sePort")->value(), 25);
    EXPECT_EQ(Child<QComboBox>(d, "cbSecurity")->currentText(), "None");
    EXPECT_EQ(Child<QLineEdit>(d, "edtPassword")->echoMode(), QLineEdit::Password);
    // The blanks around the host must be gone in the file, while the one inside the password below
    // must be kept.
    Child<QLineEdit>(d, "edtHost")->setText(" smtp.example.org ");
    Child<QSpinBox>(d, "sePort")->setValue(587);
    // The list position decides the stored word: 1 is written as "starttls", and 2, used further
    // down, as "tls".
    Child<QComboBox>(d, "cbSecurity")->setCurrentIndex(1);
    Child<QLineEdit>(d, "edtUser")->setText("mailer");
    Child<QLineEdit>(d, "edtPassword")->setText("pa55 w0rd");
    Child<QLineEdit>(d, "edtFrom")->setText("tracker@example.org");
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "mail_server_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(ConfigureServer());
  // The password is stored as plain text, so nobody but the owner may read the file.
  EXPECT_EQ(Mode(server()), 0600);
  TIniFile ini(server());
  EXPECT_EQ(ini.ReadString("SMTP", "Host", ""), "smtp.example.org");
  EXPECT_EQ(ini.ReadString("SMTP", "Port", ""), "587");
  EXPECT_EQ(ini.ReadString("SMTP", "Security", ""), "starttls");
  EXPECT_EQ(ini.ReadString("SMTP", "User", ""), "mailer");
  EXPECT_EQ(ini.ReadString("SMTP", "Password", ""), "pa55 w0rd");
  EXPECT_EQ(ini.ReadString("SMTP", "From", ""), "tracker@example.org");

  // Shown again as written; a bad From is refused until it is mended.
  QString error;
  WhenModal([&](QWidget* d) {
    EXPECT_EQ(Child<QComboBox>(d, "cbSecurity")->currentText(), "STARTTLS");
    EXPECT_EQ(Child<QLineEdit>(d, "edtPassword")->text(), "pa55 w0rd");
    Child<QComboBox>(d, "cbSecurity")->setCurrentIndex(2);
    // A display name with the address in angle brackets is refused: the field takes a bare
    // address.
    Child<QLineEdit>(d, "edtFrom")->setText("Tracker <tracker@example.org>");
    // Must be set up before the click, because the error box opens inside it and holds it until
    // the box is closed.
    WhenMessageBox(error, d);
    Click(d, "btnOK");
    EXPECT_TRUE(d->isVisible()) << "still open after the refused OK";
    // The same dialog goes on after the error, so the changed security setting is still there and
    // is stored by the second OK.
    Child<QLineEdit>(d, "edtFrom")->setText("noreply@example.org");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(ConfigureServer());
  EXPECT_EQ(error.toStdString(), "This is not a mail address: Tracker <tracker@example.org>");
  TIniFile again(server());
  EXPECT_EQ(again.ReadString("SMTP", "Security", ""), "tls");
  EXPECT_EQ(again.ReadString("SMTP", "From", ""), "noreply@example.org");
  // Writing over the existing file must not loosen its mode.
  EXPECT_EQ(Mode(server()), 0600);
}

// The console runs as root, the sender in the web request as the service's
// RunAs account: the server settings root writes into the root-owned
// Plugin/ folder must be that account's, still private.
TEST_F(MailDialogs, ServerFileWrittenByRootBelongsToTheWebAccount) {
  // Giving a file to another account takes root, so there is nothing to check otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // RunAs takes an account name while the harness knows the number, so the name is looked up
  // first.
  const passwd* pw = getpwuid(uid_t(cwtest::unprivileged_uid()));
  ASSERT_NE(pw, nullptr);
  // Replaces the whole settings file, so the language has to be given again; 1033 selects English.
  WriteFile(tools.File("CVSWickSvc.ini"), std::string("[Setup]\nLangID=1033\nRunAs=") + pw->pw_name + "\n");
  WhenModal([](QWidget* d) {
    Child<QLineEdit>(d, "edtHost")->setText("smtp.example.org");
    Child<QLineEdit>(d, "edtPassword")->setText("s3cret");
    Child<QLineEdit>(d, "edtFrom")->setText("tracker@example.org");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(ConfigureServer());
  struct stat st {};
  ASSERT_EQ(stat(server().c_str(), &st), 0);
  // Owner and mode belong together: with 0600, a file left to root would be unreadable for the
  // sender's account.
  EXPECT_EQ(int(st.st_uid), cwtest::unprivileged_uid());
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  cwtest::run_options opt;
  opt.program = "/bin/cat";
  const cwtest::run_result r = cwtest::run({server()}, opt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Password=s3cret"), std::string::npos) << r.out;
}

// Cancel writes nothing, not even an empty file: a file made then would
// keep the ordinary mode and owner when OK later writes a password into it.
TEST_F(MailDialogs, CancelMakesNoFileAndALaterOkStillWritesAPrivateOne) {
  // Both dialogs go through the same steps. Path and call are kept as functions since they depend
  // on the fixture, and what names the dialog in failure messages.
  const struct {
    const char* what;
    std::function<std::string()> file;
    std::function<bool()> configure;
  } dialogs[] = {
      {"server", [this] { return server(); }, [this] { return ConfigureServer(); }},
      {"project", [this] { return project(); }, [this] { return ConfigureProject(); }},
  };
  // The project's INI file lies in this folder, which has to exist before OK can write there. The
  // result is ignored, so an existing folder does no harm.
  mkdir(tools.File("Database").c_str(), 0755);
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.what);
    ASSERT_FALSE(fs::exists(d.file()));
    WhenModal([](QWidget* w) { Click(w, "btnCancel"); });
    EXPECT_FALSE(d.configure());
    // Checked between Cancel and OK, as the mode test below would not tell which of the two made
    // the file.
    EXPECT_FALSE(fs::exists(d.file()));
    WhenModal([](QWidget* w) {
      // One function serves both dialogs: edtHost exists in the server dialog alone, and findChild
      // returns null in the other, which gets a recipient instead.
      if (auto* host = w->findChild<QLineEdit*>("edtHost")) {
        host->setText("smtp.example.org");
        Child<QLineEdit>(w, "edtPassword")->setText("s3cret");
        Child<QLineEdit>(w, "edtFrom")->setText("tracker@example.org");
      } else {
        Child<QLineEdit>(w, "edtTo")->setText("team@example.org");
      }
      Click(w, "btnOK");
    });
    EXPECT_TRUE(d.configure());
    EXPECT_EQ(Mode(d.file()), 0600);
  }
}

TEST_F(MailDialogs, ProjectDialogShowsTheSettingsAndWritesThemOnOkOnly) {
  // Only Assignee is given, so the checks below also cover the defaults: Owner is on, Contact and
  // Self are off. The addresses are stored without a blank after the comma but shown with one.
  WriteFile(project(), "[Active]\nQXMail=1\n[QXMail]\nTo=a@example.org,b@example.org\nAssignee=0\n");
  // Sets a mode other than the 0600 of a newly made file, so the last check can tell that the file
  // kept its own.
  chmod(project().c_str(), 0644);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "Mail Notification Settings");
    EXPECT_EQ(Child<QLineEdit>(d, "edtTo")->text(), "a@example.org, b@example.org");
    EXPECT_TRUE(Child<QCheckBox>(d, "chkOwner")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "chkAssignee")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "chkContact")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "chkSelf")->isChecked());
    // These changes are then cancelled. If the contact click were stored all the same, the next
    // dialog would start with it on, and the click there would turn it off.
    Child<QLineEdit>(d, "edtTo")->setText("mallory@example.org");
    Click(d, "chkContact");
    Click(d, "btnCancel");
  });
  // Still the untouched file: the function above has been registered but runs during
  // ConfigureProject.
  const std::string before = ReadFile(project());
  EXPECT_FALSE(ConfigureProject());
  EXPECT_EQ(ReadFile(project()), before);

  QString error;
  WhenModal([&](QWidget* d) {
    // One bad entry refuses the whole list, and the message names that entry alone, without its
    // blanks.
    Child<QLineEdit>(d, "edtTo")->setText(" team@example.org ,, lead@example.org, not an address ");
    WhenMessageBox(error, d);
    Click(d, "btnOK");
    Child<QLineEdit>(d, "edtTo")->setText(" team@example.org ,, lead@example.org ");
    // Three clicks turn Contact and Self on and Owner off, starting from the values in the file.
    // Assignee is left alone and must stay 0.
    Click(d, "chkContact");
    Click(d, "chkSelf");
    Click(d, "chkOwner");
    EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{}) << "every text in English";
    SaveScreenshot(d, "mail_project_dialog_en");
    Click(d, "btnOK");
  });
  EXPECT_TRUE(ConfigureProject());
  EXPECT_EQ(error.toStdString(), "This is not a mail address: not an address");
  TIniFile ini(project());
  // The empty entry between the two commas is dropped, blanks are trimmed, and the rest is joined
  // with a comma and a blank.
  EXPECT_EQ(ini.ReadString("QXMail", "To", ""), "team@example.org, lead@example.org");
  EXPECT_EQ(ini.ReadString("QXMail", "Owner", ""), "0");
  EXPECT_EQ(ini.ReadString("QXMail", "Assignee", ""), "0");
  EXPECT_EQ(ini.ReadString("QXMail", "Contact", ""), "1");
  EXPECT_EQ(ini.ReadString("QXMail", "Self", ""), "1");
  // The dialog writes to its own section; the switch that makes the plug-in active for the project
  // has to survive.
  EXPECT_EQ(ini.ReadString("Active", "QXMail", ""), "1");
  EXPECT_EQ(Mode(project()), 0644) << "an existing file keeps its mode";
}

TEST_F(MailDialogs, InChinese) {
  // 2052 is the Windows language number for simplified Chinese, and it must be set before the
  // plug-in is first used in this test.
  tools.Settings(2052);
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "邮件服务器设置");
    EXPECT_EQ(Child<QLabel>(d, "lblFrom")->text(), "发件人地址:");
    EXPECT_EQ(Child<QComboBox>(d, "cbSecurity")->currentText(), "不加密");
    SaveScreenshot(d, "mail_server_dialog_zh");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(ConfigureServer());
  WhenModal([](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), "邮件通知设置");
    EXPECT_EQ(Child<QCheckBox>(d, "chkSelf")->text(), "修改人也收到自己所做修改的邮件(&M)。");
    SaveScreenshot(d, "mail_project_dialog_zh");
    Click(d, "btnCancel");
  });
  EXPECT_FALSE(ConfigureProject());
  // The name that the plug-in reports to its host follows the language too, not just the dialogs.
  TPluginInfo info{};
  mail().GetPluginInfo(info);
  EXPECT_EQ(std::string(info.Name), "邮件通知插件");
}

}  // namespace
