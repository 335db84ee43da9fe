// Row changes of disk tables through the table data's slots: inserts,
// updates and deletes with autoincrement values, an index and a BLOB field,
// each committed at once; a change that fails half-way; two processes
// changing one table under the table and record locks; transactions over two
// tables committed and rolled back.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "engine/storage/index/ZYRKeyPath.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace disktablechanges_test {
namespace {

using namespace disktest;
using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

void PostRow(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string& Bytes) {
  Insert(T, C, Name, Bytes);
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

// Cached pages are used unchecked only while the table's S lock keeps
// writers out: inside a batch for pages read since it began, inside a
// transaction for pages read since the table joined it, always when the
// table is open exclusively. A batch counts rows once, and the session's own
// changes keep the count right.
TEST(DiskTableChanges, BatchesAndTransactionsDecideWhichCachedPagesAreChecked) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  {
    TOpened o(file, "Rows");
    TZYRDiskTableData& t = o.T();
    for (int r = 0; r < 3; ++r) Insert(t, o.C(), Title(r), Body(r, 0));
    TZYRDiskPageManager& store = *o.Connection.Data.GetDiskPageManager();
    EXPECT_TRUE(t.IsPageVisible(store.GetStateCounter()));
    t.BeginBatch(&o.C());
    const int32_t batch = store.GetStateCounter();
    t.BeginBatch(&o.C());
    t.EndBatch(&o.C());
    EXPECT_EQ(t.GetBatchCount(), 1);
    EXPECT_TRUE(t.IsPageVisible(batch - 1));
    EXPECT_FALSE(t.IsPageVisible(batch));
    EXPECT_EQ(t.GetTableRecordCount(), 3);
    Insert(t, o.C(), Title(3), Body(3, 0));
    EXPECT_EQ(t.GetTableRecordCount(), 4);
    t.EndBatch(&o.C());
    EXPECT_TRUE(t.IsPageVisible(store.GetStateCounter()));

    o.Connection.Session.StartTransaction();
    const int32_t joined = store.GetStateCounter();
    EXPECT_TRUE(t.IsInTransaction());
    EXPECT_TRUE(t.IsPageVisible(joined - 1));
    EXPECT_FALSE(t.IsPageVisible(joined));
    o.Connection.Session.Rollback();
    EXPECT_TRUE(t.IsPageVisible(joined));

    // BLOB slots: a stored value is read through a stream over its item, a
    // NULL or new one through the base's; freeing a stored one only makes
    // the buffer's field NULL.
    ASSERT_TRUE(Find(t, o.C(), Title(2)));
    uint8_t* record = o.C().GetRecordBuffer().Data();
    EXPECT_EQ(t.OpenBLOBStream(&o.C(), false, kBody, TZYRLocalBLOBStream::bmRead)->Size(),
              int64_t(Body(2, 0).size()));
    EXPECT_EQ(t.OpenBLOBStream(&o.C(), true, kBody, TZYRLocalBLOBStream::bmWrite)->Size(), 0);
    t.FreeBLOBData(record, kBody);
    EXPECT_TRUE(IsBitSet(kBody, record));
    EXPECT_EQ(t.OpenBLOBStream(&o.C(), false, kBody, TZYRLocalBLOBStream::bmRead)->Size(), 0);
    EXPECT_EQ(Contents(t, o.C())[Title(2)], Body(2, 0));
    // A row being edited can be deleted; the delete ends the edit.
    ASSERT_TRUE(Find(t, o.C(), Title(3)));
    t.LockRecordForEdit(&o.C());
    t.DeleteRecord(&o.C());
    EXPECT_EQ(Contents(t, o.C()).count(Title(3)), 0u);
    // Cancelling an insert gives back no record lock; cancelling an edit does.
    t.UnlockRecord(&o.C());
    ASSERT_TRUE(Find(t, o.C(), Title(1)));
    t.LockRecordForEdit(&o.C());
    t.UnlockRecord(&o.C());
    std::vector<TZYRTableLockItemForSession> held;
    o.Connection.Data.GetLockedTables(o.C().GetSessionID(), held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(held[0].Counters.RecordLocked);
  }
  TOpened exclusive(file, "Rows", true);
  EXPECT_FALSE(exclusive.T().IsPageVisible(0));
}

// A cursor with a filter places itself after each change by reading the
// table in the middle of it: the read must see the change's own page maps,
// not reload the stored ones it is about to replace.
TEST(DiskTableChanges, AFilteredCursorKeepsThePageMapsOfItsOwnChange) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  // Odd rows are filtered out: after inserting one the cursor goes back to
  // the row it was on and reads it again.
  TZYRDiskTableData& t = o.T();
  o.C().SetFilterCallback([&t](TZYRCursor& C) {
    const std::string title = ReadValue(t, C.GetRecordBuffer().Data(), kTitle, C.GetSessionID());
    return (title.back() - '0') % 2 == 0;
  });
  TContents expected;
  for (int r = 0; r < 40; ++r) {  // rows and items over many pages
    if (r > 0) {
      ASSERT_TRUE(Find(t, o.C(), Title(0)));  // builds the cursor's bitmap
    }
    Insert(t, o.C(), Title(r), Body(r, 0));
    expected[Title(r)] = Body(r, 0);
  }
  o.C().SetFilterCallback(nullptr);
  o.C().SetRecordBitmap(nullptr);
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  CheckIndexes(o.T(), o.C());
  EXPECT_EQ(InChild([&] {
              TOpened other(file, "Rows");
              return Contents(other.T(), other.C()) == expected ? 0 : 1;
            }),
            0);
}

// An index page that cannot be read makes an insert fail after its row and
// BLOB item were stored and the first index took its key: nothing of it
// stays, and the cursor keeps the record it posted.
TEST(DiskTableChanges, AFailedInsertLeavesNoPageChangeAndKeepsTheRecord) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  int32_t root = -1;
  int64_t offset = 0, size = 0;
  {
    TOpened o(file, "Rows");
    for (int r = 0; r < 3; ++r) Insert(o.T(), o.C(), Title(r), Body(r, 0));
    root = o.T().GetIndexDefs().FindByName("ByTitle")->GetRootPage();
    offset = o.Connection.Data.GetDiskPageManager()->PageOffset(root);
    size = o.Connection.Data.GetDiskPageManager()->GetPageSize();
  }
  {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(offset);
    bytes.write(std::string(size_t(size), '\x5A').data(), size);
  }

