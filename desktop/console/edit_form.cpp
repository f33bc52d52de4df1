// The project editor (see edit_form.h).
#include "console/edit_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "common/plugin_mgr.h"
#include "console/console_texts.h"
#include "console/project_folder.h"
#include "platform/ini_file.h"

namespace {

// Builds the dialog that edits one project, fills it from a TDBOptionInfo and reads the values
// back. EditDBOptions drives it in a fixed order: construct, Load, exec, then Save after OK, while
// accept holds the dialog open until the project name is acceptable. The vector active_ runs
// parallel to the plug-in manager's list and to the rows of lvPlugins, so one index serves all
// three. The flag filling_ silences the change handlers while Load puts values into the widgets.
// User export and import work directly on the database file, outside the OK and Cancel cycle.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// An empty path or a failed stat counts as "not a folder". stat follows symbolic links, so a link
// to a directory is accepted.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* const kHelpText =
    "每个仓库对应一个数据库；数据库名就是项目名，数据库文件保存在主窗口设置的数据库目录中。\n"
    "模块前缀用于只显示仓库中的一个模块；留空则显示整个仓库。\n"
    "项目页面的地址形如 http://主机名:端口/数据库名/index，例如 http://localhost:2040/Repository/index。\n"
    "选中“由 CVSWick 管理 CVS 用户及读写权限”后，CVSWick 会根据其用户列表改写仓库的 CVSROOT/passwd 文件，"
    "所有 CVS 用户都映射到“映射用户”中填写的操作系统账号，该账号必须能够读写仓库。\n"
    "CVSNT 登录的问题请参阅说明文件。\n"
    "更新通知插件本身的设置在主窗口的“任务单通知”页中进行；这里只选择本项目使用哪些插件。";

// The project's plug-in settings file takes the plug-ins' passwords and
// secrets too: a new one is private to the database's owner (the web
// program's account, which runs the sender), or to its folder's owner while
// there is no database yet.  An existing file is left as it is.
void CreateProjectIni(const std::string& ini, const std::string& dbFile) {
  // O_EXCL joins the existence test and the creation in one step, so the mode 0600 applies to a
  // file made here and an existing file keeps its content and mode.
  int fd = open(ini.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;  // exists already (or cannot be made: the write reports that)
  // Giving a file to another owner needs root; under any other account the new file already
  // belongs to the caller.
  if (geteuid() == 0) {
    struct stat st {};
    // "/data/Repo.ini" gives "/data"; a name without a slash gives an empty text, which the next
    // line replaces with ".".
    const std::string folder = ini.substr(0, ini.find_last_of('/') == std::string::npos ? 0 : ini.find_last_of('/'));
    // The || stops at the first stat that works, so st describes the database when it exists and
    // its folder otherwise.
    if (stat(dbFile.c_str(), &st) == 0 || stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
      // Works on the open descriptor, so the owner changes on the file just created, whatever the
      // path names by now.
      if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // keeps root as the owner; the file stays private
      }
    }
  }
  close(fd);
}

}  // namespace

