/*
 * Holds the conversions shared by the dialog services: message type to caption, Qt result code to
 * modal result, and filter text to Qt's syntax.
 */
#include "platform/ui/DialogService.h"

#include <QDialog>
#include <QStringList>

namespace kv::ui {

QString TDialogService::CaptionFor(TMsgDlgType DlgType) {
  switch (DlgType) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
  }
  return QString();
}

// Rejected is 0 and would otherwise read as mrNone. A window that calls done(6) gives mrYes; codes
// outside 1 to 8 count as mrCancel.
TModalResult TDialogService::ResultOf(int DialogCode) {
  if (DialogCode == QDialog::Rejected) return TModalResult::mrCancel;
  if (DialogCode == QDialog::Accepted) return TModalResult::mrOk;
  if (DialogCode > 0 && DialogCode <= static_cast<int>(TModalResult::mrAll))
    return static_cast<TModalResult>(DialogCode);
  return TModalResult::mrCancel;
}

QString TDialogService::QtFilter(const QString& Filter) {
  const QStringList parts = Filter.split(QChar('|'));
  QStringList out;
  // A last name without a pattern is dropped, and an empty filter gives an empty string.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QChar(';'), QChar(' '));
    out << parts[i] + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace kv::ui
