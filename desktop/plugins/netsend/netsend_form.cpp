// The net send plug-in's project dialog (see netsend_form.h).
#include "plugins/netsend/netsend_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "plugins/netsend/netsend_plugin.h"

TQXNDatabaseForm::TQXNDatabaseForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXNDatabaseForm");
  setWindowTitle("信使通知设置");
  auto* top = new QVBoxLayout(this);
  auto* grp = Named(new QGroupBox("信使通知设置(&N)", this), "grpSettings");
  auto* box = new QVBoxLayout(grp);
  chkAllUsers = Named(new QCheckBox("发送给本网段所有用户(&A)。", grp), "chkAllUsers");
  chkLoginUsers = Named(new QCheckBox("发送给登录到本机的所有用户(&L)。", grp), "chkLoginUsers");
  auto* lblUsers = Named(new QLabel("要接收信使通知的其它地址列表，每行一个地址(&U):\n格式: 用户名 | 计算机名 | 工作组名 | /域名:[用户名]", grp),
                         "lblUsers");
  mmoUsers = Named(new QPlainTextEdit(grp), "mmoUsers");
  mmoUsers->setFixedHeight(100);
  lblUsers->setBuddy(mmoUsers);
  auto* note = Named(new QLabel("注: 用户必须运行了 WinPopup (Win9X) 或启动了 Messenger 服务 (WinNT) 才能接收消息。", grp), "lblNote");
  note->setWordWrap(true);
  box->addWidget(chkAllUsers);
  box->addWidget(chkLoginUsers);
  box->addWidget(lblUsers);
  box->addWidget(mmoUsers);
  box->addWidget(note);
  top->addWidget(grp);
  top->addLayout(OkCancelRow());
  setFixedWidth(420);
  FormCreate();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXNDatabaseForm::Load(const TNetSendDBSettings& s) {
  chkAllUsers->setChecked(s.AllUsers);
  chkLoginUsers->setChecked(s.LoginUsers);
  QStringList lines;
  for (const auto& u : s.Users) lines << QString::fromStdString(u);
  mmoUsers->setPlainText(lines.join('\n'));
}

void TQXNDatabaseForm::Save(TNetSendDBSettings& s) const {
  s.AllUsers = chkAllUsers->isChecked();
  s.LoginUsers = chkLoginUsers->isChecked();
  s.Users.clear();
  for (const QString& line : mmoUsers->toPlainText().split('\n')) {
    const QString u = line.trimmed();
    if (!u.isEmpty()) s.Users.push_back(u.toStdString());
  }
}
