// TQXOEditForm, the project editor: repository kind, path and module, the
// database name, charset, CVS password-file management and mapped account
// (page tsRepository), the notification kind and the project's active
// plug-ins (tsNotify), and a help text (tsHelp).  EditDBOptions shows it
// for one database file (which does not exist yet for a project being
// added) and, on OK, writes the plug-ins' activity to the project's plug-in
// settings (<database>.ini, section Active) and copies the values back.
#pragma once

#include <string>
#include <vector>

#include "common/gui/multilang_form.h"
#include "console/db_options.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

class TQXOEditForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  TQXOEditForm(const std::string& DBFileName, QWidget* parent = nullptr);
  void Load(const TDBOptionInfo& Info);
  // Writes the plug-ins' activity and fills Info (after OK).
  void Save(TDBOptionInfo& Info);

  void accept() override;

 private:
  void FillModules();
  void PickFolder();
  void PluginsClicked();
  void UpdatePluginButton();
  void ConfigPlugin();
  void ExportUsersClicked();
  void ImportUsersClicked();
  std::string IniFileName() const;
  int NotifyKind() const;

  std::string dbFile_;
  std::vector<bool> active_;
  bool filling_ = false;

  QTabWidget* PageControl;
  QComboBox *cbbSCM, *cbbHome, *cbbModule;
  QLineEdit *edtDatabase, *edtCharset, *edtCvsUser;
  QCheckBox* chkPasswd;
  QPushButton *btnPath, *btnExport, *btnImport, *btnPluginConfig;
  QGroupBox* rgNotifyKind;
  QRadioButton* rbNotify[3];
  QTreeWidget* lvPlugins;
};

// Shows the editor modally; true when confirmed with OK (Info updated).
bool EditDBOptions(const std::string& DBFileName, TDBOptionInfo& Info, QWidget* parent = nullptr);
