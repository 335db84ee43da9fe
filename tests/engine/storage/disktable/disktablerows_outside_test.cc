// Row changes of disk tables driven from outside: BLOBs grown from nothing
// to many pages and shrunk back on plain and enciphered files, thousands of
// changes rolled back, one key inserted by two sessions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::NativeErrorOf;
using testing::ScratchDir;

// The rows table on a file made with or without a password.
std::string MakeFile(const ScratchDir& Dir, const std::string& Password) {
  // The name is fixed, so one ScratchDir holds one such file: a second call on the same Dir would
  // create over the first.
  const std::string file = Dir.File("rows.adb");
  CreateDatabase(file, Password);
  // The connection is local and ends with the return, so each caller opens the file anew with a
  // TOpen of its own.
  TConnection c(file, Password);
  CreateRowsTableWithKey(c, "Rows");
  return file;
}

// Fixes the table name to "Rows", so that the tests below give just the file and the password.
struct TOpen : TOpened {
  TOpen(const std::string& File, const std::string& Password) : TOpened(File, "Rows", false, Password) {}
};

// A second session of the same connection with a cursor on the table.
struct TSecond {
  // Held by reference: the connection must outlive this object. The tests get that by declaring
  // the TSecond after the TOpen or TConnection it borrows from.
  TConnection& Connection;
  TSession Session;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table = nullptr;
  TSecond(TConnection& C, const std::string& File, const std::string& TableName = "Rows")
      : Connection(C), Session(File, "") {
    // Points the session at the first connection's data object before connecting it, so both
    // sessions work on one set of tables and can meet each other's locks and uncommitted rows.
    Session.Database = &C.Data;
    C.Data.ConnectSession(Session);
    Cursor = std::make_unique<TCursorDouble>();
    Cursor->SetSession(&Session);
    Cursor->SetTableName(TableName);
    // The cursor already carries the session and the table name here, since it is the one thing
    // the lookup is given.
    Table = &C.Table(*Cursor);
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
    // SetBody and the hand-written edits copy a whole record into this buffer, so it has to be
    // allocated before the first of them.
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  // The table is closed while the cursor and the session still exist, and the session leaves the
  // shared data before its own member is destroyed.
  ~TSecond() {
    Table->CloseTable(Cursor.get());
    Connection.Data.DisconnectSession(Session);
  }
  TZYRDiskTableData& T() { return *Table; }
  TCursorDouble& C() { return *Cursor; }
};

// Updates the body of the row of that title to Bytes, or to NULL.
void SetBody(TZYRDiskTableData& T, TCursorDouble& C, const std::string& Name, const std::string* Bytes) {
  // A failed ASSERT returns from this helper alone; the calling test runs on with the failure
  // recorded.
  ASSERT_TRUE(Find(T, C, Name)) << Name;
  T.LockRecordForEdit(&C);
  uint8_t* record = C.GetRecordBuffer().Data();
  // Keeps the row as it was before the fields below change. UpdateRecord gets just the cursor, so
  // the old and the new row must both lie in its buffers, and a copy taken after the change would
  // make them equal.
  std::memcpy(C.GetOldRecordBuffer().Data(), record, size_t(T.GetRecordBufferSize()));
  if (Bytes) {
    SetBLOB(T, record, kBody, *Bytes);
  } else {
    // The BLOB is freed before the field is flagged NULL; flagging alone would leave the record
    // still referring to the old value.
    T.FreeBLOBData(record, kBody);
    SetBitValue(true, kBody, record);
  }
  T.UpdateRecord(&C);
}

// Each round takes one row through 2 MiB, NULL, 5 MiB, NULL and an empty BLOB, comparing value,
// neighbour row and indexes after the first four and the page count after every shrink.
TEST(DiskTableRowsOutside, BLOBsGrowToManyPagesAndShrinkBackOnPlainAndEncipheredFiles) {
  for (const std::string password : {"", "s3cret"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
    ScratchDir dir;
    const std::string file = MakeFile(dir, password);
    const std::string big(5 << 20, 'q');
    std::string mixed(2 << 20, '\0');
    // The bytes repeat every 251 positions (0, 131, 11, ...). As 251 is odd, the pattern does not
    // line up with blocks sized in powers of two, so blocks swapped or repeated show up in the
    // comparison.
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = char(i * 131 % 251);
    int32_t baseline = 0;
    {
      TOpen o(file, password);
      Insert(o.T(), o.C(), "neighbour", Body(1, 0));
      Insert(o.T(), o.C(), "grows", "");
      // Taken with both small rows in place, so that what is counted above it later comes from the
      // growing and shrinking.
      baseline = o.Connection.UsedPages();
      // A null pointer tells SetBody to store NULL, which ReadValue gives back as the text
      // "<null>"; the second member is what must be read after the step.
      const std::vector<std::pair<const std::string*, std::string>> steps = {
          {&mixed, mixed}, {nullptr, "<null>"}, {&big, big}, {nullptr, "<null>"}};
      std::vector<int32_t> shrunk;  // pages in use after each shrink to NULL
      for (const auto& [bytes, expect] : steps) {
        SetBody(o.T(), o.C(), "grows", bytes);
        // Finds the row again, so that the value is read through a freshly positioned cursor and
        // not from the buffer SetBody filled.
        ASSERT_TRUE(Find(o.T(), o.C(), "grows"));
        // Compared inside EXPECT_TRUE, so a mismatch prints the size below and not megabytes of
        // content.
        EXPECT_TRUE(ReadValue(o.T(), o.C().GetRecordBuffer().Data(), kBody, o.C().GetSessionID()) == expect)
            << (bytes ? bytes->size() : 0);
        EXPECT_EQ(Contents(o.T(), o.C())["neighbour"], Body(1, 0));
        CheckIndexes(o.T(), o.C());
        if (bytes == nullptr) shrunk.push_back(o.Connection.UsedPages());
      }
      const std::string empty;
      // A pointer to an empty string stores an empty BLOB, which is not the same as the null
      // pointer for NULL: after reopening, the row must read "" and not "<null>".
      SetBody(o.T(), o.C(), "grows", &empty);
      // Shrunk back, the row's pages are given back: only the maps sized for
      // the grown file stay, and repeated cycles use no more.
      ASSERT_EQ(shrunk.size(), 2u);
      // The second shrink follows the 5 MiB value, so a leak of its pages would go far beyond the
      // 32 allowed here.
      EXPECT_LE(shrunk[1], baseline + 32);
      EXPECT_LE(o.Connection.UsedPages(), shrunk[1] + 2);
    }
    // The first connection ended with the block above, so these values come from what was written
    // to the file.
    TOpen again(file, password);
    TContents c = Contents(again.T(), again.C());
    EXPECT_EQ(c["grows"], "");
    EXPECT_EQ(c["neighbour"], Body(1, 0));
    CheckIndexes(again.T(), again.C());
    // The check is given a path and no password, so it is run on the plain file alone.
    if (password.empty()) CheckFileWhole(file);
  }
}

TEST(DiskTableRowsOutside, ThousandsOfChangesRolledBackLeaveTheTableAsItWas) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TContents before;
  int32_t used = 0;
  {
    TOpen o(file, "");
    for (int r = 0; r < 300; ++r) {
      Insert(o.T(), o.C(), Title(r), Body(r, 0));
      before[Title(r)] = Body(r, 0);
    }
    used = o.Connection.UsedPages();
    const int64_t nextID = o.T().GetLastAutoIncValue(0, &o.C());
    o.Connection.Session.StartTransaction();
    // Adds 2000 rows, then renames and rewrites rows 0, 3, ... 297 and deletes rows 1, 4, ... 298,
    // a hundred each. Rows 2, 5, ... 299 stay untouched among them.
    for (int r = 300; r < 2300; ++r) Insert(o.T(), o.C(), Title(r), Body(r, 2));
    for (int r = 0; r < 300; r += 3) Update(o.T(), o.C(), Title(r), Title(r) + "x", Body(r, 1));
    for (int r = 1; r < 300; r += 3) {
      ASSERT_TRUE(Find(o.T(), o.C(), Title(r)));
      o.T().DeleteRecord(&o.C());
    }
    // 300 + 2000 - 100 = 2200: inside the transaction the session counts its own changes.
    EXPECT_EQ(o.T().GetRecordCount(&o.C(), false), 2300 - 100);
    o.Connection.Session.Rollback();
    EXPECT_EQ(Contents(o.T(), o.C()), before);
    CheckIndexes(o.T(), o.C());
    EXPECT_EQ(o.T().GetTableRecordCount(), 300);
    // Equality, not a bound: every page taken for the 2000 rows must have been given back by the
    // rollback.
    EXPECT_EQ(o.Connection.UsedPages(), used);
    // Emptied, refilled with a BLOB over many pages, rolled back.
    o.Connection.Session.StartTransaction();
    // Emptying the table is part of the transaction too, so the rollback has to bring back all 300
    // rows and release the BLOB's pages.
    o.T().DeleteAllRecords(&o.C());
    Insert(o.T(), o.C(), "lonely", std::string(1 << 20, 'l'));
    EXPECT_EQ(o.T().GetTableRecordCount(), 1);
    o.Connection.Session.Rollback();
    EXPECT_EQ(o.T().GetTableRecordCount(), 300);
    EXPECT_EQ(Contents(o.T(), o.C()), before);
    CheckIndexes(o.T(), o.C());
    EXPECT_EQ(o.Connection.UsedPages(), used);
    // IDs handed out in the rolled-back transactions are not a problem for the next rows.
    Insert(o.T(), o.C(), "after", "a");
    before["after"] = "a";
    // The table now has 301 rows with generated IDs, so a last value of 300 or less would mean
    // that the counter had fallen back behind the rows.
    EXPECT_GT(o.T().GetLastAutoIncValue(0, &o.C()), 300);
    (void)nextID;
  }
  TOpen again(file, "");
  EXPECT_EQ(Contents(again.T(), again.C()), before);
  CheckIndexes(again.T(), again.C());
  CheckFileWhole(file);
}

// Inserts a row with the ID given by hand.
void InsertWithID(TZYRDiskTableData& T, TCursorDouble& C, int32_t ID, const std::string& Name) {
  uint8_t* record = C.GetRecordBuffer().Data();
  C.InitRecord(record, false);
  // Defaults go in first, so that the ID stored below replaces whatever they put into field 0; the
  // other way round they could overwrite it.
  T.ApplyDefaultValues(&C, record, true);
  SetTitle(T, record, Name);
  SetBLOB(T, record, kBody, Name);
  const TZYRFieldDef& id = *T.TZYRTableData::GetFieldDefs().GetItem(0);
  StoreLE32(record + id.GetMemoryOffset(), uint32_t(ID));
  // Clears the NULL flag of field 0; with the flag set, the number just stored would not count as
  // a value.
  SetBitValue(false, 0, record);
  T.InsertRecord(&C);
}

TEST(DiskTableRowsOutside, OneKeyInsertedByTwoSessionsIsRefusedToTheSecond) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TOpen a(file, "");
  TSecond b(a.Connection, file);
  InsertWithID(a.T(), a.C(), 7, "first");
  // With the first row already in, the refusal must be the duplicate key error, 30319, and no
  // other.
  EXPECT_EQ(NativeErrorOf([&] { InsertWithID(b.T(), b.C(), 7, "second"); }), 30319);
  // Uncommitted in a transaction of the first session.
  a.Connection.Session.StartTransaction();
  InsertWithID(a.T(), a.C(), 9, "third");
  // While the first insert is uncommitted, just some refusal is asked for. Which error it is stays
  // open, as the key could still vanish with a rollback.
  const int32_t second = NativeErrorOf([&] { InsertWithID(b.T(), b.C(), 9, "fourth"); });
  EXPECT_NE(second, 0);
  a.Connection.Session.Commit(true);
  // The same key again, now that the row is committed: from here on the exact duplicate key error
  // is due.
  EXPECT_EQ(NativeErrorOf([&] { InsertWithID(b.T(), b.C(), 9, "fifth"); }), 30319);
  TContents c = Contents(b.T(), b.C());
  // Three inserts were refused and two went in, so a refused insert must leave no row behind.
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.count("first"), 1u);
  EXPECT_EQ(c.count("third"), 1u);
  CheckIndexes(b.T(), b.C());
}