  TOpened o(file, "Rows");
  const TContents before = Contents(o.T(), o.C());
  const int32_t used = o.Connection.UsedPages();
  const int32_t session = o.C().GetSessionID();
  uint8_t* record = o.C().GetRecordBuffer().Data();
  o.C().InitRecord(record, false);
  o.T().ApplyDefaultValues(&o.C(), record, true);
  SetTitle(o.T(), record, "late");
  SetBLOB(o.T(), record, kBody, Body(7, 0));
  const TZYRCursorPosition position = *o.C().SavePosition();
  EXPECT_NE(NativeErrorOf([&] { o.T().InsertRecord(&o.C()); }), 0);
  // The cursor keeps the record it posted, its BLOB data block included.
  const TZYRFieldDef& body = *o.T().TZYRTableData::GetFieldDefs().GetItem(kBody);
  ASSERT_TRUE(IsBLOBDataAssigned(record, body));
  const TZYRMemoryBlock* block = o.T().GetBLOBDataBlocks().Find(TZYRBLOBDataBlocks::GetHandle(record, body));
  ASSERT_NE(block, nullptr);
  const auto stored = TZYRBLOBDataBlocks::StoredBytes(*block);
  EXPECT_EQ(std::string(stored.begin(), stored.end()), Body(7, 0));
  EXPECT_EQ(ReadValue(o.T(), record, kTitle, session), "late");
  EXPECT_EQ(o.C().GetRecordID(), position.RecordID);  // where the read before left it
  EXPECT_EQ(o.C().GetAfterLast(), position.AfterLast);
  EXPECT_EQ(o.Connection.Data.GetDiskPageManager()->GetDirtyPageCount(session), 0u);
  EXPECT_EQ(o.Connection.UsedPages(), used);
  EXPECT_EQ(Contents(o.T(), o.C()), before);
  TZYRBTreeIndex& pk = o.T().GetIndexManager()->GetIndex(o.T().GetIndexDefs().FindByName("PK")->GetObjectID());
  pk.CheckIntegrity(session);
  EXPECT_EQ(o.Connection.Data.GetTableLocksManager()->GetItemCount(), 1);
}

// Updates inside a transaction, every third of which fails after its new
// title was written (its BLOB's data block is gone) and after its index
// entry moved: the pages the update held go back before its statement is
// taken back, so the row and its entries stay as they were, the next
// updates go on, and the commit holds exactly the others.
TEST(DiskTableChanges, AFailedUpdateInATransactionLeavesItsRowAndTheRestGoesOn) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TContents expected;
  {
    TOpened o(file, "Rows");
    for (int r = 0; r < 40; ++r) {
      Insert(o.T(), o.C(), Title(r), Body(r, 0));
      expected[Title(r)] = Body(r, 0);
    }
    const TZYRFieldDef& body = *o.T().TZYRTableData::GetFieldDefs().GetItem(kBody);
    o.Connection.Session.StartTransaction();
    for (int r = 0; r < 40; ++r) {
      SCOPED_TRACE(r);
      if (r % 3 != 1) {
        Update(o.T(), o.C(), Title(r), Title(r) + " edited", Body(r, 1));
        expected.erase(Title(r));
        expected[Title(r) + " edited"] = Body(r, 1);
        continue;
      }
      ASSERT_TRUE(Find(o.T(), o.C(), Title(r)));
      o.T().LockRecordForEdit(&o.C());
      uint8_t* record = o.C().GetRecordBuffer().Data();
      std::memcpy(o.C().GetOldRecordBuffer().Data(), record, size_t(o.T().GetRecordBufferSize()));
      SetTitle(o.T(), record, Title(r) + " lost");
      SetBLOB(o.T(), record, kBody, Body(r, 2));
      o.T().GetBLOBDataBlocks().Free(TZYRBLOBDataBlocks::GetHandle(record, body));
      EXPECT_EQ(NativeErrorOf([&] { o.T().UpdateRecord(&o.C()); }), 10118);
      // The edit is given up; its buffer names the block that is gone.
      SetBLOBDataMark(false, record, body);
      o.T().UnlockRecord(&o.C());
      EXPECT_EQ(Contents(o.T(), o.C()), expected);
      CheckIndexes(o.T(), o.C());
    }
    o.Connection.Session.Commit(false);
  }
  TOpened o(file, "Rows");
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  CheckIndexes(o.T(), o.C());
  auto out = testing::RunDbFileReader(file, "--catalogue --rows");
  EXPECT_TRUE(out["rowsdamaged"].empty());
  EXPECT_TRUE(out["itemsdamaged"].empty());
  EXPECT_TRUE(out["unreached"].empty());
}

