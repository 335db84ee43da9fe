// TMaintenanceRun: the collection's compaction, backup, restore and repair,
// chosen by the maintenance mode. A run closes the collection, runs the
// operation in the progress window with Cancel, tells the outcome through the
// dialog service and opens the collection again. A backup makes the database
// backup and a self-extracting archive of the collection's archive; the
// backup number rises only once both are made. A restore asks first and
// replaces database and archive together (TRestoreTransaction).
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "organizer/maintenance/BackupNames.h"
#include "organizer/maintenance/MaintenanceMode.h"

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TBackupSettings;
class TMaintenanceCollection;
class TMaintenanceProgress;

class TMaintenanceRun {
 public:
  // RestoreProgram: the restore program every self-extracting backup starts with.
  TMaintenanceRun(TMaintenanceCollection& Collection, const TBackupSettings& Settings, ui::TDialogService& Dialogs,
                  TMaintenanceProgress& Progress, std::string RestoreProgram);

  TMaintenanceMode Mode() const { return FMode; }
  void SetMode(TMaintenanceMode Mode) { FMode = Mode; }

  // Runs the current mode; true when its operation succeeded. Without a
  // mode the collection is only closed and opened again.
  bool Run();
  bool Run(TMaintenanceMode Mode) {
    FMode = Mode;
    return Run();
  }
  // The backup files of the last run (empty names when it formed none).
  const TBackupNames& LastNames() const { return FNames; }

 private:
  // Settings, names and the restore's checks and question; false ends the run.
  bool Prepare(QString& Compression, int32_t& Number);
  void StartProgress(const QString& Compression);
  // The operation itself; false when it failed or was aborted.
  bool Operate(QString& Error, std::string& RepairLog, bool& RepairRan);
  void TellOutcome(bool Succeeded, const QString& Error, const std::string& RepairLog, bool RepairRan);

  TMaintenanceCollection& FCollection;
  const TBackupSettings& FSettings;
  ui::TDialogService& FDialogs;
  TMaintenanceProgress& FProgress;
  std::string FRestoreProgram;
  TMaintenanceMode FMode = TMaintenanceMode::None;
  TBackupNames FNames;
};

}  // namespace kv::organizer
