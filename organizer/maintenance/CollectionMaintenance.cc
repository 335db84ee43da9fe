/*
 * Lets a maintenance run close the collection, work on its files and open it again. The file names
 * come from the collection while it is open and from the remembered fields afterwards, so
 * CloseForMaintenance must come before Reopen unless ForClosedCollection has supplied the database
 * name.
 */
#include "organizer/maintenance/CollectionMaintenance.h"

#include "organizer/app/Collection.h"
#include "organizer/data/DataForm.h"

namespace kv::organizer {

namespace {
constexpr char kBackupNumber[] = "BackupNumber";
constexpr int32_t kNewRowBackupNumber = 1;  // the column's default
}  // namespace

engine::sql::TZYRDatabase& TCollectionMaintenance::Database() { return FDataForm.ZYRDatabase1; }

std::string TCollectionMaintenance::DatabaseFileName() {
  return FCollection.IsOpen() ? FCollection.DatabaseFile().toStdString() : FDatabaseFile;
}

std::string TCollectionMaintenance::ArchiveFileName() {
  return FCollection.IsOpen() ? FCollection.ArchivePath().toStdString() : FArchiveFile;
}

archive::TParcelon* TCollectionMaintenance::Archive() { return FCollection.Archive(); }

void TCollectionMaintenance::CloseForMaintenance() {
  // Both names are taken before SaveDB, while the collection can still tell them.
  FDatabaseFile = DatabaseFileName();
  FArchiveFile = ArchiveFileName();
  FCollection.SaveDB();
}

void TCollectionMaintenance::Reopen() {
  if (!FDatabaseFile.empty()) FCollection.ReopenDB(QString::fromStdString(FDatabaseFile));
}

int32_t TCollectionMaintenance::BackupNumber() {
  engine::sql::TZYRTable& tree = FDataForm.TblTree;
  // A closed table, an empty one and a null field all give 1.
  if (!tree.GetActive() || tree.IsEmpty()) return kNewRowBackupNumber;
  tree.First();
  return tree.FieldByName(kBackupNumber).IsNull() ? kNewRowBackupNumber
                                                  : tree.FieldByName(kBackupNumber).GetAsInteger();
}

void TCollectionMaintenance::SetBackupNumber(int32_t Number) {
  engine::sql::TZYRTable& tree = FDataForm.TblTree;
  if (!tree.GetActive()) return;
  tree.First();
  // The number lives in the table's first row: an empty table gets a new row, otherwise the
  // existing one is edited.
  tree.IsEmpty() ? tree.Append() : tree.Edit();
  tree.FieldByName(kBackupNumber).SetAsInteger(Number);
  tree.Post();
}

}  // namespace kv::organizer
