/*
 * Turns a script into one press of Extract: the lines set the destination, the overwrite tick and
 * the log name or queue dialog answers, then a TForm1 is filled in and clicked. The form's last
 * outcome is read right after the click and decides the exit code. Answers must all be queued and
 * OnShow set before the click, since the dialogs draw on them during it.
 */
#include "restore/UnattendedRun.h"

#include <QFile>
#include <QTextStream>

#include "platform/ui/ScriptedDialogService.h"
#include "restore/Form1.h"

namespace kv::restore {

int RunUnattended(const std::string& ScriptFile, TRestoreArchive& Archive, const std::string& OwnFileName) {
  QFile Script(QString::fromStdString(ScriptFile));
  if (!Script.open(QIODevice::ReadOnly | QIODevice::Text)) return 3;
  kv::ui::TScriptedDialogService Dialogs;
  QString Dest, LogName;
  bool HasDest = false, Overwrite = false;
  QTextStream In(&Script);
  while (!In.atEnd()) {
    const QString Line = In.readLine();
    if (Line.isEmpty()) continue;
    if (Line.startsWith(QLatin1String("dest "))) {
      Dest = Line.mid(5);
      // Kept apart from Dest so that "dest " with nothing after it still empties the proposed
      // path.
      HasDest = true;
    } else if (Line == QLatin1String("overwrite")) {
      Overwrite = true;
    } else if (Line.startsWith(QLatin1String("log "))) {
      LogName = Line.mid(4);
    } else if (!Dialogs.AddAnswer(Line)) {
      return 3;
    }
  }

  QFile Log(LogName);
  // Append keeps what earlier runs logged.
  if (!LogName.isEmpty() && !Log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return 3;
  auto Write = [&](const QString& S) {
    if (Log.isOpen()) {
      Log.write((S + QChar('\n')).toUtf8());
      // Flushed per line, so a run that dies midway still leaves the dialogs shown so far.
      Log.flush();
    }
  };
  Dialogs.OnShow = [&](const kv::ui::TDialogRecord& R) { Write(R.ToText()); };

  TForm1 Form(Dialogs, Archive, OwnFileName);
  Write(QStringLiteral("proposed ") + Form.edPath->text());
  if (HasDest) Form.edPath->setText(Dest);
  Form.cboverwrite->setChecked(Overwrite);
  Form.bnExtract->click();
  switch (Form.LastOutcome()) {
    case TExtractOutcome::eoExtracted: Write(QStringLiteral("outcome extracted")); return 0;
    case TExtractOutcome::eoCancelled: Write(QStringLiteral("outcome cancelled")); return 1;
    case TExtractOutcome::eoFailed: break;
  }
  Write(QStringLiteral("outcome failed"));
  return 2;
}

}  // namespace kv::restore
