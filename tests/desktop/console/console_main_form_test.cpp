// The console's main window and project editor driven through their
// widgets on the offscreen platform, over a tools folder of the test's own:
// projects created by the real `cvswick init` and served by the real web
// program, plug-ins loaded from the build, the trash, the registry file and
// the SQLite 2 stand-in.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "common/lang.h"
#include "console/main_form.h"
#include "console_fixture.h"
#include "console_gui.h"
#include "platform/ini_file.h"
#include "support/net.h"
#include "support/qt_main.h"

namespace {

using namespace cwconsoletest;

// Runs the main window over the folder made by TConsoleTools. A test prepares databases, settings
// and registry first, then calls Open, and arms its dialog steps before the click that brings the
// dialog up.
class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // A recording opener first on PATH.
    WriteFile(tools.File("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + tools.File("opened.txt") + "'\n");
    chmod(tools.File("bin/xdg-open").c_str(), 0755);
    oldPath_ = std::getenv("PATH");
    // Putting the test's bin folder in front makes the recording script the xdg-open that is
    // found. The rest of PATH stays, since the script and other programs still need it.
    setenv("PATH", (tools.File("bin") + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // The list belongs to the returned form, so it may be used only while that form lives. The form
  // is not shown here; the offer to upgrade all databases depends on show and is tested
  // separately.
  std::unique_ptr<TQXOMainForm> Open() {
    auto f = std::make_unique<TQXOMainForm>();
    list = Child<QTreeWidget>(f.get(), "ListView");
    return f;
  }
  // An assertion in a helper leaves just the helper, so after a failed Select the test goes on
  // with the old selection.
  void Select(const std::string& name) {
    auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1) << name;
    list->setCurrentItem(found.front());
  }
  // Gives the texts of all columns, or an empty vector unless exactly one row has the name. Tests
  // use the empty result to show that a project is not listed; indexing the result needs a project
  // that is.
  std::vector<std::string> Row(const std::string& name) {
    auto found = list->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
    std::vector<std::string> cols;
    if (found.size() == 1)
      for (int c = 0; c < list->columnCount(); ++c) cols.push_back(found.front()->text(c).toStdString());
    return cols;
  }
  // The addresses the opener was given.
  std::string Opened() {
    // The opener is a process of its own, so its file may appear after the click has returned. The
    // wait ends when the file exists or after about two seconds, 200 rounds of 10 ms.
    for (int i = 0; i < 200 && !fs::exists(tools.File("opened.txt")); ++i) QTest::qWait(10);
    return ReadFile(tools.File("opened.txt"));
  }
  std::string Setting(const char* section, const char* key) {
    return TIniFile(tools.File("CVSWickSvc.ini")).ReadString(section, key, "<none>");
  }

  // 1033 selects the English texts, which the expected messages and columns in these tests are
  // written in.
  TConsoleTools tools{1033};
  QTreeWidget* list = nullptr;
  std::string oldPath_;
};

TEST_F(MainForm, AddCreatesAProjectThatTheWebProgramServesAndBrowseOpensIt) {
  tools.Init("Repository");
  tools.Init("repository1");
  auto form = Open();
  std::string proposed;
  // The step has to be armed before btnAdd is clicked, because the click returns only when the
  // modal editor has closed. The timer of WhenShown then fires inside the editor's own event loop.
  WhenShown("QXOEditForm", [&](QWidget* d) {
    proposed = Child<QLineEdit>(d, "edtDatabase")->text().toStdString();
    EXPECT_FALSE(Child<QWidget>(d, "btnExport")->isVisibleTo(d));  // no database yet
    EXPECT_FALSE(Child<QWidget>(d, "btnImport")->isVisibleTo(d));
    Child<QLineEdit>(d, "edtDatabase")->setText("  proj ");
    Child<QComboBox>(d, "cbbSCM")->setCurrentIndex(1);
    Child<QLineEdit>(d, "edtCharset")->setText("GBK");
    Click(d, "btnOK");
  });
  Click(form.get(), "btnAdd");
  // The proposal is the first free name: "Repository" is taken, so 1 is added. Names are compared
  // with regard to case, as file names are here.
  EXPECT_EQ(proposed, "Repository1");  // "repository1" is another name
  // The name was typed with blanks around it and is stored without them. The second and third
  // columns are empty because no repository or module was chosen.
  EXPECT_EQ(Row("proj"), (std::vector<std::string>{"proj", "", "", "", "cvsuser", "None", "GBK", "CVS"}));
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='scm'"), "cvs");

  // The initial password is the setting's default, given to init.
  cwtest::reply home = WebPage(tools.Data(), "proj", "index", "setup", "setup");
  // Logging in with setup as user and password proves that the console handed the default password
  // to init. Projects from tools.Init have another one.
  EXPECT_EQ(home.status, 200) << home.raw;

  Select("proj");
  Child<QSpinBox>(form.get(), "sePort")->setValue(8123);
  Click(form.get(), "btnBrowse");
  // The port comes from the spin box, changed just before, and not from the 2040 that applies
  // without a setting.
  EXPECT_EQ(Opened(), "http://localhost:8123/proj/index\n");
  cwtest::reply page = WebPage(tools.Data(), "proj", "index", "setup", "setup");
  EXPECT_NE(page.body.find("/proj/"), std::string::npos);
}

TEST_F(MainForm, AFailedCreateIsReportedAndListsNothing) {
  // The web program's account may not write this data folder.
  const std::string locked = tools.File("locked");
  // The folder belongs to the account running the test and is writable for its owner alone, so
  // init, run as the unprivileged account, cannot create the database there.
  mkdir(locked.c_str(), 0755);
  WriteFile(tools.File("CVSWickSvc.ini"), ReadFile(tools.File("CVSWickSvc.ini")) + "DBPath=" + locked + "\n");
  TIniFile ini(tools.File("CVSWickSvc.ini"));
  ini.WriteString("Setup", "DBPath", locked);
  ini.UpdateFile();
  auto form = Open();
  WhenShown("QXOEditForm", [](QWidget* d) { Click(d, "btnOK"); });
  std::string error;
  // Both steps wait at the same time, but each reacts only to a window of its own name. The editor
  // is therefore handled first and the error box after it.
  Answer("ErrorBox", QMessageBox::Ok, &error);
  Click(form.get(), "btnAdd");
  EXPECT_NE(error.find("could not be created"), std::string::npos) << error;
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // A failed create must not leave a partly made database, which would be listed at the next
  // start.
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(MainForm, EditingSetsTheRepositoryAndImportedUsersReachTheWebProgram) {
  tools.Init("proj");
  const std::string repo = tools.File("cvsroot");
  // CVSROOT and CVS are there to be left out: the module box must offer just alpha and beta.
  for (const char* d : {"CVSROOT", "CVS", "alpha", "beta"}) fs::create_directories(repo + "/" + d);
  tools.Registry({repo + "/"});
  // One user per line: login name, full name, mail address, password hash and the letters of the
  // user's rights. The export test expects the same order.
  WriteFile(tools.File("users.lst"), "tom,Tom Smith,tom@example.com,abXyZ12345678,ijknorw\n");
  auto form = Open();
  Select("proj");
  WhenShown("QXOEditForm", [&](QWidget* d) {
    auto* home = Child<QComboBox>(d, "cbbHome");
    ASSERT_EQ(home->count(), 2);  // the empty entry and the registry's repository
    home->setCurrentIndex(1);
    auto* module = Child<QComboBox>(d, "cbbModule");
    ASSERT_EQ(module->count(), 2);
    EXPECT_EQ(module->itemText(0), "alpha");
    EXPECT_EQ(module->itemText(1), "beta");
    module->setCurrentIndex(1);
    auto* user = Child<QLineEdit>(d, "edtCvsUser");
    auto* passwd = Child<QCheckBox>(d, "chkPasswd");
    EXPECT_TRUE(passwd->isChecked());  // the web program's default
    passwd->setChecked(false);
    EXPECT_FALSE(user->isEnabled());
    passwd->setChecked(true);
    EXPECT_TRUE(user->isEnabled());
    user->setText("cvs");
    // Subversion has no modules.
    Child<QComboBox>(d, "cbbSCM")->setCurrentIndex(2);
    // The module list depends on the kind chosen. Going to Subversion empties it, and going back
    // to CVS fills it again, so the module has to be picked a second time by its text.
    EXPECT_EQ(module->count(), 0);
    Child<QComboBox>(d, "cbbSCM")->setCurrentIndex(1);
    module->setCurrentText("beta");

    // The file dialog and the message that follows both open inside the click on btnImport, so
    // both answers have to be waiting before it.
    Choose("OpenDialog", tools.File("users.lst"));
    std::string said;
    Answer("InformationBox", QMessageBox::Ok, &said);
    Click(d, "btnImport");
    EXPECT_EQ(said, "The user list was imported.");
    Click(d, "btnOK");
  });
  // The repository has no CVSROOT/history: the console offers to create it.
  Answer("QueryBox", QMessageBox::No);
  Click(form.get(), "btnEdit");
  // Answering No must leave the repository as it was; the edit itself is still saved.
  EXPECT_FALSE(fs::exists(repo + "/CVSROOT/history"));
  // The repository is listed without the slash that the registry entry had at its end. "In use" is
  // the column for the password check box.
  EXPECT_EQ(Row("proj"), (std::vector<std::string>{"proj", repo, "beta", "In use", "cvs", "None", "", "CVS"}));
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name IN ('cvsroot','module','write_cvs_passwd') ORDER BY name"),
            repo + "\nbeta\nyes");
  // Asks the real web program, which shows that the imported user is in the form it reads and not
  // just present in the table.
  cwtest::reply users = WebPage(tools.Data(), "proj", "userlist", "setup", "setup-secret");
  EXPECT_EQ(users.status, 200);
  EXPECT_NE(users.body.find("Tom Smith"), std::string::npos) << users.body;
}

TEST_F(MainForm, TheEditorKeepsAnEmptyOrInvalidNameFromClosing) {
  tools.Init("proj");
  auto form = Open();
  Select("proj");
  std::vector<std::string> errors;
  WhenShown("QXOEditForm", [&](QWidget* d) {
    // The first name is empty once its blanks are removed, the second holds a slash and could not
    // be a file name. Both must leave the editor open.
    for (const char* bad : {"  ", "a/b"}) {
      Child<QLineEdit>(d, "edtDatabase")->setText(bad);
      // A later emplace_back may move the strings, so this pointer is good for one round only.
      // That is enough, as the box is answered and the text stored before Click returns.
      std::string* text = &errors.emplace_back();
      Answer("ErrorBox", QMessageBox::Ok, text);
      Click(d, "btnOK");
      EXPECT_TRUE(d->isVisible());
    }
    // The editor is still running its modal loop after the refused names. Without Cancel the click
    // on btnEdit would never return.
    Click(d, "btnCancel");
  });
  Click(form.get(), "btnEdit");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "The database name must not be empty!");
  EXPECT_NE(errors[1].find("must not hold"), std::string::npos);
  EXPECT_TRUE(fs::exists(tools.DB("proj")));
}

TEST_F(MainForm, APluginIsActivatedForTheProjectAndTheSenderIsItsCommand) {
  tools.AddPlugin("QXNetSend");
  tools.Init("proj");
  auto form = Open();
  auto* plugins = Child<QTreeWidget>(form.get(), "lvPlugins");
  ASSERT_EQ(plugins->topLevelItemCount(), 1);
  EXPECT_EQ(plugins->topLevelItem(0)->text(1).toStdString(), "1.0.0.0");
  Select("proj");
  WhenShown("QXOEditForm", [&](QWidget* d) {
    auto* lv = Child<QTreeWidget>(d, "lvPlugins");
    auto* config = Child<QWidget>(d, "btnPluginConfig");
    // With the kind "none" the plug-in list is locked. Choosing the notifier frees it, but the
    // configuration button also needs the selected plug-in to be checked, which the toggling below
    // tries in both directions.
    EXPECT_FALSE(lv->isEnabled());  // notification kind "none"
    Child<QRadioButton>(d, "rbNotifyKind1")->setChecked(true);
    ASSERT_TRUE(lv->isEnabled());
    ASSERT_EQ(lv->topLevelItemCount(), 1);
    EXPECT_FALSE(config->isEnabled());  // not active yet
    lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(config->isEnabled());
    lv->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(config->isEnabled());
    lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Click(d, "btnOK");
  });
  Click(form.get(), "btnEdit");
  EXPECT_EQ(TIniFile(tools.Data() + "/proj.ini").ReadString("Active", "QXNetSend", ""), "1");
  // The file the editor makes also takes the plug-ins' passwords and
  // secrets later: it is private, and the sender (as the database's owner)
  // reads it.
  struct stat ini {}, db {};
  ASSERT_EQ(stat((tools.Data() + "/proj.ini").c_str(), &ini), 0);
  ASSERT_EQ(stat(tools.DB("proj").c_str(), &db), 0);
  EXPECT_EQ(ini.st_mode & 0777, 0600u);
  EXPECT_EQ(ini.st_uid, db.st_uid);
  EXPECT_EQ(Row("proj")[5], "Notifier");
  // The path and project name are filled in and quoted one by one, so blanks in them do not split
  // the command. %n and %u are stored as they stand.
  EXPECT_EQ(tools.Sql("proj", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'proj' '%n' '%u'");
}

TEST_F(MainForm, CopyRenameAndDeleteMoveTheProjectsFiles) {
  // The three files proj.db, proj.ini and proj.db.001 make up the project here. Copy and rename
  // are checked to take the settings file along, and delete to take all three.
  tools.Init("proj");
  WriteFile(tools.Data() + "/proj.ini", "[Active]\nQXNetSend=1\n");
  WriteFile(tools.Data() + "/proj.db.001", "backup");
  auto form = Open();
  Select("proj");
  Click(form.get(), "btnCopy");
  // The copy is named like the original with the first free number added, so proj gives proj1.
  ASSERT_FALSE(Row("proj1").empty());
  EXPECT_EQ(ReadFile(tools.Data() + "/proj1.ini"), "[Active]\nQXNetSend=1\n");

  Select("proj1");
  WhenShown("QXOEditForm", [](QWidget* d) {
    Child<QLineEdit>(d, "edtDatabase")->setText("other");
    Click(d, "btnOK");
  });
  Click(form.get(), "btnEdit");
  EXPECT_TRUE(Row("proj1").empty());
  EXPECT_FALSE(Row("other").empty());
  EXPECT_TRUE(fs::exists(tools.Data() + "/other.ini"));

  // Renaming onto a listed project is refused and changes neither.
  Select("other");
  // Same steps as the rename before, but the target is taken. The error box comes after OK, so its
  // answer is armed before the click as well.
  WhenShown("QXOEditForm", [](QWidget* d) {
    Child<QLineEdit>(d, "edtDatabase")->setText("proj");
    Click(d, "btnOK");
  });
  std::string error;
  Answer("ErrorBox", QMessageBox::Ok, &error);
  Click(form.get(), "btnEdit");
  EXPECT_NE(error.find("exists already"), std::string::npos) << error;
  EXPECT_FALSE(Row("other").empty());
  // The backup of the project that kept its name must not be touched by the refused rename.
  EXPECT_EQ(ReadFile(tools.Data() + "/proj.db.001"), "backup");

  Select("proj");
  // Delete is tried twice. No has to keep the project listed, and Yes on the second click removes
  // it.
  Answer("QueryBox", QMessageBox::No);
  Click(form.get(), "btnDelete");
  EXPECT_FALSE(Row("proj").empty());
  Answer("QueryBox", QMessageBox::Yes);
  Click(form.get(), "btnDelete");
  EXPECT_TRUE(Row("proj").empty());
  // The fixture sets XDG_DATA_HOME to a folder of the test, so the trash is checked there and the
  // user's own trash is not involved.
  for (const char* f : {"proj.db", "proj.ini", "proj.db.001"}) EXPECT_TRUE(fs::exists(tools.Trash() + "/" + f)) << f;
}

const char* const kOld =
    "table\tconfig\tCREATE TABLE config(name text primary key, value text)\n"
    "row\tconfig\tcvsroot\t/srv/old\n"
    "row\tconfig\tscm\tcvs\n";

TEST_F(MainForm, AnOldFormatDatabaseIsListedAndUpgraded) {
  tools.OldFormat("old", kOld);
  tools.Init("new");
  auto form = Open();
  // The column that normally shows the repository carries the error, since the settings in such a
  // database cannot be read yet. After the upgrade the same column shows /srv/old.
  EXPECT_EQ(Row("old")[1], "Database format error");
  Select("old");
  // Editing and browsing need a readable database. The buttons come back into question only
  // through the upgrade.
  EXPECT_FALSE(Child<QWidget>(form.get(), "btnEdit")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(form.get(), "btnBrowse")->isEnabled());
  EXPECT_TRUE(Child<QWidget>(form.get(), "btnUpgradeAll")->isEnabled());
  std::string said;
  Answer("InformationBox", QMessageBox::Ok, &said);
  Click(form.get(), "btnUpgrade");
  EXPECT_EQ(said, "Database old was upgraded.");
  EXPECT_EQ(Row("old")[1], "/srv/old");
  // The original file is kept beside the new one with the extension db2.
  EXPECT_TRUE(fs::exists(tools.Data() + "/old.db2"));
  // Upgrade all is available while at least one listed database has the old format. After the only
  // one is converted it must be off again.
  EXPECT_FALSE(Child<QWidget>(form.get(), "btnUpgradeAll")->isEnabled());

  // Already in the new format.
  Select("new");
  EXPECT_FALSE(Child<QWidget>(form.get(), "btnUpgrade")->isEnabled());
}

TEST_F(MainForm, ShowingTheWindowOffersToUpgradeAll) {
  tools.OldFormat("a", kOld);
  tools.OldFormat("b", kOld);
  auto form = Open();
  std::string asked, said;
  Answer("QueryBox", QMessageBox::Yes, &asked);
  Answer("InformationBox", QMessageBox::Ok, &said);
  form->show();
  // The question comes up some time after show has returned, so the loop runs the event queue
  // until the second box has been answered, for at most about three seconds.
  for (int i = 0; i < 300 && said.empty(); ++i) QTest::qWait(10);
  EXPECT_NE(asked.find("new database format"), std::string::npos) << asked;
  EXPECT_EQ(said, "2 databases were upgraded.");
  EXPECT_EQ(Row("a")[1], "/srv/old");
  EXPECT_EQ(Row("b")[1], "/srv/old");
}

TEST_F(MainForm, WithoutTheOldLibraryTheUpgradeSaysSo) {
  TIniFile ini(tools.File("CVSWickSvc.ini"));
  // Names a library in a folder that does not exist. It must be written before Open and before the
  // upgrade looks for the library.
  ini.WriteString("Setup", "SQLite2Library", tools.File("none/libsqlite.so.0"));
  ini.UpdateFile();
  tools.OldFormat("old", kOld);
  auto form = Open();
  Select("old");
  std::string said;
  Answer("ErrorBox", QMessageBox::Ok, &said);
  Click(form.get(), "btnUpgrade");
  EXPECT_EQ(said, "Library \"" + tools.File("none/libsqlite.so.0") + "\" not found.");
  // A failed upgrade must leave the database as it was, still listed with the old format.
  EXPECT_EQ(Row("old")[1], "Database format error");
}

TEST_F(MainForm, ImportCreatesADatabasePerNewRepositoryAndTheHistoryFiles) {
  const std::string a = tools.File("repos/alpha"), b = tools.File("repos/beta");
  fs::create_directories(a + "/CVSROOT");
  fs::create_directories(b + "/CVSROOT");
  // Only beta gets a history file, so later the console should offer to create one for alpha
  // alone: "1 CVS repositories".
  WriteFile(b + "/CVSROOT/history", "");
  // The backslash at the end of the second entry must be dropped, as the row for beta is compared
  // with the plain path.
  tools.Registry({a, b + "\\"});
  auto form = Open();
  std::string said, asked;
  Answer("InformationBox", QMessageBox::Ok, &said);
  Answer("QueryBox", QMessageBox::Yes, &asked);
  Click(form.get(), "btnImport");
  EXPECT_NE(said.find("2 databases were created"), std::string::npos) << said;
  EXPECT_NE(said.find("password setup"), std::string::npos) << said;
  EXPECT_EQ(Row("alpha")[1], a);
  EXPECT_EQ(Row("beta")[1], b);
  // The offer to create history files may come after the click has returned, so events are
  // processed until it has been answered.
  for (int i = 0; i < 300 && asked.empty(); ++i) QTest::qWait(10);
  EXPECT_EQ(asked.rfind("1 CVS repositories", 0), 0u) << asked;
  EXPECT_TRUE(fs::exists(a + "/CVSROOT/history"));

  // Nothing left to import.
  Answer("InformationBox", QMessageBox::Ok, &said);
  // Both repositories have a database now, so a second import must create none and say so.
  Click(form.get(), "btnImport");
  EXPECT_EQ(said, "There is no CVS repository to set up!");
}

TEST_F(MainForm, SettingsAreWrittenAsTheyChange) {
  auto form = Open();
  EXPECT_EQ(Setting("Setup", "ExeName"), "cvswick");  // the English web program
  auto* server = Child<QLineEdit>(form.get(), "edtLocalServer");
  const std::pair<const char*, const char*> cases[] = {
      {" cvs.example.com:2040 ", "http://cvs.example.com:2040"},
      {"https://cvs.example.com", "https://cvs.example.com"},
      {"HTTP://cvs.example.com", "HTTP://cvs.example.com"},
      {"", ""},
  };
  for (const auto& [typed, stored] : cases) {
    server->setText(typed);
    // setText changes the field but does not send editingFinished, the signal on which the console
    // stores the value, so the test sends it.
    emit server->editingFinished();
    EXPECT_EQ(server->text().toStdString(), stored);
    EXPECT_EQ(Setting("Setup", "LocalServer"), stored);
  }
  auto* backup = Child<QCheckBox>(form.get(), "chkEnableBackup");
  auto* copies = Child<QSpinBox>(form.get(), "seBackupCount");
  // Brings the box to a known state first, so that the next click is sure to switch the backup on
  // whatever the default is.
  if (backup->isChecked()) QTest::mouseClick(backup, Qt::LeftButton);
  EXPECT_FALSE(copies->isEnabled());
  QTest::mouseClick(backup, Qt::LeftButton);
  EXPECT_TRUE(copies->isEnabled());
  EXPECT_EQ(Setting("Backup", "EnableBackup"), "1");

  // Another language: the window, ExeName and LangID follow.
  auto* lang = Child<QComboBox>(form.get(), "cbbLang");
  // Looks for the language by its number, since its place in the box depends on the folders found.
  const int zh = lang->findData(2052);
  ASSERT_GE(zh, 0);
  lang->setCurrentIndex(zh);
  EXPECT_EQ(Setting("Setup", "ExeName"), "cvswick_chs");
  EXPECT_EQ(Setting("Setup", "LangID"), "2052");
  // Reads the text as a property, so the test does not need to know which button class is used.
  EXPECT_EQ(Child<QWidget>(form.get(), "btnAdd")->property("text").toString().toStdString(), "增加(&A)");
  EXPECT_EQ(Child<QTabWidget>(form.get(), "PageControl")->tabText(1).toStdString(), "任务单通知(&P)");
}

TEST_F(MainForm, TheServiceButtonsFollowTheServiceState) {
  auto form = Open();
  // Looks the button up on each call, so the answer is the state after the latest click.
  auto enabled = [&](const char* n) { return Child<QWidget>(form.get(), n)->isEnabled(); };
  EXPECT_TRUE(enabled("btnInstall"));
  EXPECT_FALSE(enabled("btnUninstall"));
  EXPECT_FALSE(enabled("btnStart"));
  Click(form.get(), "btnInstall");
  EXPECT_FALSE(enabled("btnInstall"));
  // Installing alone does not start the service: Start becomes available and Stop does not.
  EXPECT_TRUE(enabled("btnUninstall"));
  EXPECT_TRUE(enabled("btnStart"));
  EXPECT_FALSE(enabled("btnStop"));
  // The fixture selects the supervisor kind and this folder for its files. The entry has to name
  // the service program of the test's tools folder.
  EXPECT_NE(ReadFile(tools.File("service/CVSWickService.conf")).find(tools.File("CVSWickSvc")), std::string::npos);
  Click(form.get(), "btnUninstall");
  EXPECT_TRUE(enabled("btnInstall"));
  EXPECT_FALSE(enabled("btnUninstall"));
  // The "u" switch on a service that is not installed does no harm.
  EXPECT_TRUE(form->RunSwitch('u'));
}

}  // namespace

namespace {

TEST_F(MainForm, TheRepositoryFolderButtonAsksOnlyForCvsKinds) {
  tools.Init("proj");
  const std::string plain = tools.File("plain");
  // The folder has a subfolder but no CVSROOT, so it looks like no CVS repository, and for a CVS
  // kind its "sub" would pass as a module.
  fs::create_directories(plain + "/sub");
  auto form = Open();
  Select("proj");
  WhenShown("QXOEditForm", [&](QWidget* d) {
    auto* home = Child<QComboBox>(d, "cbbHome");
    // A CVS kind and a folder without CVSROOT: asked, and No keeps the box.
    Child<QComboBox>(d, "cbbSCM")->setCurrentIndex(1);
    std::string asked;
    Choose("FolderDialog", plain);
    Answer("QueryBox", QMessageBox::No, &asked);
    Click(d, "btnPath");
    EXPECT_EQ(asked, "This folder may not be a CVS repository. Continue?");
    // After No the folder must not even be among the entries of the box.
    EXPECT_EQ(home->findText(QString::fromStdString(plain)), -1);
    // Git: no question, the folder is taken and has no modules.
    Child<QComboBox>(d, "cbbSCM")->setCurrentIndex(3);
    // With a slash at the end, Choose opens the dialog in the folder itself and leaves the name
    // field empty. The editor must take the path without the slash.
    Choose("FolderDialog", plain + "/");
    Click(d, "btnPath");
    EXPECT_EQ(home->currentText().toStdString(), plain);
    EXPECT_EQ(Child<QComboBox>(d, "cbbModule")->count(), 0);
    Click(d, "btnOK");
  });
  Click(form.get(), "btnEdit");
  EXPECT_EQ(Row("proj")[1], plain);
  EXPECT_EQ(Row("proj")[7], "GIT");
}

TEST_F(MainForm, PluginSettingsOfAnAddedProjectFollowItsFinalName) {
  tools.AddPlugin("QXNetSend");
  auto form = Open();
  WhenShown("QXOEditForm", [&](QWidget* d) {
    // The plug-in is activated while the editor still holds the proposed name, and the name is
    // changed afterwards. The settings must therefore wait for OK and be written under the final
    // name, with no Repository.ini left over.
    Child<QRadioButton>(d, "rbNotifyKind1")->setChecked(true);
    Child<QTreeWidget>(d, "lvPlugins")->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Child<QLineEdit>(d, "edtDatabase")->setText("final");
    Click(d, "btnOK");
  });
  Click(form.get(), "btnAdd");
  EXPECT_FALSE(fs::exists(tools.Data() + "/Repository.ini"));
  EXPECT_EQ(TIniFile(tools.Data() + "/final.ini").ReadString("Active", "QXNetSend", ""), "1");
  EXPECT_EQ(tools.Sql("final", "SELECT value FROM config WHERE name='notify'"),
            "'" + tools.File("QXSender") + "' 'final' '%n' '%u'");
}

TEST_F(MainForm, TheDataFolderBackupAndOpenButtons) {
  tools.Init("proj");
  const std::string other = tools.File("other");
  mkdir(other.c_str(), 0755);
  // init runs as the unprivileged account, so that account must own the second folder before a
  // project can be made in it.
  chown(other.c_str(), uid_t(cwtest::unprivileged_uid()), gid_t(cwtest::unprivileged_gid()));
  cwtest::init_project(other, "elsewhere");
  auto form = Open();
  ASSERT_FALSE(Row("proj").empty());

  std::string said;
  Answer("InformationBox", QMessageBox::Ok, &said);
  Click(form.get(), "btnBackupNow");
  EXPECT_EQ(said, "The databases were backed up.");
  EXPECT_TRUE(fs::exists(tools.Data() + "/proj.db.001"));

  Choose("FolderDialog", other);
  // Choosing another data folder has three effects that must agree: the field shows it, the list
  // is read anew from it, and the settings file stores it.
  Click(form.get(), "btnPath");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "edtHome")->text().toStdString(), other);
  EXPECT_TRUE(Row("proj").empty());
  EXPECT_FALSE(Row("elsewhere").empty());
  EXPECT_EQ(Setting("Setup", "DBPath"), other);

  Click(form.get(), "btnViewLogs");
  Click(form.get(), "btnHelp");
  for (int i = 0; i < 200; ++i) {
    const std::string opened = Opened();
    // Each button starts its own opener process, and Opened waits just for the file to exist.
    // Counting the line ends makes sure that both addresses have arrived.
    if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    QTest::qWait(10);
  }
  EXPECT_EQ(Opened(), tools.File("Log") + "\n" + tools.File("Readme.txt") + "\n");
}

TEST_F(MainForm, ThePluginListFollowsTheLanguage) {
  tools.AddPlugin("QXNetSend");
  auto form = Open();
  auto* plugins = Child<QTreeWidget>(form.get(), "lvPlugins");
  ASSERT_EQ(plugins->topLevelItemCount(), 1);
  EXPECT_EQ(plugins->topLevelItem(0)->text(0).toStdString(), "Messenger plug-in");
  auto* lang = Child<QComboBox>(form.get(), "cbbLang");
  lang->setCurrentIndex(lang->findData(2052));
  // The list is built again for the new language. The count of 1 shows that the old row was
  // replaced and not joined by a second one.
  ASSERT_EQ(plugins->topLevelItemCount(), 1);
  EXPECT_EQ(plugins->topLevelItem(0)->text(0).toStdString(), "信使插件");
  EXPECT_EQ(plugins->headerItem()->text(0).toStdString(), "插件名");
}

}  // namespace

namespace {

TEST_F(MainForm, TheEditorExportsTheUserList) {
  tools.Init("proj");
  auto form = Open();
  Select("proj");
  std::string said;
  WhenShown("QXOEditForm", [&](QWidget* d) {
    Choose("SaveDialog", tools.File("exported"));  // the extension is added
    Answer("InformationBox", QMessageBox::Ok, &said);
    Click(d, "btnExport");
    // The file is checked although the editor is cancelled: the export reads the database at once
    // and does not depend on OK.
    Click(d, "btnCancel");
  });
  Click(form.get(), "btnEdit");
  EXPECT_EQ(said, "The user list was exported.");
  const std::string text = ReadFile(tools.File("exported.lst"));
  const std::string hash = tools.Sql("proj", "SELECT passwd FROM user WHERE id='setup'");
  const std::string caps = tools.Sql("proj", "SELECT capabilities FROM user WHERE id='setup'");
  // The two commas in a row are the empty mail address of the setup account. Hash and rights are
  // read from the database, as their values are not fixed here.
  EXPECT_NE(text.find("setup,Setup Account,," + hash + "," + caps + "\n"), std::string::npos) << text;
  // One line for each user and no heading line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::stoi(tools.Sql("proj", "SELECT count(*) FROM user")));
  struct stat st {};
  ASSERT_EQ(stat(tools.File("exported.lst").c_str(), &st), 0);
  // The list holds password hashes, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

namespace {

TEST_F(MainForm, AChangedPortRestartsTheRunningServiceOnIt) {
  // The service and the web program find their folder from their own file.
  for (const char* p : {"CVSWickSvc", "cvswick"}) {
    // The fixture made links into the build's folder, and a program that looks for its own file
    // would end up there. The link has to go first, because copy_file without options fails on an
    // existing target.
    fs::remove(tools.File(p));
    fs::copy_file(std::string(CW_DIST_DIR) + "/" + p, tools.File(p));
    chmod(tools.File(p).c_str(), 0755);
  }
  tools.Init("proj");
  const int first = cwtest::free_port();
  auto form = Open();
  auto* port = Child<QSpinBox>(form.get(), "sePort");
  port->setValue(first);
  emit port->editingFinished();  // not installed: nothing to ask
  Click(form.get(), "btnInstall");
  Click(form.get(), "btnStart");
  EXPECT_TRUE(Child<QWidget>(form.get(), "btnStop")->isEnabled());
  // The redirect answers a visitor who is not logged in. Here it shows that the service listens on
  // the port and reaches the project.
  EXPECT_EQ(cwtest::curl({cwtest::url(first, "/proj/index")}).status, 302);

  int second = cwtest::free_port();
  while (second == first) second = cwtest::free_port();
  std::string asked;
  // The question opens while the signal is being handled, so the answer has to be armed before
  // editingFinished is sent. The new port must differ from the first, or there would be no change
  // to ask about.
  Answer("QueryBox", QMessageBox::Yes, &asked);
  port->setValue(second);
  emit port->editingFinished();
  EXPECT_EQ(asked, "The settings take effect when the service restarts. Restart it now?");
  EXPECT_EQ(Setting("Setup", "Port"), std::to_string(second));
  // There is no waiting here: by the time the signal has been handled, the restarted service must
  // already accept connections on the new port.
  EXPECT_EQ(cwtest::curl({cwtest::url(second, "/proj/index")}).status, 302);

  // Stopping and uninstalling checks the buttons on the way back, and it also ends the real
  // service process before the test's folder is removed.
  Click(form.get(), "btnStop");
  EXPECT_TRUE(Child<QWidget>(form.get(), "btnStart")->isEnabled());
  Click(form.get(), "btnUninstall");
  EXPECT_TRUE(Child<QWidget>(form.get(), "btnInstall")->isEnabled());
}

}  // namespace
