// A disk database and its tables as an outside user of the engine drives
// them, for the hostile tests of table data: a connection per process, a
// cursor per table, schemas given as plain lists, and a table's state read
// back whole (field and index names, rows, index entries checked).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::outside {

using testing::TCursorDouble;

constexpr TZYRLockParams kOutsideLocks{3, 5};

class TOutsideSession : public testing::TSessionDouble {
 public:
  explicit TOutsideSession(const std::string& FileName) {
    disktest::SetFile(*this, FileName, kOutsideLocks);
  }
};

// The same file the other disk table tests make (same locks and options).
inline void CreateDatabase(const std::string& File) { disktest::CreateDatabase(File, ""); }

// One process's connection to the file.
struct TConnection : disktest::TConnectionBase<TOutsideSession> {
  explicit TConnection(const std::string& File) : TConnectionBase(File) {
    Data.ConnectSession(Session);
    Data.GetDiskPageManager()->SetSyncCommits(false);  // crashes here are process deaths, not power losses
  }
  ~TConnection() {
    try {
      Data.DisconnectSession(Session);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "disconnect: " << e.what();
    }
  }
};

using disktest::TFieldShape;

struct TIndexShape {
  std::string Name;
  std::vector<std::string> Fields;
  bool Primary = false;
};

inline std::unique_ptr<TZYRFieldDefs> MakeFields(const std::vector<TFieldShape>& Shapes) {
  return disktest::MakeFieldDefs(Shapes);
}

inline std::unique_ptr<TZYRIndexDefs> MakeIndexes(const std::vector<TIndexShape>& Shapes) {
  auto defs = std::make_unique<TZYRIndexDefs>();
  for (const TIndexShape& ix : Shapes) testing::AddIndex(*defs, ix.Name, ix.Fields, ix.Primary, ix.Primary);
  return defs;
}

// Rows stored the way a row change stores them: the row, its index keys,
// the page maps and the most-updated file, one commit. Integer fields get
// R * 10 + field number, strings "r<R>", other fields stay NULL.
inline void InsertRows(TZYRDiskTableData& T, TCursorDouble& C, int From, int To) {
  const TZYRFieldDefs& fields = T.TZYRTableData::GetFieldDefs();
  disktest::InsertRowsWith(T, C, From, To, [&](uint8_t* record, int r) {
    std::memset(record, 0, size_t(fields.GetMemoryRecordSize()));
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *fields.GetItem(i);
      uint8_t* at = record + f.GetMemoryOffset();
      if (f.GetBaseType() == bftSignedInt32) {
        const int32_t v = r * 10 + i;
        std::memcpy(at, &v, sizeof v);
        SetBitValue(false, i, record);
      } else if (f.GetBaseType() == bftString || f.GetBaseType() == bftChar) {
        const std::string v = ("r" + std::to_string(r)).substr(0, size_t(f.GetSize()));
        std::memcpy(at, v.data(), v.size());
        SetBitValue(v.empty(), i, record);
      } else {
        SetBitValue(true, i, record);
      }
    }
  });
}

// Rows of an open table, counted in physical order.
inline int ReadRowsCount(TZYRDiskTableData& T, TCursorDouble& C) {
  int rows = 0;
  disktest::ForEachRow(T, C, [&](const uint8_t*) { ++rows; });
  return rows;
}

// What a table is, as far as the hostile tests compare it.
struct TTableState {
  std::vector<std::string> Fields;
  std::vector<std::string> Indexes;
  std::vector<std::string> Constraints;
  int Rows = 0;
  bool operator==(const TTableState&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TTableState& S) {
  Out << "fields";
  for (const auto& f : S.Fields) Out << " " << f;
  Out << "; indexes";
  for (const auto& i : S.Indexes) Out << " " << i;
  Out << "; constraints";
  for (const auto& k : S.Constraints) Out << " " << k;
  return Out << "; rows " << S.Rows;
}

// Opens the table (exclusively when asked), reads every row in physical
// order, checks each index's integrity and that it holds one entry per row,
// and closes the table again.
inline TTableState ReadState(TConnection& C, const std::string& Name, bool Exclusive = false) {
  auto cursor = C.Cursor(Name, Exclusive);
  TZYRDiskTableData& t = C.Table(*cursor);
  t.OpenTable(cursor.get());
  TTableState state;
  try {
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    const TZYRFieldDefs& fields = t.TZYRTableData::GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) state.Fields.push_back(fields.GetItem(i)->GetName());
    const TZYRConstraintDefs& constraints = t.GetConstraintManager()->GetConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i)  // name and the table it names
      state.Constraints.push_back(constraints.GetItem(i)->GetName() + "@" + constraints.GetItem(i)->GetReference(1).Name);
    const int32_t s = cursor->GetSessionID();
    state.Rows = ReadRowsCount(t, *cursor);
    for (int32_t i = 0; i < t.GetIndexDefs().GetCount(); ++i) {
      const TZYRIndexDef& def = *t.GetIndexDefs().GetItem(i);
      state.Indexes.push_back(def.GetName());
      TZYRBTreeIndex& index = t.GetIndexManager()->GetIndex(def.GetObjectID());
      index.CheckIntegrity(s);
      int entries = 0;
      TZYRKeyPath path;
      for (bool more = index.First(s, path); more; more = index.Next(s, path)) ++entries;
      EXPECT_EQ(entries, state.Rows) << "index " << def.GetName() << " of " << Name;
    }
  } catch (...) {
    t.CloseTable(cursor.get());
    throw;
  }
  t.CloseTable(cursor.get());
  return state;
}

}  // namespace kv::engine::outside