std::string TitleAt(TZYRDiskTableData& T, TCursorDouble& C) {
  // Reads the row the cursor already stands on and moves nothing, so it can follow a GetNextRecord
  // directly.
  return ReadValue(T, C.GetRecordBuffer().Data(), kTitle, C.GetSessionID());
}

TEST(DiskTableRowsOutside, RowsLockedOrStoodOnByAnotherSession) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TOpen a(file, "");
  TSecond b(a.Connection, file);
  TContents expected;
  for (int r = 0; r < 6; ++r) {
    Insert(a.T(), a.C(), Title(r), Body(r, 0));
    expected[Title(r)] = Body(r, 0);
  }
  // Locked for edit elsewhere: neither deleted nor edited here.
  ASSERT_TRUE(Find(b.T(), b.C(), Title(2)));
  b.T().LockRecordForEdit(&b.C());
  ASSERT_TRUE(Find(a.T(), a.C(), Title(2)));
  // The two refusals carry different codes: 10562 for deleting a row locked elsewhere, 10583 for
  // trying to lock it.
  EXPECT_EQ(NativeErrorOf([&] { a.T().DeleteRecord(&a.C()); }), 10562);
  EXPECT_EQ(NativeErrorOf([&] { a.T().LockRecordForEdit(&a.C()); }), 10583);
  EXPECT_EQ(Contents(a.T(), a.C()), expected);
  b.T().UnlockRecord(&b.C());
  // Contents has read through this same cursor in between, so the row must be found again before
  // it is deleted.
  ASSERT_TRUE(Find(a.T(), a.C(), Title(2)));
  a.T().DeleteRecord(&a.C());
  expected.erase(Title(2));
  // Stood on elsewhere: the other cursor moves on past the deleted row.
  ASSERT_TRUE(Find(b.T(), b.C(), Title(3)));
  ASSERT_TRUE(Find(a.T(), a.C(), Title(3)));
  a.T().DeleteRecord(&a.C());
  expected.erase(Title(3));
  // The cursor still stands on row 3, which is gone. The step must neither fail nor skip a row, so
  // row 4 comes next.
  ASSERT_EQ(b.T().GetNextRecord(&b.C(), nmNext), nsRead);
  EXPECT_EQ(TitleAt(b.T(), b.C()), Title(4));
  EXPECT_EQ(Contents(b.T(), b.C()), expected);
  // Edited here after the other session deleted it: the update is refused
  // and nothing comes back.
  ASSERT_TRUE(Find(b.T(), b.C(), Title(5)));
  ASSERT_TRUE(Find(a.T(), a.C(), Title(5)));
  a.T().DeleteRecord(&a.C());
  expected.erase(Title(5));
  // The refusal may come from the lock or from the update; the lambda covers both, and the test
  // asks just that one of them raises an error.
  const int32_t lost = NativeErrorOf([&] {
    b.T().LockRecordForEdit(&b.C());
    std::memcpy(b.C().GetOldRecordBuffer().Data(), b.C().GetRecordBuffer().Data(), size_t(b.T().GetRecordBufferSize()));
    SetTitle(b.T(), b.C().GetRecordBuffer().Data(), "ghost");
    b.T().UpdateRecord(&b.C());
  });
  EXPECT_NE(lost, 0);
  // The lock may have been granted before the update failed, so it is released here in either
  // case.
  b.T().UnlockRecord(&b.C());
  EXPECT_EQ(Contents(a.T(), a.C()), expected);
  CheckIndexes(a.T(), a.C());
}

