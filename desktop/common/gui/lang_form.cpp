// Property-path translation of Qt forms (see lang_form.h).
#include "common/gui/lang_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <set>
#include <string>

#include "common/lang.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A value as Qt shows it: "<BR>" becomes a line feed.
QString Value(const std::string& raw) { return Q(ExpandLineBreaks(raw, "\n")); }

QStringList Lines(const QString& text) {
  QStringList lines = text.split('\n');
  // One closing line feed ends the last line rather than starting another: "a\nb\n" gives two
  // lines, and empty text gives none.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

// "ListItem12" with prefix "ListItem" gives 12; -1 when it does not match.
int IndexAfter(const QString& segment, const QString& prefix) {
  if (!segment.startsWith(prefix, Qt::CaseInsensitive)) return -1;
  bool ok = false;
  int n = segment.mid(prefix.size()).toInt(&ok);
  // A bare prefix with no digits fails the conversion and so gives -1 as well.
  return ok && n >= 0 ? n : -1;
}

bool Is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

void ApplyFont(QWidget* w, const std::string& text) {
  TLangFont f;
  // Text that does not parse leaves the widget's font as it was.
  if (!ParseLangFont(text, f)) return;
  QFont font = w->font();
  // The named family first; the widget's own families behind it keep
  // characters the named font lacks drawable.
  QStringList families = font.families();
  families.prepend(Q(f.Name));
  font.setFamilies(families);
  if (f.Size > 0) font.setPointSize(f.Size);
  w->setFont(font);
}

// Counts nodes depth first, each parent before its children: with two children under the first
// root, the second root is node 3. Null when n is past the last node.
QTreeWidgetItem* NthNode(QTreeWidget* tree, int n) {
  int i = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i)
    if (i == n) return *it;
  return nullptr;
}

// Sets a Qt text property by its own name; false when there is none.
bool SetQtProperty(QObject* obj, const QString& name, const QString& value) {
  if (Is(name, "objectName") || Is(name, "Name")) return true;  // never renamed
  const QMetaObject* mo = obj->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    QMetaProperty p = mo->property(i);
    if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) != 0) continue;
    // The first property with a matching name decides; one that is read-only or not a QString is
    // left alone.
    if (p.metaType().id() != QMetaType::QString || !p.isWritable()) return false;
    return p.write(obj, value);
  }
  return false;
}

// The tab widget a page belongs to (page, its stack, the tab widget), or null.
QTabWidget* TabsOf(QWidget* w) {
  QWidget* stack = w ? w->parentWidget() : nullptr;
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  // Having the tab widget as grandparent is not enough, since inner parts of its tab bar have that
  // too; indexOf confirms a real page.
  return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

// Applies one property path (the part after the object) to an object.
void Apply(QObject* obj, const QStringList& path, const std::string& raw) {
  // The fixed property names are tried first, then the item paths of trees and lists, and last a
  // Qt property of the same name. Each branch returns once its name matches, even if the object's
  // type has no use for it.
  if (path.isEmpty()) return;
  const QString& prop = path[0];
  const QString value = Value(raw);
  auto* w = qobject_cast<QWidget*>(obj);

  if (path.size() == 1 && Is(prop, "!Font")) {
    // Takes the raw text, since the font parser does its own reading and needs no line breaks
    // expanded.
    if (w) ApplyFont(w, raw);
    return;
  }
  if (path.size() == 1 && Is(prop, "Caption")) {
    if (auto* b = qobject_cast<QAbstractButton*>(obj)) b->setText(value);
    else if (auto* l = qobject_cast<QLabel*>(obj)) l->setText(value);
    else if (auto* g = qobject_cast<QGroupBox*>(obj)) g->setTitle(value);
    else if (auto* a = qobject_cast<QAction*>(obj)) a->setText(value);
    else if (auto* tabs = TabsOf(w)) tabs->setTabText(tabs->indexOf(w), value);
    else if (w && w->isWindow()) w->setWindowTitle(value);
    return;
  }
  if (path.size() == 1 && Is(prop, "Hint")) {
    if (w) w->setToolTip(value);
    else if (auto* a = qobject_cast<QAction*>(obj)) a->setToolTip(value);
    return;
  }
  if (path.size() == 1 && Is(prop, "Text")) {
    if (auto* e = qobject_cast<QLineEdit*>(obj)) e->setText(value);
    else if (auto* l = qobject_cast<QLabel*>(obj)) l->setText(value);
    else if (auto* b = qobject_cast<QAbstractButton*>(obj)) b->setText(value);
    return;
  }
  if (path.size() == 2 && Is(path[1], "Text") && (Is(prop, "Lines") || Is(prop, "Items"))) {
    const QStringList lines = Lines(value);
    if (auto* m = qobject_cast<QPlainTextEdit*>(obj)) m->setPlainText(lines.join('\n'));
    else if (auto* t = qobject_cast<QTextEdit*>(obj)) t->setPlainText(lines.join('\n'));
    else if (auto* c = qobject_cast<QComboBox*>(obj)) {
      // Items are replaced in place, so the selection stays.
      for (int i = 0; i < lines.size() && i < c->count(); ++i) c->setItemText(i, lines[i]);
      // Extra lines are appended, but surplus items stay: a box of three items given two lines
      // keeps its third.
      for (int i = c->count(); i < lines.size(); ++i) c->addItem(lines[i]);
    } else if (auto* l = qobject_cast<QListWidget*>(obj)) {
      for (int i = 0; i < lines.size() && i < l->count(); ++i) l->item(i)->setText(lines[i]);
      for (int i = l->count(); i < lines.size(); ++i) l->addItem(lines[i]);
    }
    return;
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(obj)) {
    if (int n = IndexAfter(prop, "ListItem"); n >= 0 && path.size() >= 2) {
      // ListItem numbers count top-level rows, unlike the TreeNode numbers below, which also count
      // nested nodes.
      QTreeWidgetItem* item = tree->topLevelItem(n);
      if (!item) return;
      if (path.size() == 2 && Is(path[1], "Caption")) item->setText(0, value);
      else if (path.size() == 3 && Is(path[1], "SubItems") && Is(path[2], "Text")) {
        const QStringList lines = Lines(value);
        // Column 0 is the caption, so the lines start at column 1: "a<BR>b" fills columns 1 and 2.
        for (int i = 0; i < lines.size(); ++i) item->setText(i + 1, lines[i]);
      }
      return;
    }
    if (int n = IndexAfter(prop, "TreeNode"); n >= 0 && path.size() == 2 && Is(path[1], "Text")) {
      if (QTreeWidgetItem* item = NthNode(tree, n)) item->setText(0, value);
      return;
    }
    if (Is(prop, "Columns") && path.size() == 3 && Is(path[2], "Caption")) {
      // Columns.Item1.Caption names the second header column; an index outside the existing
      // columns is ignored.
      int n = IndexAfter(path[1], "Item");
      if (n >= 0 && n < tree->columnCount()) tree->headerItem()->setText(n, value);
      return;
    }
  }
  if (auto* list = qobject_cast<QListWidget*>(obj)) {
    if (int n = IndexAfter(prop, "ListItem"); n >= 0 && path.size() == 2 && Is(path[1], "Caption")) {
      if (QListWidgetItem* item = list->item(n)) item->setText(value);
      return;
    }
  }
  // A longer path that matched nothing above is dropped without an error.
  if (path.size() == 1) SetQtProperty(obj, prop, value);
}

}  // namespace

