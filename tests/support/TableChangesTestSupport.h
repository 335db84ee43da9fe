// Shared by the record-change and foreign-key tests: a table kind that keeps
// its rows as disk rows and its indexes in one disk page store per database
// (so a statement of the store covers every page a row change touches) and
// changes rows through the table data's shared steps, a database of such
// tables whose internal cursors open them, and clients (session and cursor).
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/tables/ZYRTablePFSMapFile.h"
#include "tests/support/FieldList.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::testing {

// A disk store that can be told to refuse its next page allocations.
class TFailingStore : public TZYRDiskPageManager {
 public:
  TFailingStore() : TZYRDiskPageManager(TZYRLockParams{3, 2}) {}
  void AllocatePage(TZYRPage& Page) override {
    if (AllocationsLeft == 0) throw EZYRException(10400, "Injected allocation failure");
    if (AllocationsLeft > 0) --AllocationsLeft;
    TZYRDiskPageManager::AllocatePage(Page);
  }
  int64_t AllocationsLeft = -1;  // -1: no limit
};

class TChangesTable : public TZYRTableData {
 public:
  TChangesTable(TZYRDatabaseData* Database, const std::string& Name, TFailingStore& Store, int32_t ID)
      : TZYRTableData(Database), FStore(Store), FID(ID), FRowTable(*this) {
    SetTableName(Name);
  }
  ~TChangesTable() override {
    FIndexManager.reset();
    FRecordManager.reset();
  }

  TZYRPageManager* GetPageManager() override { return &FStore; }
  int32_t GetTableID() override { return FID; }
  void CreateRecordManager() override {
    TZYRTablePFSMapFile map(&FStore);
    const int32_t mapPage = map.CreateFile(FID);
    FStore.ApplyChanges(SystemSessionID);
    auto rows = std::make_unique<TZYRDiskRecordManager>(mapPage, GetFieldDefs().GetRecordBufferSize(),
                                                        GetFieldDefs().GetDiskRecordSize(), &FStore, &FRowTable);
    rows->LoadMap(SystemSessionID);
    FRecordManager = std::move(rows);
  }
  void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& Fields, const TZYRIndexDefs& Indexes,
                   const TZYRConstraintDefs& Constraints) override {
    std::lock_guard lock(FLock);
    ValidateDefinitions(Fields, Indexes, Constraints);
    InstallDefinitions(Fields, Indexes, Constraints, true);
    CreateRecordManager();
    if (Cursor) GetRecordLayout(*Cursor);
    LinkForeignKeys(Cursor);
  }
  int64_t RecordIDToPosition(const TZYRRecordID& ID) override { return int64_t(ID.PageNo) * 65536 + ID.ItemNo; }
  TZYRRecordID PositionToRecordID(int64_t P) override { return {int32_t(P / 65536), uint16_t(P % 65536)}; }
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override {
    return RecordIDToPosition(A) < RecordIDToPosition(B) ? -1 : RecordIDToPosition(A) > RecordIDToPosition(B) ? 1 : 0;
  }
  void InsertRecord(TZYRCursor* Cursor) override { InsertRecordSteps(Cursor); }
  void DeleteRecord(TZYRCursor* Cursor) override { DeleteRecordSteps(Cursor); }
  void UpdateRecord(TZYRCursor* Cursor) override { UpdateRecordSteps(Cursor); }
  void GotoPhysicalRecNo(TZYRCursor*, int64_t) override {}
  int64_t GetPhysicalRecNo(TZYRCursor*) override { return 0; }
  int64_t GetTableRecordCount() override { return FRecordManager ? FRecordManager->GetRecordCount() : 0; }

  TZYRDiskRecordManager& Rows() { return static_cast<TZYRDiskRecordManager&>(*GetRecordManager()); }

 private:
  // What the disk rows need of this table.
  class TRowTable : public TZYRDiskRecordTable {
   public:
    explicit TRowTable(TChangesTable& Table) : FTable(Table) {}
    const std::string& GetTableName() const override { return FTable.GetTableName(); }
    int32_t GetTableID() const override { return FTable.FID; }
    const TZYRFieldDefs& GetFieldDefs() const override { return FTable.GetFieldDefs(); }
    TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return FTable.GetBLOBDataBlocks(); }
    int32_t GetRandomSearchRetryCount() const override { return 20; }
    TZYRPageVisibility* GetPageVisibility() override { return nullptr; }
    bool GetOpenExclusive() const override { return false; }

   private:
    TChangesTable& FTable;
  };

  TFailingStore& FStore;
  int32_t FID;
  TRowTable FRowTable;
};

