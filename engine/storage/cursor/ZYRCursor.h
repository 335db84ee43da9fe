// TZYRCursor: the abstract view of one table through which the SQL layer
// reads and changes rows; the SQL layer's local cursor implements it. The
// table data reads and writes the cursor's state directly through the
// accessors below, so that state is the contract between the two sides.
//
// Buffers: the current record, the old record, the search key and the two
// range keys are engine memory blocks owned by the cursor. A record buffer is
// the table's memory record followed by the 6-byte record id and one byte.
// The cursor has no lock: the table data's lock guards shared state and a
// cursor is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/sqlapi/ZYRExpression.h"
#include "engine/storage/sqlapi/ZYRLocalBLOBStream.h"

namespace kv::engine {

class TZYRBaseSession;
class TZYRRecordBitmap;
class TZYRVariant;

// Record slots by which a new in-memory table grows, unless the cursor is told otherwise.
constexpr int32_t DefaultMemoryTableAllocStep = 1000;

// A saved position of a cursor (SavePosition).
struct TZYRCursorPosition {
  bool BeforeFirst = true;
  bool AfterLast = false;
  TZYRRecordID RecordID;
};

// The user's filter: true when the cursor's current record is visible.
using TZYRFilterCallback = std::function<bool(TZYRCursor& Cursor)>;

// One open BLOB stream of a cursor and the field it belongs to.
struct TZYRCursorBLOBStream {
  int32_t FieldNo = -1;
  std::unique_ptr<TZYRLocalBLOBStream> Stream;
};

class TZYRCursor {
 public:
  // Modes of GetNextRecord and its results (0: a record was read).
  enum : int32_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
  enum : int32_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };

  TZYRCursor();
  TZYRCursor(const TZYRCursor&) = delete;
  TZYRCursor& operator=(const TZYRCursor&) = delete;
  virtual ~TZYRCursor();