// A cursor stood on a row of a table another session emptied: its edit,
// update and delete bring nothing back and damage nothing.
TEST(DiskTableRowsOutside, ChangesThroughACursorOnATableEmptiedElsewhere) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TOpen a(file, "");
  TSecond b(a.Connection, file);
  for (int r = 0; r < 8; ++r) Insert(a.T(), a.C(), Title(r), Body(r, 0));
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"update",
       [&] {
         b.T().LockRecordForEdit(&b.C());
         std::memcpy(b.C().GetOldRecordBuffer().Data(), b.C().GetRecordBuffer().Data(),
                     size_t(b.T().GetRecordBufferSize()));
         SetBLOB(b.T(), b.C().GetRecordBuffer().Data(), kBody, "back");
         b.T().UpdateRecord(&b.C());
       }},
      {"delete", [&] { b.T().DeleteRecord(&b.C()); }},
  };
  // The first round empties the eight rows together with "again"; the second starts from the empty
  // table and has "again" alone.
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Insert(a.T(), a.C(), "again", "x");
    // Places the second cursor on the row before the first session empties the table; the change
    // that follows then works from a row that no longer exists.
    ASSERT_TRUE(Find(b.T(), b.C(), "again"));
    a.T().DeleteAllRecords(&a.C());
    const int32_t code = NativeErrorOf(change);
    b.T().UnlockRecord(&b.C());
    EXPECT_NE(code, 0);
    EXPECT_TRUE(Contents(a.T(), a.C()).empty());
    EXPECT_EQ(a.T().GetTableRecordCount(), 0);
    CheckIndexes(a.T(), a.C());
  }
  CheckFileWhole(file);
  // Another process reads the emptied table from the file.
  EXPECT_EQ(testing::InChild([&] {
              TOpen o(file, "");
              return Contents(o.T(), o.C()).empty() && !::testing::Test::HasFailure() ? 0 : 1;
            }),
            0);
}

