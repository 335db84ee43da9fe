// TZYRInternalCursor: the local cursor of the SQL layer as storage uses it:
// for constraint checks, index builds and bulk changes, and to keep and
// restore record buffers around a transaction. Created through
// TZYRSQLServices::CreateLocalCursor; the creator owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/sqlapi/ZYRSQLForward.h"

namespace kv::engine {

class TZYRVariant;

class TZYRInternalCursor {
 public:
  // Results of GetNextRecord.
  enum : int32_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };
  // Modes of GetNextRecord.
  enum : int32_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };

  virtual ~TZYRInternalCursor() = default;

  // Set before Open or AttachTableData.
  virtual void SetSession(TZYRBaseSession* Session) = 0;
  virtual void SetInMemory(bool InMemory) = 0;
  virtual void SetTableName(const std::string& Name) = 0;

  // Finds (or, for a missing memory table, creates) the table data through
  // the session and attaches to it, before the first record. 10028 when a
  // disk table is missing. All definitions may be nil for internal cursors.
  virtual void Open(const TZYRFieldDefs* FieldDefs, const TZYRIndexDefs* IndexDefs,
                    const TZYRConstraintDefs* ConstraintDefs) = 0;
  // Binds to an open table without registering among its cursors, so that
  // closing the cursor leaves the table open; GetNextRecord(gmNext) then
  // reads the rows in physical order.
  virtual TZYRInternalCursor& AttachTableData(TZYRTableData& TableData) = 0;
  virtual void InitFieldDefs() = 0;
  virtual void Close() = 0;
  // The local cursor as storage's own cursor, on which the table data's row
  // operations run once it is open (record buffers, record id, session).
  virtual TZYRCursor& GetCursor() = 0;
  // The table data the open cursor is attached to; nil before Open.
  virtual TZYRTableData* GetTableData() = 0;
  // grOK when a record was read.
  virtual int32_t GetNextRecord(int32_t Mode) = 0;

  // 11484 without table data, 11486 unless opened exclusively.
  virtual void DeleteConstraint(const std::string& Name, bool Force, bool KeepPartner) = 0;
  virtual void DeleteAllRecords() = 0;
  virtual void UpdateAllRecords(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
                                bool SkipForeignKeys) = 0;
  // A copy of the table's current index definitions, owned by the cursor.
  virtual TZYRIndexDefs& GetIndexDefs() = 0;

  // Keeps a copy of the current record buffer and position (dropping an
  // older one); RestoreRecordBuffer goes back to them, once.
  virtual void SaveRecordBuffer() = 0;
  virtual void RestoreRecordBuffer() = 0;

  // 1 while a table loads from a stream or a temporary table is imported:
  // its last close then keeps the table.
  virtual uint8_t GetKeepTable() const = 0;
  virtual void SetKeepTable(uint8_t V) = 0;
  // Record slots by which a new memory table grows.
  virtual int32_t GetMemoryTableAllocStep() const = 0;
  virtual void SetMemoryTableAllocStep(int32_t V) = 0;
};

}  // namespace kv::engine
