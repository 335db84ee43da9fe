// TMaintenanceCommands: the maintenance entries of the main window's menus,
// tool bar and tree pop-up, each one call here: the four database
// operations (TMaintenanceRun), the archive's repair after the tool bar's
// compaction, the backup folder, the archive's default compression level,
// the archive integrity check and the shut-down after a backup.
#pragma once

#include <functional>

#include "organizer/maintenance/MaintenanceRun.h"

namespace kv::organizer {

class TFormCompLevel;
class TShutdownService;

class TMaintenanceCommands {
 public:
  // Shutdown may be nil (no shut-down offered).
  TMaintenanceCommands(TMaintenanceRun& Run, TMaintenanceCollection& Collection, const TBackupSettings& Settings,
                       ui::TDialogService& Dialogs, TMaintenanceProgress& Progress, TShutdownService* Shutdown);

  // "Compress &Databse" and the tree pop-up's "compress": a compaction,
  // whatever ran last.
  bool CompressDatabase() { return FRun.Run(TMaintenanceMode::Compress); }
  // The tool button "Compress file": the compaction, then the archive's repair.
  bool CompressFile();
  // "Start backup"; the shut-down is offered only after a backup that succeeded.
  bool StartBackup(bool ShutDownWhenCompleted);
  bool Restore() { return FRun.Run(TMaintenanceMode::Restore); }
  bool RepairDatabase() { return FRun.Run(TMaintenanceMode::Repair); }
  // "Set &Backup Directory".
  bool SetBackupDirectory();
  // "Compression &Level": the window chooses the archive's default level.
  void CompressionLevel(TFormCompLevel& Window);
  // "Parcelon &Integrity"; AddTreeItem adds the "Lost Files" item for the
  // new node. The new node's id, or -1 when nothing was lost.
  int32_t ParcelonIntegrity(const std::function<void(int32_t NodeID)>& AddTreeItem);

  // Repairs the open archive in the progress window; false, after the
  // error box, when the repair failed.
  bool RepairArchive();

 private:
  TMaintenanceRun& FRun;
  TMaintenanceCollection& FCollection;
  const TBackupSettings& FSettings;
  ui::TDialogService& FDialogs;
  TMaintenanceProgress& FProgress;
  TShutdownService* FShutdown;
};

}  // namespace kv::organizer
