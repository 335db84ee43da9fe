// TZYRDiskRowPages: the disk records of one table on its TableRows pages,
// as fixed-size slots on shared pages or as chains of whole pages (see
// TZYRDiskRowGeometry). Records are addressed by TZYRRecordID {page, slot};
// a record never moves. Field conversion and items live above this.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/ZYRPageManager.h"
#include "engine/storage/rows/ZYRDiskRowGeometry.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

namespace kv::engine {

class TZYRDiskRowPages {
 public:
  TZYRDiskRowPages(TZYRPageManager* PageManager, TZYRTablePageMapsManager* Maps, int32_t TableID,
                   std::string TableName, int32_t DiskRecordBufferSize);

  const TZYRDiskRowGeometry& GetGeometry() const { return FGeometry; }

  // Record: DiskRecordBufferSize bytes.
  TZYRRecordID InsertRecord(int32_t SessionID, const uint8_t* Record);
  void UpdateRecord(int32_t SessionID, TZYRRecordID ID, const uint8_t* Record);
  void ReadDiskRecord(int32_t SessionID, TZYRRecordID ID, uint8_t* Target);
  void DeleteRecord(int32_t SessionID, TZYRRecordID ID);
  bool RecordExists(int32_t SessionID, TZYRRecordID ID);

 private:
  // Checks the slot lies on the page; Code names the operation's error.
  int32_t SlotOffset(int32_t Code, TZYRRecordID ID) const;
  TZYRRecordID InsertLarge(int32_t SessionID, const uint8_t* Record);
  // Copies the chain to (Read) or from (!Read) Buffer.
  void WalkChain(int32_t SessionID, TZYRRecordID ID, uint8_t* Buffer, bool Read);

  TZYRPageManager* FPageManager;    // not owned
  TZYRTablePageMapsManager* FMaps;  // not owned
  int32_t FTableID;
  std::string FTableName;
  TZYRDiskRowGeometry FGeometry;
};

}  // namespace kv::engine
