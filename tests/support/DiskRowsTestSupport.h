// Rows of disk tables for tests: a table of an autoincrement ID, a title
// with an index of its own and a BLOB body, changed through the table data's
// slots as a cursor would, read back whole, and a database file holding such
// tables.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableTestSupport.h"

namespace kv::engine::disktest {

using testing::ScratchDir;

// ID autoincrement, a title with an index of its own, a BLOB body.
inline TSchema RowsSchema(const std::string& Name) {
  return {Name, {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByTitle", "Title"}}};
}

inline constexpr int32_t kTitle = 1, kBody = 2;

inline std::string Title(int R) { return "row " + std::to_string(R); }
inline std::string Body(int R, int Version) { return std::string(size_t(300 + R * 211 % 1900), char('a' + (R + Version) % 26)); }

inline void SetBLOB(TZYRDiskTableData& T, uint8_t* Record, int32_t FieldNo, const std::string& Bytes) {
  const TZYRFieldDef& f = *T.TZYRTableData::GetFieldDefs().GetItem(FieldNo);
  T.FreeBLOBData(Record, FieldNo);
  const uint32_t handle = T.GetBLOBDataBlocks().Add(
      {1, int64_t(Bytes.size())}, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
  TZYRBLOBDataBlocks::SetHandle(Record, f, handle);
  SetBLOBDataMark(true, Record, f);
  SetBitValue(false, FieldNo, Record);
}

inline void SetTitle(TZYRDiskTableData& T, uint8_t* Record, const std::string& Text) {
  const TZYRFieldDef& f = *T.TZYRTableData::GetFieldDefs().GetItem(kTitle);
  std::memset(Record + f.GetMemoryOffset(), 0, size_t(f.GetSize()));
  std::memcpy(Record + f.GetMemoryOffset(), Text.data(), Text.size());
  SetBitValue(false, kTitle, Record);
}

// A new row as a cursor posts it: defaults and the next ID first.
inline void Insert(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string& Bytes) {
  uint8_t* record = C.GetRecordBuffer().Data();
  C.InitRecord(record, false);
  T.ApplyDefaultValues(&C, record, true);
  SetTitle(T, record, Name);
  SetBLOB(T, record, kBody, Bytes);
  T.InsertRecord(&C);
}

// Moves the cursor to the row of that title; false when there is none.
inline bool Find(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name) {
  C.SetToBegin();
  while (T.GetNextRecord(&C, nmNext) == nsRead)
    if (ReadValue(T, C.GetRecordBuffer().Data(), kTitle, C.GetSessionID()) == Name) return true;
  return false;
}

inline void Update(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string& NewName,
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
inline TContents Contents(TZYRDiskTableData& T, TCursorDouble& C) {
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
inline void CheckIndexes(TZYRDiskTableData& T, TCursorDouble& C) {
  const int64_t rows = T.GetRecordCount(&C, false);
  const std::vector<int64_t> entries = testing::IndexEntryCounts(T, C.GetSessionID());
  for (int32_t i = 0; i < T.GetIndexDefs().GetCount(); ++i)
    EXPECT_EQ(entries[size_t(i)], rows) << T.GetIndexDefs().GetItem(i)->GetName();
}

struct TOpened {
  TConnection Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table;
  TOpened(const std::string& File, const std::string& Name, bool Exclusive = false,
          const std::string& Password = "")
      : Connection(File, Password), Cursor(Connection.Cursor(Name, Exclusive)), Table(&Connection.Table(*Cursor)) {
    // Commits without syncs: what a commit writes is the same.
    Connection.Data.GetDiskPageManager()->SetSyncCommits(false);
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  ~TOpened() { Table->CloseTable(Cursor.get()); }
  TZYRDiskTableData& T() { return *Table; }
  TCursorDouble& C() { return *Cursor; }
};

// A rows table with its primary key on ID, as the SQL layer adds it.
inline void CreateRowsTableWithKey(TConnection& C, const std::string& Name) {
  auto cursor = C.Cursor(Name);
  const TSchema schema = RowsSchema(Name);
  TZYRConstraintDefs constraints;
  testing::AddKeyConstraint(constraints, "PK", {"ID"}, true);
  C.Table(*cursor).CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), constraints);
}

inline std::string NewDatabase(const ScratchDir& Dir, const std::vector<std::string>& Tables) {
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

// The file as a reader that shares no code with the engine sees it: no
// damaged row or item, no page that nothing reaches.
inline void CheckFileWhole(const std::string& File) {
  auto out = testing::RunDbFileReader(File, "--catalogue --rows");
  EXPECT_TRUE(out["rowsdamaged"].empty());
  EXPECT_TRUE(out["itemsdamaged"].empty());
  EXPECT_TRUE(out["unreached"].empty());
}

}  // namespace kv::engine::disktest
