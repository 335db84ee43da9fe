// TMaintenanceCollection: what a maintenance run needs of the open
// collection. The program's data module and main window provide it; tests
// give a collection of their own.
#pragma once

#include <cstdint>
#include <string>

namespace kv::archive {
class TParcelon;
}
namespace kv::engine::sql {
class TZYRDatabase;
}

namespace kv::organizer {

class TMaintenanceCollection {
 public:
  virtual ~TMaintenanceCollection() = default;

  // The collection's database component.
  virtual engine::sql::TZYRDatabase& Database() = 0;
  virtual std::string DatabaseFileName() = 0;
  virtual std::string ArchiveFileName() = 0;
  // The archive object while the collection is open; nil otherwise.
  virtual archive::TParcelon* Archive() = 0;

  // Hides the content views, saves the tree rows, closes the tables and the
  // archive object and disconnects the database.
  virtual void CloseForMaintenance() = 0;
  // Opens the collection again (tables, archive object, tree).
  virtual void Reopen() = 0;

  // BackupNumber of the collection's settings row (its default for a new row).
  virtual int32_t BackupNumber() = 0;
  virtual void SetBackupNumber(int32_t Number) = 0;
};

}  // namespace kv::organizer