// A body whose item takes a chain of many pages, its bytes telling row,
// version and place apart.
std::string LongBody(int R, int Version) {
  std::string b(size_t(30000 + R * 977), '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 31 + size_t(R) * 7 + size_t(Version) * 101 + i / 4096);
  return b;
}
// The title of row R after Version long rewrites.
std::string LongTitle(int R, int Version) { return Version == 0 ? Title(R) : Title(R) + " v" + std::to_string(Version); }

// Another process with the table open, answering commands about its rows:
// the answer is 1 (or a count) on success, minus the native code of a failure.
class TPeer {
 public:
  // PostLong (R x 100 + V): row R gets its title and long body of version V.
  // HoldMutex / FreeMutex: the table-locks file's mutex, taken as another
  // process's lock call holds it.
  enum : int32_t { Insert, EditRow, PostEdit, Delete, LockRW, UnlockRW, Count, PostLong, HoldMutex, FreeMutex };
  TPeer(const std::string& File)
      : FServer(2, [File]() -> kv::test::ChildServer::Handler {
          auto o = std::make_shared<TOpened>(File, "Rows");
          return [o](const int32_t* c) -> int32_t {
            try {
              switch (c[0]) {
                case Insert: PostRow(o->T(), o->C(), Title(c[1]), Body(c[1], 0)); return 1;
                case EditRow:
                  if (!Find(o->T(), o->C(), Title(c[1]))) return 0;
                  o->T().LockRecordForEdit(&o->C());
                  return 1;
                case PostEdit:
                  std::memcpy(o->C().GetOldRecordBuffer().Data(), o->C().GetRecordBuffer().Data(),
                              size_t(o->T().GetRecordBufferSize()));
                  SetBLOB(o->T(), o->C().GetRecordBuffer().Data(), kBody, Body(c[1], 1));
                  o->T().UpdateRecord(&o->C());
                  return 1;
                case Delete:
                  if (!Find(o->T(), o->C(), Title(c[1]))) return 0;
                  o->T().DeleteRecord(&o->C());
                  return 1;
                case PostLong: {
                  const int r = c[1] / 100, v = c[1] % 100;
                  if (!Find(o->T(), o->C(), LongTitle(r, v - 1))) return 0;
                  o->T().LockRecordForEdit(&o->C());
                  std::memcpy(o->C().GetOldRecordBuffer().Data(), o->C().GetRecordBuffer().Data(),
                              size_t(o->T().GetRecordBufferSize()));
                  SetTitle(o->T(), o->C().GetRecordBuffer().Data(), LongTitle(r, v));
                  SetBLOB(o->T(), o->C().GetRecordBuffer().Data(), kBody, LongBody(r, v));
                  o->T().UpdateRecord(&o->C());
                  return 1;
                }
                case LockRW: o->T().SetCurrentSessionID(o->C().GetSessionID()); return o->T().LockTableRW();
                case UnlockRW: o->T().SetCurrentSessionID(o->C().GetSessionID()); return o->T().UnlockTableRW();
                case HoldMutex:
                case FreeMutex: {
                  TZYRDiskPageManager& pages = *o->Connection.Data.GetDiskPageManager();
                  const int32_t mutex = o->T().GetTableListRecord().GetTableLocksPage();
                  return c[0] == HoldMutex ? pages.LockPageByte(mutex, 0) : pages.UnlockPageByte(mutex, 0);
                }
                default: return int32_t(Contents(o->T(), o->C()).size());
              }
            } catch (const EZYRException& e) {
              return -e.NativeError();
            }
          };
        }) {}
  int32_t Do(int32_t Op, int32_t Row = 0) { return FServer.Ask({Op, Row}); }

 private:
  kv::test::ChildServer FServer;
};

TEST(DiskTableChanges, TwoProcessesChangeOneTable) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  TPeer peer(file);
  TContents expected;
  // Read through an index while the table is empty, then the peer's first
  // row gives the indexes their roots: this process reads and writes there.
  o.C().SetIndexID(o.T().GetIndexDefs().FindByName("ByTitle")->GetObjectID());
  EXPECT_TRUE(Contents(o.T(), o.C()).empty());
  ASSERT_EQ(peer.Do(TPeer::Insert, 0), 1);
  expected[Title(0)] = Body(0, 0);
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  Insert(o.T(), o.C(), Title(1), Body(1, 0));
  expected[Title(1)] = Body(1, 0);
  for (int r = 2; r < 12; r += 2) {
    Insert(o.T(), o.C(), Title(r), Body(r, 0));
    ASSERT_EQ(peer.Do(TPeer::Insert, r + 1), 1);
    expected[Title(r)] = Body(r, 0);
    expected[Title(r + 1)] = Body(r + 1, 0);
  }
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  EXPECT_EQ(peer.Do(TPeer::Count), int32_t(expected.size()));
  CheckIndexes(o.T(), o.C());

  // A row the peer edits can be neither deleted nor edited here; others can.
  ASSERT_EQ(peer.Do(TPeer::EditRow, 0), 1);
  ASSERT_TRUE(Find(o.T(), o.C(), Title(0)));
  EXPECT_EQ(NativeErrorOf([&] { o.T().DeleteRecord(&o.C()); }), 10562);
  EXPECT_EQ(NativeErrorOf([&] { o.T().LockRecordForEdit(&o.C()); }), 10583);
  Update(o.T(), o.C(), Title(1), Title(1), Body(1, 1));
  expected[Title(1)] = Body(1, 1);
  ASSERT_EQ(peer.Do(TPeer::PostEdit, 0), 1);
  expected[Title(0)] = Body(0, 1);
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  ASSERT_TRUE(Find(o.T(), o.C(), Title(0)));
  o.T().DeleteRecord(&o.C());
  expected.erase(Title(0));
  ASSERT_EQ(peer.Do(TPeer::Delete, 3), 1);
  expected.erase(Title(3));

  // While the peer holds the table for writing nothing changes here (each
  // refusal waits out the lock layer's conflict wait).
  ASSERT_TRUE(Find(o.T(), o.C(), Title(2)));
  ASSERT_EQ(peer.Do(TPeer::LockRW), 1);
  EXPECT_EQ(NativeErrorOf([&] { o.T().LockRecordForEdit(&o.C()); }), 10552);
  uint8_t* record = o.C().GetRecordBuffer().Data();
  o.C().InitRecord(record, false);
  SetTitle(o.T(), record, "refused");
  EXPECT_EQ(NativeErrorOf([&] { o.T().InsertRecord(&o.C()); }), 10533);
  ASSERT_EQ(peer.Do(TPeer::UnlockRW), 1);

  EXPECT_EQ(Contents(o.T(), o.C()), expected);
  EXPECT_EQ(peer.Do(TPeer::Count), int32_t(expected.size()));
  CheckIndexes(o.T(), o.C());
  EXPECT_EQ(o.Connection.Data.GetDiskPageManager()->GetDirtyPageCount(o.C().GetSessionID()), 0u);
}

// A record lock is given back while another process holds the table-locks
// file's mutex (a release never waits for it): the row is then free for
// others and the session can start a transaction.
TEST(DiskTableChanges, ARecordReleaseDoesNotWaitForTheMutex) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  Insert(o.T(), o.C(), Title(0), Body(0, 0));
  TPeer peer(file);
  ASSERT_EQ(peer.Do(TPeer::Count), 1);  // open
  ASSERT_TRUE(Find(o.T(), o.C(), Title(0)));
  o.T().LockRecordForEdit(&o.C());
  ASSERT_EQ(peer.Do(TPeer::HoldMutex), 1);
  EXPECT_EQ(NativeErrorOf([&] { o.T().UnlockRecord(&o.C()); }), 0);
  ASSERT_EQ(peer.Do(TPeer::FreeMutex), 1);
  EXPECT_EQ(peer.Do(TPeer::EditRow, 0), 1);
  ASSERT_EQ(peer.Do(TPeer::PostEdit, 0), 1);
  EXPECT_EQ(NativeErrorOf([&] {
              o.Connection.Session.StartTransaction();
              o.Connection.Session.Rollback();
            }),
            0);
}

