// The mail plug-in's dialogs (see mail_forms.h).
#include "plugins/mail/mail_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/lang.h"
#include "plugins/mail/mail_message.h"
#include "plugins/mail/mail_plugin.h"
#include "plugins/mail/mail_settings.h"

namespace {

// Builds the two settings dialogs in code and carries values between their widgets and the
// settings structures. Each constructor names its widgets, adds the OK and Cancel row and calls
// FormCreate once everything exists. Load fills the fields; accept checks the addresses and, on a
// bad one, keeps the dialog open with the focus on that field. Save checks nothing itself, so it
// belongs after an accepted dialog. Text crosses between Qt and the settings as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The first entry of the list that is no mail address, or "".
std::string FirstBad(const std::vector<std::string>& list) {
  for (const auto& a : list)
    if (!IsMailAddress(a)) return a;
  return {};
}

}  // namespace

TQXMOptionForm::TQXMOptionForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXMOptionForm");
  setWindowTitle("邮件服务器设置");
  auto* top = new QVBoxLayout(this);
  auto* grp = Named(new QGroupBox("SMTP 服务器(&S)", this), "grpServer");
  auto* grid = new QGridLayout(grp);
  auto* lblHost = Named(new QLabel("服务器:", grp), "lblHost");
  edtHost = Named(new QLineEdit(grp), "edtHost");
  auto* lblPort = Named(new QLabel("端口:", grp), "lblPort");
  sePort = Named(new QSpinBox(grp), "sePort");
  // The box clamps to this range, so a stored port of 0 would show as 1.
  sePort->setRange(1, 65535);
  sePort->setValue(25);
  auto* lblSecurity = Named(new QLabel("加密方式:", grp), "lblSecurity");
  cbSecurity = Named(new QComboBox(grp), "cbSecurity");
  // Only the visible text is translated. Load and Save go by the item data, so the stored value
  // does not depend on the language.
  cbSecurity->addItem(Q(LanguageMgr().Translate("SSecurityNone", "不加密")), "none");
  cbSecurity->addItem("STARTTLS", "starttls");
  cbSecurity->addItem("TLS", "tls");
  auto* lblUser = Named(new QLabel("用户名:", grp), "lblUser");
  edtUser = Named(new QLineEdit(grp), "edtUser");
  auto* lblPassword = Named(new QLabel("密码:", grp), "lblPassword");
  edtPassword = Named(new QLineEdit(grp), "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* lblFrom = Named(new QLabel("发件人地址:", grp), "lblFrom");
  edtFrom = Named(new QLineEdit(grp), "edtFrom");
  auto* note = Named(new QLabel("注：用户名为空时不登录。密码保存在仅本账户可读的设置文件中。", grp), "lblNote");
  note->setWordWrap(true);
  // One table drives the buddies and the grid, so a label's shortcut and its place cannot point to
  // different fields.
  const std::pair<QLabel*, QWidget*> rows[] = {{lblHost, edtHost},         {lblPort, sePort},
                                              {lblSecurity, cbSecurity}, {lblUser, edtUser},
                                              {lblPassword, edtPassword}, {lblFrom, edtFrom}};
  int row = 0;
  for (const auto& [label, field] : rows) {
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row++, 1);
  }
  // row is 6 after the six pairs; the note takes the next line across both columns.
  grid->addWidget(note, row, 0, 1, 2);
  top->addWidget(grp);
  top->addLayout(OkCancelRow());
  setFixedWidth(380);
  FormCreate();
  // Ties the dialog to the size its layout asks for: the user cannot resize it, and it grows with
  // longer translated labels.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXMOptionForm::Load(const TMailSettings& s) {
  edtHost->setText(Q(s.Host));
  sePort->setValue(s.Port);
  int i = cbSecurity->findData(QString(SecurityName(s.Security)));
  // findData gives -1 for a name not in the list, and the first entry, no encryption, is shown
  // instead.
  cbSecurity->setCurrentIndex(i < 0 ? 0 : i);
  edtUser->setText(Q(s.User));
  edtPassword->setText(Q(s.Password));
  edtFrom->setText(Q(s.From));
}