// IDs of every row, in the order read.
std::vector<std::string> IDs(TZYRDiskTableData& T, TCursorDouble& C) {
  std::vector<std::string> ids;
  // Starts before the first row, so the first GetNextRecord reads row one. The cursor is left at
  // the end, and callers must position it again before using a row.
  C.SetToBegin();
  while (T.GetNextRecord(&C, nmNext) == nsRead)
    ids.push_back(ReadValue(T, C.GetRecordBuffer().Data(), 0, C.GetSessionID()));
  return ids;
}

TEST(DiskTableRowsOutside, AutoincrementValuesAcrossRollbacksAndTwoSessions) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TOpen a(file, "");
  TSecond b(a.Connection, file);
  Insert(a.T(), a.C(), "a1", "");
  a.Connection.Session.StartTransaction();
  Insert(a.T(), a.C(), "a2", "");
  Insert(a.T(), a.C(), "a3", "");
  a.Connection.Session.Rollback();
  Insert(b.T(), b.C(), "b1", "");
  Insert(a.T(), a.C(), "a4", "");
  b.Session.StartTransaction();
  Insert(b.T(), b.C(), "b2", "");
  b.Session.Commit(true);
  Insert(a.T(), a.C(), "a5", "");
  const std::vector<std::string> ids = IDs(a.T(), a.C());
  // a2 and a3 are rolled back, leaving a1, b1, a4, b2 and a5. Their IDs must differ, but gaps are
  // allowed and no exact values are asked for.
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 5u);
  CheckIndexes(a.T(), a.C());
}