// Built before the database that refers to it, freed after.
struct TChangesServices {
  TSQLServicesDouble Services;
  ScratchDir Dir;
  TFailingStore Store;
};

// A database in one file whose tables are TChangesTable.
class TChangesDatabase : private TChangesServices, public TZYRDatabaseData {
 public:
  TChangesDatabase() : TZYRDatabaseData(Services, "changes") {
    Services.SetDatabase(this);
    Store.CreateFile(Dir.File("changes.adb"), 1024, 16);
    TZYRInternalDBFile dir(&Store, PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    Store.ApplyChanges(SystemSessionID);
  }
  ~TChangesDatabase() override {
    try {
      Store.CancelChanges(1);
      Store.CancelChanges(2);
    } catch (...) {
    }
  }
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override {
    return std::make_unique<TChangesTable>(this, Cursor.GetTableName(), Store, ++FNextID);
  }
  TFailingStore& GetStore() { return Store; }

 private:
  int32_t FNextID = 10;
};

// One field of a test schema: name, advanced type, size, default value and,
// for an autoincrement field, its sequence's first last value.
struct TColumn {
  std::string Name;
  int Type;
  int32_t Size = 0;
  std::optional<int64_t> Default = std::nullopt;
  int64_t AutoIncStart = 0;
};

// A session with a cursor on one table of the storage kind TTable.
template <class TTable>
struct TTableClient {
  TSessionDouble Session;
  TCursorDouble Cursor;
  TTable* Table = nullptr;

  TTableClient(TZYRDatabaseData& Database, const std::string& TableName, int32_t SessionID = 1)
      : TTableClient(Database, TableName, nullptr, SessionID) {}
  // Connect readies the session before the table is reached (a disk
  // database connects it) and gives what ends that after the cursor closed.
  TTableClient(TZYRDatabaseData& Database, const std::string& TableName,
               const std::function<std::function<void()>(TSessionDouble&)>& Connect, int32_t SessionID = 1) {
    Session.SetSessionID(SessionID);
    if (Connect) FRelease = Connect(Session);
    Cursor.SetSession(&Session);
    Cursor.SetTableName(TableName);
    Table = static_cast<TTable*>(Database.OpenTableData(Cursor));
  }
  ~TTableClient() {
    if (Table && Cursor.GetIsOpen()) Table->CloseTable(&Cursor);
    if (FRelease) FRelease();
  }
  // Creates the table (from the cursor, as the SQL layer does, when
  // ByCursor: its session opens the tables its keys refer to) and opens the
  // cursor on it.
  void Create(const std::vector<TColumn>& Columns, const TZYRIndexDefs& Indexes, const TZYRConstraintDefs& Constraints,
              bool ByCursor = false) {
    TZYRFieldDefs fields;
    for (const TColumn& c : Columns) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(c.Name);
      f->SetFieldType(c.Type, c.Size);
      if (c.Default) f->GetDefaultValue().SetAsLargeInt(*c.Default);
      if (f->IsAutoInc()) f->SetInitialValue(c.AutoIncStart);
    }
    Table->CreateTable(ByCursor ? &Cursor : nullptr, fields, Indexes, Constraints);
    Open();
  }
  // Opened first: a disk table loads its definitions when a cursor opens it.
  void Open() {
    Table->OpenTable(&Cursor);
    Cursor.SetIsOpen(true);
    Cursor.Setup(Table->TZYRTableData::GetFieldDefs());
  }
  const TZYRFieldDefs& Fields() const { return Table->GetFieldDefs(); }
  int32_t No(const std::string& Name) const { return Fields().IndexOfName(Name); }
  uint8_t* Record() { return Cursor.GetRecordBuffer().Data(); }

