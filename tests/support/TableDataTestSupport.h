// Shared by the table data tests: rows kept in a map as a record manager, a
// table kind over a memory page store and those rows, and a database that
// makes such tables.
#pragma once

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/catalogue/ZYRSystemDirectory.h"
#include "engine/storage/catalogue/ZYRTableListFile.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRBaseRecordManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "engine/storage/tables/ZYRTableLocksFile.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::testing {

// Rows in page-number order; row n lives at {n, 0}.
class TRowsDouble : public TZYRBaseRecordManager {
 public:
  explicit TRowsDouble(int32_t RecordSize) : TZYRBaseRecordManager(RecordSize) {}

  int64_t GetRecordCount() override { return int64_t(Rows.size()); }
  void EmptyTable(int32_t) override { Rows.clear(); }
  bool InsertRecord(uint8_t* Record, TZYRRecordID& ID, int32_t) override {
    ID = {FNext++, 0};
    Rows[ID.PageNo].assign(Record, Record + FMemoryRecordSize);
    return true;
  }
  bool UpdateRecord(uint8_t* Record, const TZYRRecordID& ID, int32_t) override {
    auto it = Rows.find(ID.PageNo);
    if (it == Rows.end()) return false;
    it->second.assign(Record, Record + FMemoryRecordSize);
    return true;
  }
  bool DeleteRecord(const TZYRRecordID& ID, int32_t) override { return Rows.erase(ID.PageNo) != 0; }
  bool RecordExists(const TZYRRecordID& ID, int32_t) override { return Rows.count(ID.PageNo) != 0; }
  void GetNextRecord(TZYRNavigationInfo& Info) override {
    if (FailAfterReads >= 0 && Reads++ >= FailAfterReads) throw EZYRException(10525, "Injected read failure");
    std::map<int32_t, std::vector<uint8_t>>::iterator it;
    if (Info.Mode == nmCurrent) {
      it = Rows.find(Info.RecordID.PageNo);
      if (it == Rows.end()) {
        Info.Status = nsNotFound;
        return;
      }
    } else if (Info.Mode == nmNext) {
      it = Info.BeforeFirst ? Rows.begin() : Rows.upper_bound(Info.RecordID.PageNo);
      if (it == Rows.end()) {
        Info.Status = nsAfterLast;
        Info.AfterLast = true;
        Info.BeforeFirst = false;
        return;
      }
    } else {
      it = Info.AfterLast ? Rows.end() : Rows.lower_bound(Info.RecordID.PageNo);
      if (it == Rows.begin()) {
        Info.Status = nsBeforeFirst;
        Info.BeforeFirst = true;
        Info.AfterLast = false;
        return;
      }
      --it;
    }
    std::memcpy(Info.RecordBuffer, it->second.data(), it->second.size());
    Info.RecordID = {it->first, 0};
    Info.Status = nsRead;
    Info.BeforeFirst = Info.AfterLast = false;
  }
  int64_t GetApproxRecNo(const TZYRRecordID& ID, int32_t) override {
    return int64_t(std::distance(Rows.begin(), Rows.lower_bound(ID.PageNo))) + 1;
  }

  std::map<int32_t, std::vector<uint8_t>> Rows;
  int FailAfterReads = -1;  // >= 0: that many reads succeed, then every one fails
  int Reads = 0;

 private:
  int32_t FNext = 1;
};

// A table kind whose rows are a TRowsDouble and whose index pages live in a
// memory page store of its own or in the store given; rows change the way a
// storage kind changes them.
class TTableDouble : public TZYRTableData {
 public:
  TTableDouble(TZYRDatabaseData* Database, const std::string& Name, TZYRPageManager* Store = nullptr)
      : TZYRTableData(Database), FStore(Store ? Store : &Pages) {
    SetTableName(Name);
  }
  ~TTableDouble() override {
    FIndexManager.reset();
    FRecordManager.reset();
  }

  TZYRPageManager* GetPageManager() override { return FStore; }
  void CreateRecordManager() override { FRecordManager = std::make_unique<TRowsDouble>(GetRecordBufferSize()); }
  void CreateTable(TZYRCursor* Cursor, const TZYRFieldDefs& Fields, const TZYRIndexDefs& Indexes,
                   const TZYRConstraintDefs& Constraints) override {
    std::lock_guard lock(FLock);
    ValidateDefinitions(Fields, Indexes, Constraints);
    if (FFieldManager) {  // a table of that name is replaced
      DeleteTable(nullptr, true, false);
      FIndexManager.reset();
      FRecordManager.reset();
    }
    InstallDefinitions(Fields, Indexes, Constraints, true);
    CreateRecordManager();
    if (Cursor) GetRecordLayout(*Cursor);
  }
  int64_t RecordIDToPosition(const TZYRRecordID& ID) override { return ID.PageNo; }
  TZYRRecordID PositionToRecordID(int64_t Position) override { return {int32_t(Position), 0}; }
  int CompareRecordIDs(const TZYRRecordID& A, const TZYRRecordID& B) override {
    return A.PageNo < B.PageNo ? -1 : A.PageNo > B.PageNo ? 1 : 0;
  }
  void InsertRecord(TZYRCursor* Cursor) override {
    TZYRRecordID id;
    GetRecordManager()->InsertRecord(Cursor->GetRecordBuffer().Data(), id, Cursor->GetSessionID());
    Cursor->SetRecordID(id);
    GetIndexManager()->InsertRecord(Cursor);
  }
  void DeleteRecord(TZYRCursor* Cursor) override {
    GetIndexManager()->DeleteRecord(Cursor);
    GetRecordManager()->DeleteRecord(Cursor->GetRecordID(), Cursor->GetSessionID());
  }
  void UpdateRecord(TZYRCursor* Cursor) override {
    GetIndexManager()->UpdateRecord(Cursor);
    GetRecordManager()->UpdateRecord(Cursor->GetRecordBuffer().Data(), Cursor->GetRecordID(), Cursor->GetSessionID());
  }
  // Physical record numbers count the rows in page order, past deleted ones.
  void GotoPhysicalRecNo(TZYRCursor* Cursor, int64_t RecNo) override {
    auto& rows = Rows().Rows;
    if (RecNo < 1 || RecNo > int64_t(rows.size())) throw EZYRException(10580, "Error - cannot set RecNo");
    Cursor->SetRecordID({std::next(rows.begin(), std::ptrdiff_t(RecNo - 1))->first, 0});
  }
  int64_t GetPhysicalRecNo(TZYRCursor* Cursor) override {
    auto& rows = Rows().Rows;
    auto it = rows.find(Cursor->GetRecordID().PageNo);
    return it == rows.end() ? -1 : int64_t(std::distance(rows.begin(), it)) + 1;
  }
  int64_t GetTableRecordCount() override { return FRecordManager ? FRecordManager->GetRecordCount() : 0; }