// Another session's uncommitted rows are neither counted nor read here.
TEST(DiskTableRowsOutside, CountsAndRowsUnderAnotherSessionsUncommittedInserts) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TOpen a(file, "");
  TSecond b(a.Connection, file);
  TContents committed;
  for (int r = 0; r < 5; ++r) {
    Insert(a.T(), a.C(), Title(r), Body(r, 0));
    committed[Title(r)] = Body(r, 0);
  }
  a.Connection.Session.StartTransaction();
  for (int r = 5; r < 40; ++r) Insert(a.T(), a.C(), Title(r), Body(r, 0));
  ASSERT_TRUE(Find(a.T(), a.C(), Title(0)));
  a.T().DeleteRecord(&a.C());
  // 5 committed rows, 35 added and 1 deleted: 39 for the session that made the changes.
  EXPECT_EQ(a.T().GetRecordCount(&a.C(), false), 39);
  int64_t seen = -1;
  // The other session may be refused while the transaction is open. If it gets an answer, though,
  // that must be the 5 committed rows, neither 39 nor 40.
  const int32_t refused = NativeErrorOf([&] { seen = b.T().GetRecordCount(&b.C(), false); });
  if (refused == 0) {
    EXPECT_EQ(seen, 5);
  }
  TContents read;
  const int32_t refusedRead = NativeErrorOf([&] { read = Contents(b.T(), b.C()); });
  if (refusedRead == 0) {
    EXPECT_EQ(read, committed);
  }
  a.Connection.Session.Rollback();
  // With the transaction gone a refusal is no longer accepted: the count and the rows must be
  // right for both sessions.
  EXPECT_EQ(b.T().GetRecordCount(&b.C(), false), 5);
  EXPECT_EQ(Contents(b.T(), b.C()), committed);
  EXPECT_EQ(Contents(a.T(), a.C()), committed);
  CheckIndexes(a.T(), a.C());
}