  // A new record with its defaults (and autoincrement values).
  void New() {
    Cursor.InitRecord(Record(), false);
    Table->ApplyDefaultValues(&Cursor, Record(), true);
  }
  void Set(const std::string& Field, std::optional<int64_t> V) {
    TZYRVariant v;
    if (V) v.SetAsLargeInt(*V);
    Cursor.CursorSetFieldValue(v, No(Field), nullptr, true);
  }
  void SetText(const std::string& Field, const std::string& V) {
    TZYRVariant v;
    v.SetAsString(V);
    Cursor.CursorSetFieldValue(v, No(Field), nullptr, true);
  }
  std::optional<int64_t> Get(const std::string& Field) {
    const int32_t no = No(Field);
    if (IsBitSet(no, Record())) return std::nullopt;
    TZYRVariant v;
    v.SetBuffer(Record() + Fields().GetItem(no)->GetMemoryOffset(), Fields().GetItem(no)->GetMemoryDataSize(), true,
                Fields().GetItem(no)->GetBaseType());
    v.ConvertTo(bftSignedInt64);
    return v.GetAsLargeInt();
  }
  // Post of a new record: validation, then the storage kind's insert.
  void Insert() {
    Table->ValidateRecord(&Cursor, Session.GetSessionID(), false, Cursor.GetRecordID(), true, nullptr, Record());
    Table->InsertRecord(&Cursor);
  }
  // Reads row ID into the cursor, which then stands on it.
  bool Read(const TZYRRecordID& ID) {
    TZYRNavigationInfo info;
    info.SessionID = Session.GetSessionID();
    info.Mode = nmCurrent;
    info.RecordID = ID;
    info.RecordBuffer = Record();
    Table->GetRecordManager()->GetNextRecord(info);
    if (info.Status != nsRead) return false;
    Cursor.SetRecordID(ID);
    Cursor.SetBeforeFirst(false);
    Cursor.SetAfterLast(false);
    return true;
  }
  // Edit and Post of row ID: Change alters the current buffer.
  template <class F>
  void Update(const TZYRRecordID& ID, F Change) {
    ASSERT_TRUE(Read(ID));
    Cursor.GetOldRecordBuffer() = Cursor.AllocRecordBuffer();
    std::memcpy(Cursor.GetOldRecordBuffer().Data(), Record(), size_t(Fields().GetRecordBufferSize()));
    Change();
    Table->ValidateRecord(&Cursor, Session.GetSessionID(), false, ID, false, Cursor.GetOldRecordBuffer().Data(),
                          Record());
    Table->UpdateRecord(&Cursor);
  }
  void Delete(const TZYRRecordID& ID) {
    ASSERT_TRUE(Read(ID));
    Table->DeleteRecord(&Cursor);
  }
  // Every row id in physical order.
  std::vector<TZYRRecordID> RowIDs() {
    std::vector<TZYRRecordID> ids;
    TZYRMemoryBlock buffer(Fields().GetRecordBufferSize(), true);
    ForEachStoredRow(*Table, Session.GetSessionID(), buffer.Data(),
                     [&](const TZYRNavigationInfo& Info) { ids.push_back(Info.RecordID); });
    return ids;
  }
  // Entries of every index, each tree checked.
  std::vector<int64_t> IndexEntryCounts() { return testing::IndexEntryCounts(*Table, Session.GetSessionID()); }

 private:
  std::function<void()> FRelease;  // ends what the Connect given did
};
using TClient = TTableClient<TChangesTable>;

}  // namespace kv::engine::testing