void TranslateForm(QWidget* form) { TranslateForm(form, LanguageMgr()); }

void TranslateForm(QWidget* form, const TLanguageMgr& mgr) {
  // A negative index means no language is selected, and the form keeps the texts it has.
  if (!form || mgr.CurrentIndex() < 0) return;
  // Painting is held back until all entries are applied. The earlier state is restored at the end,
  // so a form that came in with updates off stays that way.
  const bool updates = form->updatesEnabled();
  form->setUpdatesEnabled(false);
  // Comes before the entries, so that a !Font entry can still override the default font.
  if (!mgr.DefaultFont().empty()) ApplyFont(form, mgr.DefaultFont());

  // The dot belongs to the prefix, so a class whose name merely begins with this one does not
  // match.
  const QString prefix = QLatin1String(form->metaObject()->className()) + '.';
  std::set<QString> done;  // the first entry of a path wins
  for (const auto& [name, raw] : mgr.Entries()) {
    const QString path = Q(name).trimmed();
    if (!path.startsWith(prefix, Qt::CaseInsensitive)) continue;
    // Paths are matched without regard to case, so the duplicate check needs one spelling for them
    // all.
    const QString key = path.toLower();
    if (!done.insert(key).second) continue;
    QStringList parts = path.mid(prefix.size()).split('.');
    if (parts.isEmpty() || parts[0].isEmpty()) continue;
    // An object owned by the form, or else a property of the form itself.
    QObject* target = form;
    if (parts.size() > 1) {
      // Searches children at every depth, and the first with a matching name is taken.
      for (QObject* child : form->findChildren<QObject*>()) {
        if (child->objectName().compare(parts[0], Qt::CaseInsensitive) == 0) {
          target = child;
          break;
        }
      }
      // The object name is removed only when a child was found. Otherwise the whole path is tried
      // on the form itself.
      if (target != form) parts.removeFirst();
    }
    Apply(target, parts, raw);
  }
  form->setUpdatesEnabled(updates);
}

void FillLanguageBox(QComboBox* box) { FillLanguageBox(box, LanguageMgr()); }

void FillLanguageBox(QComboBox* box, const TLanguageMgr& mgr) {
  // Keeps handlers of the box from taking the refill for a choice by the user.
  const bool blocked = box->blockSignals(true);
  box->clear();
  // Rows follow the order of Languages(), which lets CurrentIndex() serve as the row below; the ID
  // travels as item data.
  for (const TLanguage& lang : mgr.Languages()) box->addItem(Q(lang.Name), lang.ID);
  // Needed even for -1, because adding to an empty box selects its first item, and -1 clears that.
  box->setCurrentIndex(mgr.CurrentIndex());
  box->blockSignals(blocked);
}
