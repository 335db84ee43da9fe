/*
 * Carries one maintenance operation through a fixed course: gather settings and names, close the
 * collection, work on the database in exclusive mode, tell the outcome, reopen. Run leads and
 * FMode picks the branch in each step, while FNames carries the file names from Prepare to the
 * later ones. Operate turns standard exceptions into an error text, so the telling and the
 * reopening still take place. The backup number is written only after the reopening.
 */
#include "organizer/maintenance/MaintenanceRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "archive/Parcelon.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "organizer/maintenance/BackupSettings.h"
#include "organizer/maintenance/MaintenanceCollection.h"
#include "organizer/maintenance/MaintenanceProgress.h"
#include "organizer/maintenance/RestoreTransaction.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer {

namespace {

using ui::TMsgDlgType;

// Drops the folder: /data/a.db is shown as a.db between double quotes.
QString Quoted(const QString& FileName) { return QLatin1Char('"') + QFileInfo(FileName).fileName() + QLatin1Char('"'); }

QString Local(const std::string& S) { return QString::fromStdString(S); }

}  // namespace

TMaintenanceRun::TMaintenanceRun(TMaintenanceCollection& Collection, const TBackupSettings& Settings,
                                 ui::TDialogService& Dialogs, TMaintenanceProgress& Progress,
                                 std::string RestoreProgram)
    : FCollection(Collection),
      FSettings(Settings),
      FDialogs(Dialogs),
      FProgress(Progress),
      FRestoreProgram(std::move(RestoreProgram)) {}

// Whatever can turn the run down is settled here, while the collection is still open. A folder is
// needed in every mode, since the names are formed for all of them.
bool TMaintenanceRun::Prepare(QString& Compression, int32_t& Number) {
  Compression = FSettings.Compression();
  if (!FSettings.Directory() && !FSettings.ChooseDirectory(FDialogs)) return false;
  const QString folder = *FSettings.Directory();
  // The number of a new backup is written only once the backup is made.
  Number = FCollection.BackupNumber() + (FMode == TMaintenanceMode::Backup ? 1 : 0);
  // With a stored number of 7, a backup is named for 8, while a restore looks for the files of 7.
  FNames = TBackupNames::Make(folder, Local(FCollection.DatabaseFileName()), Number);
  // mkpath also succeeds when the folder is already there, so only a folder that cannot be made
  // stops the backup.
  if (FMode == TMaintenanceMode::Backup && !QDir().mkpath(folder)) {
    FDialogs.MessageDlg(QStringLiteral("Cannot create the backup folder ") + folder, TMsgDlgType::mtError,
                        ui::mbOK);
    return false;
  }
  if (FMode != TMaintenanceMode::Restore) return true;
  // Database and archive come back together, so both files must be there.
  if (!FCollection.Database().IsBackupFile(FNames.Database.toStdString()) || !QFileInfo(FNames.Archive).isFile()) {
    FDialogs.MessageDlg(QStringLiteral("Select correct backup file name"), TMsgDlgType::mtError, ui::mbOK);
    return false;
  }
  // Any answer but Yes gives false, and Run then leaves before it closes the collection.
  return FDialogs.MessageDlg(QStringLiteral("Restore the collection from the backup ") + Quoted(FNames.Database) +
                                 QStringLiteral("? Its database and archive replace the current ones."),
                             TMsgDlgType::mtConfirmation, ui::mbYes | ui::mbNo) == ui::TModalResult::mrYes;
}

