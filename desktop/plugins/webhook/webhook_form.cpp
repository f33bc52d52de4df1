// The webhook plug-in's project dialog (see webhook_form.h).
#include "plugins/webhook/webhook_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "plugins/webhook/webhook_plugin.h"
#include "plugins/webhook/webhook_settings.h"

namespace {

// Lets the user edit a project's webhook settings and keeps OK from closing the dialog on an
// unusable address. The constructor builds the widgets, Load fills them, and Save copies them back
// without checking, so accept has to pass first. Both accept and Save take the addresses through
// Lines, which trims each line and drops blank ones; what was checked is therefore what gets
// stored.
std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> out;
  for (const QString& line : text.split('\n')) {
    const QString l = line.trimmed();
    if (!l.isEmpty()) out.push_back(l.toStdString());
  }
  return out;
}

}  // namespace

TQXWDatabaseForm::TQXWDatabaseForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXWDatabaseForm");
  setWindowTitle("Webhook 通知设置");
  auto* top = new QVBoxLayout(this);
  auto* grp = Named(new QGroupBox("Webhook 设置(&W)", this), "grpSettings");
  auto* box = new QVBoxLayout(grp);
  auto* lblURLs = Named(new QLabel("接收通知的地址 (http 或 https)，每行一个(&U):", grp), "lblURLs");
  mmoURLs = Named(new QPlainTextEdit(grp), "mmoURLs");
  mmoURLs->setFixedHeight(80);
  // The & in a label works as a shortcut only with a buddy: Alt+U puts the focus into the address
  // box.
  lblURLs->setBuddy(mmoURLs);
  auto* lblSecret = Named(new QLabel("签名密钥，为空时不签名(&K):", grp), "lblSecret");
  edtSecret = Named(new QLineEdit(grp), "edtSecret");
  // Masks the display only; text() still gives Save the real secret.
  edtSecret->setEchoMode(QLineEdit::Password);
  lblSecret->setBuddy(edtSecret);
  chkContact = Named(new QCheckBox("发送任务单的联系方式(&C)。", grp), "chkContact");
  auto* note = Named(new QLabel("注：签名在请求头 X-CVSWick-Signature 中，格式为 sha256=<HMAC-SHA256>。", grp), "lblNote");
  note->setWordWrap(true);
  for (QWidget* w : {static_cast<QWidget*>(lblURLs), static_cast<QWidget*>(mmoURLs), static_cast<QWidget*>(lblSecret),
                     static_cast<QWidget*>(edtSecret), static_cast<QWidget*>(chkContact), static_cast<QWidget*>(note)})
    box->addWidget(w);
  top->addWidget(grp);
  top->addLayout(OkCancelRow());
  setFixedWidth(440);
  FormCreate();
  // The dialog takes the size its layout asks for and cannot be resized by the user.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXWDatabaseForm::Load(const TWebhookDBSettings& s) {
  QStringList lines;
  for (const auto& u : s.URLs) lines << QString::fromStdString(u);
  mmoURLs->setPlainText(lines.join('\n'));
  edtSecret->setText(QString::fromStdString(s.Secret));
  chkContact->setChecked(s.Contact);
}

void TQXWDatabaseForm::Save(TWebhookDBSettings& s) const {
  s.URLs = Lines(mmoURLs->toPlainText());
  // Taken as typed, without the trimming that the addresses get.
  s.Secret = edtSecret->text().toStdString();
  s.Contact = chkContact->isChecked();
}

void TQXWDatabaseForm::accept() {
  for (const auto& u : Lines(mmoURLs->toPlainText()))
    if (!IsWebhookURL(u)) {
      ShowError(this, WebhookTexts().SWebhookBadURL + ": " + u);
      mmoURLs->setFocus();
      // The base accept is not reached, so the dialog stays open, and only the first bad line is
      // reported. An empty list passes the loop: a project may have no address.
      return;
    }
  TQXMultiLangForm::accept();
}
