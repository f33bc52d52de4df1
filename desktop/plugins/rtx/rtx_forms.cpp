// The RTX plug-in's dialogs (see rtx_forms.h).
#include "plugins/rtx/rtx_forms.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "plugins/rtx/rtx_plugin.h"
#include "plugins/rtx/rtx_settings.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TQXXOptionForm::TQXXOptionForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXXOptionForm");
  setWindowTitle("RTX 设置");
  auto* top = new QVBoxLayout(this);
  auto* grp = Named(new QGroupBox("RTX 设置(&S)", this), "grpSettings");
  auto* grid = new QGridLayout(grp);
  auto* lblServer = Named(new QLabel("RTX 服务器:", grp), "lblServerAddress");
  edtServerAddress = Named(new QLineEdit("127.0.0.1", grp), "edtServerAddress");
  lblServer->setBuddy(edtServerAddress);
  auto* lblPort = Named(new QLabel("RTX 端口:", grp), "lblServerPort");
  seServerPort = Named(new QSpinBox(grp), "seServerPort");
  seServerPort->setRange(0, 65535);
  seServerPort->setValue(6000);
  lblPort->setBuddy(seServerPort);
  btnTest = Named(new QPushButton("测试(&T)", grp), "btnTest");
  auto* note = Named(new QLabel("注：本插件基于 RTX Server SDK 3.3 开发，使用前请确认本机已正确安装并配置了 RTX Server SDK。", grp),
                     "lblNote");
  note->setWordWrap(true);
  grid->addWidget(lblServer, 0, 0);
  grid->addWidget(edtServerAddress, 0, 1, 1, 2);
  grid->addWidget(lblPort, 1, 0);
  grid->addWidget(seServerPort, 1, 1);
  grid->addWidget(btnTest, 1, 2);
  grid->addWidget(note, 2, 0, 1, 3);
  top->addWidget(grp);
  top->addLayout(OkCancelRow());
  connect(btnTest, &QPushButton::clicked, this, &TQXXOptionForm::btnTestClick);
  setFixedWidth(360);
  FormCreate();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXXOptionForm::Load(const TRTXSettings& s) {
  edtServerAddress->setText(Q(s.ServerAddress));
  seServerPort->setValue(s.ServerPort);
}

void TQXXOptionForm::Save(TRTXSettings& s) const {
  s.ServerAddress = edtServerAddress->text().trimmed().toStdString();
  s.ServerPort = seServerPort->value();
}

void TQXXOptionForm::btnTestClick() {
  try {
    TestRTXServer(edtServerAddress->text().trimmed().toStdString(), seServerPort->value());
  } catch (const std::exception& e) {
    ShowError(this, RTXTexts().SRTXTestError + "\r\n\r\n" + e.what());
    return;
  }
  ShowInformation(this, RTXTexts().SRTXTestSucc);
}