// Also puts the compression choice into the database's backup parameters, so it has to come before
// Operate calls BackupDatabase.
void TMaintenanceRun::StartProgress(const QString& Compression) {
  engine::sql::TZYRDatabase& db = FCollection.Database();
  const QString dbFile = Local(FCollection.DatabaseFileName());
  switch (FMode) {
    case TMaintenanceMode::Compress:
      FProgress.Start(QStringLiteral("Compact database file ") + Quoted(dbFile),
                      QStringLiteral("Compacting database ..."), {});
      break;
    case TMaintenanceMode::Backup:
      FProgress.Start(QStringLiteral("Backup ") + Quoted(FNames.Database), QStringLiteral("Processing backup file ..."),
                      QStringLiteral("Compression: ") + Compression);
      // Only kHigh selects PPM; every other setting falls to BZIP.
      db.GetBackupParams().SetCompressionAlgorithm(Compression == TBackupSettings::kHigh ? engine::caPPM
                                                                                         : engine::caBZIP);
      db.GetBackupParams().SetCompressionMode(9);
      break;
    case TMaintenanceMode::Restore:
      FProgress.Start(QStringLiteral("Restore ") + Quoted(FNames.Database), QStringLiteral("Restoring backup file ..."),
                      {});
      break;
    case TMaintenanceMode::Repair:
      FProgress.Start(QStringLiteral("Repair ") + Quoted(dbFile), QStringLiteral("Rapairing backup file ..."), {});
      break;
    case TMaintenanceMode::None:
      break;
  }
}

// Error is filled only from a caught exception; an operation that merely returns false leaves it
// empty. Run has already closed the collection and made the database exclusive.
bool TMaintenanceRun::Operate(QString& Error, std::string& RepairLog, bool& RepairRan) {
  engine::sql::TZYRDatabase& db = FCollection.Database();
  // The run reports to its own progress; the component's handlers come back after it.
  const auto keepProgress = db.OnProgress;
  const auto keepTableProgress = db.OnTableProgress;
  double overall = 0;
  // Table reports carry no overall figure, so the last one is remembered in overall and sent along
  // with them. Abort takes the answer of Report, which is how Cancel reaches the engine.
  db.OnProgress = [&](engine::sql::TZYRDatabase&, double Percent, engine::sql::TZYRDatabaseOperation, bool& Abort) {
    overall = Percent;
    Abort = FProgress.Report(Percent);
  };
  db.OnTableProgress = [&](engine::sql::TZYRDatabase&, double Percent, uint8_t, const std::string& TableName,
                           bool& Abort) { Abort = FProgress.Report(overall, QString::fromStdString(TableName), Percent); };
  bool ok = false;
  try {
    switch (FMode) {
      case TMaintenanceMode::Compress:
        db.CompactDatabase();
        ok = true;
        break;
      case TMaintenanceMode::Backup:
        FProgress.SetGauge(0);
        ok = db.BackupDatabase(FNames.Database.toStdString());
        // Without a database backup no archive is made; this leaves the switch with ok still
        // false.
        if (!ok) break;
        FProgress.SetMessage(QStringLiteral("Processing Parcelon ..."));
        FProgress.SetGauge(50);
        try {
          archive::MakeSFX(FCollection.ArchiveFileName(), FRestoreProgram, FNames.Archive.toStdString());
        } catch (...) {
          // Half a backup would only be taken for a whole one later.
          QFile::remove(FNames.Database);
          // Passed on so that the outer handler records the error text and marks the run as
          // failed.
          throw;
        }
        FProgress.SetGauge(100);
        break;
      case TMaintenanceMode::Restore:
        // FNames.Archive is the self-extracting file here; the transaction takes the plain archive
        // out of it before it replaces the current one.
        ok = TRestoreTransaction(FCollection.DatabaseFileName(), FCollection.ArchiveFileName())
                 .Run(db, FNames.Database.toStdString(), FNames.Archive.toStdString());
        break;
      case TMaintenanceMode::Repair:
        ok = db.RepairDatabase(RepairLog, false);
        // Reached only when RepairDatabase returned. If it threw, RepairRan stays false and
        // TellOutcome shows Error in place of the log.
        RepairRan = true;
        break;
      case TMaintenanceMode::None:
        ok = true;
        break;
    }
  } catch (const std::exception& e) {
    // Needed for a backup: ok is already true from BackupDatabase when MakeSFX throws.
    ok = false;
    Error = QString::fromUtf8(e.what());
  }
  // The handlers above refer to locals of this call, so they must be gone from the database before
  // it returns.
  db.OnProgress = keepProgress;
  db.OnTableProgress = keepTableProgress;
  if (ok) FProgress.SetGauge(100);
  return ok;
}

