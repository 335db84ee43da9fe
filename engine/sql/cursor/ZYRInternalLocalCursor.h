// TZYRInternalLocalCursor: a local cursor as the storage engine's internal
// cursor (constraint checks, index builds, bulk changes): each operation is
// the local cursor's own.
#pragma once

#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/storage/sqlapi/ZYRInternalCursor.h"

namespace kv::engine::sql {

class TZYRInternalLocalCursor : public TZYRInternalCursor {
 public:
  TZYRInternalLocalCursor() { FCursor.SetInternal(true); }
  void SetSession(TZYRBaseSession* Session) override { FCursor.SetSession(Session); }
  void SetInMemory(bool InMemory) override { FCursor.SetInMemory(InMemory); }
  void SetTableName(const std::string& Name) override { FCursor.SetTableName(Name); }
  void Open(const TZYRFieldDefs* FieldDefs, const TZYRIndexDefs* IndexDefs,
            const TZYRConstraintDefs* ConstraintDefs) override {
    FCursor.Open(FieldDefs, IndexDefs, ConstraintDefs);
  }
  TZYRInternalCursor& AttachTableData(TZYRTableData& TableData) override {
    FCursor.AttachTableData(TableData);
    return *this;
  }
  void InitFieldDefs() override { FCursor.InitFieldDefs(); }
  void Close() override { FCursor.Close(); }
  TZYRCursor& GetCursor() override { return FCursor; }
  TZYRTableData* GetTableData() override { return FCursor.GetTableData(); }
  int32_t GetNextRecord(int32_t Mode) override { return FCursor.GetNextRecord(Mode); }
  void DeleteConstraint(const std::string& Name, bool Force, bool KeepPartner) override {
    FCursor.DeleteConstraint(Name, Force, KeepPartner);
  }
  void DeleteAllRecords() override { FCursor.DeleteAllRecords(); }
  void UpdateAllRecords(const std::vector<std::string>& FieldNames, const std::vector<const TZYRVariant*>& Values,
                        bool SkipForeignKeys) override {
    FCursor.UpdateAllRecords(FieldNames, Values, SkipForeignKeys);
  }
  TZYRIndexDefs& GetIndexDefs() override { return FCursor.GetIndexDefs(); }
  void SaveRecordBuffer() override { FCursor.SaveRecordBuffer(); }
  void RestoreRecordBuffer() override { FCursor.RestoreRecordBuffer(); }
  uint8_t GetKeepTable() const override { return FCursor.GetKeepTable(); }
  void SetKeepTable(uint8_t V) override { FCursor.SetKeepTable(V); }
  int32_t GetMemoryTableAllocStep() const override { return FCursor.GetMemoryTableAllocStep(); }
  void SetMemoryTableAllocStep(int32_t V) override { FCursor.SetMemoryTableAllocStep(V); }

  TZYRLocalCursor& Local() { return FCursor; }

 private:
  TZYRLocalCursor FCursor;
};

}  // namespace kv::engine::sql
