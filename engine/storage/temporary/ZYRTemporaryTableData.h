// TZYRTemporaryTableData: a table of the temporary database, an append-only
// store that lives only while something uses it. Rows go to a
// TZYRTemporaryRecordManager (memory up to a limit, then a nameless
// enciphered file), BLOB values to the BLOB file (another such file), index
// pages to a temporary page store of the table's own. No locks are taken
// (the base grants them), and there are no transactions, sequences, foreign
// keys, or changes or deletions of single rows.
//
// Invariants:
// - the BLOB file exists exactly while the table has BLOB fields; it is an
//   append-only sequence of a 20-byte descriptor (block count, total size,
//   stored size) followed by the stored bytes, and a record's BLOB field
//   holds the offset of its descriptor in the low 48 bits of its slot's
//   first 8 bytes (the two bytes above belong to the field's mark);
// - an insert is whole: a row whose index entries cannot be made is taken
//   back with them;
// - a refused create, empty or load changes nothing;
// - the table frees itself (leaves the database's list and is destroyed)
//   when it is dropped, and when its last cursor closes without the keep
//   flag; callers must not hold its lock across those calls. A forced drop
//   that detached cursors keeps the emptied object for them to be refused by.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/streams/ZYRStream.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine {

class TZYRTemporaryRecordManager;

class TZYRTemporaryTableData : public TZYRTableData {
 public:
  // Prefix of the names loaded tables get.
  static constexpr const char* LoadedTableNamePrefix = "TEMPORARY_TABLE_";

  // MemoryLimit: records each record manager keeps in memory, -1 for a tenth
  // of the free memory; IndexMemoryPages likewise for the page store.
  TZYRTemporaryTableData(TZYRDatabaseData* DatabaseData, int32_t WriteBufferRecords, int32_t MemoryGrowStep,
                         int64_t MemoryLimit = -1, int32_t IndexMemoryPages = -1);
  // Never raises; the rows, the files and the index pages go with it.
  ~TZYRTemporaryTableData() override;

  // ---- Table data slots ----
  TZYRPageManager* GetPageManager() override { return FPageManager.get(); }
  void CreateRecordManager() override;
  // 10132 without fields, 11426 for a foreign key, both before anything changes.
  void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                   const TZYRConstraintDefs& ConstraintDefs) override;
  void DeleteTable(TZYRBaseSession* Session, bool IgnoreForeignKeys, bool Force) override;
  // 10072 while cursors are attached; the BLOB file starts over empty.
  void EmptyTable(TZYRCursor* Cursor) override;
  // Replaces definitions, rows, index pages and BLOBs by the stream's and
  // renames the table "TEMPORARY_TABLE_" and a number unused in the database.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) override;
  void OpenTable(TZYRCursor* Cursor) override;
  void CloseTable(TZYRCursor* Cursor) override;
  void AddIndex(TZYRIndexDef& Index, TZYRCursor* Cursor) override;
  int64_t RecordIDToPosition(const TZYRRecordID& RecordID) override;
  TZYRRecordID PositionToRecordID(int64_t Position) override;
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override;
  std::unique_ptr<TZYRLocalBLOBStream> OpenBLOBStream(TZYRCursor* Cursor, bool Truncate, int32_t FieldNo,
                                                      int Mode) override;
  void CloseBLOBStream(TZYRCursor* Cursor, int32_t FieldNo, TZYRLocalBLOBStream& Stream) override;
  // BLOB data lives in the BLOB file, not in record buffers: nothing to free.
  void FreeBLOBData(uint8_t* Record, int32_t FieldNo) override;
  void InsertRecord(TZYRCursor* Cursor) override;
  // Rows are never changed or deleted one by one: 11392, 11392, 11301.
  void DeleteRecord(TZYRCursor* Cursor) override;
  void UpdateRecord(TZYRCursor* Cursor) override;
  void DeleteAllRecords(TZYRCursor* Cursor) override;
  void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) override;
  int64_t GetPhysicalRecNo(TZYRCursor* Cursor) override;
  int64_t GetTableRecordCount() override;
  // Record ids order by the positions they carry.
  bool GetRecordIDCompareAsInt64() const override { return true; }

  // ---- The BLOB file ----
  // A new empty BLOB file when the table has BLOB fields (the old one goes).
  void CreateBLOBFile();
  void DeleteBLOBFile();
  // Nil while the table has no BLOB fields.
  TZYRStream* GetBLOBFile() const { return FBLOBFile.get(); }

  TZYRTemporaryRecordManager* GetTemporaryRecordManager() const;
  TZYRTemporaryPageManager& GetTemporaryPageManager() const { return *FPageManager; }

 private:
  // Leaves the database's list and destroys this object; nothing of it may
  // be used after. Does nothing for a table no database owns.
  void FreeSelf();
  // Rows, BLOBs and index pages go; the definitions stay.
  void DropContents(int32_t Session);
  std::unique_ptr<TZYRStream> NewBLOBFile() const;
  std::string MakeLoadedTableName() const;

  std::unique_ptr<TZYRStream> FBLOBFile;   // present while the table has BLOB fields
  int32_t FWriteBufferRecords;             // handed to each record manager
  int32_t FMemoryGrowStep;                 // likewise
  int64_t FMemoryLimit;                    // likewise; -1: from the free memory
  int32_t FIndexMemoryPages;               // page store's memory limit; -1: from the free memory
  std::unique_ptr<TZYRTemporaryPageManager> FPageManager;  // the index pages; never nil
};

}  // namespace kv::engine