// A read call looks at the file's state counter once, after its S lock is
// granted, and trusts the pages it reads for as long as it holds the lock:
// what another process committed before the call is still seen, although
// every page of the row was cached here before. A look-up (its search and
// its row under one lock), a BLOB stream over a long chain (read in runs of
// pages), a walk, a count, and a batch begun after the commit.
TEST(DiskTableChanges, ReadsSeeAnotherProcessesCommitsAtTheirNextCall) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  o.Connection.Data.GetDiskPageManager()->SetCacheCapacity(1000);  // every page stays cached
  for (int r = 0; r < 4; ++r) Insert(o.T(), o.C(), Title(r), LongBody(r, 0));
  TPeer peer(file);
  auto locate = [&](const std::string& Name) {
    testing::TExpressionDouble e(&o.T().TZYRTableData::GetFieldDefs());
    e.Compare("Title", testing::opEqual, Name);
    return o.T().LocateByExpression(&o.C(), &e);
  };
  auto body = [&] {
    auto stream = o.T().OpenBLOBStream(&o.C(), false, kBody, TZYRLocalBLOBStream::bmRead);
    std::string bytes(size_t(stream->Size()), '\0');
    if (!bytes.empty()) {
      EXPECT_EQ(stream->Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
    }
    return bytes;
  };
  for (int v = 1; v <= 3; ++v) {
    ASSERT_TRUE(locate(LongTitle(2, v - 1)));
    ASSERT_EQ(body(), LongBody(2, v - 1));
    EXPECT_EQ(Contents(o.T(), o.C())[LongTitle(2, v - 1)], LongBody(2, v - 1));
    ASSERT_EQ(peer.Do(TPeer::PostLong, 2 * 100 + v), 1);
    if (v == 3) {
      // A batch begun after the commit reads under its own lock.
      o.T().BeginBatch(&o.C());
      EXPECT_FALSE(locate(LongTitle(2, v - 1)));
      ASSERT_TRUE(locate(LongTitle(2, v)));
      EXPECT_EQ(body(), LongBody(2, v));
      o.T().EndBatch(&o.C());
      continue;
    }
    EXPECT_FALSE(locate(LongTitle(2, v - 1)));
    ASSERT_TRUE(locate(LongTitle(2, v)));
    EXPECT_EQ(body(), LongBody(2, v));
    EXPECT_EQ(Contents(o.T(), o.C())[LongTitle(2, v)], LongBody(2, v));
  }
  EXPECT_EQ(o.T().GetRecordCount(&o.C(), false), 4);
  ASSERT_EQ(peer.Do(TPeer::Insert, 9), 1);
  EXPECT_EQ(o.T().GetRecordCount(&o.C(), false), 5);
  ASSERT_TRUE(locate(Title(9)));
  EXPECT_EQ(body(), Body(9, 0));
  CheckIndexes(o.T(), o.C());
}

// A scan reads the rows and strings of one page through copies of it: the
// session's own changes inside one batch, a transaction's changes and their
// rollback, and another process's commit are each seen by the next scan.
TEST(DiskTableChanges, ScansSeeEveryChangeMadeSinceTheLastScan) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  TZYRDiskTableData& t = o.T();
  TContents expected;
  for (int r = 0; r < 40; ++r) {
    Insert(t, o.C(), Title(r), Body(r, 0));
    expected[Title(r)] = Body(r, 0);
  }
  auto rename = [&](TContents& Rows, int R, const std::string& To, int Version) {
    Rows.erase(Title(R));
    Rows[To] = Body(R, Version);
  };
  t.BeginBatch(&o.C());
  EXPECT_EQ(Contents(t, o.C()), expected);
  Update(t, o.C(), Title(5), "renamed 5", Body(5, 1));
  rename(expected, 5, "renamed 5", 1);
  ASSERT_TRUE(Find(t, o.C(), Title(7)));
  t.DeleteRecord(&o.C());
  expected.erase(Title(7));
  EXPECT_EQ(Contents(t, o.C()), expected);
  t.EndBatch(&o.C());

  o.Connection.Session.StartTransaction();
  EXPECT_EQ(Contents(t, o.C()), expected);
  Update(t, o.C(), Title(9), "renamed 9", Body(9, 2));
  TContents inside = expected;
  rename(inside, 9, "renamed 9", 2);
  EXPECT_EQ(Contents(t, o.C()), inside);
  o.Connection.Session.Rollback();
  EXPECT_EQ(Contents(t, o.C()), expected);

  TPeer peer(file);
  for (int v = 1; v <= 2; ++v) {
    ASSERT_EQ(peer.Do(TPeer::PostLong, 3 * 100 + v), 1);
    expected.erase(LongTitle(3, v - 1));
    expected[LongTitle(3, v)] = LongBody(3, v);
    t.BeginBatch(&o.C());
    EXPECT_EQ(Contents(t, o.C()), expected);
    t.EndBatch(&o.C());
  }
  EXPECT_EQ(Contents(t, o.C()), expected);
}

// A scan stopped half-way inside a batch meets a change made by another
// cursor of its session (an insert into its page, a delete of the next row,
// a row whose strings grow) or, between two batches, by a transaction of
// the session rolled back or another connection of this process; each row the
// rest of the scan reads is the row as it now is, no row deleted comes back,
// and a full scan after it finds the table as it is.
TEST(DiskTableScanCopies, AScanGoesOnAfterAChangeBetweenTwoSteps) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Rows"});
  TOpened o(file, "Rows");
  TZYRDiskTableData& t = o.T();
  TContents expected;
  for (int r = 0; r < 40; ++r) {
    Insert(t, o.C(), Title(r), Body(r, 0));
    expected[Title(r)] = Body(r, 0);
  }
  auto editor = o.Connection.Cursor("Rows");
  o.Connection.Table(*editor);
  t.OpenTable(editor.get());
  editor->Setup(t.TZYRTableData::GetFieldDefs());
  editor->GetOldRecordBuffer() = editor->AllocRecordBuffer();
  TOpened peer(file, "Rows");
  int version = 1;
  auto retitle = [&](TZYRDiskTableData& T, TCursorDouble& C, const std::string& From, const std::string& To,
                     const std::string& Bytes) {
    Update(T, C, From, To, Bytes);
    expected.erase(From);
    expected[To] = Bytes;
  };
  struct TScanCase {
    const char* Name;
    bool BetweenBatches;
    std::function<void(const std::string& Next)> Change;
  };
  const TScanCase cases[] = {
      {"insert by the session", false,
       [&](const std::string&) {
         Insert(t, *editor, "new " + std::to_string(version), Body(version, 3));
         expected["new " + std::to_string(version)] = Body(version, 3);
       }},
      {"next row deleted by the session", false,
       [&](const std::string& Next) {
         ASSERT_TRUE(Find(t, *editor, Next));
         t.DeleteRecord(editor.get());
         expected.erase(Next);
       }},
      {"next row's strings grow", false,
       [&](const std::string& Next) {
         retitle(t, *editor, Next, Next + std::string(30, 'g'), std::string(3000 + version, 'G'));
       }},
      {"next row changed in a transaction rolled back", true,
       [&](const std::string& Next) {
         o.Connection.Session.StartTransaction();
         Update(t, *editor, Next, Next + " rolled back", "x");
         o.Connection.Session.Rollback();
       }},
      {"next row's strings grow in another connection", true,
       [&](const std::string& Next) {
         retitle(peer.T(), peer.C(), Next, Next + std::string(30, 'p'), std::string(2500 + version, 'P'));
       }},
      {"next row deleted by another connection", true,
       [&](const std::string& Next) {
         ASSERT_TRUE(Find(peer.T(), peer.C(), Next));
         peer.T().DeleteRecord(&peer.C());
         expected.erase(Next);
       }},
  };
  for (const TScanCase& c : cases) try {
    SCOPED_TRACE(c.Name);
    ++version;
    t.BeginBatch(&o.C());
    o.C().SetToBegin();
    std::string next;
    for (int step = 0; step < 6 + version; ++step) ASSERT_EQ(t.GetNextRecord(&o.C(), nmNext), nsRead);
    {
      // Where the scan stands: the row after it is the one changed.
      TCursorDouble& probe = *editor;
      probe.SetToBegin();
      bool passed = false;
      while (t.GetNextRecord(&probe, nmNext) == nsRead) {
        if (passed) {
          next = ReadValue(t, probe.GetRecordBuffer().Data(), kTitle, probe.GetSessionID());
          break;
        }
        passed = probe.GetRecordID() == o.C().GetRecordID();
      }
    }
    ASSERT_FALSE(next.empty());
    if (c.BetweenBatches) t.EndBatch(&o.C());
    c.Change(next);
    if (c.BetweenBatches) t.BeginBatch(&o.C());
    while (t.GetNextRecord(&o.C(), nmNext) == nsRead) {
      const uint8_t* record = o.C().GetRecordBuffer().Data();
      const std::string title = ReadValue(t, record, kTitle, o.C().GetSessionID());
      ASSERT_EQ(expected.count(title), 1u) << title;
      EXPECT_EQ(ReadValue(t, record, kBody, o.C().GetSessionID()), expected[title]) << title;
    }
    t.EndBatch(&o.C());
    EXPECT_EQ(Contents(t, o.C()), expected);
  } catch (const EZYRException& e) {
    ADD_FAILURE() << c.Name << ": " << e.what();
    while (t.GetBatchCount() > 0) t.EndBatch(&o.C());
  }
  CheckIndexes(t, o.C());
  // Another process may change a disk store: it keeps no search answers.
  EXPECT_EQ(o.Connection.Data.GetDiskPageManager()->GetChangeStamp(), 0u);
  t.CloseTable(editor.get());
}

