// The table's managers: indexes kept in step with rows and stepped through,
// builds that fail cleanly, temporary indexes, sequences and default values.
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

constexpr int32_t kSession = 1;

// Table T (ID integer, Name char(10), Seq autoinc, Code autoinc smallint)
// opened by one session's cursor, with rows inserted through the table.
struct TFixture {
  TDatabaseDouble Db;
  TSessionDouble Session;
  TCursorDouble Cursor;
  TTableDouble* Table = nullptr;

  TFixture() {
    Session.SetSessionID(kSession);
    Cursor.SetSession(&Session);
    Cursor.SetTableName("T");
    TZYRFieldDefs fields;
    auto add = [&](const char* Name, int Type, int32_t Size = 0) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(Name);
      f->SetFieldType(Type, Size);
      return f;
    };
    add("ID", aftInteger);
    add("Name", aftChar, 10);
    add("Seq", aftAutoInc)->SetInitialValue(100);
    TZYRFieldDef* code = add("Code", aftAutoIncSmallInt);
    code->SetIncrement(5);
    code->SetMaximumValue(32767);
    Table = &Db.Open(Cursor);
    Table->CreateTable(&Cursor, fields, TZYRIndexDefs(), TZYRConstraintDefs());
    Cursor.Setup(Table->GetFieldDefs());
  }
  const TZYRFieldDefs& Fields() const { return Table->GetFieldDefs(); }
  uint8_t* Record() { return Cursor.GetRecordBuffer().Data(); }
  TZYRBaseIndexManager& Indexes() { return *Table->GetIndexManager(); }
  TZYRRecordID Insert(int32_t ID, const std::string& Name) {
    std::fill_n(Record(), Fields().GetMemoryRecordSize(), 0);
    SetInt(Fields(), Record(), 0, ID);
    SetText(Fields(), Record(), 1, Name);
    Table->InsertRecord(&Cursor);
    return Cursor.GetRecordID();
  }
  int32_t AddIndex(const char* Name, const char* Field, bool Temporary = false) {
    TZYRIndexDef def;
    def.SetName(Name);
    def.SetColumnCount(1);
    def.GetColumn(0).SetFieldName(Field);
    def.SetTemporary(Temporary);
    return Indexes().AddIndex(&Cursor, def);
  }
  // One step through the index from Info; answers the ID read or -1.
  int32_t Step(TZYRNavigationInfo& Info, uint8_t Mode) {
    Info.Mode = Mode;
    Indexes().GetNextRecord(kSession, Info);
    return Info.Status == nsRead ? GetInt(Fields(), Info.RecordBuffer, 0) : -1;
  }
};

