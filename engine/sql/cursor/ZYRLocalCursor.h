// TZYRLocalCursor: the engine's cursor over one table of one database, as
// the data sets, statements and the storage engine itself use it. Row
// operations go to the table data object the cursor is attached to; the
// cursor keeps its filters, Locate, ranges, projection and BLOB streams.
//
// The database is the session's (a TZYRLocalSession): its disk database,
// "MEMORY" or "TEMP". Table-level operations work on a closed cursor and
// hold the database's lock while they find the table.
//
// Record changes report through GetStatus / GetStatusMessage instead of
// raising: 0 success, -1 insert failed, -2 update failed, -3 delete failed,
// -8 validation failed, -9 / -10 / -11 edit, delete and cancel on a
// temporary table (nothing done).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor/ZYRCursor.h"

namespace kv::engine {
class TZYRDatabaseData;
class TZYRTableData;
}  // namespace kv::engine

namespace kv::engine::sql {

class TZYRExpression;

class TZYRLocalCursor : public TZYRCursor {
 public:
  // Statuses of the record changes.
  enum : int32_t {
    lsOK = 0, lsInsertFailed = -1, lsUpdateFailed = -2, lsDeleteFailed = -3, lsValidationFailed = -8,
    lsTemporaryEdit = -9, lsTemporaryDelete = -10, lsTemporaryCancel = -11
  };
  // The flag byte after the record id once Post inserted the buffer.
  static constexpr uint8_t InsertedFlag = 3;

  TZYRLocalCursor();
  ~TZYRLocalCursor() override;

  void CreateTable(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                   const TZYRConstraintDefs& ConstraintDefs) override;
  void DeleteTable(bool IgnoreForeignKeys) override;
  void EmptyTable() override;
  void RenameTable(const std::string& NewName) override;
  void RenameField(const std::string& OldName, const std::string& NewName) override;
  // Rebuilds the table (open exclusively) from every row that can be read
  // (ZYRCursorRepair.cc). True also when rows were lost: they are in Log.
  bool RepairTable(std::string& Log, TZYRBaseSession* TargetSession) override;
  void AddForeignKey(const TZYRConstraintDefForeignKey& ForeignKey) override;
  void DeleteConstraint(const std::string& Name, bool Force, bool KeepPartner) override;
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) override;
  // The table's definition and rows as SQL text (ZYRCursorScript.cc).
  void GenerateSQLScript(bool CreateTable, bool DropTable, bool Indexes, bool DropIndexes, bool Data, bool BLOBData,
                         bool Brackets, std::string& Script) override;
  void InitFieldDefs() override;
  void Open(const TZYRFieldDefs* FieldDefs = nullptr, const TZYRIndexDefs* IndexDefs = nullptr,
            const TZYRConstraintDefs* ConstraintDefs = nullptr) override;
  void RefreshDefs() override;
  void Close() override;
  void InitRecord(uint8_t* Buffer, bool ApplyDefaults) override;
  TZYRIndexDefs& GetIndexDefs() override;
  void AddIndex(const TZYRIndexDef& IndexDef) override;
  void DeleteIndex(const std::string& IndexName) override;
  void DeleteAllIndexes() override;
  std::string GetIndexNameForFields(const std::vector<std::string>& FieldNames,
                                    const std::vector<std::string>& Directions,
                                    const std::vector<std::string>& Cases) override;
  bool RecordExists() override;
  int64_t GetRecordCount() override;
  int32_t GetNextRecord(int32_t Mode) override;
  void SetRecNo(int64_t RecNo) override;
  int64_t GetRecNo() override;
  void Insert() override {}
  void Edit() override;
  void Cancel(bool Flag) override;
  void Post(bool IsInsert) override;
  void Delete() override;
  void DeleteAllRecords() override;
  void UpdateAllRecords(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
                        bool SkipForeignKeys) override;
  void ResetFilterBitmap() override;
  void SetProjection(const std::vector<std::string>& FieldNames, const std::vector<std::string>& DisplayNames) override;
  void SetFilter(const std::string& FilterText, bool CaseInsensitive, bool PartialCompare) override;
  void ClearFilter() override;
  bool Locate(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
              bool CaseInsensitive, bool PartialKey) override;
  bool LocateByScanCondition(int32_t Kind) override;
  void ClearRange() override;
  void SetRange() override;
  void SetFilterExpression(std::unique_ptr<engine::TZYRExpression> Expression) override;
  engine::TZYRLocalBLOBStream* OpenBLOB(bool IsNewRecord, int32_t FieldNo, int Mode) override;
  void CloseBLOB(int32_t FieldNo) override;
  void FreeBLOBs(bool OnlyWritable) override;
  int64_t GetLastAutoIncValue(int32_t FieldNo) override;
  void SetAutoIncValue(int32_t FieldNo, int64_t Value) override;
  void BeginBatch() override;
  void EndBatch() override;
  void LockTableS(int32_t ErrorCode) override;
  void UnlockTableS(int32_t ErrorCode) override;
  void LockTableIRW(int32_t ErrorCode) override;
  void UnlockTableIRW(int32_t ErrorCode) override;
  void LockTableRW(int32_t ErrorCode) override;
  void UnlockTableRW(int32_t ErrorCode) override;
  bool TryLockTableS() override;
  bool TryUnlockTableS() override;
  bool TryLockTableIRW() override;
  bool TryUnlockTableIRW() override;
  bool TryLockTableRW() override;
  bool TryUnlockTableRW() override;