// The pages a scan stands on go back and are taken by another table, by
// another connection between two batches or by the scan's own session: the
// rest of the scan finds no row, and never one of the other table.
TEST(DiskTableScanCopies, PagesTakenByAnotherTableServeNoRowOfIt) {
  for (const bool ownSession : {false, true}) {
    SCOPED_TRACE(ownSession ? "own session" : "another connection");
    ScratchDir dir;
    const std::string file = NewDatabase(dir, {"Rows", "Other"});
    TOpened o(file, "Rows");
    for (int r = 0; r < 30; ++r) Insert(o.T(), o.C(), Title(r), Body(r, 0));
    TOpened peer(file, "Rows");
    std::unique_ptr<TOpened> other = std::make_unique<TOpened>(file, "Other");
    o.T().BeginBatch(&o.C());
    o.C().SetToBegin();
    for (int step = 0; step < 5; ++step) ASSERT_EQ(o.T().GetNextRecord(&o.C(), nmNext), nsRead);
    if (!ownSession) o.T().EndBatch(&o.C());
    TOpened& writer = ownSession ? o : peer;
    writer.T().DeleteAllRecords(&writer.C());
    if (ownSession) {
      // The session's own connection takes the pages for the other table.
      auto cursor = o.Connection.Cursor("Other");
      TZYRDiskTableData& t = o.Connection.Table(*cursor);
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      for (int r = 0; r < 30; ++r) Insert(t, *cursor, "other " + std::to_string(r), Body(r, 5));
      t.CloseTable(cursor.get());
    } else {
      for (int r = 0; r < 30; ++r) Insert(other->T(), other->C(), "other " + std::to_string(r), Body(r, 5));
      o.T().BeginBatch(&o.C());
    }
    std::vector<std::string> read;
    while (o.T().GetNextRecord(&o.C(), nmNext) == nsRead)
      read.push_back(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID()));
    o.T().EndBatch(&o.C());
    EXPECT_TRUE(read.empty()) << read.front();
    EXPECT_TRUE(Contents(o.T(), o.C()).empty());
  }
}

// A range scan over a run of equal titles on their index stops half-way;
// another connection deletes rows of the run it has not read yet, moves
// some out of the range and adds rows in and out of the range, which take
// the deleted rows' places (between two batches, or between two plain
// steps). The rest of the scan gives each row once, none deleted or moved
// out, every row that stayed, and only rows of the range; the range read
// again with a new bitmap is the run as it is.
TEST(DiskTableScanCopies, ARangeScanOverEqualKeysGoesOnAfterAnotherConnectionsChanges) {
  for (const bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "batches" : "plain steps");
    ScratchDir dir;
    const std::string file = NewDatabase(dir, {"Rows"});
    TOpened o(file, "Rows");
    TZYRDiskTableData& t = o.T();
    TCursorDouble& c = o.C();
    const int32_t session = c.GetSessionID();
    // The run between neighbours that share its head or differ in case only.
    for (const char* title : {"samd", "SAME", "same\x01", "samf"}) Insert(t, c, title, "neighbour");
    std::set<std::string> run;
    for (int r = 0; r < 120; ++r) {
      Insert(t, c, "same", "b" + std::to_string(r));
      run.insert("b" + std::to_string(r));
    }
    c.SetIndexID(t.GetIndexDefs().FindByName("ByTitle")->GetObjectID());
    auto bound = [&] {
      TZYRMemoryBlock key = c.CursorAllocKeyBuffer();
      for (int32_t f = 0; f < 3; ++f) SetBitValue(true, f, key.Data());
      SetTitle(t, key.Data(), "same");
      return key;
    };
    c.GetRangeStartKey() = bound();
    c.GetRangeEndKey() = bound();
    c.SetRangeStartKeyFieldCount(1);
    c.SetRangeEndKeyFieldCount(1);
    auto step = [&](std::vector<std::string>& Read) {
      if (t.GetNextRecord(&c, nmNext) != nsRead) return false;
      EXPECT_EQ(ReadValue(t, c.GetRecordBuffer().Data(), kTitle, session), "same");
      Read.push_back(ReadValue(t, c.GetRecordBuffer().Data(), kBody, session));
      return true;
    };
    std::vector<std::string> read;
    if (batch) t.BeginBatch(&c);
    c.SetToBegin();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(step(read));
    if (batch) t.EndBatch(&c);
    // Every other unread row goes; new rows join the run.
    std::set<std::string> gone, added;
    {
      TOpened peer(file, "Rows");
      const std::set<std::string> seen(read.begin(), read.end());
      peer.C().SetToBegin();
      int n = 0;
      while (peer.T().GetNextRecord(&peer.C(), nmNext) == nsRead) {
        const std::string body = ReadValue(peer.T(), peer.C().GetRecordBuffer().Data(), kBody, session);
        if (!run.count(body) || seen.count(body)) continue;
        const int k = n++ % 4;
        if (k == 1) {
          // The row leaves the range and keeps its record identifier.
          peer.T().LockRecordForEdit(&peer.C());
          std::memcpy(peer.C().GetOldRecordBuffer().Data(), peer.C().GetRecordBuffer().Data(),
                      size_t(peer.T().GetRecordBufferSize()));
          SetTitle(peer.T(), peer.C().GetRecordBuffer().Data(), "samey");
          peer.T().UpdateRecord(&peer.C());
          gone.insert(body);
        } else if (k != 3) {
          peer.T().DeleteRecord(&peer.C());
          gone.insert(body);
        }
      }
      for (int r = 0; r < 40; ++r) {
        Insert(peer.T(), peer.C(), r % 2 ? "same" : "samez", "new " + std::to_string(r));
        if (r % 2) added.insert("new " + std::to_string(r));
      }
    }
    if (batch) t.BeginBatch(&c);
    while (step(read)) {
    }
    if (batch) t.EndBatch(&c);
    std::set<std::string> got;
    for (const std::string& body : read) {
      EXPECT_TRUE(got.insert(body).second) << body << " read twice";
      EXPECT_FALSE(gone.count(body)) << body << " deleted or out of the range";
      EXPECT_TRUE(run.count(body) || added.count(body)) << body;
    }
    for (const std::string& body : run)
      if (!gone.count(body)) EXPECT_TRUE(got.count(body)) << body << " missed";
    // Read again through a new bitmap: exactly the run as it is now.
    std::set<std::string> now;
    for (const std::string& body : run)
      if (!gone.count(body)) now.insert(body);
    now.insert(added.begin(), added.end());
    std::vector<std::string> again;
    c.SetRecordBitmap(nullptr);
    c.SetToBegin();
    while (step(again)) {
    }
    EXPECT_EQ(std::set<std::string>(again.begin(), again.end()), now);
    EXPECT_EQ(again.size(), now.size());
    EXPECT_EQ(t.GetRecordCount(&c, false), int64_t(now.size()));
    c.GetRangeStartKey() = TZYRMemoryBlock();
    c.GetRangeEndKey() = TZYRMemoryBlock();
    c.SetRangeStartKeyFieldCount(0);
    c.SetRangeEndKeyFieldCount(0);
    c.SetRecordBitmap(nullptr);
    c.SetIndexID(-1);
    CheckIndexes(t, c);
  }
}