TEST(IndexManagerTest, RowChangesKeepIndexesInStepAndStepsFollowKeyOrder) {
  TFixture f;
  const int32_t byName = f.AddIndex("ByName", "Name");
  const TZYRIndexDef& def = *f.Indexes().GetIndexDefs().FindByObjectID(byName);
  const int32_t root = def.GetRootPage();
  EXPECT_NE(root, -1);  // a built index has its root even over no rows
  // An index emptied has no root; the first row gives it one again.
  f.Indexes().EmptyIndex(kSession, byName);
  EXPECT_EQ(def.GetRootPage(), -1);
  f.Insert(3, "c");
  EXPECT_NE(def.GetRootPage(), -1);
  const TZYRRecordID a = f.Insert(1, "a");
  f.Insert(2, "b");

  TZYRMemoryBlock buffer(f.Table->GetRecordBufferSize(), true);
  TZYRNavigationInfo info;
  info.IndexID = byName;
  info.RecordBuffer = buffer.Data();
  info.BeforeFirst = true;
  EXPECT_EQ(f.Step(info, nmNext), 1);
  EXPECT_EQ(f.Step(info, nmNext), 2);
  EXPECT_EQ(f.Step(info, nmNext), 3);
  EXPECT_EQ(f.Step(info, nmNext), -1);
  EXPECT_EQ(info.Status, nsAfterLast);
  EXPECT_TRUE(info.AfterLast);
  EXPECT_EQ(f.Step(info, nmPrior), 3);
  EXPECT_EQ(f.Step(info, nmPrior), 2);
  EXPECT_EQ(f.Step(info, nmPrior), 1);
  EXPECT_EQ(f.Step(info, nmPrior), -1);
  EXPECT_EQ(info.Status, nsBeforeFirst);
  EXPECT_TRUE(info.BeforeFirst);
  EXPECT_EQ(NativeErrorOf([&] { f.Step(info, nmCurrent); }), 20053);

  // A row that vanished under the position: reported, not stepped from.
  // The last step ends on "c" first: a step from the row the previous one
  // ended on trusts its kept entry, and the rows vanish here behind the
  // index's back, where a real delete would change the index or the state.
  info.BeforeFirst = false;
  info.AfterLast = true;
  EXPECT_EQ(f.Step(info, nmPrior), 3);
  info.AfterLast = false;
  info.RecordID = a;
  f.Table->Rows().Rows.erase(a.PageNo);
  EXPECT_EQ(f.Step(info, nmNext), -1);
  EXPECT_EQ(info.Status, nsNotFound);
  // Deleting it removes nothing from the index (its stored version is gone).
  f.Cursor.SetRecordID(a);
  f.Indexes().DeleteRecord(&f.Cursor);
  f.Indexes().GetIndex(byName).CheckIntegrity(kSession);
  f.Cursor.SetRecordID({2, 0});  // row "a" is gone; row "c" at page 1, "b" at 3
  EXPECT_EQ(NativeErrorOf([&] { f.Indexes().GetIndex(12345); }), 20018);
  EXPECT_EQ(NativeErrorOf([&] { f.Indexes().CompareRecordKeys(12345, buffer.Data(), 0, buffer.Data()); }), 11497);
  EXPECT_EQ(f.Indexes().CompareRecordKeys(byName, f.Table->Rows().Rows[1].data(), 0, f.Table->Rows().Rows[3].data()),
            1);
  EXPECT_EQ(NativeErrorOf([&] { f.Indexes().ReservedOperation1(&f.Cursor, byName); }), 11389);
  EXPECT_EQ(NativeErrorOf([&] { f.Indexes().ReservedOperation2(&f.Cursor, byName); }), 11390);
}

// A crafted index: besides each row's own entry, entries that repeat a
// row's (key, id) or give a row a key it does not have. Every walk must
// still end and answer each row once, in (key, record id) order, as a
// sorted list of the rows says.
TEST(IndexManagerTest, StepsThroughACraftedIndexAlwaysAdvanceAndEnd) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    TFixture f;
    std::mt19937 random(seed);
    std::vector<std::pair<int32_t, int32_t>> expected;  // (key, page of the row)
    for (int i = 0; i < 40; ++i) {
      const int32_t key = int32_t(random() % 10);
      expected.emplace_back(key, f.Insert(key, "r").PageNo);
    }
    std::sort(expected.begin(), expected.end());
    const int32_t byID = f.AddIndex("ByID", "ID");
    TZYRBTreeIndex& index = f.Indexes().GetIndex(byID);
    TZYRMemoryBlock key = index.GetKeyRef().AllocKey();
    TZYRMemoryBlock probe(f.Table->GetRecordBufferSize(), true);
    for (int i = 0; i < 60; ++i) {
      const auto& [rowKey, page] = expected[random() % expected.size()];
      SetInt(f.Fields(), probe.Data(), 0, random() % 2 ? rowKey : int32_t(random() % 10));
      index.GetKeyRef().MakeKey(probe.Data(), key.Data());
      index.Insert(kSession, key.Data(), {page, 0});
    }
    for (bool forward : {true, false}) {
      TZYRMemoryBlock buffer(f.Table->GetRecordBufferSize(), true);
      TZYRNavigationInfo info;
      info.IndexID = byID;
      info.RecordBuffer = buffer.Data();
      info.BeforeFirst = forward;
      info.AfterLast = !forward;
      std::vector<std::pair<int32_t, int32_t>> seen;
      for (size_t steps = 0; steps <= expected.size(); ++steps) {
        if (f.Step(info, forward ? nmNext : nmPrior) < 0) break;
        seen.emplace_back(GetInt(f.Fields(), buffer.Data(), 0), info.RecordID.PageNo);
      }
      EXPECT_EQ(info.Status, forward ? nsAfterLast : nsBeforeFirst);
      if (!forward) std::reverse(seen.begin(), seen.end());
      EXPECT_EQ(seen, expected) << (forward ? "forward" : "backward");
    }
  }
}