// A table whose rows refer to each other in a cycle, deletes cascading:
// the cascade ends, takes the whole cycle, and leaves the indexes whole.
TEST(DiskTableRowsOutside, CascadesRoundASelfReferencingCycle) {
  ScratchDir dir;
  const std::string file = dir.File("rows.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  c.Session.Tables = {"S"};
  const TSchema schema{
      "S", {{"ID", aftAutoInc}, {"Ref", aftInteger}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByRef", "Ref"}}};
  auto cursor = c.Cursor("S");
  TZYRDiskTableData& t = c.Table(*cursor);
  // Created without constraints. The foreign key is added after the rows, because row 1 refers to
  // row 2 before that row exists.
  t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  cursor->GetOldRecordBuffer() = cursor->AllocRecordBuffer();
  // IDs 1 to 6: 1 -> 2 -> 3 -> 1 a cycle, 4 -> 4 itself, 5 -> 4, 6 -> 6.
  for (int32_t ref : {2, 3, 1, 4, 4, 6}) {
    uint8_t* record = cursor->GetRecordBuffer().Data();
    cursor->InitRecord(record, false);
    t.ApplyDefaultValues(cursor.get(), record, true);
    StoreLE32(record + t.TZYRTableData::GetFieldDefs().GetItem(1)->GetMemoryOffset(), uint32_t(ref));
    SetBitValue(false, 1, record);
    SetBLOB(t, record, kBody, Body(ref, 0));
    t.InsertRecord(cursor.get());
  }
  TZYRConstraintDefForeignKey fk;
  fk.SetName("FK_S");
  fk.SetReference(1, "S", 0);
  fk.GetColumns().Add("Ref");
  fk.SetOnDelete(fkaCascade);
  fk.SetOnUpdate(fkaCascade);
  t.AddForeignKey(cursor.get(), fk);
  const auto ids = [&] {
    std::vector<std::string> found = IDs(t, *cursor);
    std::sort(found.begin(), found.end());
    CheckIndexes(t, *cursor);
    return found;
  };
  // Scans for the ID as text and stops at the deleted row. A missing ID is recorded as a failure
  // and not thrown, so NativeErrorOf around it would still return 0.
  const auto deleteID = [&](const std::string& ID) {
    cursor->SetToBegin();
    while (t.GetNextRecord(cursor.get(), nmNext) == nsRead)
      if (ReadValue(t, cursor->GetRecordBuffer().Data(), 0, cursor->GetSessionID()) == ID) {
        t.DeleteRecord(cursor.get());
        return;
      }
    ADD_FAILURE() << "no row " << ID;
  };
  {
    // A row of the cycle edited by another session stops the whole cascade.
    TSecond other(c, file, "S");
    other.C().SetToBegin();
    ASSERT_EQ(other.T().GetNextRecord(&other.C(), nmNext), nsRead);  // ID 1
    other.T().LockRecordForEdit(&other.C());
    // Row 1 refers to row 2, so the cascade from 2 reaches the locked row and is refused with the
    // code a direct delete would get. All six rows must remain.
    EXPECT_EQ(NativeErrorOf([&] { deleteID("2"); }), 10562);
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    other.T().UnlockRecord(&other.C());
  }
  // Deleting 2 takes 1, which takes 3, which leads back to 2; the cascade has to stop there.
  EXPECT_EQ(NativeErrorOf([&] { deleteID("2"); }), 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"4", "5", "6"}));
  // Row 4 refers to itself and row 5 to it, so both go; row 6 refers to itself alone and stays.
  EXPECT_EQ(NativeErrorOf([&] { deleteID("4"); }), 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"6"}));
  EXPECT_EQ(NativeErrorOf([&] { deleteID("6"); }), 0);
  EXPECT_TRUE(ids().empty());
  // After the deletes no changed page may still be waiting under this session.
  EXPECT_EQ(c.Data.GetDiskPageManager()->GetDirtyPageCount(c.Session.GetSessionID()), 0u);
  t.CloseTable(cursor.get());
  CheckFileWhole(file);
}