// Creates the pages and connects the signals but loads no project values; the widgets stay neutral
// until Load. The handlers can already run in here: the first cbbSCM item selects itself and calls
// FillModules, which finds no path and lists nothing.
TQXOEditForm::TQXOEditForm(const std::string& DBFileName, QWidget* parent)
    : TQXMultiLangForm(parent), dbFile_(DBFileName) {
  setObjectName("QXOEditForm");
  setWindowTitle("数据库设置");
  auto* top = new QVBoxLayout(this);
  PageControl = Named(new QTabWidget(this), "PageControl");
  top->addWidget(PageControl);

  // Repository page.
  auto* tsRepository = Named(new QWidget, "tsRepository");
  PageControl->addTab(tsRepository, "仓库设置(&Q)");
  auto* repoBox = new QVBoxLayout(tsRepository);
  auto* grpRepository = Named(new QGroupBox("CVS 仓库(&E)", tsRepository), "grpRepository");
  repoBox->addWidget(grpRepository);
  auto* form = new QFormLayout(grpRepository);
  cbbSCM = Named(new QComboBox(grpRepository), "cbbSCM");
  form->addRow(Named(new QLabel("仓库类型:", grpRepository), "lblSCM"), cbbSCM);
  cbbHome = Named(new QComboBox(grpRepository), "cbbHome");
  cbbHome->setMinimumWidth(260);
  btnPath = Named(new QPushButton("...", grpRepository), "btnPath");
  auto* homeRow = new QHBoxLayout;
  homeRow->addWidget(cbbHome, 1);
  homeRow->addWidget(btnPath);
  form->addRow(Named(new QLabel("仓库路径:", grpRepository), "lblHome"), homeRow);
  cbbModule = Named(new QComboBox(grpRepository), "cbbModule");
  // Editable, so a module prefix can be typed even when FillModules finds no folder to offer.
  cbbModule->setEditable(true);
  form->addRow(Named(new QLabel("模块前缀:", grpRepository), "lblModule"), cbbModule);
  edtDatabase = Named(new QLineEdit(grpRepository), "edtDatabase");
  form->addRow(Named(new QLabel("数据库名:", grpRepository), "lblDatabase"), edtDatabase);
  edtCharset = Named(new QLineEdit(grpRepository), "edtCharset");
  form->addRow(Named(new QLabel("字符集:", grpRepository), "lblCharset"), edtCharset);
  chkPasswd = Named(new QCheckBox("由 CVSWick 管理 CVS 用户及读写权限。", grpRepository), "chkPasswd");
  form->addRow(chkPasswd);
  edtCvsUser = Named(new QLineEdit(grpRepository), "edtCvsUser");
  form->addRow(Named(new QLabel("映射用户:", grpRepository), "lblCvsUser"), edtCvsUser);
  auto* userRow = new QHBoxLayout;
  btnExport = Named(new QPushButton("导出用户列表(&P)...", grpRepository), "btnExport");
  btnImport = Named(new QPushButton("导入用户列表(&I)...", grpRepository), "btnImport");
  userRow->addStretch();
  userRow->addWidget(btnExport);
  userRow->addWidget(btnImport);
  form->addRow(userRow);

  // Notification page.
  auto* tsNotify = Named(new QWidget, "tsNotify");
  PageControl->addTab(tsNotify, "更新通知(&M)");
  auto* notifyBox = new QVBoxLayout(tsNotify);
  rgNotifyKind = Named(new QGroupBox("更新通知方式(&K)", tsNotify), "rgNotifyKind");
  auto* kinds = new QHBoxLayout(rgNotifyKind);
  for (int i = 0; i < 3; ++i) {
    rbNotify[i] = new QRadioButton(rgNotifyKind);
    rbNotify[i]->setObjectName(QString("rbNotifyKind%1").arg(i));
    kinds->addWidget(rbNotify[i]);
  }
  notifyBox->addWidget(rgNotifyKind);
  auto* grpPlugins = Named(new QGroupBox("更新通知插件(&F)", tsNotify), "grpPlugins");
  auto* pluginBox = new QVBoxLayout(grpPlugins);
  lvPlugins = Named(new QTreeWidget(grpPlugins), "lvPlugins");
  lvPlugins->setRootIsDecorated(false);
  lvPlugins->setHeaderLabels({"插件名", "说明"});
  lvPlugins->header()->resizeSection(0, 140);
  pluginBox->addWidget(lvPlugins);
  btnPluginConfig = Named(new QPushButton("插件设置(&N)", grpPlugins), "btnPluginConfig");
  auto* cfgRow = new QHBoxLayout;
  cfgRow->addStretch();
  cfgRow->addWidget(btnPluginConfig);
  pluginBox->addLayout(cfgRow);
  notifyBox->addWidget(grpPlugins);

  // Help page.
  auto* tsHelp = Named(new QWidget, "tsHelp");
  PageControl->addTab(tsHelp, "帮助(&H)");
  auto* helpBox = new QVBoxLayout(tsHelp);
  auto* mmoHelp = Named(new QPlainTextEdit(kHelpText, tsHelp), "mmoHelp");
  mmoHelp->setReadOnly(true);
  helpBox->addWidget(mmoHelp);

  top->addLayout(OkCancelRow());
  setFixedSize(460, 420);

  connect(cbbSCM, &QComboBox::currentIndexChanged, this, [this] { FillModules(); });
  connect(cbbHome, &QComboBox::currentIndexChanged, this, [this] { FillModules(); });
  connect(btnPath, &QPushButton::clicked, this, [this] { PickFolder(); });
  connect(chkPasswd, &QCheckBox::toggled, edtCvsUser, &QWidget::setEnabled);
  // A change of choice raises toggled twice, for the button going off and for the one coming on,
  // so the slot reads the state through NotifyKind instead of relying on its own button.
  for (QRadioButton* rb : rbNotify)
    connect(rb, &QRadioButton::toggled, this, [this] {
      lvPlugins->setEnabled(NotifyKind() == 1);
      UpdatePluginButton();
    });
  connect(lvPlugins, &QTreeWidget::itemChanged, this, [this] { PluginsClicked(); });
  connect(lvPlugins, &QTreeWidget::currentItemChanged, this, [this] { UpdatePluginButton(); });
  // A double click arrives whatever the button's state. ConfigPlugin itself does not test whether
  // the plug-in is active or has project settings, so the button's state is tested here.
  connect(lvPlugins, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnPluginConfig->isEnabled()) ConfigPlugin();
  });
  connect(btnPluginConfig, &QPushButton::clicked, this, [this] { ConfigPlugin(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { ExportUsersClicked(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { ImportUsersClicked(); });
  FormCreate();

  // Texts that come from the translated identifiers.
  rbNotify[0]->setText(QTr(txt::SNotifyKinds_None));
  rbNotify[1]->setText(QTr(txt::SNotifyKinds_Plugin));
  rbNotify[2]->setText(QTr(txt::SNotifyKinds_Other));
  // Items are added in index order, so the combo box index is the SCM number that Load sets and
  // Save stores.
  for (int i = 0; i < kScmCount; ++i) cbbSCM->addItem(ScmDisplayName(i));
  PageControl->setCurrentIndex(0);
  // Needs one element per plug-in before Load runs, since Load and Save index it by plug-in number
  // without a bounds check.
  active_.assign(static_cast<std::size_t>(PluginMgr().Count()), false);
}

// Replaces a final ".db" with ".ini": "/d/Repo.db" becomes "/d/Repo.ini". The test is
// case-sensitive, and a name without that ending just gets ".ini" appended.
std::string TQXOEditForm::IniFileName() const {
  std::string f = dbFile_;
  if (f.size() >= 3 && f.compare(f.size() - 3, 3, ".db") == 0) f.resize(f.size() - 3);
  return f + ".ini";
}

// Gives 0 as well when no button is checked, which is the state before Load.
int TQXOEditForm::NotifyKind() const {
  for (int i = 0; i < 3; ++i)
    if (rbNotify[i]->isChecked()) return i;
  return 0;
}

// Runs in two silent phases with one deliberate FillModules between them. Without the first phase,
// setting the kind and the path would each rescan the repository folder.
void TQXOEditForm::Load(const TDBOptionInfo& Info) {
  filling_ = true;
  // A number outside 0 to kScmCount - 1 falls back to 0, the entry for no repository kind.
  cbbSCM->setCurrentIndex(Info.SCM >= 0 && Info.SCM < kScmCount ? Info.SCM : 0);
  std::vector<std::string> repos;
  GetCVSNTRepositories(repos);
  cbbHome->clear();
  cbbHome->addItem("");
  for (const std::string& r : repos) cbbHome->addItem(Q(r));
  if (!Info.Repository.empty()) {
    // The search is case-sensitive because paths differing in case are different folders. A path
    // not listed is inserted at the top, so a project keeps its stored path even when the registry
    // does not know it.
    int i = cbbHome->findText(Q(Info.Repository), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
      cbbHome->insertItem(0, Q(Info.Repository));
      i = 0;
    }
    cbbHome->setCurrentIndex(i);
  } else {
    cbbHome->setCurrentIndex(0);
  }
  filling_ = false;
  FillModules();
  // Must follow FillModules, which clears the module text for kinds above 1 and otherwise puts
  // back what the box held before.
  cbbModule->setCurrentText(Q(Info.Module));
  edtDatabase->setText(Q(Info.Name));
  edtCvsUser->setText(Q(Info.CvsUser));
  edtCharset->setText(Q(Info.Charset));
  chkPasswd->setChecked(Info.Passwd);
  // setChecked raises toggled just on a change. With the box already unchecked and Passwd false no
  // signal comes, so the field is disabled directly.
  edtCvsUser->setEnabled(Info.Passwd);
  rbNotify[Info.NotifyKind >= 0 && Info.NotifyKind <= 2 ? Info.NotifyKind : 0]->setChecked(true);
  lvPlugins->setEnabled(NotifyKind() == 1);

  filling_ = true;
  lvPlugins->clear();
  TIniFile ini(IniFileName());
  for (int i = 0; i < PluginMgr().Count(); ++i) {
    TPluginDll& p = PluginMgr().Items(i);
    // Zeroed before the call, so a text the plug-in does not set stays null and falls back below
    // to the plug-in's name or an empty text.
    TPluginInfo info{};
    info.Size = sizeof(info);
    p.GetPluginInfo(info);
    active_[static_cast<std::size_t>(i)] = ini.ReadBool("Active", p.PluginName(), false);
    auto* item = new QTreeWidgetItem(lvPlugins, {Q(info.Name ? info.Name : p.PluginName()), Q(info.Comment ? info.Comment : "")});
    // Changes to an item raise itemChanged; filling_ keeps PluginsClicked from copying a
    // half-built row into active_.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, active_[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  }
  if (lvPlugins->topLevelItemCount() > 0) lvPlugins->setCurrentItem(lvPlugins->topLevelItem(0));
  filling_ = false;
  UpdatePluginButton();

  struct stat st {};
  // A project being added has no database yet, so there is nothing to export from or import into
  // and both buttons are hidden.
  const bool exists = stat(dbFile_.c_str(), &st) == 0;
  btnExport->setVisible(exists);
  btnImport->setVisible(exists);
}

// Rebuilds the module choices from the repository's subfolders but keeps the text already entered.
// Kinds 0 and 1 are scanned; for 2 and 3 both the list and the text end up empty.
void TQXOEditForm::FillModules() {
  if (filling_) return;
  // Read before clear, which empties the edit text too.
  const QString keep = cbbModule->currentText();
  cbbModule->clear();
  const std::string path = Trim(cbbHome->currentText().toStdString());
  if (cbbSCM->currentIndex() <= 1 && IsFolder(path)) {
    QStringList names = QDir(Q(path)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names)
      if (n != "CVSROOT" && n != "CVS") cbbModule->addItem(n);
  }
  // Adding to an empty combo box selects the first entry, so without this line the first folder's
  // name would replace the user's text. The text need not be in the list.
  cbbModule->setCurrentText(cbbSCM->currentIndex() <= 1 ? keep : QString());
}

void TQXOEditForm::PickFolder() {
  QFileDialog dlg(this, QTr(txt::SGetCVSDir), cbbHome->currentText());
  dlg.setObjectName("FolderDialog");
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const std::string folder = dlg.selectedFiles().front().toStdString();
  // For kinds 0 and 1 a folder without CVSROOT needs the user's consent; a refusal leaves the
  // current path as it was.
  if (cbbSCM->currentIndex() <= 1 && !IsFolder(folder + "/CVSROOT") && !Ask(this, Tr(txt::SNotCVSDir))) return;
  // Brought to the same form as the registry's paths, so that picking a listed repository finds
  // its entry instead of adding a second one.
  const QString path = Q(NormalizeRepositoryPath(folder));
  int i = cbbHome->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i < 0) {
    cbbHome->insertItem(0, path);
    i = 0;
  }
  cbbHome->setCurrentIndex(i);
  // Choosing the entry that is already current raises no signal, so the folder is rescanned
  // explicitly.
  FillModules();
}

// Copies every row's check mark, not just the changed one. A disabled list is ignored, so active_
// keeps its values while another notification kind is selected.
void TQXOEditForm::PluginsClicked() {
  if (filling_ || !lvPlugins->isEnabled()) return;
  for (int i = 0; i < lvPlugins->topLevelItemCount() && i < static_cast<int>(active_.size()); ++i)
    active_[static_cast<std::size_t>(i)] = lvPlugins->topLevelItem(i)->checkState(0) == Qt::Checked;
  UpdatePluginButton();
}

void TQXOEditForm::UpdatePluginButton() {
  const int row = lvPlugins->indexOfTopLevelItem(lvPlugins->currentItem());
  // The order of the tests matters: without a current item row is -1, and the range tests must
  // pass before active_ and Items are indexed.
  btnPluginConfig->setEnabled(lvPlugins->isEnabled() && row >= 0 && row < PluginMgr().Count() &&
                              active_[static_cast<std::size_t>(row)] && PluginMgr().Items(row).HasConfigDatabase());
}

void TQXOEditForm::ConfigPlugin() {
  const int row = lvPlugins->indexOfTopLevelItem(lvPlugins->currentItem());
  if (row < 0 || row >= PluginMgr().Count()) return;
  // The plug-in gets the name of the database file, "Repo" for "/d/Repo.db", not a new name typed
  // into edtDatabase. The call takes effect at once, so a later Cancel does not undo what the
  // plug-in stored.
  const std::string name = std::filesystem::path(dbFile_).stem().string();
  try {
    PluginMgr().Items(row).ConfigDatabase(static_cast<QWidget*>(this), name, dbFile_, IniFileName());
  } catch (const std::exception& e) {
    ShowError(this, e.what());
  }
}

void TQXOEditForm::ExportUsersClicked() {
  QFileDialog dlg(this, QString(), QString(), QTr(txt::SUserListFilter));
  dlg.setObjectName("SaveDialog");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets this one: "users" becomes "users.lst".
  dlg.setDefaultSuffix("lst");
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  if (ExportUsers(dbFile_, dlg.selectedFiles().front().toStdString()))
    ShowInformation(this, Tr(txt::SExportSucc));
  else
    ShowError(this, Tr(txt::SExportFail));
}

void TQXOEditForm::ImportUsersClicked() {
  QFileDialog dlg(this, QString(), QString(), QTr(txt::SUserListFilter));
  dlg.setObjectName("OpenDialog");
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // Writes to the database immediately; cancelling the editor afterwards does not take the import
  // back.
  if (ImportUsers(dbFile_, dlg.selectedFiles().front().toStdString()))
    ShowInformation(this, Tr(txt::SImportSucc));
  else
    ShowError(this, Tr(txt::SImportFail));
}

// Returning without calling QDialog::accept keeps the dialog open for a correction. The name is
// trimmed just as in Save, so the text checked here is the text stored there.
void TQXOEditForm::accept() {
  const std::string name = Trim(edtDatabase->text().toStdString());
  if (name.empty()) {
    ShowError(this, Tr(txt::SEditIsEmpty));
    return;
  }
  if (!TProjectFolder::ValidName(name)) {
    ShowError(this, Tr(txt::SEditIsInvalid));
    return;
  }
  QDialog::accept();
}

void TQXOEditForm::Save(TDBOptionInfo& Info) {
  TIniFile ini(IniFileName());
  for (int i = 0; i < PluginMgr().Count(); ++i)
    ini.WriteBool("Active", PluginMgr().Items(i).PluginName(), active_[static_cast<std::size_t>(i)]);
  if (PluginMgr().Count() > 0) {
    // Must come before UpdateFile, so that a new file has its private mode and owner before any
    // settings are written into it. With no plug-ins loaded, no file is made.
    CreateProjectIni(IniFileName(), dbFile_);
    ini.UpdateFile();
  }
  Info.Name = Trim(edtDatabase->text().toStdString());
  Info.Repository = Trim(cbbHome->currentText().toStdString());
  Info.Module = Trim(cbbModule->currentText().toStdString());
  Info.CvsUser = Trim(edtCvsUser->text().toStdString());
  Info.Charset = Trim(edtCharset->text().toStdString());
  // A combo box without a selection reports -1, stored as 0.
  Info.SCM = cbbSCM->currentIndex() < 0 ? 0 : cbbSCM->currentIndex();
  Info.Passwd = chkPasswd->isChecked();
  Info.NotifyKind = NotifyKind();
}

// On Cancel it returns false and Info is untouched, because Load takes it as const and Save is not
// reached.
bool EditDBOptions(const std::string& DBFileName, TDBOptionInfo& Info, QWidget* parent) {
  TQXOEditForm form(DBFileName, parent);
  form.Load(Info);
  if (form.exec() != QDialog::Accepted) return false;
  try {
    form.Save(Info);
  } catch (const std::exception& e) {
    ShowError(parent, e.what());
  }
  return true;
}