TEST(IndexManagerTest, AFailedBuildLeavesNeitherDefinitionNorPages) {
  TFixture f;
  for (int i = 0; i < 1000; ++i) f.Insert(i, "row" + std::to_string(i));
  f.Table->Rows().FailAfterReads = 900;  // enough rows in the tree for several pages
  EXPECT_EQ(NativeErrorOf([&] { f.AddIndex("ByName", "Name"); }), 10525);
  EXPECT_EQ(f.Indexes().GetIndexDefs().GetCount(), 0);
  EXPECT_EQ(f.Indexes().GetOpenIndexCount(), 0);
  EXPECT_GT(f.Table->Pages.GetHighestPage(), 2);  // the build did reach several pages
  f.Table->Pages.ApplyChanges(kSession);
  for (int32_t p = 0; p <= f.Table->Pages.GetHighestPage(); ++p) EXPECT_FALSE(f.Table->Pages.IsPageAllocated(p)) << p;
  // The next build over the same rows succeeds.
  f.Table->Rows().FailAfterReads = -1;
  const int32_t id = f.AddIndex("ByName", "Name");
  f.Indexes().GetIndex(id).CheckIntegrity(kSession);
}

TEST(IndexManagerTest, AKeyIndexOverRowsSharingAKeyIsRefusedAndLeavesNothing) {
  struct TCase {
    bool Primary, Unique;
    const char* Second;  // the name of the row after "a"
    int32_t Expected;     // 0: built
  };
  const TCase cases[] = {
      {false, true, "a", 30320},
      {true, false, "a", 30319},
      {false, true, "b", 0},
      {false, false, "a", 0},  // a plain index allows repeats
  };
  for (const TCase& c : cases) {
    TFixture f;
    for (int i = 0; i < 300; ++i) f.Insert(i, "n" + std::to_string(i));
    f.Insert(1000, "a");
    f.Insert(1001, c.Second);
    TZYRIndexDef def;
    def.SetName("ByName");
    def.SetColumnCount(1);
    def.GetColumn(0).SetFieldName("Name");
    def.SetPrimary(c.Primary);
    def.SetUnique(c.Unique);
    EXPECT_EQ(NativeErrorOf([&] { f.Indexes().AddIndex(&f.Cursor, def); }), c.Expected) << c.Second;
    EXPECT_EQ(f.Indexes().GetIndexDefs().GetCount(), c.Expected ? 0 : 1);
    if (!c.Expected) continue;
    f.Table->Pages.ApplyChanges(kSession);
    for (int32_t p = 0; p <= f.Table->Pages.GetHighestPage(); ++p) EXPECT_FALSE(f.Table->Pages.IsPageAllocated(p)) << p;
  }
}

TEST(IndexManagerTest, TemporaryIndexPagesAreAppliedAtOnceOutsideTransactions) {
  TFixture f;
  const int32_t id = f.AddIndex("Scratch", "ID", true);
  TZYRTemporaryPageManager& temporary = f.Indexes().GetTemporaryPageManager();
  EXPECT_EQ(&f.Indexes().GetPageManagerFor(*f.Indexes().GetIndexDefs().FindByObjectID(id)), &temporary);
  temporary.ApplyChanges(kSession);  // the build's pages
  f.Insert(1, "a");
  temporary.CheckNoPendingChanges();
  f.Session.StartTransaction();
  f.Insert(2, "b");
  EXPECT_EQ(NativeErrorOf([&] { temporary.CheckNoPendingChanges(); }), 20097);
  f.Session.Commit(true);
  temporary.ApplyChanges(kSession);
  // Closing the manager drops the temporary index and keeps the others.
  f.AddIndex("Kept", "Name");
  f.Indexes().Close();
  ASSERT_EQ(f.Indexes().GetIndexDefs().GetCount(), 1);
  EXPECT_EQ(f.Indexes().GetIndexDefs().GetItem(0)->GetName(), "Kept");
}