// A filtered cursor in index order reads each row of its bitmap again
// through the page maps. Rows pages of its table that another table took
// since its last read, by another connection between two batches or by its
// own session, serve no row: the rest of the read gives the rows left, each
// once, and none of the other table.
TEST(DiskTableScanCopies, AFilteredCursorPassesOverPagesAnotherTableTook) {
  constexpr int kRows = 500, kKept = 20;  // the rows pages before the last go
  for (const bool ownSession : {false, true}) {
    SCOPED_TRACE(ownSession ? "own session" : "another connection");
    ScratchDir dir;
    const std::string file = NewDatabase(dir, {"Rows", "Other"});
    TOpened o(file, "Rows");
    for (int r = 0; r < kRows; ++r) Insert(o.T(), o.C(), Title(r), "b");
    TOpened peer(file, "Rows");
    TOpened other(file, "Other");
    o.C().SetIndexID(o.T().GetIndexDefs().FindByName("ByTitle")->GetObjectID());
    o.C().SetFilterCallback([](TZYRCursor&) { return true; });
    o.C().SetRecordBitmap(nullptr);
    o.T().BeginBatch(&o.C());
    o.C().SetToBegin();
    ASSERT_EQ(o.T().GetNextRecord(&o.C(), nmNext), nsRead);
    const std::string first = ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID());
    if (!ownSession) o.T().EndBatch(&o.C());
    TOpened& writer = ownSession ? o : peer;
    auto editor = writer.Connection.Cursor("Rows");
    writer.Connection.Table(*editor);
    writer.T().OpenTable(editor.get());
    editor->Setup(writer.T().TZYRTableData::GetFieldDefs());
    std::set<std::string> left;
    for (int r = 0; r < kRows; ++r) {
      if (r >= kRows - kKept || Title(r) == first) {
        left.insert(Title(r));
        continue;
      }
      ASSERT_TRUE(Find(writer.T(), *editor, Title(r)));
      writer.T().DeleteRecord(editor.get());
    }
    writer.T().CloseTable(editor.get());
    if (ownSession) {
      auto cursor = o.Connection.Cursor("Other");
      TZYRDiskTableData& t = o.Connection.Table(*cursor);
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      for (int r = 0; r < kRows; ++r) Insert(t, *cursor, "other " + std::to_string(r), "o");
      t.CloseTable(cursor.get());
    } else {
      for (int r = 0; r < kRows; ++r) Insert(other.T(), other.C(), "other " + std::to_string(r), "o");
      o.T().BeginBatch(&o.C());
    }
    std::set<std::string> read = {first};
    try {
      while (o.T().GetNextRecord(&o.C(), nmNext) == nsRead) {
        const std::string title = ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kTitle, o.C().GetSessionID());
        EXPECT_TRUE(read.insert(title).second) << title;
      }
    } catch (const EZYRException& e) {
      ADD_FAILURE() << e.what();
    }
    o.T().EndBatch(&o.C());
    EXPECT_EQ(read, left);
  }
}

// An enciphered file: scans through copies of its deciphered pages see
// another connection's commit at the next batch.
TEST(DiskTableScanCopies, EncipheredPagesScanAsPlainOnes) {
  ScratchDir dir;
  const std::string file = dir.File("secret.adb");
  CreateDatabase(file, "scan secret");
  {
    TConnection c(file, "scan secret");
    auto cursor = c.Cursor("Rows");
    const TSchema schema = RowsSchema("Rows");
    c.Table(*cursor).CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
  }
  TOpened o(file, "Rows", false, "scan secret");
  TOpened peer(file, "Rows", false, "scan secret");
  TContents expected;
  for (int r = 0; r < 30; ++r) {
    Insert(o.T(), o.C(), Title(r), Body(r, 0));
    expected[Title(r)] = Body(r, 0);
  }
  for (int v = 1; v <= 3; ++v) {
    o.T().BeginBatch(&o.C());
    EXPECT_EQ(Contents(o.T(), o.C()), expected);
    o.T().EndBatch(&o.C());
    const std::string from = expected.begin()->first, to = "edited " + std::to_string(v);
    Update(peer.T(), peer.C(), from, to, Body(v, v));
    expected.erase(from);
    expected[to] = Body(v, v);
  }
  EXPECT_EQ(Contents(o.T(), o.C()), expected);
}

