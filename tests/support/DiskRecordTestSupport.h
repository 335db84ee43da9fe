// A disk table for record-manager tests: a database of its own, a table data
// double with the given fields, the table's page maps and its disk record
// manager; and a model of rows to fill memory records from and check them by.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/items/ZYRBLOBDataBlocks.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/rows/ZYRDiskRecordTable.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine::testing {

struct TFieldShape {
  const char* Name;
  int Type;
  int32_t Size = 0;
  uint8_t Compression = 0;
};

// Appends the fields and computes the record layout.
inline void AddFields(TZYRFieldDefs& Defs, const std::vector<TFieldShape>& Fields) {
  for (const TFieldShape& s : Fields) {
    TZYRFieldDef* f = Defs.AddFieldDef();
    f->SetName(s.Name);
    f->SetFieldType(s.Type, s.Size);
    f->SetBLOBCompressionAlgorithm(s.Compression);
    f->SetBLOBCompressionMode(s.Compression ? 1 : 0);
  }
  Defs.CalcRecordLayout();
}

class TTableDataDouble : public TZYRDiskRecordTable {
 public:
  const std::string& GetTableName() const override { return Name; }
  int32_t GetTableID() const override { return ID; }
  const TZYRFieldDefs& GetFieldDefs() const override { return Defs; }
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return Blocks; }
  int32_t GetRandomSearchRetryCount() const override { return 20; }
  TZYRPageVisibility* GetPageVisibility() override { return nullptr; }
  bool GetOpenExclusive() const override { return false; }

  std::string Name = "Notes";
  int32_t ID = 5;
  TZYRFieldDefs Defs;
  TZYRBLOBDataBlocks Blocks;
};

// A value of each field, or nullopt for NULL: fixed fields their memory
// bytes, strings their characters' bytes without the terminator (UTF-16LE
// for wide ones), BLOBs their stored bytes.
using TRowModel = std::vector<std::optional<std::vector<uint8_t>>>;

// The BLOB header the model gives stored bytes of a size.
inline TZYRBLOBDataHeader ModelBLOBHeader(size_t Size) { return {int32_t(Size % 7), int64_t(Size) * 3}; }

struct TDiskTable {
  static constexpr int32_t kSession = 1;

  // A table of its own database file.
  explicit TDiskTable(const std::vector<TFieldShape>& Fields, int32_t PageSize = 4096) {
    OwnStore = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{3, 2});
    OwnStore->CreateFile(Dir.File("rows.adb"), PageSize, 16);
    TZYRInternalDBFile dir(OwnStore.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(OwnStore.get());
    const int32_t mapPage = map.CreateFile(Table.ID);
    OwnStore->ApplyChanges(SystemSessionID);
    Open(Fields, OwnStore.get(), mapPage);
  }
  // Table ID of Shared, whose page maps start at MapPage.
  TDiskTable(const std::vector<TFieldShape>& Fields, TZYRDiskPageManager* Shared, int32_t ID, int32_t MapPage) {
    Table.ID = ID;
    Open(Fields, Shared, MapPage);
  }
  void Open(const std::vector<TFieldShape>& Fields, TZYRDiskPageManager* Pages, int32_t Map) {
    AddFields(Table.Defs, Fields);
    Store = Pages;
    MapPage = Map;
    Manager = std::make_unique<TZYRDiskRecordManager>(MapPage, Table.Defs.GetRecordBufferSize(),
                                                      Table.Defs.GetDiskRecordSize(), Store, &Table);
    Manager->LoadMap(kSession);
  }

