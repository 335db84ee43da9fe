// A filtered cursor of a disk table through its own inserts, updates and
// deletes: after each change its bitmap holds what a new cursor with the
// same filter finds, in index order, and the table's rows stay whole; a
// change that fails after its row step takes the bitmap back with the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/rows/ZYRRecordBitmap.h"
#include "platform/os/WriteHook.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::NativeErrorOf;
using testing::ScratchDir;

// A table of (ID, Val) with indexes on both, and cursors ordered by Val
// that see the odd values.
class TOddRows {
  TConnection FConnection;  // first made, last gone

 public:
  explicit TOddRows(const std::string& File) : FConnection((CreateDatabase(File, ""), File), "") {
    FConnection.Data.GetDiskPageManager()->SetSyncCommits(false);
    const TSchema schema{"T", {{"ID", aftAutoInc}, {"Val", aftInteger}}, {{"PK", "ID"}, {"ByVal", "Val"}}};
    Cursor = FConnection.Cursor("T");
    FTable = &FConnection.Table(*Cursor);
    FTable->CreateTable(Cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
    Open(*Cursor);
  }
  ~TOddRows() { FTable->CloseTable(Cursor.get()); }

  TZYRDiskTableData& T() { return *FTable; }
  // Set to fail: the filter raises (filter checks of a change run after its row step).
  std::function<void()> BeforeFilter;

  void Open(TCursorDouble& C) {
    FTable->OpenTable(&C);
    if (FVal == nullptr) {
      FVal = FTable->TZYRTableData::GetFieldDefs().GetItem(1);
      FByVal = FTable->GetIndexDefs().FindByName("ByVal")->GetObjectID();
    }
    C.Setup(FTable->TZYRTableData::GetFieldDefs());
    C.GetOldRecordBuffer() = C.AllocRecordBuffer();
    C.SetIndexID(FByVal);
    C.SetFilterCallback([this](TZYRCursor& Cursor) {
      if (BeforeFilter) BeforeFilter();
      return ValueOf(Cursor.GetRecordBuffer().Data()) % 2 != 0;
    });
  }
  // A new cursor's view.
  template <class F>
  void WithFresh(F&& Body) {
    TCursorDouble fresh;
    fresh.SetSession(&FConnection.Session);
    fresh.SetTableName("T");
    Open(fresh);
    Body(fresh);
    FTable->CloseTable(&fresh);
  }
  int32_t ValueOf(const uint8_t* Record) const { return int32_t(LoadLE32s(Record + FVal->GetMemoryOffset())); }
  void SetVal(uint8_t* Record, int32_t V) {
    StoreLE32(Record + FVal->GetMemoryOffset(), uint32_t(V));
    SetBitValue(false, 1, Record);
  }
  // The cursor's bitmap (a count builds it).
  std::vector<TZYRRecordID> IDsOf(TCursorDouble& C) {
    std::vector<TZYRRecordID> ids;
    if (FTable->GetRecordCount(&C, false) == 0) return ids;
    const TZYRRecordBitmap& b = *C.GetRecordBitmap();
    for (int64_t n = 1; n <= b.GetCount(); ++n) ids.push_back(b.GetRecordID(n));
    return ids;
  }
  void Insert(int32_t V) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    FTable->ApplyDefaultValues(Cursor.get(), record, true);
    SetVal(record, V);
    FTable->InsertRecord(Cursor.get());
  }
  // The cursor onto a row it sees.
  void Place(const TZYRRecordID& ID) {
    Cursor->SetRecordID(ID);
    ASSERT_EQ(FTable->GetNextRecord(Cursor.get(), nmCurrent), nsRead);
  }
  void Update(int32_t V) {
    FTable->LockRecordForEdit(Cursor.get());
    std::memcpy(Cursor->GetOldRecordBuffer().Data(), Cursor->GetRecordBuffer().Data(),
                size_t(FTable->GetRecordBufferSize()));
    SetVal(Cursor->GetRecordBuffer().Data(), V);
    FTable->UpdateRecord(Cursor.get());
  }

  std::unique_ptr<TCursorDouble> Cursor;

 private:
  TZYRDiskTableData* FTable = nullptr;
  const TZYRFieldDef* FVal = nullptr;  // once the table is open
  int32_t FByVal = -1;
};

TEST(DiskTableBitmap, AFilteredCursorFollowsItsOwnChanges) {
  ScratchDir dir;
  TOddRows rows(dir.File("bitmap.adb"));
  TCursorDouble& cursor = *rows.Cursor;
  TZYRDiskTableData& t = rows.T();
  std::mt19937 rng(3);
  for (int step = 0; step < 80; ++step) {
    SCOPED_TRACE(step);
    const std::vector<TZYRRecordID> seen = rows.IDsOf(cursor);
    const int32_t v = int32_t(rng() % 25);
    if (rng() % 3 == 0 || seen.empty()) {
      rows.Insert(v);
    } else {
      rows.Place(seen[rng() % seen.size()]);
      if (rng() % 2)
        rows.Update(v);
      else
        t.DeleteRecord(&cursor);
    }
    rows.WithFresh([&](TCursorDouble& Fresh) { ASSERT_EQ(rows.IDsOf(cursor), rows.IDsOf(Fresh)); });
  }
}

