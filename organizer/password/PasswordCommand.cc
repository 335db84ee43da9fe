/*
 * Carries a password change from the dialogs to the files and back to an open collection. Ask
 * settles the new password, Run takes the old one and both paths from the open collection, and
 * TPasswordChange works under the operation guard, which gets the progress window. Ask's answer
 * and the password's emptiness mean different things: false drops the command, while true with an
 * empty password removes the protection.
 */
#include "organizer/password/PasswordCommand.h"

#include <QFileInfo>

#include "engine/sql/services/ZYREngine.h"
#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/data/DataForm.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/password/PasswordChange.h"
#include "organizer/windows/PasswordForm.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer::password {

using ui::TMsgDlgType;

TPasswordCommand::TPasswordCommand(TFrmMain& Main) : FMain(Main) {}

bool TPasswordCommand::Ask(bool Protected, QString& NewPassword) {
  bool accepted = false;
  bool use = false;
  TfrmPassword& window = *FMain.PasswordWindow();
  window.OnChangePassword = [&](const QString& Password, bool UsePassword) {
    accepted = true;
    use = UsePassword;
    NewPassword = Password;
  };
  window.ChangePassword(FMain.Dialogs(), Protected);
  // The callback refers to locals of this call, and the window belongs to the main window, so it
  // must not keep the callback after the return.
  window.OnChangePassword = nullptr;
  if (!accepted) return false;
  if (!use) {
    // Text typed with the box cleared is dropped, because an empty password is the sign for
    // removal.
    NewPassword.clear();
    return true;
  }
  ui::TDialogService& dialogs = FMain.Dialogs();
  // Passed on, an empty password would remove the protection although the user asked for one.
  if (NewPassword.isEmpty()) {
    dialogs.MessageDlg(QString::fromLatin1(kEmptyPasswordMessage), TMsgDlgType::mtWarning, ui::mbOK);
    return false;
  }
  QString again;
  if (!dialogs.InputQuery(QString::fromLatin1(TfrmPassword::kChangePassword), QString::fromLatin1(kConfirmPrompt),
                          again, true))
    return false;
  if (again != NewPassword) {
    dialogs.MessageDlg(QString::fromLatin1(kMismatchMessage), TMsgDlgType::mtWarning, ui::mbOK);
    return false;
  }
  return true;
}

void TPasswordCommand::Run() {
  TCollection& collection = FMain.Collection();
  if (!collection.IsOpen() || FMain.Guard().Busy()) return;
  auto& db = FMain.DataForm().ZYRDatabase1;
  const bool wasProtected = db.GetCryptoParams().GetCryptoAlgorithm() != engine::craNone;
  QString newPassword;
  if (!Ask(wasProtected, newPassword)) return;

  // The paths and the old password are copied out while the collection is still open, ahead of
  // SaveDB.
  const QString databaseFile = collection.DatabaseFile();
  const QString archiveFile = collection.ArchivePath();
  const std::string oldPassword = wasProtected ? std::string(db.GetCryptoParams().GetPassword()) : std::string();
  collection.SaveDB();

  TFormProgressCancel& progress = *FMain.ProgressWindow();
  progress.InitProgressForm(QStringLiteral("Change settings of database \"%1\"").arg(QFileInfo(databaseFile).fileName()),
                            QStringLiteral("Changing settings ..."));
  TPasswordChange change(FMain.DataForm().Engine(), databaseFile.toStdString(), archiveFile.toStdString());
  // Gives a defined outcome should the guard return without calling the lambda.
  TPasswordChangeResult result = TPasswordChangeResult::Cancelled;
  FMain.Guard().Run(progress, [&] {
    result = change.Run(oldPassword, newPassword.toStdString(), [&](int Stage, double Percent) {
      const QString line = Stage == 0 ? QStringLiteral("Change encryption") : QStringLiteral("Changing settings ...");
      // Each stage fills half of the overall bar: the database stage at 40 percent gives 1 * 50 +
      // 40 / 2 = 70, with 40 as its own figure.
      return progress.DatabaseProgress(Stage * 50 + Percent / 2, line, Percent);
    });
  });
  progress.CloseProgress();
  Report(result);
  // Reopens after every reported outcome, since a failed or cancelled change leaves the old files
  // in place.
  collection.OpenDB(databaseFile);
}

void TPasswordCommand::Report(TPasswordChangeResult Result) {
  ui::TDialogService& dialogs = FMain.Dialogs();
  // Without a default case, compilers that check enum switches can point out a result added later.
  switch (Result) {
    case TPasswordChangeResult::Changed:
      dialogs.MessageDlg(QString::fromLatin1(kChangedMessage), TMsgDlgType::mtInformation, ui::mbOK);
      return;
    case TPasswordChangeResult::Cancelled:
      dialogs.MessageDlg(QString::fromLatin1(kAbortedMessage), TMsgDlgType::mtInformation, ui::mbOK);
      return;
    case TPasswordChangeResult::DatabaseFailed:
      dialogs.MessageDlg(QString::fromLatin1(kDatabaseFailedMessage), TMsgDlgType::mtError, ui::mbOK);
      return;
    case TPasswordChangeResult::ArchiveFailed:
      dialogs.MessageDlg(QString::fromLatin1(kArchiveFailedMessage), TMsgDlgType::mtError, ui::mbOK);
      return;
  }
}

}  // namespace kv::organizer::password
