// One run under Xvfb: a screenshot of each page of the console's main
// window and of the project editor, in English and in Chinese, kept in
// build/artifacts/; the English windows hold no Chinese text.
#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "console/main_form.h"
#include "console_fixture.h"
#include "console_gui.h"
#include "support/qt_dialogs.h"
#include "support/qt_main.h"

namespace {

using namespace cwconsoletest;

struct Language {
  int id;
  const char* tag;
};

class Screens : public ::testing::TestWithParam<Language> {};

TEST_P(Screens, EveryWindowAndPage) {
  const Language lang = GetParam();
  TConsoleTools tools(lang.id);
  tools.AddPlugin("QXRTX");
  tools.AddPlugin("QXNetSend");
  tools.Init("proj");
  tools.Init("Repository");
  tools.OldFormat("old", "table\tt\tCREATE TABLE t(a)\n");
  TQXOMainForm form;
  // Shown, the window offers to upgrade the old-format database.
  std::string asked;
  Answer("QueryBox", QMessageBox::No, &asked);
  auto* pages = Child<QTabWidget>(&form, "PageControl");
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    SaveScreenshot(&form, std::string("console_main_") + pages->widget(i)->objectName().toStdString() + "_" + lang.tag);
  }
  for (int i = 0; i < 300 && asked.empty(); ++i) QTest::qWait(10);
  EXPECT_FALSE(asked.empty());
  if (lang.id == 1033) {
    EXPECT_EQ(ChineseTexts(&form), std::vector<std::string>{});
  }
  pages->setCurrentIndex(0);
  auto* list = Child<QTreeWidget>(&form, "ListView");
  list->setCurrentItem(list->findItems("proj", Qt::MatchExactly, 0).front());
  bool seen = false;
  WhenShown("QXOEditForm", [&](QWidget* d) {
    auto* tabs = Child<QTabWidget>(d, "PageControl");
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      SaveScreenshot(d, std::string("console_editor_") + tabs->widget(i)->objectName().toStdString() + "_" + lang.tag);
    }
    if (lang.id == 1033) {
      EXPECT_EQ(ChineseTexts(d), std::vector<std::string>{});
    }
    seen = true;
    Click(d, "btnCancel");
  });
  Click(&form, "btnEdit");
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(Languages, Screens, ::testing::Values(Language{1033, "en"}, Language{2052, "zh"}),
                         [](const auto& info) { return std::string(info.param.tag); });

}  // namespace
