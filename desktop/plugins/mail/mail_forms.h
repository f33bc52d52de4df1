// The mail plug-in's dialogs, translated through QXMail.txt: TQXMOptionForm
// (the SMTP server, from the console's plug-in settings) and
// TQXMDatabaseForm (a project's recipients).  Load fills a form from the
// settings, Save copies it back; OK is refused with an error box while an
// address is not one.
#pragma once

#include "common/gui/multilang_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
struct TMailSettings;
struct TMailDBSettings;

class TQXMOptionForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXMOptionForm(QWidget* parent = nullptr);
  void Load(const TMailSettings& s);
  void Save(TMailSettings& s) const;
  void accept() override;

 private:
  QLineEdit *edtHost, *edtUser, *edtPassword, *edtFrom;
  QSpinBox* sePort;
  QComboBox* cbSecurity;
};

class TQXMDatabaseForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXMDatabaseForm(QWidget* parent = nullptr);
  void Load(const TMailDBSettings& s);
  void Save(TMailDBSettings& s) const;
  void accept() override;

 private:
  QLineEdit* edtTo;
  QCheckBox *chkOwner, *chkAssignee, *chkContact, *chkSelf;
};