TEST(IndexManagerTest, IndexPagesAskTheTableWhetherCachedCopiesAreChecked) {
  ScratchDir dir;
  const std::string file = dir.File("visible.adb");
  {
    TZYRDiskPageManager create({10, 5});
    create.CreateFile(file, 1024, 8);
    create.CloseFile();
  }
  auto open = [&] {
    auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 5});
    bool readOnly = false;
    store->OpenFile(file, readOnly, false, false);
    return store;
  };
  auto mine = open();
  auto other = open();  // another handle: as good as another process
  TDatabaseDouble db;
  db.Store = mine.get();
  TFixture f;
  TCursorDouble cursor;
  cursor.SetSession(&f.Session);
  cursor.SetTableName("V");
  TTableDouble& t = db.Open(cursor);
  t.CreateTable(&cursor, f.Fields(), TZYRIndexDefs(), TZYRConstraintDefs());
  cursor.Setup(t.GetFieldDefs());
  TZYRIndexDef def;
  def.SetName("ByID");
  def.SetColumnCount(1);
  def.GetColumn(0).SetFieldName("ID");
  const int32_t id = t.GetIndexManager()->AddIndex(&cursor, def);
  mine->ApplyChanges(kSession);
  auto count = [&] {
    int n = 0;
    TZYRKeyPath path;
    TZYRBTreeIndex& index = t.GetIndexManager()->GetIndex(id);
    for (bool more = index.First(kSession, path); more; more = index.Next(kSession, path)) ++n;
    return n;
  };
  EXPECT_EQ(count(), 0);  // the root is cached now

  // The other handle adds an entry to the same tree and commits.
  TZYRBTreeKeyRef keyRef;
  keyRef.Init(*t.GetIndexDefs().FindByObjectID(id), &t.GetFieldDefs());
  TZYRBTreeIndex theirs(*other, keyRef, t.GetIndexDefs().FindByObjectID(id)->GetRootPage());
  std::vector<uint8_t> record(size_t(t.GetFieldDefs().GetMemoryRecordSize()), 0);
  SetInt(t.GetFieldDefs(), record.data(), 0, 5);
  theirs.InsertRecordKey(kSession, record.data(), {9, 0});
  other->ApplyChanges(kSession);

  // A table that says its cached pages need no check keeps reading its copy;
  // one that says they do sees the commit.
  EXPECT_EQ(count(), 0);
  t.CheckCachedPages = true;
  EXPECT_EQ(count(), 1);
  t.GetIndexManager()->Close();
}

TEST(SequenceManagerTest, AutoIncFieldsGetSequencesNamedAfterThemAndStreamInOrder) {
  TFixture f;
  TZYRBaseSequenceManager& sequences = *f.Table->GetSequenceManager();
  const TZYRFieldDef& seq = *f.Fields().GetItem(2);
  const TZYRFieldDef& code = *f.Fields().GetItem(3);
  EXPECT_EQ(sequences.GetSequence(seq.GetSequenceObjectID()).GetName(), "$S_Autoinc$T$Seq");
  EXPECT_EQ(sequences.GetSequence(code.GetSequenceObjectID()).GetName(), "$S_Autoinc$T$Code");
  EXPECT_EQ(sequences.GetSequence(code.GetSequenceObjectID()).GetBaseType(), code.GetBaseType());
  // A taken name gets a number.
  const std::string again = sequences.MakeSequenceName(true, "Seq", "T");
  EXPECT_EQ(again.rfind("$S_Autoinc$T$Seq", 0), 0u);
  EXPECT_GT(again.size(), std::string("$S_Autoinc$T$Seq").size());
  EXPECT_EQ(sequences.MakeSequenceName(false, "Seq", "T"), "$S_Linked$T$Seq");

  // Values are handed out only for inserts, and remembered per session.
  EXPECT_EQ(NativeErrorOf([&] { sequences.GetLastValue(f.Session, seq.GetSequenceObjectID()); }), 30012);
  f.Table->GetFieldManager()->ApplyDefaultValues(&f.Session, f.Record(), false);
  EXPECT_TRUE(IsBitSet(2, f.Record()) || GetInt(f.Fields(), f.Record(), 2) == 0);
  f.Table->GetFieldManager()->ApplyDefaultValues(&f.Session, f.Record(), true);
  EXPECT_EQ(GetInt(f.Fields(), f.Record(), 2), 101);
  EXPECT_FALSE(IsBitSet(2, f.Record()));
  EXPECT_EQ(LoadLE16(f.Record() + code.GetMemoryOffset()), 5);
  EXPECT_EQ(sequences.GetLastValue(f.Session, seq.GetSequenceObjectID()), 101);
  TSessionDouble other;
  EXPECT_EQ(NativeErrorOf([&] { sequences.GetLastValue(other, seq.GetSequenceObjectID()); }), 30012);
  EXPECT_EQ(NativeErrorOf([&] { sequences.GetNextValue(f.Session, -7); }), 30010);
  EXPECT_EQ(NativeErrorOf([&] { sequences.GetLastValue(f.Session, -7); }), 30011);
  EXPECT_EQ(NativeErrorOf([&] { sequences.GetSequence(-7); }), 30013);

  // The stream: the count of autoincrement fields, then their sequences in field order.
  TZYRMemoryStream stream;
  f.Table->SaveSequences(stream);
  stream.Seek(0, os::soBeginning);
  EXPECT_EQ(ReadStreamI32(stream, 1), 2);
  stream.Seek(0, os::soBeginning);
  TFixture g;
  g.Table->LoadSequences(stream);
  const TZYRSequenceDefs& loaded = g.Table->GetSequenceManager()->GetSequenceDefs();
  ASSERT_EQ(loaded.GetCount(), 2);
  EXPECT_EQ(loaded.GetItem(0)->GetName(), "$S_Autoinc$T$Seq");
  EXPECT_EQ(loaded.GetItem(0)->GetLastValue(), 101);
  EXPECT_EQ(loaded.GetItem(1)->GetName(), "$S_Autoinc$T$Code");
  EXPECT_EQ(loaded.GetItem(1)->GetIncrement(), 5);

  // A count the bytes cannot hold is refused and changes nothing.
  for (int32_t count : {-1, 3, 1000000}) {
    TZYRMemoryStream bad;
    WriteStreamI32(bad, count, 1);
    f.Table->SaveSequences(bad);  // two real sequences behind the count
    bad.Seek(0, os::soBeginning);
    if (count == 3) {
      EXPECT_NE(NativeErrorOf([&] { g.Table->LoadSequences(bad); }), 0);
    } else {
      EXPECT_EQ(NativeErrorOf([&] { g.Table->LoadSequences(bad); }), 10218) << count;
    }
    EXPECT_EQ(g.Table->GetSequenceManager()->GetSequenceDefs().GetCount(), 2);
  }
}

