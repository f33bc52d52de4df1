// The plug-in dialogs' base form and message boxes (see multilang_form.h).
#include "common/gui/multilang_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <stdexcept>

#include "common/gui/lang_form.h"
#include "common/lang.h"

TQXMultiLangForm::TQXMultiLangForm(QWidget* parent) : QDialog(parent) {
  QFont f = font();
  f.setFamilies(QStringList{"Tahoma", "DejaVu Sans", "WenQuanYi Zen Hei"});
  f.setPointSize(8);
  setFont(f);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TQXMultiLangForm::FormCreate() {
  TranslateForm(this);
  if (!parentWidget()) {
    if (QScreen* s = screen()) {
      adjustSize();
      move(s->availableGeometry().center() - rect().center());
    }
  }
}

QHBoxLayout* TQXMultiLangForm::OkCancelRow() {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = Named(new QPushButton("确定(&O)", this), "btnOK");
  auto* cancel = Named(new QPushButton("取消(&C)", this), "btnCancel");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

namespace {

QString Plain(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace("\r\n", "\n");
  return s;
}

void Show(QWidget* owner, QMessageBox::Icon icon, const std::string& text, const std::string& caption) {
  QMessageBox box(icon, Plain(caption), Plain(text), QMessageBox::Ok, owner);
  box.setObjectName(icon == QMessageBox::Critical ? "ErrorBox" : "InformationBox");
  box.button(QMessageBox::Ok)->setText(Plain(FrameworkTexts().SVqMsgDlgOK));
  box.exec();
}

}  // namespace

void RequireDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw std::runtime_error("The settings dialog needs a desktop host (no Qt application is running)");
}

void ShowInformation(QWidget* owner, const std::string& text, const std::string& caption) {
  Show(owner, QMessageBox::Information, text, caption.empty() ? FrameworkTexts().SVqInformation : caption);
}

void ShowError(QWidget* owner, const std::string& text, const std::string& caption) {
  Show(owner, QMessageBox::Critical, text, caption.empty() ? FrameworkTexts().SVqError : caption);
}