  // Binds to an open table without registering with it (no table lock;
  // closing leaves the table alone): the storage engine's scans.
  TZYRLocalCursor& AttachTableData(TZYRTableData& TableData);
  TZYRTableData* GetTableData() const { return FTableData; }
  bool GetAttached() const { return FAttached; }
  // Where the record id sits in a record buffer, and the flag byte after it.
  int32_t GetRecordIDOffset() const { return GetRecordDataSize(); }
  // The owner keeps the output fields: InitFieldDefs and Close leave them.
  bool GetKeepVisibleFieldDefs() const { return FKeepVisibleFieldDefs; }
  void SetKeepVisibleFieldDefs(bool V) { FKeepVisibleFieldDefs = V; }
  // Without a local session (the storage engine's own cursors), the
  // database is the one given here.
  void SetDatabaseData(TZYRDatabaseData* V) { FDatabaseData = V; }
  // Copies every row of this open cursor that can be read into Target (open,
  // with the same fields), in one transaction of Target's session, logging
  // the rows and values it cannot read or insert. Answers the rows copied.
  int64_t CopyRecords(TZYRLocalCursor& Target, std::string& Log);
  // A storage engine's own cursor (checks, actions, index builds): it
  // searches and changes rows only, so the table's constraint definitions,
  // which the storage engine reads from the table, are not copied to it.
  void SetInternal(bool V) { FInternal = V; }

 private:
  // The database of the session; 10523 without one.
  TZYRDatabaseData& DatabaseData();
  // The attached table; 10015 when the cursor is not open.
  TZYRTableData& Table() const;
  // A closed cursor's table under the database lock: the open table (memory
  // and temporary cursors) or a fresh object (disk), as the table-level
  // operations need it. Code: none found.
  template <class F>
  void WithTableForChange(int32_t TransactionCode, int32_t MissingCode, F&& Work);
  // Copies the table's index and constraint definitions into the cursor's.
  void CopyDefinitions();
  // Lock slot: inside a transaction nothing; else raises Code on false.
  void LockSlot(bool (TZYRTableData::*Op)(), int32_t Code, const char* Mode, bool Unlock);
  bool TryLockSlot(bool (TZYRTableData::*Op)());
  bool IsTemporaryTable() const;
  // The record id in a buffer at GetRecordIDOffset (page number, item
  // number); Inserted also sets the flag byte after it.
  void ReadRecordID(const uint8_t* Buffer);
  void WriteRecordID(uint8_t* Buffer, bool Inserted);
  // One row of CopyRecords: the current record into Target, its BLOB values
  // through streams; a failure is logged and the row skipped.
  bool CopyRecord(TZYRLocalCursor& Target, std::string& Log);
  // The script's pieces.
  std::string ScriptFieldDefinition(const TZYRFieldDef& Field, bool Brackets) const;
  std::string ScriptInsert(bool BLOBData, bool Brackets);
  std::string ScriptValue(const TZYRVariant& Value, const TZYRFieldDef& Field) const;
  std::string ScriptBLOBValue(int32_t FieldNo);

  TZYRDatabaseData* FDatabaseData = nullptr;  // not owned
  TZYRTableData* FTableData = nullptr;        // not owned
  bool FAttached = false;                     // AttachTableData: not registered with the table
  bool FKeepVisibleFieldDefs = false;
  bool FLoading = false;                      // LoadFromStream runs
  bool FInternal = false;                     // see SetInternal
  // The last Locate's condition, kept for the next one over the same fields
  // and options (only its values change); dropped whenever the fields do.
  std::unique_ptr<TZYRExpression> FLocateCondition;
  std::string FLocateNames;
  bool FLocateCaseInsensitive = false;
  bool FLocatePartialKey = false;
};

}  // namespace kv::engine::sql
