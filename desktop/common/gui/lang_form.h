// Translation of Qt forms by the property paths of a language file.
//
// An entry "TQXXOptionForm.btnTest.Caption=&Test" sets the property Caption
// of the object named btnTest on a form whose class is TQXXOptionForm; an
// entry "TQXXOptionForm.Caption=..." a property of the form itself.  Paths
// name the form's class (its Q_OBJECT class name), then an object owned by
// the form (its objectName), then the property; entries for another class
// are left alone.  The property names are the form designer's:
//   Caption          window title of the form, text of labels, buttons and
//                    actions, title of group boxes, text of a tab page
//   Hint             tool tip
//   Text             text of line edits and labels
//   Lines.Text       text of plain-text edits (a memo), one line an item
//   Items.Text       items of combo boxes and list boxes, one line an item
//   ListItem<N>.Caption   first column of row N of a list view (tree widget)
//   ListItem<N>.SubItems.Text  the further columns of row N, one line each
//   Columns.Item<N>.Caption    header of column N of a list view
//   TreeNode<N>.Text node N of a tree view, counted depth first
//   !Font            font "name,size,charset"
// Any other name is taken as a text property of the Qt object itself
// (placeholderText, statusTip, ...); objectName is never translated.  In
// values "<BR>" is a line break.
#pragma once

class QComboBox;
class QWidget;
class TLanguageMgr;

// Applies the current language of Mgr (default: this module's LanguageMgr())
// to Form: its default font first, then every entry that names the form's
// class, with the form's repainting held meanwhile.
void TranslateForm(QWidget* form);
void TranslateForm(QWidget* form, const TLanguageMgr& mgr);

// Fills a language box with the names of the languages found (the language
// id as each item's data) and selects the current one.
void FillLanguageBox(QComboBox* box);
void FillLanguageBox(QComboBox* box, const TLanguageMgr& mgr);
