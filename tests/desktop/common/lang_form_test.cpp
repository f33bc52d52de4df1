// Translation of a Qt form by the property paths of a language file, with
// an English and a Chinese file.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "../support/qt_main.h"
#include "common/gui/lang_form.h"
#include "common/gui/multilang_form.h"
#include "common/lang.h"

namespace fs = std::filesystem;

// A small dialog with one widget of each kind the translator knows.
class TSampleForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  // Builds the widgets with their Chinese texts and object names first and calls FormCreate last,
  // so that the names which the language paths refer to are in place when the texts are replaced.
  // A widget added or named after that call could not be reached by its path.
  TSampleForm() {
    setObjectName("SampleForm");
    setWindowTitle("示例");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("分组", this);
    group->setObjectName("grpMain");
    auto* inner = new QVBoxLayout(group);
    // The object name is the middle part of a path such as TSampleForm.lblNote.Caption and also
    // the key W looks up, so the two must stay the same. Adding the widget to the inner layout
    // keeps it inside grpMain.
    auto add = [&](QWidget* w, const char* name) {
      w->setObjectName(name);
      inner->addWidget(w);
    };
    add(new QLabel("标签", group), "lblNote");
    add(new QCheckBox("选项", group), "chkOption");
    add(new QLineEdit("127.0.0.1", group), "edtServer");
    add(new QPlainTextEdit("甲\n乙", group), "mmoUsers");
    auto* combo = new QComboBox(group);
    combo->addItems({"一", "二"});
    add(combo, "cbKind");
    auto* tree = new QTreeWidget(group);
    tree->setColumnCount(2);
    tree->setHeaderLabels({"名称", "说明"});
    // One parent with two columns and one child with a single column. The English file reaches the
    // parent as ListItem0 and the child as TreeNode1, so the nodes are counted with the parent
    // first.
    auto* top = new QTreeWidgetItem(tree, QStringList{"项一", "说明一"});
    new QTreeWidgetItem(top, QStringList{"子项"});
    tree->expandAll();
    add(tree, "lvItems");
    layout->addWidget(group);
    auto* ok = new QPushButton("确定(&O)", this);
    ok->setObjectName("btnOK");
    layout->addWidget(ok);
    FormCreate();
  }
  // Searches the children at any depth by type and object name and gives null when none matches.
  // The test relies on that null to show that btnHijacked does not exist.
  template <class T>
  T* W(const char* name) { return findChild<T*>(name); }
};

// Shares the name btnOK and its built-in text with TSampleForm, so just the class name at the
// front of a path can tell the two buttons apart.
class TOtherForm : public TQXMultiLangForm {
  Q_OBJECT
 public:
  TOtherForm() {
    setWindowTitle("另一个");
    auto* ok = new QPushButton("确定(&O)", this);
    ok->setObjectName("btnOK");
    FormCreate();
  }
};

namespace {

// Gives each test a fresh folder with the language files Lang/1033/Sample.txt and
// Lang/2052/Sample.txt. A test picks its language with InitLanguage before it builds a form,
// because the form takes its texts while it is constructed.
class LangForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so the template has to be a
    // writable array and not a string literal.
    char tmpl[] = "/tmp/cw-langform-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Beside one entry for each property, the file holds entries that must have no effect: Name
    // and objectName, a second btnOK.Caption, a path of another form and the longer class name
    // TSampleFormX. The lblNote line ends in CR LF while the others end in LF.
    Write("1033",
          "!LanguageID=1033\n!LanguageName=English\n!TranslationAuthor=CVSWick\n"
          "!TranslationAuthorEmail=\n!TranslationDefaultFont=DejaVu Sans,10,0\n"
          "TSampleForm.Caption=Sample settings\n"
          "TSampleForm.grpMain.Caption=&Main group\n"
          "TSampleForm.lblNote.Caption=First line<BR>second line\r\n"
          "TSampleForm.chkOption.Caption=&Option\n"
          "TSampleForm.chkOption.Hint=Turns the option on\n"
          "TSampleForm.edtServer.Text=localhost\n"
          "TSampleForm.mmoUsers.Lines.Text=alice<BR>bob\n"
          "TSampleForm.cbKind.Items.Text=One<BR>Two\n"
          "TSampleForm.lvItems.Columns.Item0.Caption=Name\n"
          "TSampleForm.lvItems.Columns.Item1.Caption=Comment\n"
          "TSampleForm.lvItems.ListItem0.Caption=Item one\n"
          "TSampleForm.lvItems.ListItem0.SubItems.Text=Comment one\n"
          "TSampleForm.lvItems.TreeNode1.Text=Child\n"
          "TSampleForm.btnOK.Caption=&OK\n"
          "TSampleForm.btnOK.Name=btnHijacked\n"
          "TSampleForm.btnOK.objectName=btnHijacked\n"
          "TSampleForm.btnOK.Caption=second entry loses\n"
          "TOtherForm.lblNote.Caption=belongs to another form\n"
          "TSampleFormX.Caption=a longer class name\n");
    Write("2052",
          "!LanguageID=2052\n!LanguageName=简体中文\n"
          "TSampleForm.Caption=示例设置\n"
          "TSampleForm.lblNote.Caption=第一行<BR>第二行\n");
  }
  void TearDown() override {
    // The chosen language is shared by the whole process. Pointing it at a folder that does not
    // exist drops it before the files go, so the next test does not start with this one's texts.
    InitLanguage(root_ + "/none/", 0, "x.txt");
    fs::remove_all(root_);
  }
  // Binary mode keeps the line ends exactly as given, which the CR LF entry needs.
  void Write(const std::string& id, const std::string& text) {
    fs::create_directories(root_ + "/Lang/" + id);
    std::ofstream(root_ + "/Lang/" + id + "/Sample.txt", std::ios::binary) << text;
  }
  std::string root_;
};

