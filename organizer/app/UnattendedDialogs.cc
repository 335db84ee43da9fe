/*
 * Feeds the scripted dialog service from a file at construction and appends shown dialogs and
 * other lines to a log.
 */
#include "organizer/app/UnattendedDialogs.h"

#include <QDir>

namespace kv::organizer {

TUnattendedDialogs::TUnattendedDialogs(const QString& TestHome)
    : FLog(QDir(TestHome).filePath(QStringLiteral("kelvorin.log"))) {
  // Opened before the answers are read, because a malformed answer line is itself logged.
  FLog.open(QIODevice::WriteOnly | QIODevice::Append);
  QFile Answers(QDir(TestHome).filePath(QStringLiteral("dialogs.txt")));
  if (Answers.open(QIODevice::ReadOnly))
    while (!Answers.atEnd()) {
      const QString Line = QString::fromUtf8(Answers.readLine());
      if (!Line.trimmed().isEmpty() && !AddAnswer(Line)) Log(QStringLiteral("bad answer ") + Line.trimmed());
    }
  OnShow = [this](const kv::ui::TDialogRecord& R) { Log(R.ToText()); };
}

void TUnattendedDialogs::Log(const QString& Line) {
  if (!FLog.isOpen()) return;
  FLog.write((Line + QChar('\n')).toUtf8());
  // Flushed per line, so lines already logged survive an abrupt process end.
  FLog.flush();
}

}  // namespace kv::organizer
