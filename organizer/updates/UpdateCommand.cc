/*
 * Runs the update check from the help action to the final message. The address, the fetch and the
 * parsing follow one another, and each failure ends the check with its own message; the page is
 * opened only after the user answers yes.
 */
#include "organizer/updates/UpdateCommand.h"

#include <QAction>
#include <QDesktopServices>

#include "organizer/app/FrmMain.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer::updates {

using ui::TMsgDlgType;

TUpdateCommand::TUpdateCommand(TFrmMain& Main) : QObject(&Main), FMain(Main) {
  // OpenPage and Fetch are public members read at each check, so replacing them after construction
  // takes effect at the next one.
  OpenPage = [](const QUrl& Page) { return QDesktopServices::openUrl(Page); };
  connect(Main.HelpUpdate, &QAction::triggered, this, &TUpdateCommand::Check);
}

void TUpdateCommand::Check() {
  ui::TDialogService& dialogs = FMain.Dialogs();
  auto tell = [&](const QString& Text, TMsgDlgType Type) { dialogs.MessageDlg(Text, Type, ui::mbOK); };
  QString error;
  const QUrl address =
      CheckAddress(FMain.Settings().ReadString(QStringLiteral("Updates"), QStringLiteral("Website")).value_or(QString()),
                   error);
  if (address.isEmpty()) return tell(error, TMsgDlgType::mtWarning);
  const QByteArray text = Fetch(address, error);
  // Failure is judged by the error text, not by empty data: an empty reply without an error goes
  // on to the parser and is reported as unreadable.
  if (!error.isEmpty()) return tell(QStringLiteral("The update check failed: %1").arg(error), TMsgDlgType::mtError);
  const std::optional<TUpdateInfo> info = ParseControlFile(text);
  if (!info)
    return tell(QStringLiteral("The update information of %1 cannot be read.").arg(address.toString()),
                TMsgDlgType::mtError);
  const QString current = QString::fromLatin1(kProgramVersion);
  // Versions are compared as plain text, without ordering: against "1.0", both "1.1" and "1.0.0"
  // count as available.
  if (info->Version == current)
    return tell(QStringLiteral("Wrenlow %1 is the newest version.").arg(current), TMsgDlgType::mtInformation);
  const QString available = QStringLiteral("Wrenlow %1 is available (this is %2).").arg(info->Version, current);
  if (info->DownloadPage.isEmpty()) return tell(available, TMsgDlgType::mtInformation);
  if (dialogs.MessageDlg(available + QStringLiteral(" Open its download page %1?").arg(info->DownloadPage.toString()),
                         TMsgDlgType::mtConfirmation, ui::mbYes | ui::mbNo) == ui::TModalResult::mrYes)
    OpenPage(info->DownloadPage);
}

}  // namespace kv::organizer::updates
