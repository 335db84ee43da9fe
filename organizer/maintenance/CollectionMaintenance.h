// TCollectionMaintenance: the main window's open collection and the data
// module as a maintenance run sees them.
#pragma once

#include "organizer/maintenance/MaintenanceCollection.h"

namespace kv::organizer {

class TCollection;
class TDataForm;

class TCollectionMaintenance : public TMaintenanceCollection {
 public:
  TCollectionMaintenance(TCollection& Collection, TDataForm& DataForm)
      : FCollection(Collection), FDataForm(DataForm) {}

  engine::sql::TZYRDatabase& Database() override;
  std::string DatabaseFileName() override;
  std::string ArchiveFileName() override;
  archive::TParcelon* Archive() override;
  // A collection that failed to open: the next run works on its database.
  void ForClosedCollection(const std::string& DatabaseFile) { FDatabaseFile = DatabaseFile; }
  void CloseForMaintenance() override;
  void Reopen() override;
  int32_t BackupNumber() override;
  void SetBackupNumber(int32_t Number) override;

 private:
  TCollection& FCollection;
  TDataForm& FDataForm;
  std::string FDatabaseFile;  // of the collection a run closed
  std::string FArchiveFile;
};

}  // namespace kv::organizer