// Changes to two tables in one transaction: invisible to another process
// until committed, all gone after a rollback, all there after a commit.
TEST(DiskTableChanges, TransactionsOverTwoTables) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"Orders", "Items"});
  TConnection c(file, "");
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  struct TTable {
    std::unique_ptr<TCursorDouble> Cursor;
    TZYRDiskTableData* Table;
    TContents Rows;
  };
  TTable tables[2];
  const char* names[] = {"Orders", "Items"};
  for (int t = 0; t < 2; ++t) {
    tables[t].Cursor = c.Cursor(names[t]);
    tables[t].Table = &c.Table(*tables[t].Cursor);
    tables[t].Table->OpenTable(tables[t].Cursor.get());
    tables[t].Cursor->Setup(tables[t].Table->TZYRTableData::GetFieldDefs());
    tables[t].Cursor->GetOldRecordBuffer() = tables[t].Cursor->AllocRecordBuffer();
    for (int r = 0; r < 6; ++r) {
      Insert(*tables[t].Table, *tables[t].Cursor, Title(r), Body(r + t, 0));
      tables[t].Rows[Title(r)] = Body(r + t, 0);
    }
  }
  // What another process sees of both tables.
  const auto seenElsewhere = [&](const TContents& Orders, const TContents& Items) {
    return InChild([&] {
      TConnection other(file, "");
      int rc = 0;
      for (int t = 0; t < 2; ++t) {
        auto cursor = other.Cursor(names[t]);
        TZYRDiskTableData& table = other.Table(*cursor);
        table.OpenTable(cursor.get());
        cursor->Setup(table.TZYRTableData::GetFieldDefs());
        if (Contents(table, *cursor) != (t == 0 ? Orders : Items)) rc = 1;
        CheckIndexes(table, *cursor);
        table.CloseTable(cursor.get());
      }
      return rc || ::testing::Test::HasFailure() ? 1 : 0;
    });
  };
  // A second session of this process reads Orders through its title index.
  TSession reader(file, "");
  reader.Database = &c.Data;
  c.Data.ConnectSession(reader);
  TCursorDouble readerCursor;
  readerCursor.SetSession(&reader);
  readerCursor.SetTableName("Orders");
  tables[0].Table->OpenTable(&readerCursor);
  readerCursor.Setup(tables[0].Table->TZYRTableData::GetFieldDefs());
  readerCursor.SetIndexID(tables[0].Table->GetIndexDefs().FindByName("ByTitle")->GetObjectID());
  const int32_t session = c.Session.GetSessionID();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    c.Session.StartTransaction();
    TContents changed[2] = {tables[0].Rows, tables[1].Rows};
    for (int t = 0; t < 2; ++t) {
      TZYRDiskTableData& table = *tables[t].Table;
      TCursorDouble& cursor = *tables[t].Cursor;
      for (int r = 10; r < 14; ++r) {
        Insert(table, cursor, Title(r), Body(r, t));
        changed[t][Title(r)] = Body(r, t);
      }
      Update(table, cursor, Title(1), Title(1), Body(1, 5));
      changed[t][Title(1)] = Body(1, 5);
      ASSERT_TRUE(Find(table, cursor, Title(2)));
      table.DeleteRecord(&cursor);
      changed[t].erase(Title(2));
      EXPECT_EQ(Contents(table, cursor), changed[t]);
    }
    EXPECT_EQ(seenElsewhere(tables[0].Rows, tables[1].Rows), 0) << "uncommitted changes seen";
    EXPECT_EQ(Contents(*tables[0].Table, readerCursor), tables[0].Rows) << "uncommitted changes seen";
    EXPECT_EQ(Contents(*tables[0].Table, *tables[0].Cursor), changed[0]) << "the reader changed the view";
    if (commit) {
      c.Session.Commit(true);
      for (int t = 0; t < 2; ++t) tables[t].Rows = changed[t];
    } else {
      c.Session.Rollback();
    }
    EXPECT_EQ(c.Data.GetDiskPageManager()->GetDirtyPageCount(session), 0u);
    for (int t = 0; t < 2; ++t) {
      EXPECT_FALSE(tables[t].Table->IsInTransaction());
      EXPECT_EQ(Contents(*tables[t].Table, *tables[t].Cursor), tables[t].Rows);
      CheckIndexes(*tables[t].Table, *tables[t].Cursor);
    }
    EXPECT_EQ(seenElsewhere(tables[0].Rows, tables[1].Rows), 0);
    // Only the cursors' IS locks are left.
    std::vector<TZYRTableLockItemForSession> held;
    c.Data.GetLockedTables(session, held);
    ASSERT_EQ(held.size(), 2u);
    for (const auto& item : held) {
      EXPECT_EQ(item.Counters.ISCount, 1) << item.TableName;
      EXPECT_EQ(item.Counters.SCount + item.Counters.IRWCount + item.Counters.RWCount + item.Counters.XCount, 0);
    }
  }
  EXPECT_EQ(Contents(*tables[0].Table, readerCursor), tables[0].Rows);
  tables[0].Table->CloseTable(&readerCursor);
  c.Data.DisconnectSession(reader);
  for (TTable& t : tables) t.Table->CloseTable(t.Cursor.get());
  CheckFileWhole(file);
}

