// The console's main window (see main_form.h).
#include "console/main_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/gui/lang_form.h"
#include "common/gui/multilang_form.h"
#include "common/lang.h"
#include "common/plugin_mgr.h"
#include "console/console_texts.h"
#include "console/edit_form.h"
#include "console/sqlite2.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

// Runs the console's main window: it edits the shared settings, controls the service and manages
// the projects in the data folder. The constructor loads everything in a fixed order, and handlers
// then push changes out through SaveSettings, TProjectFolder or the service manager. FillList
// rereads the folder into projects_, whose order matches the rows of ListView, so pointers from
// Selected end with the next FillList. The flag filling_ stops handlers from treating values set
// by code as user input. Changes the running service has to pick up are saved first and then
// offered as a restart by AskRestart. RunSwitch uses the same constructed form without showing it.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A kind outside 0 to 2 shows the text of kind 0.
std::string NotifyKindText(int kind) {
  static const TConsoleText* const kinds[] = {&txt::SNotifyKinds_None, &txt::SNotifyKinds_Plugin,
                                              &txt::SNotifyKinds_Other};
  return Tr(*kinds[kind >= 0 && kind <= 2 ? kind : 0]);
}

// The last path component of a repository path.
std::string LastComponent(const std::string& path) {
  std::string p = NormalizeRepositoryPath(path);
  // The path has no trailing or backward slashes left by now. The colon also counts as a
  // separator: "C:\cvs\main" gives "main" and "D:repo" gives "repo". Without either separator the
  // whole path is returned.
  std::size_t slash = p.find_last_of("/:");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string NormalizeLocalServer(const std::string& text) {
  std::string s = Trim(text);
  auto starts = [&s](std::string_view scheme) { return s.size() >= scheme.size() && SameTextAscii(s.substr(0, scheme.size()), scheme); };
  if (!s.empty() && !starts("http://") && !starts("https://")) s = "http://" + s;
  return s;
}

// The numbered steps depend on each other: the settings supply the language number, the list texts
// need the language, and the plug-ins are loaded after LoadSettings has given their manager the
// data folder.
TQXOMainForm::TQXOMainForm(QWidget* parent) : QWidget(parent) {
  setObjectName("QXOMainForm");
  setWindowTitle("CVSWickNT V2.0.1 配置程序");
  QFont f = font();
  f.setFamilies(QStringList{"Tahoma", "DejaVu Sans", "WenQuanYi Zen Hei"});
  f.setPointSize(8);
  setFont(f);

  auto* top = new QVBoxLayout(this);
  PageControl = Named(new QTabWidget(this), "PageControl");
  top->addWidget(PageControl);
  auto* tsData = Named(new QWidget, "tsData");
  PageControl->addTab(tsData, "数据配置(&F)");
  BuildDataPage(tsData);
  auto* tsNotify = Named(new QWidget, "tsNotify");
  PageControl->addTab(tsNotify, "任务单通知(&P)");
  BuildNotifyPage(tsNotify);

  auto* bottom = new QHBoxLayout;
  lblWebSite = Named(new QLabel(this), "lblWebSite");
  lblMail = Named(new QLabel(this), "lblMail");
  for (QLabel* l : {lblWebSite, lblMail}) {
    // Rich text makes the anchors set by Retranslate clickable; linkActivated then delivers web
    // and mail links alike to OpenDocument.
    l->setTextFormat(Qt::RichText);
    connect(l, &QLabel::linkActivated, this, [this](const QString& link) { OpenDocument(link.toStdString()); });
    bottom->addWidget(l);
  }
  bottom->addStretch();
  btnHelp = Named(new QPushButton("说明(&H)", this), "btnHelp");
  btnClose = Named(new QPushButton("关闭(&C)", this), "btnClose");
  bottom->addWidget(btnHelp);
  bottom->addWidget(btnClose);
  top->addLayout(bottom);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnHelp, &QPushButton::clicked, this, [this] { OpenDocument(ToolsFolder() + Tr(txt::SReadmeName)); });

  // 1. The service.
  service_ = TServiceManager::Open();
  serviceProgram_ = ToolsFolder() + "CVSWickSvc";
  // 2. The settings.
  LoadSettings();
  // 3. The language.
  InitLanguage(ToolsFolder() + "Lang/", settings_.LangID, "CVSWickOption.txt");
  LanguageMgr().OnLanguageChanged = [this] { Retranslate(); };
  // Filling the box changes its current index, and LanguageChanged would otherwise save the
  // settings and offer a restart while the window is still being built.
  filling_ = true;
  FillLanguageBox(cbbLang);
  filling_ = false;
  Retranslate();
  // 4. LangID and ExeName follow the language in use.
  SaveSettings();
  // 5. The lists.
  PageControl->setCurrentIndex(0);
  FillList();
  UpdateServiceButtons();
  PluginMgr().LoadPlugins();
  FillPlugins();

  // Polling twice a second lets the buttons follow a service started or stopped outside this
  // window.
  statusTimer_.setInterval(500);
  // Nobody sees the buttons of a hidden or minimised window: no status read.
  connect(&statusTimer_, &QTimer::timeout, this, [this] {
    if (isVisible() && !isMinimized()) UpdateServiceButtons();
  });
  statusTimer_.start();

  setFixedSize(sizeHint().expandedTo(QSize(720, 560)));
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// The language manager holds a callback that captures this form; it must be cleared, or a later
// language change would call into a destroyed object.
TQXOMainForm::~TQXOMainForm() { LanguageMgr().OnLanguageChanged = nullptr; }

// Creates the widgets with neutral defaults and connects them; the stored values arrive later
// through LoadSettings. The connections use clicked and editingFinished, which setters called by
// code do not raise.
void TQXOMainForm::BuildDataPage(QWidget* page) {
  auto* box = new QVBoxLayout(page);
  auto* grpService = Named(new QGroupBox("CVSWick 服务(&Q)", page), "grpService");
  auto* g = new QGridLayout(grpService);
  g->addWidget(Named(new QLabel("数据目录:", grpService), "lblHome"), 0, 0);
  edtHome = Named(new QLineEdit(grpService), "edtHome");
  edtHome->setReadOnly(true);
  btnPath = Named(new QPushButton("...", grpService), "btnPath");
  g->addWidget(edtHome, 0, 1, 1, 4);
  g->addWidget(btnPath, 0, 5);
  chkEnableBackup = Named(new QCheckBox("自动备份数据库。备份天数:", grpService), "chkEnableBackup");
  seBackupCount = Named(new QSpinBox(grpService), "seBackupCount");
  // setValue clamps to this range, so a stored count of 0 appears as 1 and one of 200 as 99, and
  // the next SaveSettings stores the clamped number.
  seBackupCount->setRange(1, 99);
  seBackupCount->setValue(7);
  btnBackupNow = Named(new QPushButton("手动备份(&W)", grpService), "btnBackupNow");
  g->addWidget(chkEnableBackup, 1, 0, 1, 2);
  g->addWidget(seBackupCount, 1, 2);
  g->addWidget(btnBackupNow, 1, 3);
  g->addWidget(Named(new QLabel("端口:", grpService), "lblPort"), 2, 0);
  sePort = Named(new QSpinBox(grpService), "sePort");
  sePort->setRange(0, 65535);
  sePort->setValue(2040);
  g->addWidget(sePort, 2, 1);
  auto* svcRow = new QHBoxLayout;
  btnInstall = Named(new QPushButton("安装(&I)", grpService), "btnInstall");
  btnUninstall = Named(new QPushButton("卸载(&U)", grpService), "btnUninstall");
  btnStart = Named(new QPushButton("启动(&S)", grpService), "btnStart");
  btnStop = Named(new QPushButton("停止(&G)", grpService), "btnStop");
  for (QPushButton* b : {btnInstall, btnUninstall, btnStart, btnStop}) svcRow->addWidget(b);
  g->addLayout(svcRow, 2, 2, 1, 4);
  g->addWidget(Named(new QLabel("语言:", grpService), "lblLang"), 3, 0);
  cbbLang = Named(new QComboBox(grpService), "cbbLang");
  g->addWidget(cbbLang, 3, 1);
  auto* note = Named(new QLabel("注: 数据目录中保存着所有项目的数据库文件。", grpService), "lblNote");
  note->setWordWrap(true);
  g->addWidget(note, 3, 2, 1, 4);
  box->addWidget(grpService);

  auto* grpList = Named(new QGroupBox("数据库列表(&J)", page), "grpDatabases");
  auto* lb = new QVBoxLayout(grpList);
  ListView = Named(new QTreeWidget(grpList), "ListView");
  ListView->setRootIsDecorated(false);
  ListView->setHeaderLabels({"数据库", "仓库路径", "模块前缀", "Passwd", "映射用户", "更新通知", "字符集", "SCM类型"});
  ListView->setSelectionMode(QAbstractItemView::SingleSelection);
  lb->addWidget(ListView);
  auto* row = new QHBoxLayout;
  btnAdd = Named(new QPushButton("增加(&A)", grpList), "btnAdd");
  btnDelete = Named(new QPushButton("删除(&D)", grpList), "btnDelete");
  btnCopy = Named(new QPushButton("复制(&K)", grpList), "btnCopy");
  btnEdit = Named(new QPushButton("设置(&E)", grpList), "btnEdit");
  btnRefresh = Named(new QPushButton("刷新(&Z)", grpList), "btnRefresh");
  btnBrowse = Named(new QPushButton("浏览(&B)", grpList), "btnBrowse");
  btnUpgrade = Named(new QPushButton("升级(&M)", grpList), "btnUpgrade");
  btnUpgradeAll = Named(new QPushButton("升级全部(&N)", grpList), "btnUpgradeAll");
  btnImport = Named(new QPushButton("导入仓库(&X)", grpList), "btnImport");
  for (QPushButton* b : {btnAdd, btnDelete, btnCopy, btnEdit, btnRefresh, btnBrowse, btnUpgrade, btnUpgradeAll, btnImport})
    row->addWidget(b);
  lb->addLayout(row);
  box->addWidget(grpList, 1);

  connect(btnPath, &QPushButton::clicked, this, [this] { PathClicked(); });
  connect(chkEnableBackup, &QCheckBox::clicked, this, [this] { SaveSettings(); });
  connect(seBackupCount, &QSpinBox::editingFinished, this, [this] { SaveSettings(); });
  // editingFinished comes on Enter or loss of focus, even when the number is the same, so
  // PortChanged has to find out whether anything changed.
  connect(sePort, &QSpinBox::editingFinished, this, [this] { PortChanged(); });
  connect(btnBackupNow, &QPushButton::clicked, this, [this] {
    try {
      BackupDatabases(true);
      ShowInformation(this, Tr(txt::SBackupOk));
    } catch (const std::exception& e) {
      ShowError(this, Tr(txt::SBackupFail) + "\r\n" + e.what());
    }
  });
  connect(btnInstall, &QPushButton::clicked, this, [this] { InstallClicked(); });
  connect(btnUninstall, &QPushButton::clicked, this, [this] { UninstallClicked(); });
  connect(btnStart, &QPushButton::clicked, this, [this] { StartClicked(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { StopClicked(); });
  connect(cbbLang, &QComboBox::currentIndexChanged, this, [this] { LanguageChanged(); });
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateListButtons(); });
  // A double click reaches old-format rows too, although their edit button is disabled;
  // EditClicked refuses them itself.
  connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditClicked(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { AddClicked(); });
  connect(btnEdit, &QPushButton::clicked, this, [this] { EditClicked(); });
  connect(btnCopy, &QPushButton::clicked, this, [this] { CopyClicked(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClicked(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { FillList(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    if (TProjectEntry* e = Selected()) {
      // Encoded because a project name may hold characters with a meaning in an address: "my repo"
      // becomes "my%20repo".
      const QString name = QString::fromUtf8(QUrl::toPercentEncoding(Q(e->Info.Name)));
      OpenDocument("http://localhost:" + std::to_string(sePort->value()) + "/" + name.toStdString() + "/index");
    }
  });
  connect(btnUpgrade, &QPushButton::clicked, this, [this] { UpgradeClicked(); });
  connect(btnUpgradeAll, &QPushButton::clicked, this, [this] { UpgradeAllClicked(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { ImportRepositories(); });
}

// Row numbers in lvPlugins serve as plug-in numbers throughout, which holds as long as FillPlugins
// adds one row per plug-in in manager order and nothing sorts the list.
void TQXOMainForm::BuildNotifyPage(QWidget* page) {
  auto* box = new QVBoxLayout(page);
  auto* grpTicket = Named(new QGroupBox("任务单设置(&T)", page), "grpTicket");
  auto* g = new QGridLayout(grpTicket);
  g->addWidget(Named(new QLabel("本机域名:", grpTicket), "lblLocalServer"), 0, 0);
  edtLocalServer = Named(new QLineEdit(grpTicket), "edtLocalServer");
  edtLocalServer->setToolTip("通知中的任务单链接以这个地址开头，例如 http://cvs.example.com:2040");
  g->addWidget(edtLocalServer, 0, 1, 1, 2);
  chkEnableLog = Named(new QCheckBox("保存任务单通知日志。", grpTicket), "chkEnableLog");
  btnViewLogs = Named(new QPushButton("查看日志(&V)", grpTicket), "btnViewLogs");
  g->addWidget(chkEnableLog, 1, 0, 1, 2);
  g->addWidget(btnViewLogs, 1, 2);
  box->addWidget(grpTicket);
  auto* grpPlugins = Named(new QGroupBox("任务单通知插件(&L)", page), "grpPlugins");
  auto* pb = new QVBoxLayout(grpPlugins);
  lvPlugins = Named(new QTreeWidget(grpPlugins), "lvPlugins");
  lvPlugins->setRootIsDecorated(false);
  lvPlugins->setHeaderLabels({"插件名", "版本", "作者", "说明"});
  lvPlugins->header()->resizeSection(0, 170);
  lvPlugins->header()->resizeSection(2, 150);
  pb->addWidget(lvPlugins);
  btnPluginConfig = Named(new QPushButton("插件设置(&N)", grpPlugins), "btnPluginConfig");
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnPluginConfig);
  pb->addLayout(row);
  box->addWidget(grpPlugins, 1);

  connect(edtLocalServer, &QLineEdit::editingFinished, this, [this] { SaveSettings(); });
  connect(chkEnableLog, &QCheckBox::clicked, this, [this] { SaveSettings(); });
  connect(btnViewLogs, &QPushButton::clicked, this, [this] { OpenDocument(ToolsFolder() + "Log"); });
  auto enable = [this] {
    const int row = lvPlugins->indexOfTopLevelItem(lvPlugins->currentItem());
    // With no current item row is -1, and the range tests keep Items from being called with it.
    btnPluginConfig->setEnabled(row >= 0 && row < PluginMgr().Count() && PluginMgr().Items(row).HasConfigPlugin());
  };
  auto config = [this] {
    const int row = lvPlugins->indexOfTopLevelItem(lvPlugins->currentItem());
    // Repeats the button's conditions, because a double click starts this lambda even while the
    // button is disabled.
    if (row < 0 || row >= PluginMgr().Count() || !PluginMgr().Items(row).HasConfigPlugin()) return;
    try {
      PluginMgr().Items(row).ConfigPlugin(static_cast<QWidget*>(this));
    } catch (const std::exception& e) {
      ShowError(this, e.what());
    }
  };
  connect(lvPlugins, &QTreeWidget::currentItemChanged, this, enable);
  connect(lvPlugins, &QTreeWidget::itemDoubleClicked, this, config);
  connect(btnPluginConfig, &QPushButton::clicked, this, config);
  btnPluginConfig->setEnabled(false);
}

// Runs once from the constructor and again whenever the language manager reports a change, so
// everything set here must stand being set repeatedly.
void TQXOMainForm::Retranslate() {
  TranslateForm(this);
  ReloadFrameworkTexts();
  QApplication::setApplicationDisplayName(QTr(txt::SAppTitle));
  const std::string web = TIniFile(SettingsFileName()).ReadString("Console", "WebSite", "");
  const std::string mail = TIniFile(SettingsFileName()).ReadString("Console", "Email", "");
  // The value is escaped both as attribute and as text, so a quote or "&" in the settings file
  // cannot break the markup. Without a value the label is empty and takes no link.
  lblWebSite->setText(web.empty() ? QString() : "<a href=\"" + Q(web).toHtmlEscaped() + "\">" + Q(web).toHtmlEscaped() + "</a>");
  lblMail->setText(mail.empty() ? QString()
                                : "<a href=\"mailto:" + Q(mail).toHtmlEscaped() + "\">" + Q(mail).toHtmlEscaped() + "</a>");
}

// Copies the settings file into settings_ and the widgets. The filling_ flag makes SaveSettings
// return at once should a handler run meanwhile, since it would read widgets that are only partly
// filled.
void TQXOMainForm::LoadSettings() {
  ReadSettings(settings_);
  filling_ = true;
  edtHome->setText(Q(settings_.DBPath));
  sePort->setValue(settings_.Port);
  edtLocalServer->setText(Q(settings_.LocalServer));
  chkEnableLog->setChecked(settings_.EnableLog);
  chkEnableBackup->setChecked(settings_.EnableBackup);
  seBackupCount->setValue(settings_.BackupCount);
  seBackupCount->setEnabled(settings_.EnableBackup);
  filling_ = false;
  // The plug-in manager keeps its own copy of the folder; PathClicked updates it in the same way.
  PluginMgr().DBPath = settings_.DBPath;
}

// Takes all values from the widgets, whichever one changed, and writes the complete set. When
// writing fails the error is shown and settings_ keeps the new values.
void TQXOMainForm::SaveSettings() {
  if (filling_) return;
  seBackupCount->setEnabled(chkEnableBackup->isChecked());
  settings_.DBPath = edtHome->text().toStdString();
  settings_.Port = sePort->value();
  settings_.LocalServer = NormalizeLocalServer(edtLocalServer->text().toStdString());
  // Shows the user the address as it is stored, with the scheme added. setText does not raise
  // editingFinished, so this does not call SaveSettings again.
  edtLocalServer->setText(Q(settings_.LocalServer));
  settings_.EnableLog = chkEnableLog->isChecked();
  settings_.EnableBackup = chkEnableBackup->isChecked();
  settings_.BackupCount = seBackupCount->value();
  // A current language number of 0 leaves the stored number untouched.
  if (LanguageMgr().CurrentID() != 0) settings_.LangID = LanguageMgr().CurrentID();
  settings_.ExeName = CurrentExeName();
  try {
    WriteSettings(settings_);
  } catch (const std::exception& e) {
    ShowError(this, Tr(txt::SSettingsFail) + "\r\n" + e.what());
  }
}

// Offers a restart when the service is running. Callers save first, so that the restarted service
// finds the new settings. When the state cannot be read, nothing is asked or reported.
void TQXOMainForm::AskRestart() {
  TServiceState state;
  try {
    state = service_->Status(kServiceName);
  } catch (const std::exception&) {
    return;
  }
  if (state != TServiceState::Running || !Ask(this, Tr(txt::SRestartService))) return;
  try {
    service_->Stop(kServiceName);
    // Lets the window repaint and handle waiting events between the two blocking calls.
    QApplication::processEvents();
    service_->Start(kServiceName);
  } catch (const std::exception& e) {
    ServiceError(txt::SStartFail.Name, e);
  }
  UpdateServiceButtons();
}

void TQXOMainForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A show event also comes when the window is shown again later; the flag limits the start-up
  // questions to the first time.
  if (shown_) return;
  shown_ = true;
  // A zero timer runs FormShow from the event loop after this event is handled, so its modal
  // questions do not block the showing of the window. RunSwitch does not show the form, so they do
  // not appear there.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TQXOMainForm::FormShow() {
  std::vector<std::string> repos;
  GetCVSNTRepositories(repos);
  // No projects but known repositories suggests a first start, so an import is offered. The
  // upgrade question belongs to the other branch, so one start asks at most one of the two.
  if (projects_.empty() && !repos.empty()) {
    if (Ask(this, Tr(txt::SInitRepository))) {
      ImportRepositories();
      // ImportRepositories ends with its own HistoryFileCheck, so going on would ask the same
      // question twice.
      return;
    }
  } else if (hasOldFormat_ && Ask(this, Tr(txt::SDBUpgradeQuery))) {
    UpgradeAllClicked();
  }
  HistoryFileCheck();
}

// An empty box stands for the default folder, so project operations get a usable path even before
// one has been chosen.
std::string TQXOMainForm::DataFolder() const {
  const std::string f = edtHome->text().toStdString();
  return f.empty() ? DefaultDBPath() : f;
}

// Rereads the data folder and rebuilds the rows, repoPaths_ and hasOldFormat_ together, so the
// three agree. Every operation that changes project files ends here or leaves the call to its
// caller.
void TQXOMainForm::FillList() {
  ListView->clear();
  repoPaths_.clear();
  hasOldFormat_ = false;
  projects_ = TProjectFolder(DataFolder()).List();
  QList<QTreeWidgetItem*> items;
  for (const TProjectEntry& e : projects_) {
    QStringList cols{Q(e.Info.Name)};
    // The settings of an old-format file are not used: its row shows the name and a note in the
    // path column, and it adds nothing to repoPaths_.
    if (e.OldFormat) {
      cols << QTr(txt::SDBFormatError);
      hasOldFormat_ = true;
    } else {
      const TDBOptionInfo& i = e.Info;
      cols << Q(i.Repository) << Q(i.Module) << (i.Passwd ? QTr(txt::SUseStr) : QString()) << Q(i.CvsUser)
           << Q(NotifyKindText(i.NotifyKind)) << Q(i.Charset) << ScmDisplayName(i.SCM);
      // Several projects may share a repository; the search keeps each path once.
      if (std::find(repoPaths_.begin(), repoPaths_.end(), i.Repository) == repoPaths_.end())
        repoPaths_.push_back(i.Repository);
    }
    items << new QTreeWidgetItem(cols);
  }
  ListView->addTopLevelItems(items);
  UpdateListButtons();
}

TProjectEntry* TQXOMainForm::Selected() {
  const int row = ListView->indexOfTopLevelItem(ListView->currentItem());
  // A row can be current without being selected, for instance after the selection was cleared, so
  // both are required. The result is null or a pointer into projects_.
  if (row < 0 || row >= static_cast<int>(projects_.size()) || ListView->selectedItems().isEmpty()) return nullptr;
  return &projects_[static_cast<std::size_t>(row)];
}

// Deleting and copying need just a row, so they are open to old-format files as well. Editing and
// browsing need a readable database, and upgrading needs an old one.
void TQXOMainForm::UpdateListButtons() {
  const TProjectEntry* e = Selected();
  btnDelete->setEnabled(e);
  btnCopy->setEnabled(e);
  btnEdit->setEnabled(e && !e->OldFormat);
  btnBrowse->setEnabled(e && !e->OldFormat);
  btnUpgrade->setEnabled(e && e->OldFormat);
  btnUpgradeAll->setEnabled(hasOldFormat_);
}

std::vector<std::string> TQXOMainForm::ListedNames() const {
  std::vector<std::string> names;
  for (const TProjectEntry& e : projects_) names.push_back(e.Info.Name);
  return names;
}

// Reports its own failure and returns false, so callers merely decide how to go on. The list is
// not refreshed here, which lets ImportRepositories create many projects and refresh once.
bool TQXOMainForm::CreateProject(const TDBOptionInfo& info) {
  try {
    TProjectFolder(DataFolder()).Create(info, InitialSetupPassword());
    return true;
  } catch (const std::exception& e) {
    ShowError(this, Fill(Tr(txt::SCreateFail), info.Name) + "\r\n" + e.what());
    return false;
  }
}

// Opens the editor for a database that does not exist yet. The project is created after OK; the
// plug-in settings file written under the proposed name then moves to the final name.
// RENAME_NOREPLACE leaves a file already present under that name alone.
void TQXOMainForm::AddClicked() {
  TProjectFolder folder(DataFolder());
  const std::string proposed = TProjectFolder::FreeName("Repository", ListedNames());
  TDBOptionInfo info{proposed, 0, "", "", "cvsuser", "", false, 0};
  if (EditDBOptions(folder.DBFile(proposed), info, this)) {
    // The user may have typed a name that is already listed, so it passes through FreeName a
    // second time.
    info.Name = TProjectFolder::FreeName(info.Name, ListedNames());
    const bool made = CreateProject(info);
    FillList();
    // The editor kept the plug-ins' settings under the proposed name.
    if (made && info.Name != proposed && access(folder.IniFile(proposed).c_str(), F_OK) == 0)
      renameat2(AT_FDCWD, folder.IniFile(proposed).c_str(), AT_FDCWD, folder.IniFile(info.Name).c_str(),
                RENAME_NOREPLACE);
  }
  HistoryFileCheck();
}

void TQXOMainForm::EditClicked() {
  TProjectEntry* e = Selected();
  if (!e || e->OldFormat) return;
  TProjectFolder folder(DataFolder());
  // Name and settings are copied before the dialog opens: the editor changes the copy, and the old
  // name is still needed for the rename.
  const std::string old = e->Info.Name;
  TDBOptionInfo info = e->Info;
  if (EditDBOptions(folder.DBFile(old), info, this)) {
    // The rename comes first because the settings are then written to the file under its new name.
    if (info.Name != old) {
      try {
        folder.Rename(old, info.Name);
      } catch (const std::exception& x) {
        ShowError(this, Tr(txt::SProjectFail) + "\r\n" + x.what());
        // After a failed rename the database still has its old name, so going back to it lets the
        // other changes be written to the existing file.
        info.Name = old;
      }
    }
    try {
      WriteDBOptionsOrThrow(folder.DBFile(info.Name), info);
    } catch (const std::exception& x) {
      ShowError(this, Fill(Tr(txt::SWriteFail), info.Name) + "\r\n" + x.what());
    }
    FillList();
  }
  HistoryFileCheck();
}

void TQXOMainForm::CopyClicked() {
  TProjectEntry* e = Selected();
  if (!e) return;
  const std::vector<std::string> names = ListedNames();
  std::string to;
  for (int i = 1;; ++i) {
    // Appends the first free number: "Repo" is copied to "Repo1", then to "Repo2", while a copy of
    // "Repo1" becomes "Repo11". The list is finite, so the loop ends.
    to = e->Info.Name + std::to_string(i);
    if (std::find(names.begin(), names.end(), to) == names.end()) break;
  }
  try {
    TProjectFolder(DataFolder()).Copy(e->Info.Name, to);
  } catch (const std::exception& x) {
    ShowError(this, Tr(txt::SProjectFail) + "\r\n" + x.what());
  }
  FillList();
}

// The entry stays valid during the question because projects_ is not rebuilt until the FillList at
// the end, which runs after a failure too and shows what is really left in the folder.
void TQXOMainForm::DeleteClicked() {
  TProjectEntry* e = Selected();
  if (!e || !Ask(this, Tr(txt::SDeleteQuery))) return;
  try {
    TProjectFolder(DataFolder()).Delete(e->Info.Name);
  } catch (const std::exception& x) {
    ShowError(this, Tr(txt::SProjectFail) + "\r\n" + x.what());
  }
  FillList();
}

// Converts one database and shows any error itself. With report set it also refreshes the list and
// confirms the success; UpgradeAllClicked passes false and does both once at its end.
bool TQXOMainForm::Upgrade(const std::string& name, bool report) {
  const std::string db = TProjectFolder(DataFolder()).DBFile(name);
  // Tested before the file is touched, because without the SQLite 2 library no conversion can
  // work.
  if (!TSQLite2Library::Get()) {
    ShowError(this, TSQLite2Library::Error(), Tr(txt::SLoadLibCaption));
    return false;
  }
  std::string error;
  if (UpgradeDatabase(db, error)) {
    if (report) {
      FillList();
      ShowInformation(this, Fill(Tr(txt::SDBUpgradeSucc), name));
    }
    return true;
  }
  ShowError(this, Fill(Tr(txt::SDBUpgradeFail), name) + "\r\n" + error);
  return false;
}

void TQXOMainForm::UpgradeClicked() {
  TProjectEntry* e = Selected();
  if (!e) return;
  // Must be a copy: Upgrade takes a reference and still uses the name after its FillList has
  // replaced projects_, and with it the entry e points to.
  const std::string name = e->Info.Name;
  // Looks at the file itself, since the list may be older than a conversion done elsewhere.
  if (IsSQLite3File(TProjectFolder(DataFolder()).DBFile(name))) {
    ShowInformation(this, Fill(Tr(txt::SDBIsSQLite3), name));
    return;
  }
  Upgrade(name, true);
}

void TQXOMainForm::UpgradeAllClicked() {
  int converted = 0;
  const std::vector<std::string> names = ListedNames();
  for (const std::string& n : names) {
    if (IsSQLite3File(TProjectFolder(DataFolder()).DBFile(n))) continue;
    // One failed file does not stop the rest, but a missing library does, or the same message
    // would appear for every project. With five projects, two already converted and one failing,
    // the final count is 2.
    if (Upgrade(n, false)) ++converted;
    else if (!TSQLite2Library::Get()) break;
  }
  FillList();
  ShowInformation(this, Fill(Tr(txt::SDBUpgradeAllSucc), std::to_string(converted)));
}

// Creates a project for each CVSNT repository that no readable project uses yet. A failed creation
// is reported and the loop goes on to the next repository.
void TQXOMainForm::ImportRepositories() {
  std::vector<std::string> repos;
  GetCVSNTRepositories(repos);
  std::vector<std::string> used;
  // Both sides are normalised before comparing, so "/srv/cvs/" in a project matches "/srv/cvs" in
  // the registry.
  for (const std::string& r : repoPaths_) used.push_back(NormalizeRepositoryPath(r));
  std::vector<std::string> names = ListedNames();
  int created = 0;
  for (const std::string& r : repos) {
    if (std::find(used.begin(), used.end(), NormalizeRepositoryPath(r)) != used.end()) continue;
    std::string base = LastComponent(r);
    // A last component that cannot serve as a project name, such as an empty one, is replaced by a
    // fixed base that FreeName then works on.
    if (!TProjectFolder::ValidName(base)) base = "Repository";
    TDBOptionInfo info{TProjectFolder::FreeName(base, names), 0, r, "", "cvsuser", "", false, 0};
    if (CreateProject(info)) {
      ++created;
      // The new name joins the list at once, so "/a/cvs" and "/b/cvs", which share the base "cvs",
      // are not given the same name in one run.
      names.push_back(info.Name);
      used.push_back(NormalizeRepositoryPath(r));
    }
  }
  FillList();
  if (created == 0)
    ShowInformation(this, Tr(txt::SImportEmpty));
  else
    ShowInformation(this, Fill(Tr(txt::SImportOk), std::to_string(created), InitialSetupPassword()));
  HistoryFileCheck();
}

// Collects the paths of the CVSNT repositories and of the listed projects, then asks once for all
// missing files, giving their number. Nothing is created without consent.
void TQXOMainForm::HistoryFileCheck() {
  std::vector<std::string> paths;
  GetCVSNTRepositories(paths);
  for (const std::string& r : repoPaths_) paths.push_back(NormalizeRepositoryPath(r));
  const std::vector<std::string> missing = MissingHistoryFiles(paths);
  if (missing.empty() || !Ask(this, Fill(Tr(txt::SAutoGenHisFileQuery), std::to_string(missing.size())))) return;
  for (const std::string& f : missing) {
    // O_EXCL leaves alone a file that has appeared since the check; that case is reported like any
    // other failure. The umask may take bits away from 0664.
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) {
      ShowError(this, Tr(txt::SProjectFail) + "\r\n" + f + ": " + std::strerror(errno));
      // Goes on with the other repositories after one failure.
      continue;
    }
    // The file belongs to the repository's owner, like the rest of CVSROOT.
    struct stat st {};
    // Giving the file away needs root, hence the user test; the owner is taken from the folder
    // that holds the file.
    if (geteuid() == 0 && stat(std::filesystem::path(f).parent_path().c_str(), &st) == 0)
      (void)fchown(fd, st.st_uid, st.st_gid);
    ::close(fd);
  }
}

void TQXOMainForm::PathClicked() {
  QFileDialog dlg(this, QTr(txt::SGetDir), Q(DataFolder()));
  dlg.setObjectName("FolderDialog");
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  std::string folder = dlg.selectedFiles().front().toStdString();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Picking the folder already in use ends here, without saving or offering a restart.
  if (folder == DataFolder()) return;
  // The box must change first, because SaveSettings and FillList both read the folder from it.
  // AskRestart comes last, when the new folder is already stored.
  edtHome->setText(Q(folder));
  PluginMgr().DBPath = folder;
  SaveSettings();
  FillList();
  AskRestart();
}

void TQXOMainForm::PortChanged() {
  // Compared before SaveSettings, which overwrites settings_.Port. It also ends a repeated
  // editingFinished, such as one caused by the restart question taking the focus, because the
  // stored port is equal by then.
  if (filling_ || sePort->value() == settings_.Port) return;
  SaveSettings();
  AskRestart();
}

// Saving follows the switch because SaveSettings stores the manager's current language. The
// project list is refilled since some of its cells hold translated texts.
void TQXOMainForm::LanguageChanged() {
  if (filling_) return;
  const int id = cbbLang->currentData().toInt();
  SwitchLanguage(id);
  FillList();
  SaveSettings();
  AskRestart();
  // Must precede FillPlugins, so that the plug-ins know the new language when they are asked for
  // their names and comments.
  for (int i = 0; i < PluginMgr().Count(); ++i) PluginMgr().Items(i).SetLanguage(id);
  FillPlugins();
}

void TQXOMainForm::FillPlugins() {
  lvPlugins->clear();
  for (int i = 0; i < PluginMgr().Count(); ++i) {
    // Zeroed for every plug-in, so texts one of them leaves out stay null and get the fallbacks
    // below instead of the previous plug-in's values.
    TPluginInfo info{};
    info.Size = sizeof(info);
    TPluginDll& p = PluginMgr().Items(i);
    p.GetPluginInfo(info);
    const TPluginVersion& v = info.Version;
    new QTreeWidgetItem(lvPlugins, {Q(info.Name ? info.Name : p.PluginName()),
                                    QString("%1.%2.%3.%4").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build),
                                    Q(info.Author ? info.Author : ""), Q(info.Comment ? info.Comment : "")});
  }
  if (lvPlugins->topLevelItemCount() > 0) lvPlugins->setCurrentItem(lvPlugins->topLevelItem(0));
  // The first row was just made current, so plug-in 0 decides the button. Testing currentItem
  // first keeps Items(0) from being called when no plug-in is loaded.
  btnPluginConfig->setEnabled(lvPlugins->currentItem() && PluginMgr().Items(0).HasConfigPlugin());
}

// A status that cannot be read is treated as "not installed", which leaves just the install button
// enabled. The error is not shown, because the timer would bring it back every half second.
void TQXOMainForm::UpdateServiceButtons() {
  TServiceState state = TServiceState::NotInstalled;
  try {
    state = service_->Status(kServiceName);
  } catch (const std::exception&) {
  }
  btnInstall->setEnabled(state == TServiceState::NotInstalled);
  btnUninstall->setEnabled(state != TServiceState::NotInstalled);
  // Start and stop each need their exact state; in any state other than stopped, running or not
  // installed, uninstalling alone is offered.
  btnStart->setEnabled(state == TServiceState::Stopped);
  btnStop->setEnabled(state == TServiceState::Running);
}

// The step is the Name of a console text and is looked up among the four failure texts; a name not
// found there is shown as it is.
void TQXOMainForm::ServiceError(const char* step, const std::exception& e) {
  static const TConsoleText* const steps[] = {&txt::SInstallFail, &txt::SUninstallFail, &txt::SStartFail,
                                              &txt::SStopFail};
  std::string text = step;
  for (const TConsoleText* t : steps)
    if (std::string_view(t->Name) == step) text = Tr(*t);
  int code = 0;
  // The enumerator is shown plus one, so value 2 appears as 3; other exceptions leave the code at
  // 0.
  if (const auto* se = dynamic_cast<const EServiceError*>(&e)) code = static_cast<int>(se->code()) + 1;
  const std::string why = *e.what() ? e.what() : Tr(txt::SUnknownError);
  ShowError(this, text + "\r\n" + why + "\r\n" + Tr(txt::SErrorCode) + std::to_string(code));
}

void TQXOMainForm::InstallClicked() {
  try {
    service_->Install({kServiceName, kServiceDisplayName, serviceProgram_});
  } catch (const EServiceError& e) {
    // A service that already exists is the wanted result and raises no message.
    if (e.code() != EServiceError::AlreadyExists) ServiceError(txt::SInstallFail.Name, e);
  }
  UpdateServiceButtons();
}

// Stops the service before removing it. A service that is not running is no obstacle, but any
// other stop error is rethrown to the outer handler, which reports it and skips the removal.
void TQXOMainForm::UninstallClicked() {
  try {
    try {
      service_->Stop(kServiceName);
    } catch (const EServiceError& e) {
      if (e.code() != EServiceError::NotRunning) throw;
    }
    service_->Remove(kServiceName);
  } catch (const EServiceError& e) {
    ServiceError(txt::SUninstallFail.Name, e);
  }
  UpdateServiceButtons();
}

void TQXOMainForm::StartClicked() {
  try {
    service_->Start(kServiceName);
  } catch (const EServiceError& e) {
    // Already running counts as success; the refresh below then corrects buttons that were out of
    // date.
    if (e.code() != EServiceError::AlreadyRunning) ServiceError(txt::SStartFail.Name, e);
  }
  UpdateServiceButtons();
}

void TQXOMainForm::StopClicked() {
  try {
    service_->Stop(kServiceName);
  } catch (const EServiceError& e) {
    if (e.code() != EServiceError::NotRunning) ServiceError(txt::SStopFail.Name, e);
  }
  UpdateServiceButtons();
}

// Carries out a command-line switch and returns whether its steps succeeded; main turns that into
// the exit status. States that already match the goal, such as an existing service on install or a
// missing one on removal, count as success.
bool TQXOMainForm::RunSwitch(char which) {
  bool ok = true;
  if (which == 'i') {
    // Saved before the service starts, so that it finds a settings file even on a new
    // installation.
    SaveSettings();
    try {
      service_->Install({kServiceName, kServiceDisplayName, serviceProgram_});
    } catch (const EServiceError& e) {
      if (e.code() != EServiceError::AlreadyExists) {
        ServiceError(txt::SInstallFail.Name, e);
        // Without an installed service there is nothing to start, so a failed installation ends
        // here.
        return false;
      }
    }
    try {
      service_->Start(kServiceName);
    } catch (const EServiceError& e) {
      if (e.code() != EServiceError::AlreadyRunning) {
        ServiceError(txt::SStartFail.Name, e);
        ok = false;
      }
    }
  } else if (which == 'u') {
    try {
      service_->Stop(kServiceName);
    } catch (const EServiceError& e) {
      if (e.code() != EServiceError::NotRunning && e.code() != EServiceError::NotInstalled) {
        ServiceError(txt::SStopFail.Name, e);
        // Unlike UninstallClicked, a failed stop is remembered but the removal is still tried; the
        // result stays false even if that works.
        ok = false;
      }
    }
    try {
      service_->Remove(kServiceName);
    } catch (const EServiceError& e) {
      if (e.code() != EServiceError::NotInstalled) {
        ServiceError(txt::SUninstallFail.Name, e);
        ok = false;
      }
    }
    // Holds the program for one second after the removal attempt, whether it succeeded or not.
    QThread::msleep(1000);
  }
  return ok;
}

// Hands web pages, mail links, the help file and the log folder alike to the desktop's default
// program through xdg-open. It is started detached, and an exception from starting it is shown as
// a message.
void TQXOMainForm::OpenDocument(const std::string& target) {
  TSpawnOptions opt;
  opt.detached = true;
  try {
    SpawnProcess({"xdg-open", target}, opt);
  } catch (const std::exception& e) {
    ShowError(this, e.what());
  }
}
