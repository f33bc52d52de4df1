// The console's texts and its question box (see console_texts.h).
#include "console/console_texts.h"

#include <QMessageBox>
#include <QPushButton>

#include "common/lang.h"

std::string Tr(const TConsoleText& t) { return LanguageMgr().Translate(t.Name, t.Builtin); }

QString QTr(const TConsoleText& t) { return QString::fromStdString(Tr(t)).replace("\r\n", "\n"); }

std::string Fill(std::string text, const std::string& a, const std::string& b) {
  int n = 0;
  for (std::size_t p = 0; p + 1 < text.size() && n < 2; ++p) {
    if (text[p] != '%' || (text[p + 1] != 's' && text[p + 1] != 'd')) continue;
    const std::string& v = n++ == 0 ? a : b;
    text.replace(p, 2, v);
    p += v.size() - 1;
  }
  return text;
}

bool Ask(QWidget* owner, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QTr(txt::SVqQuestion), QString::fromStdString(text).replace("\r\n", "\n"),
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setObjectName("QueryBox");
  box.button(QMessageBox::Yes)->setText(QTr(txt::SMsgDlgYes));
  box.button(QMessageBox::No)->setText(QTr(txt::SMsgDlgNo));
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}
