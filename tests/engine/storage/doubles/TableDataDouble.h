// Doubles of a storage kind for storage tests: a table data object with no
// rows of its own (the base's logic over definitions, cursors and indexes in
// the page store it is given) and a database data object that makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/cursor/ZYRCursor.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/tabledata/ZYRTableData.h"

namespace kv::engine::testing {

class TTableDataDouble : public TZYRTableData {
 public:
  // Pages: the store of the table's indexes, not owned; may be nil.
  TTableDataDouble(TZYRDatabaseData* DatabaseData, std::string Name, TZYRPageManager* Pages = nullptr)
      : TZYRTableData(DatabaseData), FPages(Pages) {
    SetTableName(Name);
  }

  TZYRPageManager* GetPageManager() override { return FPages; }
  void CreateRecordManager() override {}
  // Installs the definitions after the base's checks.
  void CreateTable(TZYRCursor*, const TZYRFieldDefs& FieldDefs, const TZYRIndexDefs& IndexDefs,
                   const TZYRConstraintDefs& ConstraintDefs) override {
    ValidateDefinitions(FieldDefs, IndexDefs, ConstraintDefs);
    SetFieldDefs(FieldDefs);
    SetConstraintDefs(ConstraintDefs);
    CreateIndexManager(IndexDefs);
  }
  int64_t RecordIDToPosition(const TZYRRecordID& RecordID) override { return RecordID.PageNo; }
  TZYRRecordID PositionToRecordID(int64_t Position) override { return {static_cast<int32_t>(Position), 0}; }
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override {
    return A.AsInt64() < B.AsInt64() ? -1 : A.AsInt64() > B.AsInt64() ? 1 : 0;
  }
  void InsertRecord(TZYRCursor* Cursor) override { RaiseNotSupported(Cursor); }
  void DeleteRecord(TZYRCursor* Cursor) override { RaiseNotSupported(Cursor); }
  void UpdateRecord(TZYRCursor* Cursor) override { RaiseNotSupported(Cursor); }
  void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t) override { RaiseNotSupported(Cursor); }
  int64_t GetPhysicalRecNo(TZYRCursor*) override { return -1; }
  int64_t GetTableRecordCount() override { return 0; }

 private:
  TZYRPageManager* FPages;  // not owned
};

class TDatabaseDataDouble : public TZYRDatabaseData {
 public:
  TDatabaseDataDouble(TZYRSQLServices& Services, std::string FileName = MemoryDatabaseName,
                      TZYRPageManager* Pages = nullptr)
      : TZYRDatabaseData(Services, std::move(FileName)), FPages(Pages) {
    SetPageManager(Pages);
  }
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override {
    ++Created;
    return std::make_unique<TTableDataDouble>(this, Cursor.GetTableName(), FPages);
  }
  int Created = 0;  // CreateTableData calls

 private:
  TZYRPageManager* FPages;  // not owned
};

}  // namespace kv::engine::testing