  const TZYRFieldDef& Field(int32_t i) const { return *Table.Defs.GetItem(i); }
  int32_t FieldCount() const { return Table.Defs.GetCount(); }
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(size_t(Table.Defs.GetRecordBufferSize()), 0xCD); }

  // Puts the model's value of field i into Record; a BLOB value becomes a
  // new data block marked as changed.
  void SetField(std::vector<uint8_t>& Record, int32_t i, const std::optional<std::vector<uint8_t>>& V) {
    const TZYRFieldDef& f = Field(i);
    SetBitValue(!V, i, Record.data());
    if (!V) return;
    uint8_t* at = Record.data() + f.GetMemoryOffset();
    if (IsBLOBType(f.GetBaseType())) {
      TZYRBLOBDataBlocks::SetHandle(Record.data(), f, Table.Blocks.Add(ModelBLOBHeader(V->size()), *V));
      SetBLOBDataMark(true, Record.data(), f);
    } else if (IsVarStringType(f.GetBaseType())) {
      if (!V->empty()) std::memcpy(at, V->data(), V->size());
      std::memset(at + V->size(), 0, IsWideType(f.GetBaseType()) ? 2 : 1);
    } else {
      std::memcpy(at, V->data(), V->size());
    }
  }
  std::vector<uint8_t> MakeRecord(const TRowModel& Row) {
    std::vector<uint8_t> r = NewRecord();
    for (int32_t i = 0; i < FieldCount(); ++i) SetField(r, i, Row[size_t(i)]);
    return r;
  }

  // Reads the row through navigation mode 0.
  std::vector<uint8_t> Read(TZYRRecordID ID, uint8_t* Status = nullptr) {
    std::vector<uint8_t> r = NewRecord();
    TZYRNavigationInfo info;
    info.SessionID = kSession;
    info.Mode = nmCurrent;
    info.RecordID = ID;
    info.RecordBuffer = r.data();
    Manager->GetNextRecord(info);
    if (Status) *Status = info.Status;
    return r;
  }

  // Whether the memory record holds the model's row.
  void Expect(const std::vector<uint8_t>& Record, const TRowModel& Row) {
    for (int32_t i = 0; i < FieldCount(); ++i) {
      const TZYRFieldDef& f = Field(i);
      SCOPED_TRACE(f.GetName());
      const auto& v = Row[size_t(i)];
      ASSERT_EQ(IsBitSet(i, Record.data()), !v);
      if (!v) continue;
      const uint8_t* at = Record.data() + f.GetMemoryOffset();
      if (IsBLOBType(f.GetBaseType())) {
        ASSERT_FALSE(IsBLOBDataAssigned(Record.data(), f));
        std::vector<uint8_t> stored;
        const TZYRDataItemHeader h = Manager->ReadBlobItem(kSession, TZYRRecordID::Load(at), stored);
        const TZYRBLOBDataHeader m = ModelBLOBHeader(v->size());
        EXPECT_EQ(h.BlockCount, m.BlockCount);
        EXPECT_EQ(h.UncompressedSize, m.UncompressedSize);
        ASSERT_EQ(stored, *v);
      } else if (IsVarStringType(f.GetBaseType())) {
        ASSERT_EQ(std::vector<uint8_t>(at, at + v->size()), *v);
        ASSERT_EQ(at[v->size()], 0);
      } else {
        ASSERT_EQ(std::vector<uint8_t>(at, at + v->size()), *v);
      }
    }
  }

  // Pages the table's page maps hold in use.
  std::set<int32_t> PagesInUse() {
    std::set<int32_t> used;
    TZYRTablePageMapsManager& maps = Manager->GetPageMaps();
    for (int32_t p = 0; p < maps.GetMap().TrackedPageCount; ++p)
      if (maps.GetPageValue(kSession, p) != TZYRTablePageMapsManager::kNoPage) used.insert(p);
    return used;
  }
  // The page and its chain's pages.
  void AddChain(int32_t First, std::set<int32_t>& To) {
    for (int32_t p = First; p != -1;) {
      ASSERT_TRUE(To.insert(p).second) << "page reached twice: " << p;
      TZYRPage* page = Store->GetPage(kSession, p);
      const uint16_t type = LoadLE16(page->GetBuffer() + dbformat::kPageOffType);
      p = type == PageTypeIDTableDataSmall ? -1 : LoadLE32s(page->GetBuffer() + dbformat::kPageOffNextPage);
      Store->ReleasePage(page);
    }
  }
  // Pages the rows and their items reach; a small item page once however
  // many items it holds.
  std::set<int32_t> PagesReached(const std::vector<TZYRRecordID>& Rows) {
    std::set<int32_t> reached, rowPages;
    std::vector<uint8_t> disk(size_t(Manager->GetDiskRecordBufferSize()));
    for (const TZYRRecordID& id : Rows) {
      if (Manager->GetLargeRecordMode()) AddChain(id.PageNo, reached);
      else rowPages.insert(id.PageNo);
      Manager->ReadDiskRecord(kSession, id, disk.data());
      for (int32_t i = 0; i < FieldCount(); ++i) {
        if (!Field(i).IsOutOfRow() || IsBitSet(i, disk.data())) continue;
        const int32_t page = TZYRRecordID::Load(disk.data() + Field(i).GetDiskOffset()).PageNo;
        if (!reached.count(page)) AddChain(page, reached);
      }
    }
    reached.insert(rowPages.begin(), rowPages.end());
    return reached;
  }

  ScratchDir Dir;
  TTableDataDouble Table;
  std::unique_ptr<TZYRDiskPageManager> OwnStore;  // when the table has a file of its own
  TZYRDiskPageManager* Store = nullptr;
  int32_t MapPage = -1;
  std::unique_ptr<TZYRDiskRecordManager> Manager;
};

}  // namespace kv::engine::testing
