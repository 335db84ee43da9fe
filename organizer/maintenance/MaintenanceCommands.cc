/*
 * Carries out the maintenance menu commands by joining the run, the collection, the dialogs and
 * the progress window. Database operations go to FRun, while archive commands ask the collection
 * for its archive object each time, because it is nil while the collection is closed. Results come
 * back as return values, and message boxes tell the user about failures of the archive repair and
 * the shut-down.
 */
#include "organizer/maintenance/MaintenanceCommands.h"

#include <exception>
#include <string>

#include "archive/Parcelon.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "organizer/app/ShutdownService.h"
#include "organizer/maintenance/ArchiveIntegrity.h"
#include "organizer/maintenance/BackupSettings.h"
#include "organizer/maintenance/MaintenanceCollection.h"
#include "organizer/maintenance/MaintenanceProgress.h"
#include "organizer/windows/CompLevel.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer {

using ui::TMsgDlgType;

TMaintenanceCommands::TMaintenanceCommands(TMaintenanceRun& Run, TMaintenanceCollection& Collection,
                                           const TBackupSettings& Settings, ui::TDialogService& Dialogs,
                                           TMaintenanceProgress& Progress, TShutdownService* Shutdown)
    : FRun(Run),
      FCollection(Collection),
      FSettings(Settings),
      FDialogs(Dialogs),
      FProgress(Progress),
      FShutdown(Shutdown) {}

bool TMaintenanceCommands::CompressFile() {
  const bool compacted = FRun.Run(TMaintenanceMode::Compress);
  // RepairArchive stands first so that it runs even after a failed compaction; with the operands
  // swapped, && would skip it.
  return RepairArchive() && compacted;
}

bool TMaintenanceCommands::RepairArchive() {
  archive::TParcelon* archive = FCollection.Archive();
  // With no open archive there is nothing to repair, which counts as success.
  if (archive == nullptr) return true;
  FProgress.Start(QStringLiteral("Compacting KBX file"), QStringLiteral("Repairing..."), {});
  // A true answer from Report sets Cancel.
  archive->OnProgress = [&](archive::TParcelon&, bool& Cancel, double Percent) { Cancel = FProgress.Report(Percent); };
  bool ok = false;
  std::string log;
  FProgress.Run([&] {
    // Exceptions end here, inside the operation: ok stays false and the text joins the log, so the
    // handler is still removed and the window closed below.
    try {
      ok = archive->RepairFile(log, true);
    } catch (const std::exception& e) {
      log += e.what();
    }
  });
  // The handler holds references to this call's locals and object, so it must not stay on the
  // archive, which outlives the call.
  archive->OnProgress = nullptr;
  FProgress.Finish();
  if (!ok)
    FDialogs.MessageDlg(QStringLiteral("Error occurred while repairing file! Error log: \r\n") +
                            QString::fromStdString(log),
                        TMsgDlgType::mtError, ui::mbOK);
  return ok;
}

bool TMaintenanceCommands::StartBackup(bool ShutDownWhenCompleted) {
  const bool ok = FRun.Run(TMaintenanceMode::Backup);
  // The question comes only when the backup succeeded, the shut-down was asked for and a service
  // exists. From here on the result is the backup's, even if turning off fails.
  if (!ok || !ShutDownWhenCompleted || FShutdown == nullptr) return ok;
  if (FDialogs.MessageDlg(QStringLiteral("The backup is complete. Turn the computer off now?"),
                          TMsgDlgType::mtConfirmation, ui::mbYes | ui::mbNo) != ui::TModalResult::mrYes)
    return ok;
  QString error;
  if (!FShutdown->PowerOff(error))
    FDialogs.MessageDlg(QStringLiteral("The computer could not be turned off: ") + error, TMsgDlgType::mtError,
                        ui::mbOK);
  return ok;
}

bool TMaintenanceCommands::SetBackupDirectory() { return FSettings.ChooseDirectory(FDialogs); }

void TMaintenanceCommands::CompressionLevel(TFormCompLevel& Window) {
  archive::TParcelon* archive = FCollection.Archive();
  if (archive == nullptr) return;
  // A cancelled window gives no position and leaves the level as it was. The window works with
  // list positions, so the level is converted on the way in and back on the way out.
  if (auto position = Window.Choose(FDialogs, TFormCompLevel::PositionOfLevel(archive->GetCompressionLevel())))
    archive->SetCompressionLevel(TFormCompLevel::LevelIdAt(*position));
}

int32_t TMaintenanceCommands::ParcelonIntegrity(const std::function<void(int32_t NodeID)>& AddTreeItem) {
  archive::TParcelon* archive = FCollection.Archive();
  // Without an open archive the result is also -1, but no message is shown.
  if (archive == nullptr) return -1;
  engine::sql::TZYRDatabase& db = FCollection.Database();
  TArchiveIntegrity check(db.GetEngine(), db.GetDatabaseName(), db.GetSessionName(), *archive);
  const int32_t id = check.Run(AddTreeItem);
  FDialogs.MessageDlg(id < 0 ? QStringLiteral("Every file of the archive belongs to a node.")
                             : QStringLiteral("Files that belonged to no node were moved to \"Lost Files\"."),
                      TMsgDlgType::mtInformation, ui::mbOK);
  return id;
}

}  // namespace kv::organizer