void TMaintenanceRun::TellOutcome(bool Succeeded, const QString& Error, const std::string& RepairLog, bool RepairRan) {
  const QString crlf = QStringLiteral("\r\n");
  // A cancel counts only when the operation did not succeed. If Cancel came too late to stop it,
  // the outcome is told as a success.
  if (!Succeeded && FProgress.Cancelled()) {
    FDialogs.MessageDlg(MaintenanceModeName(FMode) + QStringLiteral(" operation aborted."),
                        TMsgDlgType::mtInformation, ui::mbOK);
    return;
  }
  switch (FMode) {
    case TMaintenanceMode::Compress:
      if (!Succeeded)
        FDialogs.MessageDlg(QStringLiteral("Errors occurred while compacting database. Original file restored, use "
                                           "RepairDatabase to fix errors."),
                            TMsgDlgType::mtError, ui::mbOK);
      return;
    case TMaintenanceMode::Repair:
      // A repair can succeed and still have a log: an empty one means no errors were met, a filled
      // one is shown as a warning.
      if (RepairRan && Succeeded && RepairLog.empty())
        FDialogs.MessageDlg(QStringLiteral("Database file was sucessfully repaired without any errors"),
                            TMsgDlgType::mtInformation, ui::mbOK);
      else if (RepairRan && Succeeded)
        FDialogs.MessageDlg(QStringLiteral("Database file was repaired with errors. Error log:") + crlf +
                                Local(RepairLog),
                            TMsgDlgType::mtWarning, ui::mbOK);
      else
        FDialogs.MessageDlg(QStringLiteral("Errors occurred while repairing database. Database file cannot be "
                                           "repaired. Error log:") +
                                crlf + (RepairRan ? Local(RepairLog) : Error),
                            TMsgDlgType::mtError, ui::mbOK);
      return;
    case TMaintenanceMode::Backup:
    case TMaintenanceMode::Restore:
      // A successful backup or restore ends without a message.
      if (!Succeeded)
        FDialogs.MessageDlg(MaintenanceModeName(FMode) + QStringLiteral(" failed: ") + Error, TMsgDlgType::mtError,
                            ui::mbOK);
      return;
    case TMaintenanceMode::None:
      return;
  }
}

bool TMaintenanceRun::Run() {
  // Cleared first, so LastNames cannot show the files of an earlier run when Prepare stops before
  // forming new ones.
  FNames = {};
  QString compression;
  int32_t number = 0;
  if (!Prepare(compression, number)) return false;
  // Read before a restore can replace the database. Backup 8 is made while the stored number is
  // still 7, so restoring it brings back 7; the 8 kept here is then written again and the next
  // backup becomes 9.
  const int32_t numberBefore = FCollection.BackupNumber();

  FCollection.CloseForMaintenance();
  engine::sql::TZYRDatabase& db = FCollection.Database();
  const bool exclusive = db.GetExclusive();
  // Set for the length of the operation only; the earlier value is put back before the collection
  // reopens.
  db.SetExclusive(true);
  bool ok = FMode == TMaintenanceMode::None;
  if (FMode != TMaintenanceMode::None) {
    StartProgress(compression);
    QString error;
    std::string repairLog;
    bool repairRan = false;
    // ok stays false unless Operate runs and reports success.
    FProgress.Run([&] { ok = Operate(error, repairLog, repairRan); });
    TellOutcome(ok, error, repairLog, repairRan);
    // Comes after TellOutcome, which still asks FProgress whether the user cancelled.
    FProgress.Finish();
  }
  db.SetExclusive(exclusive);
  // Done after a failed or aborted operation too, and before the number is written below.
  FCollection.Reopen();

  if (ok && FMode == TMaintenanceMode::Backup) FCollection.SetBackupNumber(number);
  // The restored database holds the number it had when it was backed up;
  // the numbers already given out stay taken.
  if (ok && FMode == TMaintenanceMode::Restore && FCollection.BackupNumber() < numberBefore)
    FCollection.SetBackupNumber(numberBefore);
  return ok;
}

}  // namespace kv::organizer