  // The table's answer to the page store: whether cached pages are checked.
  bool IsPageVisible(int32_t) override { return CheckCachedPages; }

  TRowsDouble& Rows() const { return static_cast<TRowsDouble&>(*GetRecordManager()); }

  TZYRMemoryPageManager Pages;
  bool CheckCachedPages = false;

 private:
  TZYRPageManager* FStore;  // Pages, or a store given
};

// Built before the database that refers to it, freed after.
struct TServicesHolder {
  TSQLServicesDouble Services;
};

class TDatabaseDouble : private TServicesHolder, public TZYRDatabaseData {
 public:
  TDatabaseDouble() : TZYRDatabaseData(Services, "MEMORY") {}
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override {
    return std::make_unique<TTableDouble>(this, Cursor.GetTableName(), Store);
  }
  TTableDouble& Open(TZYRCursor& Cursor) { return static_cast<TTableDouble&>(*OpenTableData(Cursor)); }

  TZYRPageManager* Store = nullptr;  // nil: every table keeps its pages in memory
};

// Makes a database file the way the engine creates one (its catalogue: the
// system directory, an active sessions file of Sessions slots and an empty
// table list, committed), closed again.
inline void CreateDatabaseFile(const std::string& Name, const TZYRLockParams& Locks, int32_t PageSize = 1024,
                               int32_t ExtentPages = 8, int32_t Sessions = 3) {
  TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, Name);
  TSessionDouble creator;
  creator.SetDatabaseFileName(Name);
  creator.SetLockParams(Locks);
  creator.GetDatabaseOptions() = {Sessions, PageSize, ExtentPages, 7};
  data.CreateDatabase(creator);
}

// Adds tables (one integer field each) to a closed database file through the
// engine's table creation: each is listed with its definitions and a
// table-locks file of as many sessions as the file has.
inline void AddTablesToFile(const std::string& Name, const TZYRLockParams& Locks,
                            const std::vector<std::string>& Tables) {
  disktest::TConnection connection(Name, "");
  connection.Session.SetLockParams(Locks);
  for (const std::string& table : Tables) {
    auto cursor = connection.Cursor(table);
    TZYRFieldDefs fields;
    AddFieldList(fields, {{"ID", aftInteger, 0}});
    connection.Table(*cursor).CreateTable(cursor.get(), fields, TZYRIndexDefs(), TZYRConstraintDefs());
  }
}

// Field values of a record buffer: 32-bit integers and strings.
inline void SetInt(const TZYRFieldDefs& Fields, uint8_t* Record, int32_t FieldNo, int32_t V) {
  StoreLE32(Record + Fields.GetItem(FieldNo)->GetMemoryOffset(), uint32_t(V));
  SetBitValue(false, FieldNo, Record);
}
inline int32_t GetInt(const TZYRFieldDefs& Fields, const uint8_t* Record, int32_t FieldNo) {
  return LoadLE32s(Record + Fields.GetItem(FieldNo)->GetMemoryOffset());
}
inline void SetText(const TZYRFieldDefs& Fields, uint8_t* Record, int32_t FieldNo, const std::string& V) {
  const TZYRFieldDef& f = *Fields.GetItem(FieldNo);
  std::memset(Record + f.GetMemoryOffset(), 0, size_t(f.GetMemoryDataSize()));
  std::memcpy(Record + f.GetMemoryOffset(), V.data(), std::min<size_t>(V.size(), size_t(f.GetMemoryDataSize() - 1)));
  SetBitValue(false, FieldNo, Record);
}

// Every row's ID in the order of index IndexID, walked forward from the start.
inline std::vector<int32_t> WalkIndex(TTableDouble& T, int32_t Session, int32_t IndexID, int32_t FieldNo = 0) {
  TZYRMemoryBlock buffer(T.GetRecordBufferSize(), true);
  TZYRNavigationInfo info;
  info.SessionID = Session;
  info.Mode = nmNext;
  info.IndexID = IndexID;
  info.BeforeFirst = true;
  info.RecordBuffer = buffer.Data();
  std::vector<int32_t> ids;
  for (;;) {
    T.GetIndexManager()->GetNextRecord(Session, info);
    if (info.Status != nsRead) break;
    ids.push_back(GetInt(T.GetFieldDefs(), buffer.Data(), FieldNo));
  }
  // A walk that ends anywhere but after the last row is a fault of the index.
  if (info.Status != nsAfterLast) throw std::runtime_error("index walk ended with status " + std::to_string(int(info.Status)));
  return ids;
}

}  // namespace kv::engine::testing
