// TZYRDiskRowPages: the disk records of one table on its TableRows pages,
// as fixed-size slots on shared pages or as chains of whole pages (see
// TZYRDiskRowGeometry). Records are addressed by TZYRRecordID {page, slot};
// a record never moves. Field conversion and items live above this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRHeldPage.h"
#include "engine/storage/pages/ZYRPageCopy.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/rows/ZYRDiskRowGeometry.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

namespace kv::engine {

class TZYRDiskRowPages {
 public:
  // Visibility: the table's, handed to the page store with every page (nil: always checked).
  TZYRDiskRowPages(TZYRPageManager* PageManager, TZYRTablePageMapsManager* Maps, int32_t TableID,
                   std::string TableName, int32_t DiskRecordBufferSize, TZYRPageVisibility* Visibility = nullptr);

  const TZYRDiskRowGeometry& GetGeometry() const { return FGeometry; }
  // The rows page a span of row changes holds (see TZYRHeldPage).
  TZYRHeldPage& GetHeldPage() { return FHeld; }

  // Record: DiskRecordBufferSize bytes.
  TZYRRecordID InsertRecord(int32_t SessionID, const uint8_t* Record);
  void UpdateRecord(int32_t SessionID, TZYRRecordID ID, const uint8_t* Record);
  void ReadDiskRecord(int32_t SessionID, TZYRRecordID ID, uint8_t* Target);
  void DeleteRecord(int32_t SessionID, TZYRRecordID ID);
  bool RecordExists(int32_t SessionID, TZYRRecordID ID);
  // RecordExists, and the record of a row that exists copied to Target (when
  // given) in the same look at its page: Missing where RecordExists is false;
  // Copied; Exists when it was not copied (no Target, a chain, or a page
  // ReadDiskRecord refuses, which it then reports). A read under Key looks
  // at the page maps through their copies (see TZYRPageCopy).
  enum class TLook { Missing, Exists, Copied };
  TLook LookUpRecord(int32_t SessionID, TZYRRecordID ID, uint8_t* Target, const TZYRCommittedReadKey* Key = nullptr);

  // Slots of a rows page, for stepping and numbering. A page that is not a
  // rows page of the table has no used slot.
  // The used slot nearest From in the direction, From included; -1 when
  // none. With Copy, the slot's record is copied there too.
  // With Keep, a rows page of the table is copied there as read under Key.
  int32_t FindUsedSlot(int32_t SessionID, int32_t PageNo, int32_t From, bool Ascending, uint8_t* Copy = nullptr,
                       TZYRPageCopy* Keep = nullptr, const TZYRCommittedReadKey* Key = nullptr);
  // The same on the data of a rows page of the table (a copy of it).
  int32_t FindUsedSlotIn(const uint8_t* Data, int32_t From, bool Ascending, uint8_t* Copy) const;
  // Used slots from 0 through Through.
  int32_t CountUsedSlots(int32_t SessionID, int32_t PageNo, int32_t Through);
  // The N-th used slot (0-based) in ascending order; -1 when fewer are used.
  int32_t NthUsedSlot(int32_t SessionID, int32_t PageNo, int32_t N);

 private:
  // Checks the slot lies on the page; Code names the operation's error.
  int32_t SlotOffset(int32_t Code, TZYRRecordID ID) const;
  TZYRRecordID InsertLarge(int32_t SessionID, const uint8_t* Record);
  // Copies the chain to (Read) or from (!Read) Buffer.
  void WalkChain(int32_t SessionID, TZYRRecordID ID, uint8_t* Buffer, bool Read);
  // The pages of a row's chain, checked link by link before any is used;
  // Code is raised for a link to a page that is not the row's.
  std::vector<int32_t> ChainPages(int32_t SessionID, TZYRRecordID ID, int32_t Code);
  // Whether the page is one of the table's rows pages.
  bool IsRowsPage(const TZYRPage& Page) const;
  // Raises Code unless the row's page is one of the table's rows pages.
  void CheckIsRowsPage(int32_t Code, const TZYRPage& Page, TZYRRecordID ID) const;
  // 10525: the row at ID is deleted.
  [[noreturn]] void ThrowRowDeleted(TZYRRecordID ID) const;
  // 10525 unless the page maps count the row's page as holding rows.
  void CheckRowPage(int32_t SessionID, TZYRRecordID ID);

  TZYRPageManager* FPageManager;    // not owned
  TZYRTablePageMapsManager* FMaps;  // not owned
  TZYRPageVisibility* FVisibility;  // not owned; nil: pages always checked
  int32_t FTableID;
  std::string FTableName;
  TZYRDiskRowGeometry FGeometry;
  TZYRHeldPage FHeld;  // a slot page read, looked up, stepped through or deleted from is taken through it
};

}  // namespace kv::engine
