// TQXOMainForm, the console's main window.
//
// Page tsData: the data folder (edtHome, btnPath), the daily backup
// (chkEnableBackup, seBackupCount, btnBackupNow), the port (sePort), the
// service buttons (btnInstall, btnUninstall, btnStart, btnStop, updated by
// a 500 ms timer), the language box (cbbLang) and the project list
// (ListView) with its buttons (btnAdd, btnDelete, btnCopy, btnEdit,
// btnRefresh, btnBrowse, btnUpgrade, btnUpgradeAll, btnImport).
// Page tsNotify: the local server address (edtLocalServer), the sender's run
// log (chkEnableLog, btnViewLogs) and the loaded plug-ins (lvPlugins,
// btnPluginConfig).  Every change of a setting is written to CVSWickSvc.ini
// at once.  The window translates itself when the language changes.
#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "console/project_folder.h"
#include "platform/service_manager.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

inline constexpr const char* kServiceName = "CVSWickService";
inline constexpr const char* kServiceDisplayName = "CVSWick Service";

class TQXOMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TQXOMainForm(QWidget* parent = nullptr);
  ~TQXOMainForm() override;

  // The command-line switches "i" (install and start) and "u" (stop and
  // remove); true when every step succeeded.
  bool RunSwitch(char which);

  // The project folder the list shows.
  std::string DataFolder() const;
  const std::vector<TProjectEntry>& Projects() const { return projects_; }

  // Opens a document, folder or address with the desktop's opener
  // (xdg-open, as an argument vector).
  void OpenDocument(const std::string& target);

  void FillList();
  void UpdateServiceButtons();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildDataPage(QWidget* page);
  void BuildNotifyPage(QWidget* page);
  void Retranslate();
  void LoadSettings();
  void SaveSettings();
  void AskRestart();
  void FormShow();
  void UpdateListButtons();
  TProjectEntry* Selected();
  std::vector<std::string> ListedNames() const;
  void HistoryFileCheck();
  bool CreateProject(const TDBOptionInfo& info);
  bool Upgrade(const std::string& name, bool report);
  void ImportRepositories();
  void ServiceError(const char* step, const std::exception& e);
  void FillPlugins();

  void AddClicked();
  void EditClicked();
  void CopyClicked();
  void DeleteClicked();
  void UpgradeClicked();
  void UpgradeAllClicked();
  void PathClicked();
  void PortChanged();
  void LanguageChanged();
  void InstallClicked();
  void UninstallClicked();
  void StartClicked();
  void StopClicked();

  TSettingsInfo settings_{};
  bool filling_ = false;
  bool hasOldFormat_ = false;
  bool shown_ = false;
  std::vector<std::string> repoPaths_;
  std::vector<TProjectEntry> projects_;
  std::unique_ptr<TServiceManager> service_;
  std::string serviceProgram_;
  QTimer statusTimer_;

  QTabWidget* PageControl;
  QLineEdit *edtHome, *edtLocalServer;
  QPushButton *btnPath, *btnBackupNow, *btnInstall, *btnUninstall, *btnStart, *btnStop;
  QCheckBox *chkEnableBackup, *chkEnableLog;
  QSpinBox *seBackupCount, *sePort;
  QComboBox* cbbLang;
  QTreeWidget *ListView, *lvPlugins;
  QPushButton *btnAdd, *btnDelete, *btnCopy, *btnEdit, *btnRefresh, *btnBrowse, *btnUpgrade, *btnUpgradeAll,
      *btnImport;
  QPushButton *btnViewLogs, *btnPluginConfig, *btnClose, *btnHelp;
  QLabel *lblWebSite, *lblMail;
};

// The local server address as stored: trimmed, and "http://" put before
// it unless it names http:// or https:// already.
std::string NormalizeLocalServer(const std::string& text);