TEST(FieldManagerTest, DefaultValuesGoInAsTheFieldsTypeAndNeverPastIt) {
  TDatabaseDouble db;
  TSessionDouble session;
  TCursorDouble cursor;
  cursor.SetSession(&session);
  cursor.SetTableName("D");
  TZYRFieldDefs fields;
  TZYRFieldDef* n = fields.AddFieldDef();
  n->SetName("N");
  n->SetFieldType(aftInteger, 0);
  n->GetDefaultValue().SetAsString("42");  // converted to the field's type
  TZYRFieldDef* s = fields.AddFieldDef();
  s->SetName("S");
  s->SetFieldType(aftChar, 6);
  s->GetDefaultValue().SetAsString("ab");
  TZYRFieldDef* none = fields.AddFieldDef();
  none->SetName("None");
  none->SetFieldType(aftInteger, 0);
  TZYRFieldDef* wide = fields.AddFieldDef();
  wide->SetName("Long");
  wide->SetFieldType(aftChar, 2);
  TTableDouble& t = db.Open(cursor);
  t.CreateTable(&cursor, fields, TZYRIndexDefs(), TZYRConstraintDefs());
  const TZYRFieldDefs& f = t.GetFieldDefs();
  std::vector<uint8_t> record(size_t(f.GetMemoryRecordSize()), 0xEE);
  for (int i = 0; i < 4; ++i) SetBitValue(true, i, record.data());
  t.GetFieldManager()->ApplyDefaultValues(&session, record.data(), true);
  EXPECT_EQ(GetInt(f, record.data(), 0), 42);
  EXPECT_FALSE(IsBitSet(0, record.data()));
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + f.GetItem(1)->GetMemoryOffset()), "ab");
  EXPECT_TRUE(IsBitSet(2, record.data()));
  EXPECT_TRUE(IsBitSet(3, record.data()));

  // A default longer than its field is refused instead of overrunning the record.
  TZYRFieldDefs tooLong;
  tooLong.Assign(fields);
  tooLong.GetItem(3)->GetDefaultValue().SetAsString("abcdefgh");
  TCursorDouble other;
  other.SetSession(&session);
  other.SetTableName("E");
  TTableDouble& e = db.Open(other);
  e.CreateTable(&other, tooLong, TZYRIndexDefs(), TZYRConstraintDefs());
  std::vector<uint8_t> guarded(size_t(e.GetFieldDefs().GetMemoryRecordSize()) + 16, 0xEE);
  EXPECT_NE(NativeErrorOf([&] { e.GetFieldManager()->ApplyDefaultValues(&session, guarded.data(), false); }), 0);
  EXPECT_EQ(guarded.back(), 0xEE);
}

}  // namespace
}  // namespace kv::engine::testing
