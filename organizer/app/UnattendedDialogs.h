// TUnattendedDialogs: the dialog service of a test run of the real program
// (KELVORIN_TEST_HOME set). The test cannot reach another process's windows,
// so the answers come from "dialogs.txt" in the test home (one per line, in
// the dialog service's text form, see TScriptedDialogService::AddAnswer) and
// every dialog shown, and the program's notable steps, are appended as lines
// to "kelvorin.log" there.
#pragma once

#include <QFile>
#include <QString>

#include "platform/ui/ScriptedDialogService.h"

namespace kv::organizer {

class TUnattendedDialogs : public kv::ui::TScriptedDialogService {
 public:
  explicit TUnattendedDialogs(const QString& TestHome);

  // Appends one line to the log.
  void Log(const QString& Line);

 private:
  QFile FLog;  // kelvorin.log, opened for appending
};

}  // namespace kv::organizer
