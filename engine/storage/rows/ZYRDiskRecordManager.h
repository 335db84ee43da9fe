// TZYRDiskRecordManager: the rows of one disk table. A row is a disk record
// of fixed size (null bitmap, then each field at its disk offset) on a
// TableRows page slot or on a chain of whole pages (TZYRDiskRowPages); its
// variable strings and BLOBs live outside it as items (TZYRDataItems) and
// the record holds their 6-byte references. The manager converts between the
// memory records the cursors use and disk records, steps through rows in
// physical order (TablePFS order, then slot order) and numbers them.
//
// Invariants:
// - a row's RecordID never changes while it exists;
// - every item belongs to exactly one stored row: a row change writes the
//   row's new items first, stores the row, and only then frees the items the
//   row no longer refers to (its old strings, BLOBs that were changed or set
//   to NULL), so a failure at any step leaves the old row whole and frees
//   whatever new item it had written;
// - a BLOB field of a memory record marked 0x0F0F owns a data block (by
//   handle, TZYRBLOBDataBlocks) until the row is stored; then the block is
//   freed and the slot holds the item's reference, marked 0xF0F0.
//
// Row changes run under the table data's lock (one disk record buffer is
// shared by all operations); count, existence, navigation and numbers take
// the manager's own re-entrant lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/pages/ZYRPageManager.h"
#include "engine/storage/items/ZYRDataItems.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "engine/storage/rows/ZYRDiskRowPages.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tables/ZYRTablePageMapsManager.h"

namespace kv::engine {

class TZYRDiskRecordManager : public TZYRBaseRecordManager {
 public:
  // Opens the table's page maps at PFSMapFirstPage (call LoadMap before use).
  // Every field must lie inside both record sizes (10517 otherwise); 10522
  // when fewer than two records fit a slot page.
  TZYRDiskRecordManager(int32_t PFSMapFirstPage, int32_t RecordBufferSize, int32_t DiskRecordBufferSize,
                        TZYRPageManager* PageManager, TZYRDiskRecordTable* TableData);
  ~TZYRDiskRecordManager() override;

  // A row change (under the table's lock, inside its statement) that takes
  // the same page-map, rows and items pages again and again keeps each in
  // use from its first take to the span's end (see TZYRHeldPage).
  class TChangeSpan {
   public:
    explicit TChangeSpan(TZYRDiskRecordManager& Rows);
    TChangeSpan(const TChangeSpan&) = delete;
    TChangeSpan& operator=(const TChangeSpan&) = delete;
    // The pages go back; the first failure is raised after all went.
    void End();

   private:
    TZYRHeldPage::TSpan FMaps;
    TZYRHeldPage::TSpan FRows;
    TZYRHeldPage::TSpan FItems;
  };

  int64_t GetRecordCount() override;
  // Frees every page of the table.
  void EmptyTable(int32_t SessionID) override;
  // Record: a memory record of the table. Its changed BLOB fields are stored
  // and refer to their items afterwards.
  bool InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t SessionID) override;
  bool UpdateRecord(uint8_t* Record, const TZYRRecordID& RecordID, int32_t SessionID) override;
  bool DeleteRecord(const TZYRRecordID& RecordID, int32_t SessionID) override;
  // One read of the row serves BeforeDelete and the freeing of its items.
  void DeleteStoredRecord(const TZYRRecordID& RecordID, int32_t SessionID, uint8_t* Record, bool OutOfRow,
                          const std::function<void()>& BeforeDelete) override;
  bool RecordExists(const TZYRRecordID& RecordID, int32_t SessionID) override;
  // One step in physical order (or a re-read of the current row, mode 0)
  // and the row into Info.RecordBuffer.
  void GetNextRecord(TZYRNavigationInfo& Info) override;
  // The 1-based number of the first row on the row's page; 0 beyond the maps.
  int64_t GetApproxRecNo(const TZYRRecordID& RecordID, int32_t SessionID) override;
  // The row's 1-based physical number (negative when the page lies beyond the maps).
  int64_t GetPhysicalRecNo(const TZYRRecordID& RecordID, int32_t SessionID);
  // The row of 1-based physical number N; page -1 when there is none.
  TZYRRecordID FindPhysicalRecNo(int32_t SessionID, int64_t N);

  // The memory record into the disk record buffer, writing its items.
  void MemoryToDiskRecord(int32_t SessionID, uint8_t* Record);
  // The disk record buffer into the memory record, reading its strings.
  void DiskToMemoryRecord(int32_t SessionID, uint8_t* Record);
  void ReadDiskRecord(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Target);
  // The disk record buffer (DiskRecordBufferSize bytes).
  uint8_t* GetDiskRecordBuffer() const { return FDiskRecord.Data(); }

  // A BLOB item as the table's BLOB stream opening reads it; and the same
  // turned into a data block of the table (its handle).
  TZYRDataItemHeader ReadBlobItem(int32_t SessionID, const TZYRRecordID& Ref, std::vector<uint8_t>& Data);
  uint32_t LoadBLOBData(int32_t SessionID, const TZYRRecordID& Ref);

