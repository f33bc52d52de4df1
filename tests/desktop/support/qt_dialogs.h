// Driving modal dialogs from a test: WhenModal runs a step on the next
// modal window that opens (other than `notThis`), from inside its own event
// loop, so a test can fill a dialog that a plug-in shows with exec() and
// press its buttons; Child finds a window's widget by object name.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

inline void WhenModal(std::function<void(QWidget*)> step, QWidget* notThis = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step, notThis] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == notThis || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    step(w);
  });
  timer->start();
}

// On the next message box other than `owner`: keeps its text (and its
// caption, when asked) and presses its OK.
inline void WhenMessageBox(QString& text, QWidget* owner, QString* caption = nullptr) {
  WhenModal(
      [&text, caption](QWidget* box) {
        if (caption) *caption = box->windowTitle();
        text = static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
      },
      owner);
}

// The texts of a window (title, labels, buttons, group titles) that still
// hold Chinese characters: what an English language file left out.
inline std::vector<std::string> ChineseTexts(QWidget* window) {
  std::vector<QString> texts{window->windowTitle()};
  for (auto* l : window->findChildren<QLabel*>()) texts.push_back(l->text());
  for (auto* b : window->findChildren<QAbstractButton*>()) texts.push_back(b->text());
  for (auto* g : window->findChildren<QGroupBox*>()) texts.push_back(g->title());
  std::vector<std::string> chinese;
  for (const QString& t : texts)
    for (QChar c : t)
      if (c.unicode() >= 0x2E80) {
        chinese.push_back(t.toStdString());
        break;
      }
  return chinese;
}
