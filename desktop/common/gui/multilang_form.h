// TQXMultiLangForm: the base of every plug-in dialog (and of the console's
// project editor).  It carries the dialogs' common look (8-point Tahoma,
// falling back to the system's sans-serif and a CJK font, centred) and
// translates itself through the language manager of its module once the
// derived form has built its widgets (FormCreate).  Also the framework's
// message boxes.
#pragma once

#include <QDialog>
#include <string>

class QHBoxLayout;

// Names a widget for the translator and the tests: Named(new QLabel(...), "lblNote").
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

class TQXMultiLangForm : public QDialog {
  Q_OBJECT
 public:
  explicit TQXMultiLangForm(QWidget* parent = nullptr);

 protected:
  // Called by a derived form at the end of its constructor: translates the
  // form by its class name.
  void FormCreate();
  // The row of OK (default; accepts) and Cancel (rejects), named btnOK and
  // btnCancel.
  QHBoxLayout* OkCancelRow();
};

// Throws std::runtime_error unless the host runs a Qt application (the
// console does; the sender, which never opens a dialog, does not).
void RequireDialogs();

// Information box (caption SVqInformation unless given) and error box
// (caption SVqError unless given), owned by Owner; the texts are UTF-8 and
// may hold CR LF line breaks.
void ShowInformation(QWidget* owner, const std::string& text, const std::string& caption = {});
void ShowError(QWidget* owner, const std::string& text, const std::string& caption = {});