  // Virtual operations, in this order. Abstract unless a base is given.
  virtual void CreateTable(const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                           const TZYRConstraintDefs& ConstraintDefs) = 0;
  // IgnoreForeignKeys: drop even while other tables reference this one.
  virtual void DeleteTable(bool IgnoreForeignKeys) = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const std::string& NewName) = 0;
  // Base: renames the field in the cursor's own field definitions only.
  // 30345 when no field has OldName, 30346 when NewName is taken.
  virtual void RenameField(const std::string& OldName, const std::string& NewName);
  // Rebuilds the table from the rows that can be read, in the database of
  // TargetSession (nil: the cursor's own); failures are appended to Log.
  virtual bool RepairTable(std::string& Log, TZYRBaseSession* TargetSession) = 0;
  virtual void AddForeignKey(const TZYRConstraintDefForeignKey& ForeignKey) = 0;
  virtual void DeleteConstraint(const std::string& Name, bool Force, bool KeepPartner) = 0;
  virtual void LoadFromStream(os::TStream& Stream) = 0;
  virtual void SaveToStream(os::TStream& Stream) = 0;
  // The SQL text that recreates the table, its indexes and its rows.
  virtual void GenerateSQLScript(bool CreateTable, bool DropTable, bool Indexes, bool DropIndexes, bool Data,
                                 bool BLOBData, bool Brackets, std::string& Script) = 0;
  // Copies the table's definitions and computes the record layout sizes.
  virtual void InitFieldDefs() = 0;
  // Attaches to the table data; an in-memory table that does not exist is
  // made from the definitions (which may be nil otherwise).
  virtual void Open(const TZYRFieldDefs* FieldDefs = nullptr, const TZYRIndexDefs* IndexDefs = nullptr,
                    const TZYRConstraintDefs* ConstraintDefs = nullptr) = 0;
  // Base: nothing.
  virtual void RefreshDefs();
  // Detaches from the table data.
  virtual void Close() = 0;
  // Sets every null bit, then applies the default values.
  virtual void InitRecord(uint8_t* Buffer, bool AssignAutoInc) = 0;
  // Base: the cursor's own index definitions.
  virtual TZYRIndexDefs& GetIndexDefs();
  virtual void AddIndex(const TZYRIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const std::string& IndexName) = 0;
  virtual void DeleteAllIndexes() = 0;
  // The index whose leading columns are the given fields with those
  // directions ("ASC"/"DESC") and case options ("CASE"/"NO_CASE"; anything
  // else takes either); empty when none.
  virtual std::string GetIndexNameForFields(const std::vector<std::string>& FieldNames,
                                            const std::vector<std::string>& Directions,
                                            const std::vector<std::string>& Cases) = 0;
  // Base: 11394 "Error - operation is not supported".
  virtual void ReservedOperation21();
  virtual bool RecordExists() = 0;
  virtual int64_t GetRecordCount() = 0;
  // grOK when a record was read.
  virtual int32_t GetNextRecord(int32_t Mode) = 0;
  virtual void SetRecNo(int64_t RecNo) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void Insert() = 0;
  virtual void Edit() = 0;
  virtual void Cancel(bool Flag) = 0;
  virtual void Post(bool IsInsert) = 0;
  virtual void Delete() = 0;
  virtual void DeleteAllRecords() = 0;
  virtual void UpdateAllRecords(const std::vector<std::string>& FieldNames,
                                const std::vector<const TZYRVariant*>& Values, bool SkipForeignKeys) = 0;
  virtual void ResetFilterBitmap() = 0;
  // Base: 11393 "Error - operation is not supported".
  virtual void ReservedOperation35();
  // The output fields by name, in output order; a non-empty display name
  // renames the output field.
  virtual void SetProjection(const std::vector<std::string>& FieldNames,
                             const std::vector<std::string>& DisplayNames) = 0;
  virtual void SetFilter(const std::string& FilterText, bool CaseInsensitive, bool PartialCompare) = 0;
  virtual void ClearFilter() = 0;
  virtual bool Locate(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
                      bool CaseInsensitive, bool PartialKey) = 0;
  // Finds by the search key buffer on the current index with a condition kind.
  virtual bool LocateByScanCondition(int32_t Kind) = 0;
  virtual void ClearRange() = 0;
  // Uses the range key buffers, field counts and exclusive flags set before.
  virtual void SetRange() = 0;
  // The second filter expression; the cursor takes it over.
  virtual void SetFilterExpression(std::unique_ptr<TZYRExpression> Expression) = 0;
  // Field numbers count in the table's fields. The stream stays owned by the
  // cursor (its BLOB streams) until CloseBLOB or FreeBLOBs.
  virtual TZYRLocalBLOBStream* OpenBLOB(bool Truncate, int32_t FieldNo, int Mode) = 0;
  virtual void CloseBLOB(int32_t FieldNo) = 0;
  // OnlyWritable: the read-only streams stay open.
  virtual void FreeBLOBs(bool OnlyWritable) = 0;
  virtual int64_t GetLastAutoIncValue(int32_t FieldNo) = 0;
  virtual void SetAutoIncValue(int32_t FieldNo, int64_t Value) = 0;
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  virtual void LockTableS(int32_t ErrorCode) = 0;
  virtual void UnlockTableS(int32_t ErrorCode) = 0;
  virtual void LockTableIRW(int32_t ErrorCode) = 0;
  virtual void UnlockTableIRW(int32_t ErrorCode) = 0;
  virtual void LockTableRW(int32_t ErrorCode) = 0;
  virtual void UnlockTableRW(int32_t ErrorCode) = 0;
  virtual bool TryLockTableS() = 0;
  virtual bool TryUnlockTableS() = 0;
  virtual bool TryLockTableIRW() = 0;
  virtual bool TryUnlockTableIRW() = 0;
  virtual bool TryLockTableRW() = 0;
  virtual bool TryUnlockTableRW() = 0;

  // Index: the name and, from the cursor's index definitions, its object id
  // (-1 when there is no index of that name).
  void SetIndexName(const std::string& Name);
  const std::string& GetIndexName() const { return FIndexName; }
  int32_t GetIndexID() const { return FIndexID; }
  void SetIndexID(int32_t V) { FIndexID = V; }
  bool HasCurrentIndex() const { return FIndexID != -1; }

  // Record buffers of the record buffer size (record with id of
  // CursorAllocKeyBuffer), from the engine memory manager.
  TZYRMemoryBlock AllocRecordBuffer() const;
  // Frees the block now, raising 30137 when it was overrun.
  static void FreeRecordBuffer(TZYRMemoryBlock& Buffer);
  TZYRMemoryBlock CursorAllocKeyBuffer() const;
  // Zeroes the record with id, then InitRecord without autoincrement values.
  void CursorClearRecordBuffer(uint8_t* Buffer);

  // Positions.
  void SetToBegin() { FBeforeFirst = true; FAfterLast = false; }
  void CursorSetToEnd() { FBeforeFirst = false; FAfterLast = true; }
  std::unique_ptr<TZYRCursorPosition> SavePosition() const;
  void RestorePosition(const TZYRCursorPosition& Position);
  static void FreePosition(std::unique_ptr<TZYRCursorPosition>& Position) { Position.reset(); }
  // A transaction keeps its session's cursors where they were when it began
  // and puts them back when it rolls back. SaveRecordBuffer drops an older
  // copy, then keeps the position and, when the cursor has a record buffer,
  // a copy of its record-size bytes. RestoreRecordBuffer does nothing
  // without a kept position; otherwise it goes back to it, copies the kept
  // bytes into the record buffer (or drops the buffer when none was kept)
  // and drops the copy.
  virtual void SaveRecordBuffer();
  virtual void RestoreRecordBuffer();
  void DiscardSavedRecord();
  bool HasSavedRecord() const { return FSavedPosition != nullptr; }

  bool HasFilters() const;
  bool HasRange() const { return FRangeStartKey.Data() != nullptr || FRangeEndKey.Data() != nullptr; }
  bool NeedsBitmap() const { return HasFilters() || HasRange(); }

  // Field FieldNo of the projected fields in Buffer (GetRecordFieldData);
  // false when null. 10005 outside the projected fields.
  bool CursorGetFieldData(int32_t FieldNo, const uint8_t* Buffer, void* Dest) const;
  // 10006 outside the projected fields; Value nil marks the field NULL.
  void CursorSetFieldData(int32_t FieldNo, const void* Value, uint8_t* Buffer);
  // Reads a field of the current record into Value: by table field number
  // (10317 past the end) or projected number (10737). A BLOB field is read
  // whole through OpenBLOB / CloseBLOB; Copy decides whether other values
  // copy their bytes or refer to the current record buffer.
  void GetFieldValue(TZYRVariant& Value, int32_t FieldNo, bool Copy, bool ByTableField);
  // Writes Value into a field of Buffer (nil: the current record), converted
  // to the field's type; 10318 / 10738 for a bad number, 11589 / 11591 for a
  // BLOB field.
  void CursorSetFieldValue(const TZYRVariant& Value, int32_t FieldNo, uint8_t* Buffer, bool ByTableField);

  // State read and written by the table data.
  int32_t GetMemoryTableAllocStep() const { return FMemoryTableAllocStep; }
  void SetMemoryTableAllocStep(int32_t V) { FMemoryTableAllocStep = V; }
  bool GetProjectionKept() const { return FProjectionKept; }
  void SetProjectionKept(bool V) { FProjectionKept = V; }
  const std::string& GetTableName() const { return FTableName; }
  void SetTableName(const std::string& V) { FTableName = V; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V) { FReadOnly = V; }
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool V) { FExclusive = V; }
  bool GetInMemory() const { return FInMemory; }
  void SetInMemory(bool V) { FInMemory = V; }
  bool GetTemporary() const { return FTemporary; }
  void SetTemporary(bool V) { FTemporary = V; }
  // 1 while the SQL layer's cursor loads a table or imports into a
  // temporary one: a temporary table whose last cursor closes so is kept.
  uint8_t GetKeepTable() const { return FKeepTable; }
  void SetKeepTable(uint8_t V) { FKeepTable = V; }
  TZYRBaseSession* GetSession() const { return FSession; }
  void SetSession(TZYRBaseSession* V) { FSession = V; }
  // The session's id, -2 (the system session) without a session.
  int32_t GetSessionID() const;
  bool GetIsOpen() const { return FOpen; }
  void SetIsOpen(bool V) { FOpen = V; }

  TZYRMemoryBlock& GetRecordBuffer() { return FRecordBuffer; }
  TZYRMemoryBlock& GetOldRecordBuffer() { return FOldRecordBuffer; }
  TZYRMemoryBlock& GetSearchKeyBuffer() { return FSearchKeyBuffer; }
  TZYRMemoryBlock& GetRangeStartKey() { return FRangeStartKey; }
  TZYRMemoryBlock& GetRangeEndKey() { return FRangeEndKey; }

  TZYRConstraintDefs& GetConstraintDefs() { return FConstraintDefs; }
  TZYRFieldDefs& GetFieldDefs() { return FFieldDefs; }
  const TZYRFieldDefs& GetFieldDefs() const { return FFieldDefs; }
  TZYRFieldDefs& GetProjectedFieldDefs() { return FProjectedFieldDefs; }
  const TZYRFieldDefs& GetProjectedFieldDefs() const { return FProjectedFieldDefs; }
  TZYRIndexDefs& GetCursorIndexDefs() { return FIndexDefs; }
  std::vector<TZYRCursorBLOBStream>& GetBLOBStreams() { return FBLOBStreams; }
  TZYRRecordBitmap* GetRecordBitmap() const { return FRecordBitmap.get(); }
  void SetRecordBitmap(std::unique_ptr<TZYRRecordBitmap> V);

  uint8_t GetCursorFlag1() const { return FCursorFlag1; }
  void SetCursorFlag1(uint8_t V) { FCursorFlag1 = V; }
  uint8_t GetCursorFlag2() const { return FCursorFlag2; }
  void SetCursorFlag2(uint8_t V) { FCursorFlag2 = V; }
  bool GetUnorderedBitmap() const { return FUnorderedBitmap; }
  void SetUnorderedBitmap(bool V) { FUnorderedBitmap = V; }
  uint8_t GetCursorFlag3() const { return FCursorFlag3; }
  void SetCursorFlag3(uint8_t V) { FCursorFlag3 = V; }
  int32_t GetStatus() const { return FStatus; }
  void SetStatus(int32_t V) { FStatus = V; }
  const std::string& GetStatusMessage() const { return FStatusMessage; }
  void SetStatusMessage(const std::string& V) { FStatusMessage = V; }
  bool GetDesignTime() const { return FDesignTime; }
  void SetDesignTime(bool V) { FDesignTime = V; }

  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  void SetRecordBufferSize(int32_t V) { FRecordBufferSize = V; }
  int32_t GetRecordSize() const { return FRecordSize; }
  void SetRecordSize(int32_t V) { FRecordSize = V; }
  int32_t GetRecordWithIDSize() const { return FRecordWithIDSize; }
  void SetRecordWithIDSize(int32_t V) { FRecordWithIDSize = V; }
  int32_t GetRecordDataSize() const { return FRecordDataSize; }
  void SetRecordDataSize(int32_t V) { FRecordDataSize = V; }
  int32_t GetSearchKeyFieldCount() const { return FSearchKeyFieldCount; }
  void SetSearchKeyFieldCount(int32_t V) { FSearchKeyFieldCount = V; }
  int32_t GetFirstFieldOffset() const { return FFirstFieldOffset; }
  void SetFirstFieldOffset(int32_t V) { FFirstFieldOffset = V; }
  int32_t GetDataSetSize1() const { return FDataSetSize1; }
  void SetDataSetSize1(int32_t V) { FDataSetSize1 = V; }
  int32_t GetDataSetSize2() const { return FDataSetSize2; }
  void SetDataSetSize2(int32_t V) { FDataSetSize2 = V; }
  // Sets every size from the table's record data size d: record buffer and
  // record size d + 7, record with id d + 6, the two data-set sizes d + 7 and d.
  void SetRecordSizes(int32_t RecordDataSize, int32_t FirstFieldOffset);

  TZYRExpression* GetFilterExpression() const { return FFilterExpression.get(); }
  void SetFirstFilterExpression(std::unique_ptr<TZYRExpression> V) { FFilterExpression = std::move(V); }
  TZYRExpression* GetSecondFilterExpression() const { return FSecondFilterExpression.get(); }
  void SetSecondFilterExpression(std::unique_ptr<TZYRExpression> V) { FSecondFilterExpression = std::move(V); }

  bool GetRangeStartExclusive() const { return FRangeStartExclusive; }
  void SetRangeStartExclusive(bool V) { FRangeStartExclusive = V; }
  bool GetRangeEndExclusive() const { return FRangeEndExclusive; }
  void SetRangeEndExclusive(bool V) { FRangeEndExclusive = V; }
  int32_t GetRangeStartKeyFieldCount() const { return FRangeStartKeyFieldCount; }
  void SetRangeStartKeyFieldCount(int32_t V) { FRangeStartKeyFieldCount = V; }
  int32_t GetRangeEndKeyFieldCount() const { return FRangeEndKeyFieldCount; }
  void SetRangeEndKeyFieldCount(int32_t V) { FRangeEndKeyFieldCount = V; }
  bool GetRepair() const { return FRepair; }
  void SetRepair(bool V) { FRepair = V; }

  const TZYRRecordID& GetRecordID() const { return FRecordID; }
  void SetRecordID(const TZYRRecordID& V) { FRecordID = V; }
  bool GetBeforeFirst() const { return FBeforeFirst; }
  void SetBeforeFirst(bool V) { FBeforeFirst = V; }
  bool GetAfterLast() const { return FAfterLast; }
  void SetAfterLast(bool V) { FAfterLast = V; }
  const TZYRFilterCallback& GetFilterCallback() const { return FFilterCallback; }
  void SetFilterCallback(TZYRFilterCallback V) { FFilterCallback = std::move(V); }

 private:
  // The table field behind a field number, checked against its list.
  const TZYRFieldDef& FieldForNumber(int32_t FieldNo, bool ByTableField, int32_t TableCode,
                                     int32_t ProjectedCode) const;
  // Reads a BLOB field whole into Value through the cursor's stream.
  void ReadBLOBValue(TZYRVariant& Value, const TZYRFieldDef& Field, int32_t TableFieldNo);

  int32_t FMemoryTableAllocStep = DefaultMemoryTableAllocStep;  // growth step of new in-memory tables
  bool FProjectionKept = false;               // SetProjection chose the output fields
  std::string FTableName;
  std::string FIndexName;                     // the current index
  int32_t FIndexID = -1;                      // its object id; -1: physical order
  bool FReadOnly = false;                     // for the data-set layer only
  bool FExclusive = false;                    // open the table exclusively
  bool FInMemory = false;                     // the table lives in the memory database
  bool FTemporary = false;                    // an internal result table
  uint8_t FKeepTable = 0;                     // the last close keeps a temporary table
  TZYRBaseSession* FSession = nullptr;        // not owned
  bool FOpen = false;                         // set when Open completes
  TZYRMemoryBlock FRecordBuffer;              // the current record
  TZYRMemoryBlock FOldRecordBuffer;           // values before an update of several records
  std::unique_ptr<TZYRCursorPosition> FSavedPosition;  // SaveRecordBuffer's position; nil: none kept
  TZYRMemoryBlock FSavedRecord;               // its copy of the record buffer; none when there was none
  TZYRConstraintDefs FConstraintDefs;         // the cursor's copies of the definitions
  TZYRFieldDefs FFieldDefs;
  TZYRFieldDefs FProjectedFieldDefs;          // output fields; source field no = table field
  TZYRIndexDefs FIndexDefs;
  std::vector<TZYRCursorBLOBStream> FBLOBStreams;  // open BLOB streams
  std::unique_ptr<TZYRRecordBitmap> FRecordBitmap;  // visible records under a range or filter
  uint8_t FCursorFlag1 = 0;                   // flags of the implementing cursor
  uint8_t FCursorFlag2 = 0;
  bool FUnorderedBitmap = false;              // a search need not sort ids into cursor order
  uint8_t FCursorFlag3 = 0;
  int32_t FStatus = 0;                        // last change: 0 success, negative failure
  std::string FStatusMessage;
  bool FDesignTime = false;
  int32_t FRecordBufferSize = 0;              // record data + 6-byte id + 1
  int32_t FRecordSize = 0;                    // the same, for the data-set layer
  int32_t FRecordWithIDSize = 0;              // record data + 6-byte id
  int32_t FRecordDataSize = 0;                // the table's memory record size
  int32_t FSearchKeyFieldCount = 0;
  int32_t FFirstFieldOffset = 0;              // the null bitmap's size
  int32_t FDataSetSize1 = 0;                  // record data + 7, for the data-set layer
  int32_t FDataSetSize2 = 0;                  // record data, for the data-set layer
  std::unique_ptr<TZYRExpression> FFilterExpression;        // SetFilter
  std::unique_ptr<TZYRExpression> FSecondFilterExpression;  // SetFilterExpression
  TZYRMemoryBlock FSearchKeyBuffer;           // key values for LocateByScanCondition
  TZYRMemoryBlock FRangeStartKey;             // none: no lower end
  TZYRMemoryBlock FRangeEndKey;               // none: no upper end
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  bool FRepair = false;                       // reading a table under repair
  TZYRRecordID FRecordID;                     // the current record
  bool FBeforeFirst = true;
  bool FAfterLast = false;
  TZYRFilterCallback FFilterCallback;         // none: no user filter
};

}  // namespace kv::engine