TEST_F(LangForm, EnglishFileTranslatesEveryKindOfWidgetOfItsOwnForm) {
  InitLanguage(root_ + "/Lang/", 1033, "Sample.txt");
  TSampleForm form;
  EXPECT_EQ(form.windowTitle(), "Sample settings");
  EXPECT_EQ(form.W<QGroupBox>("grpMain")->title(), "&Main group");
  // The <BR> of the entry becomes a line break, and the carriage return at the end of its line is
  // not part of the text.
  EXPECT_EQ(form.W<QLabel>("lblNote")->text(), "First line\nsecond line");
  EXPECT_EQ(form.W<QCheckBox>("chkOption")->text(), "&Option");
  EXPECT_EQ(form.W<QCheckBox>("chkOption")->toolTip(), "Turns the option on");
  EXPECT_EQ(form.W<QLineEdit>("edtServer")->text(), "localhost");
  EXPECT_EQ(form.W<QPlainTextEdit>("mmoUsers")->toPlainText(), "alice\nbob");
  auto* combo = form.W<QComboBox>("cbKind");
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), "One");
  EXPECT_EQ(combo->itemText(1), "Two");
  auto* tree = form.W<QTreeWidget>("lvItems");
  EXPECT_EQ(tree->headerItem()->text(0), "Name");
  EXPECT_EQ(tree->headerItem()->text(1), "Comment");
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Item one");
  // SubItems.Text fills the columns after the first, so its single line lands in column 1.
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "Comment one");
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Child");
  // The first entry of a path wins, and names are never translated.
  auto* ok = form.W<QPushButton>("btnOK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "&OK");
  EXPECT_EQ(form.W<QPushButton>("btnHijacked"), nullptr);
  // The language's default font leads the form's families.
  EXPECT_EQ(form.font().families().value(0), "DejaVu Sans");
  // The size is the second field of the font entry "DejaVu Sans,10,0".
  EXPECT_EQ(form.font().pointSize(), 10);
  SaveScreenshot(&form, "lang_form_en");
}

// The English file does have a caption for a btnOK, but under TSampleForm. Its one TOtherForm
// entry names lblNote, which this form does not have, so nothing on the form may change.
TEST_F(LangForm, EntriesOfAnotherFormsClassAreLeftAlone) {
  InitLanguage(root_ + "/Lang/", 1033, "Sample.txt");
  TOtherForm other;
  EXPECT_EQ(other.windowTitle(), "另一个");
  EXPECT_EQ(other.findChild<QPushButton*>("btnOK")->text(), "确定(&O)");
}

// The Chinese file translates two paths. The other widgets must show the constructor's texts and
// not the English ones, so a missing entry does not fall back to another language.
TEST_F(LangForm, ChineseFileAndMissingEntriesKeepTheBuiltInTexts) {
  InitLanguage(root_ + "/Lang/", 2052, "Sample.txt");
  TSampleForm form;
  EXPECT_EQ(form.windowTitle(), "示例设置");
  EXPECT_EQ(form.W<QLabel>("lblNote")->text(), "第一行\n第二行");
  EXPECT_EQ(form.W<QCheckBox>("chkOption")->text(), "选项");  // no entry: built in
  EXPECT_EQ(form.W<QLineEdit>("edtServer")->text(), "127.0.0.1");
  SaveScreenshot(&form, "lang_form_zh");
}

TEST_F(LangForm, WithoutALanguageTheFormKeepsItsBuiltInTexts) {
  InitLanguage(root_ + "/none/", 2052, "Sample.txt");
  TSampleForm form;
  EXPECT_EQ(form.windowTitle(), "示例");
  EXPECT_EQ(form.W<QPushButton>("btnOK")->text(), "确定(&O)");
}

// The box gets no folder of its own, so it shows what the last InitLanguage call found. Its texts
// come from !LanguageName, and the item data holds the language number, here 1033 before 2052.
TEST_F(LangForm, LanguageBoxListsTheFolderAndSelectsTheCurrentLanguage) {
  InitLanguage(root_ + "/Lang/", 2052, "Sample.txt");
  QComboBox box;
  FillLanguageBox(&box);
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.itemText(0), "English");
  EXPECT_EQ(box.itemData(0).toInt(), 1033);
  EXPECT_EQ(box.itemText(1), "简体中文");
  EXPECT_EQ(box.currentIndex(), 1);

  InitLanguage(root_ + "/none/", 2052, "Sample.txt");
  FillLanguageBox(&box);
  // The box still held two items from the first fill. A count of 0 shows that filling replaces the
  // old items and does not add to them.
  EXPECT_EQ(box.count(), 0);
}

}  // namespace

#include "lang_form_test.moc"
