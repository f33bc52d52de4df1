// The net send plug-in's project dialog TQXNDatabaseForm: the two group
// addresses and the list of further addresses.  Translated through
// QXNetSend.txt; Load fills it from the settings, Save copies it back (the
// caller does that on OK only).
#pragma once

#include "common/gui/multilang_form.h"

class QCheckBox;
class QPlainTextEdit;
struct TNetSendDBSettings;

class TQXNDatabaseForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXNDatabaseForm(QWidget* parent = nullptr);
  void Load(const TNetSendDBSettings& s);
  void Save(TNetSendDBSettings& s) const;

 private:
  QCheckBox *chkAllUsers, *chkLoginUsers;
  QPlainTextEdit* mmoUsers;
};
