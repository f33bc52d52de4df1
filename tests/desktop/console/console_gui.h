// Helpers for driving the console's windows in a test: widgets by object
// name, and steps run on the next modal window of a given object name
// (the editor QXOEditForm, the boxes QueryBox, InformationBox, ErrorBox,
// the file dialogs OpenDialog, SaveDialog, FolderDialog).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <functional>
#include <string>

#include "support/qt_dialogs.h"

namespace cwconsoletest {

using ::Child;

inline void Click(QWidget* w, const char* name) {
  auto* b = Child<QAbstractButton>(w, name);
  ASSERT_TRUE(b->isEnabled()) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// Runs step on the next visible modal window named `name`.
inline void WhenShown(const char* name, std::function<void(QWidget*)> step) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  const std::string want = name;
  QObject::connect(timer, &QTimer::timeout, [timer, step, want] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w->objectName().toStdString() != want) return;
    timer->stop();
    timer->deleteLater();
    step(w);
  });
  timer->start();
}

// Presses a message box's button (Yes, No or Ok) and keeps its text.
inline void Answer(const char* box, QMessageBox::StandardButton button, std::string* text = nullptr) {
  WhenShown(box, [button, text](QWidget* w) {
    auto* m = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(m, nullptr);
    if (text) *text = m->text().toStdString();
    m->button(button)->click();
  });
}

// Chooses a file or folder in the next file dialog of that name.
inline void Choose(const char* dialog, const std::string& path) {
  WhenShown(dialog, [path](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    const QFileInfo info(QString::fromStdString(path));
    d->setDirectory(info.absolutePath());
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(info.fileName());
    static_cast<QDialog*>(d)->accept();
  });
}

}  // namespace cwconsoletest