TQXXDatabaseForm::TQXXDatabaseForm(QWidget* parent) : TQXMultiLangForm(parent) {
  setObjectName("QXXDatabaseForm");
  setWindowTitle("RTX 通知设置");
  auto* top = new QVBoxLayout(this);

  auto* grpUsers = Named(new QGroupBox("用户设置(&M)", this), "grpUsers");
  auto* users = new QVBoxLayout(grpUsers);
  chkToAllRTXUsers = Named(new QCheckBox("发送给所有 RTX 用户(&X)。", grpUsers), "chkToAllRTXUsers");
  chkToAll = Named(new QCheckBox("发送给项目组中所有人(&A)。", grpUsers), "chkToAll");
  chkToAssigned = Named(new QCheckBox("发送给任务单接收人(&G)。", grpUsers), "chkToAssigned");
  chkToOwner = Named(new QCheckBox("发送给任务单创建人(&T)。", grpUsers), "chkToOwner");
  chkToContact = Named(new QCheckBox("发送给任务单联系方式地址(&I)。", grpUsers), "chkToContact");
  auto* note = Named(new QLabel("注：发送时使用 CVSWick 用户全名来关联 RTX 用户名或 ID。", grpUsers), "lblNote");
  note->setWordWrap(true);
  auto* lblUsers = Named(new QLabel("其它接收者，可以是 RTX 用户名或 ID，每行一个：", grpUsers), "lblUsers");
  mmoUsers = Named(new QPlainTextEdit(grpUsers), "mmoUsers");
  mmoUsers->setFixedHeight(80);
  lblUsers->setBuddy(mmoUsers);
  for (QWidget* w : {static_cast<QWidget*>(chkToAllRTXUsers), static_cast<QWidget*>(chkToAll),
                     static_cast<QWidget*>(chkToAssigned), static_cast<QWidget*>(chkToOwner),
                     static_cast<QWidget*>(chkToContact), static_cast<QWidget*>(note),
                     static_cast<QWidget*>(lblUsers), static_cast<QWidget*>(mmoUsers)})
    users->addWidget(w);
  top->addWidget(grpUsers);

  auto* grpMsg = Named(new QGroupBox("消息设置(&S)", this), "grpMessage");
  auto* grid = new QGridLayout(grpMsg);
  auto* lblTitle = Named(new QLabel("消息标题:", grpMsg), "lblTitle");
  edtTitle = Named(new QLineEdit(grpMsg), "edtTitle");
  lblTitle->setBuddy(edtTitle);
  rbNormalMsg = Named(new QRadioButton("使用提醒消息方式。", grpMsg), "rbNormalMsg");
  rbSysMsg = Named(new QRadioButton("使用系统消息方式。", grpMsg), "rbSysMsg");
  auto* lblDelay = Named(new QLabel("消息延时:", grpMsg), "lblMsgDelay");
  seMsgDelay = Named(new QSpinBox(grpMsg), "seMsgDelay");
  // Seconds; the server gets milliseconds, which stay a 32-bit number.
  seMsgDelay->setRange(0, 2147483);
  lblDelay->setBuddy(seMsgDelay);
  auto* lblSeconds = Named(new QLabel("秒", grpMsg), "lblSeconds");
  grid->addWidget(lblTitle, 0, 0);
  grid->addWidget(edtTitle, 0, 1, 1, 3);
  grid->addWidget(rbNormalMsg, 1, 0, 1, 4);
  grid->addWidget(rbSysMsg, 2, 0, 1, 4);
  grid->addWidget(lblDelay, 3, 0);
  grid->addWidget(seMsgDelay, 3, 1);
  grid->addWidget(lblSeconds, 3, 2);
  grid->setColumnStretch(3, 1);
  top->addWidget(grpMsg);
  top->addLayout(OkCancelRow());
  connect(rbNormalMsg, &QRadioButton::clicked, this, &TQXXDatabaseForm::rbNormalMsgClick);
  connect(rbSysMsg, &QRadioButton::clicked, this, &TQXXDatabaseForm::rbNormalMsgClick);
  setFixedWidth(400);
  FormCreate();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TQXXDatabaseForm::Load(const TRTXDBSettings& s) {
  chkToAllRTXUsers->setChecked(s.ToAllRTXUser);
  chkToAll->setChecked(s.ToAllUser);
  chkToAssigned->setChecked(s.ToAssigned);
  chkToOwner->setChecked(s.ToOwner);
  chkToContact->setChecked(s.ToContact);
  QStringList lines;
  for (const auto& u : s.Users) lines << Q(u);
  mmoUsers->setPlainText(lines.join('\n'));
  edtTitle->setText(Q(s.Title));
  rbSysMsg->setChecked(s.SysMsg);
  rbNormalMsg->setChecked(!s.SysMsg);
  seMsgDelay->setValue(s.MsgDelay);
  rbNormalMsgClick();
}

void TQXXDatabaseForm::Save(TRTXDBSettings& s) const {
  s.ToAllRTXUser = chkToAllRTXUsers->isChecked();
  s.ToAllUser = chkToAll->isChecked();
  s.ToAssigned = chkToAssigned->isChecked();
  s.ToOwner = chkToOwner->isChecked();
  s.ToContact = chkToContact->isChecked();
  s.Users.clear();
  for (const QString& line : mmoUsers->toPlainText().split('\n')) {
    const QString u = line.trimmed();
    if (!u.isEmpty()) s.Users.push_back(u.toStdString());
  }
  // One line: the settings file keeps the pattern on one line.
  s.Title = edtTitle->text().remove(QChar('\r')).replace(QChar('\n'), QChar(' ')).toStdString();
  s.SysMsg = rbSysMsg->isChecked();
  s.MsgDelay = seMsgDelay->value();
}

void TQXXDatabaseForm::rbNormalMsgClick() { seMsgDelay->setEnabled(rbNormalMsg->isChecked()); }