// A parent's delete or key update and the actions it sets off in child
// tables are one change: committed together, or (a later child refusing)
// taken back together.
TEST(DiskTableChanges, ForeignKeyActionsAreOneChangeWithTheirRow) {
  ScratchDir dir;
  const std::string file = NewDatabase(dir, {"P"});
  TConnection c(file, "");
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  c.Session.Tables = {"P", "Cascading", "Refusing"};
  const TSchema child{"", {{"ID", aftAutoInc}, {"Ref", aftInteger}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByRef", "Ref"}}};
  struct TTable {
    std::unique_ptr<TCursorDouble> Cursor;
    TZYRDiskTableData* Table;
  };
  std::map<std::string, TTable> t;
  for (const char* name : {"P", "Cascading", "Refusing"}) {
    TTable& e = t[name];
    e.Cursor = c.Cursor(name);
    e.Table = &c.Table(*e.Cursor);
    if (std::string(name) != "P") {
      TSchema s = child;
      s.Name = name;
      e.Table->CreateTable(e.Cursor.get(), *MakeFields(s), *MakeIndexes(s), TZYRConstraintDefs());
    }
    e.Table->OpenTable(e.Cursor.get());
    e.Cursor->Setup(e.Table->TZYRTableData::GetFieldDefs());
    e.Cursor->GetOldRecordBuffer() = e.Cursor->AllocRecordBuffer();
  }
  for (int r = 0; r < 3; ++r) Insert(*t["P"].Table, *t["P"].Cursor, Title(r), Body(r, 0));  // IDs 1 to 3
  // Child rows: Cascading has two rows per parent, Refusing one for parent 3.
  const auto addChild = [&](const char* Name, int32_t Ref) {
    TZYRDiskTableData& table = *t[Name].Table;
    TCursorDouble& cursor = *t[Name].Cursor;
    uint8_t* record = cursor.GetRecordBuffer().Data();
    cursor.InitRecord(record, false);
    table.ApplyDefaultValues(&cursor, record, true);
    StoreLE32(record + table.TZYRTableData::GetFieldDefs().GetItem(1)->GetMemoryOffset(), uint32_t(Ref));
    SetBitValue(false, 1, record);
    SetBLOB(table, record, kBody, Body(Ref, 2));
    table.InsertRecord(&cursor);
  };
  for (int32_t ref : {1, 1, 2, 2, 3, 3}) addChild("Cascading", ref);
  addChild("Refusing", 3);
  for (const auto& [name, action] : {std::pair{"Cascading", fkaCascade}, std::pair{"Refusing", fkaNotSpecified}}) {
    TZYRConstraintDefForeignKey fk;
    fk.SetName(std::string("FK_") + name);
    fk.SetReference(1, "P", 0);
    fk.GetColumns().Add("Ref");
    fk.SetOnDelete(action);
    fk.SetOnUpdate(action);
    t[name].Table->AddForeignKey(t[name].Cursor.get(), fk);
  }
  const int32_t session = c.Session.GetSessionID();
  // Refs of the child rows, sorted.
  const auto refs = [&](const char* Name) {
    std::vector<std::string> found;
    TCursorDouble& cursor = *t[Name].Cursor;
    cursor.SetToBegin();
    while (t[Name].Table->GetNextRecord(&cursor, nmNext) == nsRead)
      found.push_back(ReadValue(*t[Name].Table, cursor.GetRecordBuffer().Data(), 1, session));
    std::sort(found.begin(), found.end());
    CheckIndexes(*t[Name].Table, cursor);
    return found;
  };

  TZYRDiskTableData& parent = *t["P"].Table;
  TCursorDouble& cursor = *t["P"].Cursor;
  ASSERT_TRUE(Find(parent, cursor, Title(0)));
  parent.DeleteRecord(&cursor);
  EXPECT_EQ(refs("Cascading"), (std::vector<std::string>{"2", "2", "3", "3"}));
  // The parent of Refusing's row: Cascading's rows go first, then Refusing
  // refuses, and all of it is taken back.
  const int32_t used = c.UsedPages();
  ASSERT_TRUE(Find(parent, cursor, Title(2)));
  EXPECT_EQ(NativeErrorOf([&] { parent.DeleteRecord(&cursor); }), 11455);
  EXPECT_EQ(c.Data.GetDiskPageManager()->GetDirtyPageCount(session), 0u);
  EXPECT_EQ(c.UsedPages(), used);
  EXPECT_EQ(refs("Cascading"), (std::vector<std::string>{"2", "2", "3", "3"}));
  EXPECT_EQ(Contents(parent, cursor).size(), 2u);
  // A key update reaches the children through their update, which holds no edit lock.
  ASSERT_TRUE(Find(parent, cursor, Title(1)));
  parent.LockRecordForEdit(&cursor);
  std::memcpy(cursor.GetOldRecordBuffer().Data(), cursor.GetRecordBuffer().Data(), size_t(parent.GetRecordBufferSize()));
  StoreLE32(cursor.GetRecordBuffer().Data() + parent.TZYRTableData::GetFieldDefs().GetItem(0)->GetMemoryOffset(), 7);
  parent.UpdateRecord(&cursor);
  EXPECT_EQ(refs("Cascading"), (std::vector<std::string>{"3", "3", "7", "7"}));
  EXPECT_EQ(c.Data.GetDiskPageManager()->GetDirtyPageCount(session), 0u);
  for (auto& [name, e] : t) e.Table->CloseTable(e.Cursor.get());
  // The keys are in the files: another process finds them.
  EXPECT_EQ(InChild([&] {
              TOpened o(file, "P");
              const TZYRConstraintDefs& defs = o.T().GetConstraintManager()->GetConstraintDefs();
              return defs.GetIsReferenced() && defs.HasDeleteActions() ? 0 : 1;
            }),
            0);
}

// Row changes with an index and a BLOB field, one commit each, the process
// killed at a write: the next open finds the indexes whole and exactly the
// rows of the last change that ended (or of the one under way, whole).
struct TCrashOp {
  char Kind;  // insert, update, delete
  int Row;
};
constexpr TCrashOp kCrashOps[] = {{'i', 0}, {'i', 1}, {'i', 2}, {'u', 1}, {'d', 0}, {'i', 3}, {'u', 2}, {'d', 2}};
constexpr int kCrashOpCount = int(sizeof kCrashOps / sizeof kCrashOps[0]);

TContents CrashStateAfter(int N) {
  TContents rows;
  for (int i = 0; i < std::min(N, kCrashOpCount); ++i) {
    const TCrashOp& op = kCrashOps[i];
    if (op.Kind == 'd')
      rows.erase(Title(op.Row));
    else
      rows[Title(op.Row)] = Body(op.Row, op.Kind == 'u' ? 1 : 0);
  }
  return rows;
}

// The progress pipe gets 'b' before and 'e' after every change.
void CrashWorkload(const std::string& File, int Progress) {
  TOpened o(File, "Rows");  // commits without syncs: a killed process leaves its writes to the kernel
  for (const TCrashOp& op : kCrashOps) {
    (void)!::write(Progress, "b", 1);
    if (op.Kind == 'i') {
      Insert(o.T(), o.C(), Title(op.Row), Body(op.Row, 0));
    } else if (op.Kind == 'u') {
      Update(o.T(), o.C(), Title(op.Row), Title(op.Row), Body(op.Row, 1));
    } else if (Find(o.T(), o.C(), Title(op.Row))) {
      o.T().DeleteRecord(&o.C());
    }
    (void)!::write(Progress, "e", 1);
  }
}

TEST(DiskTableChangesCrash, KilledAtAWriteKeepsTheLastCommittedRows) {
  ScratchDir dir, work, states;
  const std::string file = work.File("work.adb");
  std::filesystem::copy_file(NewDatabase(dir, {"Rows"}), file);
  // What a kill at each event leaves, from one run.
  int total = 0;
  const std::vector<kv::test::TCrashState> kills =
      kv::test::RecordCrashStates(work.Path(), states.Path(), [&](int Progress) { CrashWorkload(file, Progress); }, &total);
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  {
    TOpened o(file, "Rows");
    EXPECT_EQ(Contents(o.T(), o.C()), CrashStateAfter(kCrashOpCount));
  }
  for (const kv::test::TCrashState& kill : kills) {
    SCOPED_TRACE("killed at event " + std::to_string(kill.Event));
    kv::test::RestoreCrashState(kill, work.Path());
    TOpened o(file, "Rows");
    const TContents found = Contents(o.T(), o.C());
    CheckIndexes(o.T(), o.C());
    EXPECT_TRUE(found == CrashStateAfter(kill.Ended) || (kill.Begun > kill.Ended && found == CrashStateAfter(kill.Begun)))
        << "changes ended " << kill.Ended << ", begun " << kill.Begun;
  }
}

}  // namespace
}  // namespace disktablechanges_test
}  // namespace kv::engine
