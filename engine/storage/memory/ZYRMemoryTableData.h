// TZYRMemoryTableData: a table that lives in the process's memory, in the
// "MEMORY" database. Its rows are a TZYRMemoryRecordManager (slots with a
// deletion bitmap), its BLOB values data blocks the rows own, and its index
// pages a memory page store of its own. It stays, with its rows, when its
// last cursor closes, until it is dropped or its database goes. It has no
// table or record locks and no transactions; it can be written to a stream
// and read back whole (the "ZYS1" stream, ZYRMemoryTableStreamFormat.h).
//
// Invariants:
// - every changing operation applies the page store's changes before it
//   returns, so there is never anything to commit or roll back;
// - a row change is whole or absent: a failure after the row was stored
//   takes the row back with the index pages;
// - loading a stream builds the new definitions, pages and rows beside the
//   old ones and installs them only when the whole stream was read: a
//   refused stream leaves the table as it was;
// - the destructor never raises; Close reports what it cannot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

class TZYRMemoryRecordManager;

class TZYRMemoryTableData : public TZYRTableData {
 public:
  // Stream signature and the version written.
  static constexpr const char* StreamSignature = "ZYS1";
  static constexpr double StreamVersion = 4.06;

  // AllocationStep: the data set's MemoryTableAllocBy (a step below 1
  // takes the default).
  TZYRMemoryTableData(TZYRDatabaseData* DatabaseData, int32_t AllocationStep);
  ~TZYRMemoryTableData() override;

  // Refuses while cursors are attached (20017); otherwise empties the
  // table, drops its indexes and checks that the page store
  // gave back every page (20023), raising the first failure once all was
  // tried; owners call it before freeing the table to hear of faults.
  void Close();

  // ---- Table data slots ----
  TZYRPageManager* GetPageManager() override { return FPageStore.get(); }
  void CreateRecordManager() override;
  void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                   const TZYRConstraintDefs& ConstraintDefs) override;
  // Base drop, indexes deleted; then, unless forced while cursors are still
  // attached, the object leaves its database and is freed: the caller must
  // not touch it afterwards.
  void DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) override;
  // 11494 with foreign keys that delete from this table.
  void EmptyTable(TZYRCursor* Cursor) override;
  // 11491 when another table of the database has the new name.
  void RenameTable(TZYRCursor* Cursor, const std::string& NewName) override;
  void DeleteConstraint(TZYRCursor* Cursor, const std::string& Name, bool Force, bool KeepPartner) override;
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) override;
  void OpenTable(TZYRCursor* Cursor) override;
  void AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) override;
  int64_t GetMaxRecordPosition() override;
  int64_t RecordIDToPosition(const TZYRRecordID& RecordID) override { return RecordID.PageNo; }
  TZYRRecordID PositionToRecordID(int64_t Position) override { return {int32_t(Position), 0}; }
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override;
  void InsertRecord(TZYRCursor* Cursor) override;
  void DeleteRecord(TZYRCursor* Cursor) override;
  void UpdateRecord(TZYRCursor* Cursor) override;
  void DeleteAllRecords(TZYRCursor* Cursor) override;
  void UpdateAllRecords(TZYRCursor* Cursor, const std::vector<std::string>& FieldNames, bool SkipForeignKeys,
                        int32_t LastValueIndex, const std::vector<const TZYRVariant*>& Values) override;
  // A number beyond the rows leaves the cursor where it was.
  void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) override;
  int64_t GetPhysicalRecNo(TZYRCursor* Cursor) override;
  int64_t GetTableRecordCount() override;
  int64_t GetLastAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor) override;
  void SetAutoIncValue(int32_t FieldNo, TZYRCursor* Cursor, int64_t Value) override;

  // ---- Stream ----
  // Writes the table at Stream's position: Algorithm 0 (none) to 3 and its
  // Mode (0 means 1); Value goes to the header's compressed-size field of a
  // plain stream. A compressed stream is written only once compressed, so
  // a failure leaves no header promising a body.
  void SaveToStream(os::TStream& Stream, uint8_t Algorithm, uint8_t Mode, int32_t Value);
  // Largest body a compressed stream may claim (it is decompressed in memory).
  static void SetMaxLoadBodySize(int64_t Bytes);
  static int64_t GetMaxLoadBodySize();

  // ---- Rows ----
  // Frees every row's BLOB blocks, then the rows, then applies the system
  // session's index page changes.
  void FreeAllRecords();
  // The BLOB blocks of Stored that New no longer shares are freed; New's
  // BLOB fields are marked as the storage's (Free false: marked only, the
  // blocks stay until a cascade's change stands).
  void ReleaseReplacedBLOBs(uint8_t* Stored, uint8_t* New, bool Free = true);
  // Before Record is stored (over Stored, or new): a non-null BLOB field
  // that is neither new data nor Stored's own block names another row's
  // block, which Record gets a copy of, so that every row owns its blocks
  // (10118 for a block that does not exist, before anything changes).
  void OwnBLOBs(uint8_t* Record, const uint8_t* Stored);
  // Frees the row's BLOB blocks; never raises (a handle not in use is passed over).
  void ReleaseRowBLOBs(uint8_t* Row) noexcept;
  TZYRMemoryRecordManager* GetMemoryRecordManager() const;
  TZYRMemoryPageManager& GetMemoryPageManager() const { return *FPageStore; }
  int32_t GetAllocationStep() const { return FAllocationStep; }
  int32_t GetRecordsToLoad() const { return FRecordsToLoad; }

 private:
  struct TState;
  // Exchanges everything a load replaces with State.
  void SwapState(TState& State);
  // Frees what a load replaces, as the destructor would.
  void DiscardState() noexcept;
  // The parts of loading and saving (ZYRMemoryTableStream.cc).
  void LoadBody(os::TStream& Body, int64_t BLOBBase, double Version, int64_t RecordCount);
  void WriteBody(os::TStream& Body, int64_t BLOBBase);
  void WriteRecords(os::TStream& Body, int64_t BLOBBase);
  void ReadRecords(os::TStream& Body, int64_t BLOBBase);
  void ApplyChanges(TZYRCursor* Cursor);
  TZYRMemoryRecordManager& Rows(int32_t Code) const;
  // 11491 when another table of the database has NewName.
  void CheckNameFree(const std::string& NewName) const;

  int32_t FRecordsToLoad = 0;                        // the stream header's count while loading
  int32_t FAllocationStep;                           // the record slots' least growth
  std::unique_ptr<TZYRMemoryPageManager> FPageStore;  // index pages; owned
};

}  // namespace kv::engine
