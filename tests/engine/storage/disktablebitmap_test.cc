// A filtered cursor of a disk table through its own inserts, updates and
// deletes: after each change its bitmap holds what a new cursor with the
// same filter finds, in index order, and the table's rows stay whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "tests/engine/storage/DiskTableTestSupport.h"
#include "tests/engine/storage/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::ScratchDir;

// The table stays open on the first cursor for the whole run, while a second cursor is opened,
// compared and closed in each step. Both share one session and one table data object but have
// their own bitmaps, so the second shows what a bitmap built from scratch would hold.
TEST(DiskTableBitmap, AFilteredCursorFollowsItsOwnChanges) {
  ScratchDir dir;
  const std::string file = dir.File("bitmap.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  const TSchema schema{"T", {{"ID", aftAutoInc}, {"Val", aftInteger}}, {{"PK", "ID"}, {"ByVal", "Val"}}};
  auto cursor = c.Cursor("T");
  TZYRDiskTableData& t = c.Table(*cursor);
  t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
  const TZYRFieldDef* val = nullptr;  // once the table is open
  int32_t byVal = -1;
  auto valueOf = [&](const uint8_t* Record) { return int32_t(LoadLE32s(Record + val->GetMemoryOffset())); };
  // A cursor ordered by Val that sees the odd values.
  auto open = [&](TCursorDouble& C) {
    t.OpenTable(&C);
    // The first open looks these up and later opens reuse them. The filter reads Val through this
    // pointer, so it must be set before a count runs the filter.
    if (val == nullptr) {
      val = t.TZYRTableData::GetFieldDefs().GetItem(1);
      byVal = t.GetIndexDefs().FindByName("ByVal")->GetObjectID();
    }
    C.Setup(t.TZYRTableData::GetFieldDefs());
    C.GetOldRecordBuffer() = C.AllocRecordBuffer();
    C.SetIndexID(byVal);
    C.SetFilterCallback([&](TZYRCursor& Cursor) { return valueOf(Cursor.GetRecordBuffer().Data()) % 2 != 0; });
  };
  open(*cursor);
  auto idsOf = [&](TCursorDouble& C) {
    std::vector<TZYRRecordID> ids;
    // An empty result returns before the bitmap is touched. Its positions count from 1, hence the
    // loop bounds below.
    if (t.GetRecordCount(&C, false) == 0) return ids;  // a count builds the bitmap
    const TZYRRecordBitmap& b = *C.GetRecordBitmap();
    for (int64_t n = 1; n <= b.GetCount(); ++n) ids.push_back(b.GetRecordID(n));
    return ids;
  };
  auto setVal = [&](uint8_t* Record, int32_t V) {
    StoreLE32(Record + val->GetMemoryOffset(), uint32_t(V));
    SetBitValue(false, 1, Record);
  };
  std::mt19937 rng(3);
  for (int step = 0; step < 80; ++step) {
    SCOPED_TRACE(step);
    // This also builds the bitmap before the change, so the change has to keep an existing bitmap
    // right.
    const std::vector<TZYRRecordID> seen = idsOf(*cursor);
    const int32_t v = int32_t(rng() % 25);
    // With no visible row an insert is forced, as the modulo by the size below would divide by
    // zero.
    if (rng() % 3 == 0 || seen.empty()) {
      uint8_t* record = cursor->GetRecordBuffer().Data();
      cursor->InitRecord(record, false);
      t.ApplyDefaultValues(cursor.get(), record, true);
      setVal(record, v);
      t.InsertRecord(cursor.get());
    } else {
      // Only odd rows are picked. Updating 7 to 10 must drop the row from the bitmap, and updating
      // it to 3 may move it forward.
      cursor->SetRecordID(seen[rng() % seen.size()]);
      ASSERT_EQ(t.GetNextRecord(cursor.get(), nmCurrent), nsRead);
      if (rng() % 2) {
        t.LockRecordForEdit(cursor.get());
        // The copy must precede setVal, or the old buffer would already hold the new value.
        std::memcpy(cursor->GetOldRecordBuffer().Data(), cursor->GetRecordBuffer().Data(),
                    size_t(t.GetRecordBufferSize()));
        setVal(cursor->GetRecordBuffer().Data(), v);
        t.UpdateRecord(cursor.get());
      } else {
        t.DeleteRecord(cursor.get());
      }
    }
    TCursorDouble fresh;
    fresh.SetSession(&c.Session);
    fresh.SetTableName("T");
    open(fresh);
    ASSERT_EQ(idsOf(*cursor), idsOf(fresh));
    t.CloseTable(&fresh);
  }
  t.CloseTable(cursor.get());
}

}  // namespace
}  // namespace kv::engine
