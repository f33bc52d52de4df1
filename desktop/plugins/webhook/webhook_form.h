// The webhook plug-in's project dialog TQXWDatabaseForm: the addresses (one
// a line), the signing secret (shown masked) and whether the contact field
// is sent.  Translated through QXWebhook.txt; OK is refused with an error
// box while a line is no http or https address.
#pragma once

#include "common/gui/multilang_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
struct TWebhookDBSettings;

class TQXWDatabaseForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  explicit TQXWDatabaseForm(QWidget* parent = nullptr);
  void Load(const TWebhookDBSettings& s);
  void Save(TWebhookDBSettings& s) const;
  void accept() override;

 private:
  QPlainTextEdit* mmoURLs;
  QLineEdit* edtSecret;
  QCheckBox* chkContact;
};
