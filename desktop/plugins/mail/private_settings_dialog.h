// The settings dialogs of the mail and webhook plug-ins, whose files may
// hold a password or a secret: the settings are read from the file and
// shown in the form; OK writes them back into the file, made private first
// (CreatePrivateFile), Cancel leaves the file as it was.
#pragma once

#include <QDialog>
#include <QWidget>

#include "common/gui/multilang_form.h"
#include "common/plugin_intf.h"
#include "platform/ini_file.h"
#include "plugins/mail/ticket_change.h"

// TForm has Load(const TSettings&) and Save(TSettings&); TSettings has
// Read(const TIniFile&) and Write(TIniFile&).  Returns whether OK was
// pressed; throws std::runtime_error when the host runs no Qt application.
template <class TForm, class TSettings>
bool EditPrivateSettings(TPluginWindow parent, TIniFile& ini) {
  TSettings s;
  s.Read(ini);
  RequireDialogs();
  TForm form(static_cast<QWidget*>(parent));
  form.Load(s);
  if (form.exec() != QDialog::Accepted) return false;
  form.Save(s);
  CreatePrivateFile(ini.FileName());
  s.Write(ini);
  return true;
}