// Throws at one chosen write, size change or sync of any file.
int gFileEvents = 0;
int gFailFileEventAt = 0;
void FailAtFileEvent(const os::WriteEvent&) {
  if (++gFileEvents == gFailFileEventAt) throw EZYRException(10999, "Injected write failure");
}

// A disk change that fails after its row step (the cursor's filter raises
// while the change places it, or a write of the commit fails) is rolled
// back in the file, and the cursor's bitmap and position go back with it:
// its count, record numbers and steps are a new cursor's, and it still
// stands where it stood. Each change is tried failing at its first, second,
// ... filter check, then file event, until it goes through.
TEST(DiskTableBitmap, AFailedChangeTakesTheCursorsBitmapBack) {
  ScratchDir dir;
  TOddRows rows(dir.File("failing.adb"));
  TCursorDouble& c = *rows.Cursor;
  TZYRDiskTableData& t = rows.T();
  for (int32_t v = 0; v < 24; ++v) rows.Insert(v * 7 % 24);

  // The cursor against a new one with the same filter.
  const auto check = [&](const TZYRCursorPosition& Before) {
    EXPECT_EQ(c.GetRecordID(), Before.RecordID);
    EXPECT_EQ(c.GetBeforeFirst(), Before.BeforeFirst);
    EXPECT_EQ(c.GetAfterLast(), Before.AfterLast);
    std::vector<TZYRRecordID> expected;
    rows.WithFresh([&](TCursorDouble& Fresh) { expected = rows.IDsOf(Fresh); });
    ASSERT_EQ(t.GetRecordCount(&c, false), int64_t(expected.size()));
    ASSERT_EQ(rows.IDsOf(c), expected);
    const auto at = std::find(expected.begin(), expected.end(), c.GetRecordID());
    ASSERT_NE(at, expected.end());
    EXPECT_EQ(t.GetNextRecord(&c, nmCurrent), nsRead);
    EXPECT_EQ(t.GetRecNo(&c), at - expected.begin() + 1);
    // Steps from here to the end, then record numbers back to the start.
    for (auto next = at + 1; next != expected.end(); ++next) {
      ASSERT_EQ(t.GetNextRecord(&c, nmNext), nsRead);
      ASSERT_EQ(c.GetRecordID(), *next);
    }
    EXPECT_EQ(t.GetNextRecord(&c, nmNext), nsAfterLast);
    for (int64_t n = int64_t(expected.size()); n >= 1; --n) {
      t.SetRecNo(&c, n);
      ASSERT_EQ(c.GetRecordID(), expected[size_t(n - 1)]);
      ASSERT_EQ(t.GetRecNo(&c), n);
    }
  };

  struct TCase {
    const char* Name;
    int Kind;     // 0 insert, 1 update, 2 delete
    int32_t Val;  // the inserted or new value
  };
  const TCase cases[] = {
      {"insert seen", 0, 13}, {"insert not seen", 0, 14}, {"update moving", 1, 101},
      {"update leaving", 1, 100}, {"delete", 2, 0},
  };
  for (const bool commitFails : {false, true}) {
    for (const TCase& k : cases) {
      for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(std::string(k.Name) + (commitFails ? ", file event " : ", filter check ") +
                     std::to_string(failAt));
        ASSERT_LT(failAt, 200) << "the change never went through";
        // On the third row the cursor sees: one before it, several after.
        rows.Place(rows.IDsOf(c)[2]);
        const std::unique_ptr<TZYRCursorPosition> before = c.SavePosition();
        int checks = 0;
        if (!commitFails)
          rows.BeforeFilter = [&] {
            if (++checks == failAt) throw EZYRException(10998, "Injected filter failure");
          };
        const int code = NativeErrorOf([&] {
          if (k.Kind == 1) {  // the edit's lock and buffers first, unhindered
            t.LockRecordForEdit(&c);
            std::memcpy(c.GetOldRecordBuffer().Data(), c.GetRecordBuffer().Data(), size_t(t.GetRecordBufferSize()));
            rows.SetVal(c.GetRecordBuffer().Data(), k.Val);
          }
          if (k.Kind == 0) {
            uint8_t* record = c.GetRecordBuffer().Data();
            c.InitRecord(record, false);
            t.ApplyDefaultValues(&c, record, true);
            rows.SetVal(record, k.Val);
          }
          if (commitFails) {
            gFileEvents = 0;
            gFailFileEventAt = failAt;
            os::SetWriteHook(FailAtFileEvent);
          }
          if (k.Kind == 0) t.InsertRecord(&c);
          if (k.Kind == 1) t.UpdateRecord(&c);
          if (k.Kind == 2) t.DeleteRecord(&c);
        });
        os::SetWriteHook(nullptr);
        rows.BeforeFilter = nullptr;
        if (code == 0) {
          rows.WithFresh([&](TCursorDouble& Fresh) { ASSERT_EQ(rows.IDsOf(c), rows.IDsOf(Fresh)); });
          break;
        }
        ASSERT_EQ(code, commitFails ? 10999 : 10998);
        if (k.Kind == 1) t.UnlockRecord(&c);  // the edit is given up
        check(*before);
      }
    }
  }
}

}  // namespace
}  // namespace kv::engine