  void LoadMap(int32_t SessionID) { FMaps->LoadMap(SessionID); }
  void SaveMap(int32_t SessionID) { FMaps->SaveMap(SessionID); }
  std::unique_ptr<TZYRTablePFSMapState> SaveMapState() const { return FMaps->SaveMapState(); }
  void SaveMapState(TZYRTablePFSMapState& Into) const { FMaps->SaveMapState(Into); }
  void RestoreMapState(const TZYRTablePFSMapState* State) { FMaps->RestoreMapState(State); }
  static void FreeMapState(std::unique_ptr<TZYRTablePFSMapState>& State) { State.reset(); }

  int32_t GetDiskRecordBufferSize() const { return FRows->GetGeometry().GetDiskRecordBufferSize(); }
  int32_t GetRecordBufferSize() const { return FMemoryRecordSize; }
  bool GetLargeRecordMode() const { return FRows->GetGeometry().GetLargeRecordMode(); }
  int32_t GetRecordsPerPage() const { return FRows->GetGeometry().GetRecordsPerPage(); }
  TZYRTablePageMapsManager& GetPageMaps() { return *FMaps; }

 private:
  // An item written for a row change that no stored row owns yet.
  struct TNewItem {
    TZYRRecordID Ref;
    bool StringItem;
    int32_t FieldNo;  // the BLOB field it stores, -1 for a string
  };
  using TNewItems = std::vector<TNewItem>;

  // How DiskToMemoryRecord fills one field that is not NULL.
  struct TDecodeStep {
    int32_t FieldNo;
    enum : uint8_t { Copy, BLOB, String } Kind;
    uint8_t Algorithm;                       // a string's compression
    int32_t MemoryOffset, DiskOffset, Size;  // Size: a copied field's disk bytes, a string's memory place
  };

  const TZYRFieldDefs& Fields() const { return FTableData->GetFieldDefs(); }
  bool HasItemFields() const { return Fields().GetHasOutOfRowFields(); }
  // Checks the layout and makes the decode steps of the field definitions.
  void CheckFieldLayout();
  // The repair-read flag (a string item that cannot be read makes its field
  // NULL, item references outside the file are refused up front) as the
  // table data last set it.
  TZYRDataItems& Items();
  // Builds the disk record of Record in the buffer and writes its items
  // (listed in Items); on failure the items written so far are freed again.
  void WriteRowItems(int32_t SessionID, const uint8_t* Record, TNewItems& Items);
  // Best effort: frees items of a change that failed.
  void DropItems(int32_t SessionID, const TNewItems& Items) noexcept;
  // The stored row now owns the items: BLOB slots take their references.
  void CommitBLOBFields(uint8_t* Record, const TNewItems& Items);
  // Frees the item of each listed field of the disk record Disk; the first
  // failure is raised after all were tried.
  void FreeItems(int32_t SessionID, const uint8_t* Disk, const std::vector<int32_t>& FieldNos);
  // DiskToMemoryRecord from the disk record Disk; without Strings the string
  // fields are left NULL instead of read.
  void DiskToMemoryRecord(int32_t SessionID, const uint8_t* Disk, uint8_t* Record, bool Strings = true);
  // The row of FOldRecord, read by the caller, goes with its items.
  void DeleteReadRecord(const TZYRRecordID& RecordID, int32_t SessionID);
  // The navigation step itself: status and, on 0, the RecordID. A slot row
  // found on its page is copied to Target at once (answer true).
  bool Navigate(TZYRNavigationInfo& Info, uint8_t* Target);
  bool StepFromPage(TZYRNavigationInfo& Info, int32_t PageNo, bool Ascending, bool SamePage, uint8_t* Target);
  // The row reached into Info's buffer; Target holds its disk record when
  // Copied. Items: the table has item fields (Target is the disk record buffer).
  void ReadNavigatedRow(TZYRNavigationInfo& Info, uint8_t* Target, bool Copied, bool Items);
  // The same for the row at RecordID, its disk record into Disk.
  void ReadRow(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Disk, bool Copied, uint8_t* Record,
               bool Items, bool Strings = true);

  TZYRDiskRecordTable* FTableData;                 // borrowed
  TZYRPageManager* FPageManager;                   // borrowed
  std::unique_ptr<TZYRTablePageMapsManager> FMaps;
  std::unique_ptr<TZYRDataItems> FItems;
  std::unique_ptr<TZYRDiskRowPages> FRows;
  TZYRMemoryBlock FDiskRecord;                     // the shared disk record buffer
  TZYRMemoryBlock FOldRecord;                      // a row's stored record during an update
  std::vector<uint8_t> FItemBytes;                 // a string item's stored bytes while it is read
  TNewItems FNewItems;                             // an update's new items (room kept between rows)
  std::vector<int32_t> FFreedFields;               // the fields whose items a change frees (room kept)
  // The decode steps (in-row fields first, then strings) of the field
  // definitions they were made from.
  std::vector<TDecodeStep> FDecode;
  const TZYRFieldDefs* FDecodeDefs = nullptr;
  // A step's copies of pages (see TZYRPageCopy): the key of the step
  // running, and the rows page it stepped through last.
  bool FUseCopies = false;
  TZYRCommittedReadKey FReadKey;
  TZYRPageCopy FRowsCopy;
};

}  // namespace kv::engine
