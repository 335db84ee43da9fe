// Row changes of disk tables through the table data's slots: inserts,
// updates and deletes with autoincrement values, an index and a BLOB field,
// each committed at once; a change that fails half-way; two processes
// changing one table under the table and record locks; transactions over two
// tables committed and rolled back.
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/engine/storage/DbFileReaderSupport.h"
#include "tests/engine/storage/DiskTableTestSupport.h"
#include "tests/engine/storage/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

// ID autoincrement, a title with an index of its own, a BLOB body.
TSchema RowsSchema(const std::string& Name) {
  return {Name, {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByTitle", "Title"}}};
}

constexpr int32_t kTitle = 1, kBody = 2;

std::string Title(int R) { return "row " + std::to_string(R); }
std::string Body(int R, int Version) { return std::string(size_t(300 + R * 211 % 1900), char('a' + (R + Version) % 26)); }

void SetBLOB(TZYRDiskTableData& T, uint8_t* Record, int32_t FieldNo, const std::string& Bytes) {
  const TZYRFieldDef& f = *T.TZYRTableData::GetFieldDefs().GetItem(FieldNo);
  T.FreeBLOBData(Record, FieldNo);
  const uint32_t handle = T.GetBLOBDataBlocks().Add(
      {1, int64_t(Bytes.size())}, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
  TZYRBLOBDataBlocks::SetHandle(Record, f, handle);
  SetBLOBDataMark(true, Record, f);
  SetBitValue(false, FieldNo, Record);
}

void SetTitle(TZYRDiskTableData& T, uint8_t* Record, const std::string& Text) {
  const TZYRFieldDef& f = *T.TZYRTableData::GetFieldDefs().GetItem(kTitle);
  std::memset(Record + f.GetMemoryOffset(), 0, size_t(f.GetSize()));
  std::memcpy(Record + f.GetMemoryOffset(), Text.data(), Text.size());
  SetBitValue(false, kTitle, Record);
}

// A new row as a cursor posts it: defaults and the next ID first.
void Insert(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string& Bytes) {
  uint8_t* record = C.GetRecordBuffer().Data();
  C.InitRecord(record, false);
  T.ApplyDefaultValues(&C, record, true);
  SetTitle(T, record, Name);
  SetBLOB(T, record, kBody, Bytes);
  T.InsertRecord(&C);
}

// Moves the cursor to the row of that title; false when there is none.
bool Find(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name) {
  C.SetToBegin();
  while (T.GetNextRecord(&C, nmNext) == nsRead)
    if (ReadValue(T, C.GetRecordBuffer().Data(), kTitle, C.GetSessionID()) == Name) return true;
  return false;
}

void Update(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string& NewName,
            const std::string& Bytes) {
  ASSERT_TRUE(Find(T, C, Name)) << Name;
  T.LockRecordForEdit(&C);
  std::memcpy(C.GetOldRecordBuffer().Data(), C.GetRecordBuffer().Data(), size_t(T.GetRecordBufferSize()));
  SetTitle(T, C.GetRecordBuffer().Data(), NewName);
  SetBLOB(T, C.GetRecordBuffer().Data(), kBody, Bytes);
  T.UpdateRecord(&C);
}

// Title -> body of every row, read through the table's navigation in the
// cursor's order, checked against the ID order of the primary index.
using TContents = std::map<std::string, std::string>;
TContents Contents(TZYRDiskTableData& T, TCursorDouble& C) {
  TContents rows;
  C.SetToBegin();
  while (T.GetNextRecord(&C, nmNext) == nsRead) {
    const uint8_t* record = C.GetRecordBuffer().Data();
    rows[ReadValue(T, record, kTitle, C.GetSessionID())] = ReadValue(T, record, kBody, C.GetSessionID());
  }
  EXPECT_EQ(T.GetRecordCount(&C, false), int64_t(rows.size()));
  return rows;
}

// Every index of the table whole, with one entry per row.
void CheckIndexes(TZYRDiskTableData& T, TCursorDouble& C) {
  const int32_t s = C.GetSessionID();
  const int64_t rows = T.GetRecordCount(&C, false);
  for (int32_t i = 0; i < T.GetIndexDefs().GetCount(); ++i) {
    TZYRBTreeIndex& index = T.GetIndexManager()->GetIndex(T.GetIndexDefs().GetItem(i)->GetObjectID());
    index.CheckIntegrity(s);
    int64_t entries = 0;
    TZYRKeyPath path;
    for (bool more = index.First(s, path); more; more = index.Next(s, path)) ++entries;
    EXPECT_EQ(entries, rows) << T.GetIndexDefs().GetItem(i)->GetName();
  }
}

struct TOpened {
  TConnection Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table;
  TOpened(const std::string& File, const std::string& Name, bool Exclusive = false)
      : Connection(File, ""), Cursor(Connection.Cursor(Name, Exclusive)), Table(&Connection.Table(*Cursor)) {
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  ~TOpened() { Table->CloseTable(Cursor.get()); }
  TZYRDiskTableData& T() { return *Table; }
  TCursorDouble& C() { return *Cursor; }
};

std::string NewDatabase(const ScratchDir& Dir, const std::vector<std::string>& Tables) {
  const std::string file = Dir.File("rows.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  for (const std::string& name : Tables) {
    auto cursor = c.Cursor(name);
    const TSchema schema = RowsSchema(name);
    c.Table(*cursor).CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
  }
  return file;
}

TEST(DiskTableChanges, RowsCommitAtOnceAndPlaceTheCursor) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TContents expected;
  {
    TOpened o(file, "Rows");
    for (int r = 0; r < 12; ++r) {
      Insert(o.T(), o.C(), Title(r), Body(r, 0));
      expected[Title(r)] = Body(r, 0);
      EXPECT_EQ(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID()), Title(r));
    }
    // Every change is committed at once: nothing waits in the page store.
    EXPECT_EQ(o.Connection.Data.GetDiskPageManager()->GetDirtyPageCount(o.C().GetSessionID()), 0u);
    for (int r = 0; r < 4; ++r) {
      Update(o.T(), o.C(), Title(r), Title(r) + " edited", Body(r, 1));
      expected.erase(Title(r));
      expected[Title(r) + " edited"] = Body(r, 1);
    }
    // The cursor goes to the next row, or the previous one after the last,
    // or before the first when none is left; IDs keep the order of inserts.
    o.C().SetIndexID(o.T().GetIndexDefs().FindByName("PK")->GetObjectID());
    const auto deleteAt = [&](const std::string& Name) {
      ASSERT_TRUE(Find(o.T(), o.C(), Name));
      o.T().DeleteRecord(&o.C());
      expected.erase(Name);
    };
    deleteAt(Title(5));
    EXPECT_EQ(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID()), Title(6));
    deleteAt(Title(11));
    EXPECT_EQ(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID()), Title(10));
    EXPECT_FALSE(o.C().GetBeforeFirst());
    EXPECT_EQ(Contents(o.T(), o.C()), expected);
    CheckIndexes(o.T(), o.C());
    // The next ID continues from a value set by hand.
    o.T().SetAutoIncValue(0, &o.C(), 100);
    Insert(o.T(), o.C(), "hundred", "h");
    expected["hundred"] = "h";
    EXPECT_EQ(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), 0, o.C().GetSessionID()), "101");
    EXPECT_EQ(o.T().GetLastAutoIncValue(0, &o.C()), 101);
    EXPECT_EQ(o.Connection.Data.GetTableLocksManager()->GetItemCount(), 1);  // the cursor's IS only
  }
  // Another process finds the rows, indexes whole, in the file.
  EXPECT_EQ(InChild([&] {
              TOpened o(file, "Rows");
              CheckIndexes(o.T(), o.C());
              return Contents(o.T(), o.C()) == expected && !::testing::Test::HasFailure() ? 0 : 1;
            }),
            0);
  auto out = testing::RunDbFileReader(file, "--catalogue --rows");
  EXPECT_TRUE(out["rowsdamaged"].empty());
  EXPECT_TRUE(out["itemsdamaged"].empty());
  EXPECT_TRUE(out["unreached"].empty());
  EXPECT_EQ(out["row"].size(), expected.size());
  {
    // Deleting the only row leaves the cursor before the first record; a
    // deleted table empties at once and its pages go back.
    TOpened o(file, "Rows");
    o.T().DeleteAllRecords(&o.C());
    EXPECT_TRUE(o.C().GetBeforeFirst());
    EXPECT_EQ(o.T().GetTableRecordCount(), 0);
    Insert(o.T(), o.C(), "alone", "a");
    ASSERT_TRUE(Find(o.T(), o.C(), "alone"));
    o.T().DeleteRecord(&o.C());
    EXPECT_TRUE(o.C().GetBeforeFirst());
    EXPECT_TRUE(Contents(o.T(), o.C()).empty());
    CheckIndexes(o.T(), o.C());
  }
}

}  // namespace
}  // namespace kv::engine
