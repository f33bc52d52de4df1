// The RTX plug-in's dialogs: TQXXOptionForm (server address and port, with
// a test of the SDK) and TQXXDatabaseForm (a project's recipients and
// message).  Both are translated through QXRTX.txt by their class and widget
// names; Load fills a form from the settings, Save copies it back (the
// caller does that on OK only).
#pragma once

#include "common/gui/multilang_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
struct TRTXSettings;
struct TRTXDBSettings;

class TQXXOptionForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXXOptionForm(QWidget* parent = nullptr);
  void Load(const TRTXSettings& s);
  void Save(TRTXSettings& s) const;

 private slots:
  void btnTestClick();

 private:
  QLineEdit* edtServerAddress;
  QSpinBox* seServerPort;
  QPushButton* btnTest;
};

class TQXXDatabaseForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXXDatabaseForm(QWidget* parent = nullptr);
  void Load(const TRTXDBSettings& s);
  void Save(TRTXDBSettings& s) const;

 private slots:
  void rbNormalMsgClick();

 private:
  QCheckBox *chkToAllRTXUsers, *chkToAll, *chkToAssigned, *chkToOwner, *chkToContact;
  QPlainTextEdit* mmoUsers;
  QLineEdit* edtTitle;
  QRadioButton *rbNormalMsg, *rbSysMsg;
  QSpinBox* seMsgDelay;
};