void TQXMOptionForm::Save(TMailSettings& s) const {
  // Host and sender lose surrounding blanks, which come easily with pasting. User and password are
  // kept exactly as typed, since a blank can be part of them.
  s.Host = edtHost->text().trimmed().toStdString();
  s.Port = sePort->value();
  const std::string sec = cbSecurity->currentData().toString().toStdString();
  s.Security = sec == "starttls" ? TMailSecurity::StartTLS : sec == "tls" ? TMailSecurity::TLS : TMailSecurity::None;
  // Kept in step with Security, so the text and the enum name the same choice.
  s.SecurityText = sec;
  s.User = edtUser->text().toStdString();
  s.Password = edtPassword->text().toStdString();
  s.From = edtFrom->text().trimmed().toStdString();
}

void TQXMOptionForm::accept() {
  // Trimmed as in Save, so the text checked is the text stored.
  const std::string from = edtFrom->text().trimmed().toStdString();
  // An empty sender may be saved, which lets the form be closed half filled; TMailPlugin::Execute
  // refuses to send until there is a valid one.
  if (!from.empty() && !IsMailAddress(from)) {
    ShowError(this, MailTexts().SMailBadAddress + ": " + from);
    edtFrom->setFocus();
    return;
  }
  TQXMultiLangForm::accept();
}

TQXMDatabaseForm::TQXMDatabaseForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXMDatabaseForm");
  setWindowTitle("邮件通知设置");
  auto* top = new QVBoxLayout(this);
  auto* grp = Named(new QGroupBox("收件人(&R)", this), "grpRecipients");
  auto* box = new QVBoxLayout(grp);
  auto* lblTo = Named(new QLabel("固定收件人地址，以逗号分隔(&T):", grp), "lblTo");
  edtTo = Named(new QLineEdit(grp), "edtTo");
  lblTo->setBuddy(edtTo);
  chkOwner = Named(new QCheckBox("发送给任务单创建人(&O)。", grp), "chkOwner");
  chkAssignee = Named(new QCheckBox("发送给任务单接收人(&A)。", grp), "chkAssignee");
  chkContact = Named(new QCheckBox("发送给任务单联系方式中的邮件地址，并在邮件中列出联系方式(&C)。", grp), "chkContact");
  chkSelf = Named(new QCheckBox("修改人也收到自己所做修改的邮件(&M)。", grp), "chkSelf");
  auto* note = Named(new QLabel("注：创建人和接收人的地址取自项目的用户设置。", grp), "lblNote");
  note->setWordWrap(true);
  // The order here is the order from top to bottom. The casts give the list a single element type,
  // which the loop needs.
  for (QWidget* w : {static_cast<QWidget*>(lblTo), static_cast<QWidget*>(edtTo), static_cast<QWidget*>(chkOwner),
                     static_cast<QWidget*>(chkAssignee), static_cast<QWidget*>(chkContact),
                     static_cast<QWidget*>(chkSelf), static_cast<QWidget*>(note)})
    box->addWidget(w);
  top->addWidget(grp);
  top->addLayout(OkCancelRow());
  setFixedWidth(420);
  FormCreate();
  // As in TQXMOptionForm, the layout decides the size.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXMDatabaseForm::Load(const TMailDBSettings& s) {
  // The list is shown as one line of text and split again by Save, so spacing typed by the user
  // need not survive.
  edtTo->setText(Q(JoinAddresses(s.To)));
  chkOwner->setChecked(s.Owner);
  chkAssignee->setChecked(s.Assignee);
  chkContact->setChecked(s.Contact);
  chkSelf->setChecked(s.Self);
}

void TQXMDatabaseForm::Save(TMailDBSettings& s) const {
  s.To = SplitAddresses(edtTo->text().toStdString());
  s.Owner = chkOwner->isChecked();
  s.Assignee = chkAssignee->isChecked();
  s.Contact = chkContact->isChecked();
  s.Self = chkSelf->isChecked();
}

void TQXMDatabaseForm::accept() {
  // Splits the text just as Save does, so each entry to be stored has been checked; the error
  // names the first bad one.
  const std::string bad = FirstBad(SplitAddresses(edtTo->text().toStdString()));
  if (!bad.empty()) {
    ShowError(this, MailTexts().SMailBadAddress + ": " + bad);
    // Returning without the base call leaves the dialog open with the input intact.
    edtTo->setFocus();
    return;
  }
  TQXMultiLangForm::accept();
}