// Deletes cascading through three tables, A <- B <- C: one change, taken
// back whole when a row at the end is edited by another session.
TEST(DiskTableRowsOutside, CascadesThroughThreeTables) {
  ScratchDir dir;
  const std::string file = dir.File("rows.adb");
  CreateDatabase(file, "");
  TConnection c(file, "");
  c.Data.GetDiskPageManager()->SetSyncCommits(false);
  c.Session.Tables = {"A", "B", "C"};
  struct TTable {
    // The cursor is owned here, while the table is a plain pointer to an object obtained from the
    // connection, so the connection must live longer than the map.
    std::unique_ptr<TCursorDouble> Cursor;
    TZYRDiskTableData* Table;
  };
  std::map<std::string, TTable> t;
  // The three tables share one layout and the same rows. A has Ref values as well, but gets no
  // foreign key, so they bind nothing.
  for (const char* name : {"A", "B", "C"}) {
    const TSchema schema{
        name, {{"ID", aftAutoInc}, {"Ref", aftInteger}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByRef", "Ref"}}};
    TTable& e = t[name];
    e.Cursor = c.Cursor(name);
    e.Table = &c.Table(*e.Cursor);
    e.Table->CreateTable(e.Cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
    e.Table->OpenTable(e.Cursor.get());
    e.Cursor->Setup(e.Table->TZYRTableData::GetFieldDefs());
    e.Cursor->GetOldRecordBuffer() = e.Cursor->AllocRecordBuffer();
    // IDs 1 to 4 referring to 1, 1, 2, 2 of the table before.
    for (int32_t ref : {1, 1, 2, 2}) {
      uint8_t* record = e.Cursor->GetRecordBuffer().Data();
      e.Cursor->InitRecord(record, false);
      e.Table->ApplyDefaultValues(e.Cursor.get(), record, true);
      StoreLE32(record + e.Table->TZYRTableData::GetFieldDefs().GetItem(1)->GetMemoryOffset(), uint32_t(ref));
      SetBitValue(false, 1, record);
      SetBLOB(*e.Table, record, kBody, Body(ref, 0));
      e.Table->InsertRecord(e.Cursor.get());
    }
  }
  // Added once all the tables are filled: B refers to A, and C to B.
  for (const auto& [child, parent] : {std::pair{"B", "A"}, std::pair{"C", "B"}}) {
    TZYRConstraintDefForeignKey fk;
    fk.SetName(std::string("FK_") + child);
    fk.SetReference(1, parent, 0);
    fk.GetColumns().Add("Ref");
    fk.SetOnDelete(fkaCascade);
    fk.SetOnUpdate(fkaCascade);
    t[child].Table->AddForeignKey(t[child].Cursor.get(), fk);
  }
  const auto ids = [&](const char* Name) {
    std::vector<std::string> found = IDs(*t[Name].Table, *t[Name].Cursor);
    std::sort(found.begin(), found.end());
    CheckIndexes(*t[Name].Table, *t[Name].Cursor);
    return found;
  };
  const auto deleteFirst = [&] {
    // Reads from the start, so the row deleted is the first one, A's ID 1.
    t["A"].Cursor->SetToBegin();
    ASSERT_EQ(t["A"].Table->GetNextRecord(t["A"].Cursor.get(), nmNext), nsRead);
    t["A"].Table->DeleteRecord(t["A"].Cursor.get());
  };
  const std::vector<std::string> all{"1", "2", "3", "4"};
  const int32_t used = c.UsedPages();
  {
    TSecond other(c, file, "C");
    other.C().SetToBegin();
    ASSERT_EQ(other.T().GetNextRecord(&other.C(), nmNext), nsRead);  // C's ID 1, child of B's 1, of A's 1
    other.T().LockRecordForEdit(&other.C());
    // The delete goes through B before it meets the locked row in C, so B's rows and the pages in
    // use must also be as before.
    EXPECT_EQ(NativeErrorOf(deleteFirst), 10562);
    for (const char* name : {"A", "B", "C"}) EXPECT_EQ(ids(name), all) << name;
    EXPECT_EQ(c.UsedPages(), used);
    other.T().UnlockRecord(&other.C());
  }
  // A's 1 takes B's 1 and 2. C's rows refer to 1, 1, 2 and 2, so all four of them go.
  EXPECT_EQ(NativeErrorOf(deleteFirst), 0);
  EXPECT_EQ(ids("A"), (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_EQ(ids("B"), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(ids("C"), std::vector<std::string>{});
  EXPECT_EQ(c.Data.GetDiskPageManager()->GetDirtyPageCount(c.Session.GetSessionID()), 0u);
  for (auto& [name, e] : t) e.Table->CloseTable(e.Cursor.get());
  CheckFileWhole(file);
}

// The file may not grow past its size: changes that need more fail whole,
// and the table, its indexes and the cursor's row stay as they were.
TEST(DiskTableRowsOutside, ChangesThatFindTheDiskFullLeaveTheTableAsItWas) {
  ScratchDir dir;
  const std::string file = MakeFile(dir, "");
  TContents before;
  {
    TOpen o(file, "");
    for (int r = 0; r < 20; ++r) {
      Insert(o.T(), o.C(), Title(r), Body(r, 0));
      before[Title(r)] = Body(r, 0);
    }
  }
  const std::string big(2 << 20, 'z');
  // Each change needs far more than the 8192 bytes the file may still grow: 2 MiB for the first
  // two, 40 times 60000 bytes for the third.
  const std::vector<std::pair<std::string, std::function<void(TOpen&)>>> changes = {
      {"insert", [&](TOpen& O) { Insert(O.T(), O.C(), "huge", big); }},
      {"update", [&](TOpen& O) { Update(O.T(), O.C(), Title(3), "huge", big); }},
      {"transaction",
       [&](TOpen& O) {
         O.Connection.Session.StartTransaction();
         for (int r = 100; r < 140; ++r) Insert(O.T(), O.C(), Title(r), big.substr(0, 60000));
         O.Connection.Session.Commit(true);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Run in a child because the lowered limit holds for the whole process. The exit code tells
    // what went wrong: 2 for no error, 4 for a failed small update, 5 for failed expectations.
    const int rc = testing::InChild([&, &name = name, &change = change] {
      TOpen o(file, "");
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
      // process. The limit is the present file size plus 8192 bytes.
      const rlimit limit{rlim_t(std::filesystem::file_size(file) + 8192),
                         rlim_t(std::filesystem::file_size(file) + 8192)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        change(o);
        return 2;
      } catch (const std::exception& e) {
        (void)e;
      }
      // A failed update leaves the edit open, as for a retry: cancel it.
      if (name == "update") o.T().UnlockRecord(&o.C());
      // A transaction stopped halfway or at its commit may still be open, and its rows would show
      // up in the comparison below.
      if (o.Connection.Session.InTransaction()) o.Connection.Session.Rollback();
      EXPECT_EQ(Contents(o.T(), o.C()), before);
      CheckIndexes(o.T(), o.C());
      // A small change still fits.
      try {
        Update(o.T(), o.C(), Title(4), Title(4), "small");
      } catch (const std::exception& e) {
        fprintf(stderr, "small: %s\n", e.what());
        return 4;
      }
      // Puts the old body back, since the parent and the next change both expect the table as it
      // was at the start.
      Update(o.T(), o.C(), Title(4), Title(4), Body(4, 0));
      // The child has its own output buffer, so messages of failed expectations are pushed out
      // before it ends.
      std::fflush(stdout);
      return ::testing::Test::HasFailure() ? 5 : 0;
    });
    EXPECT_EQ(rc, 0);
    // Opens the file again in the parent, so the comparison covers what the child left on disk and
    // not what it held in memory.
    TOpen o(file, "");
    EXPECT_EQ(Contents(o.T(), o.C()), before);
    CheckIndexes(o.T(), o.C());
    CheckFileWhole(file);
  }
}

}  // namespace
}  // namespace kv::engine
