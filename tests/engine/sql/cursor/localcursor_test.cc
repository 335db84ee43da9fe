// The local cursor over memory, temporary and disk tables: opening and the
// table-level operations, navigation, the edit/post/cancel/delete statuses,
// filters, projection, Locate and table locks.
#include <gtest/gtest.h>

#include <variant>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::cursortest {
namespace {

using kv::test::NativeErrorOf;

class EveryKind : public ::testing::TestWithParam<TWhere> {};

TEST_P(EveryKind, RowsGoInComeBackInIndexOrderAndLeaveOnDelete) {
  TDb db(GetParam());
  db.Create(TPeople(true, true));
  auto c = db.Open();
  // The rows go in out of ID order, so the sorted result below can't be mistaken for insertion
  // order.
  Insert(*c, 3, "carol", 30);
  Insert(*c, 1, "alice", std::nullopt);
  Insert(*c, 2, "bob", 20);
  ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
  EXPECT_EQ(c->GetRecordCount(), 3);
  c->SetIndexName("PK_PEOPLE");
  c->ResetFilterBitmap();
  EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1|alice|-", "2|bob|20", "3|carol|30"}));
  c->SetIndexName("IX_AGE");  // descending
  // The ages are 30, 20 and NULL for IDs 3, 2 and 1, so NULL comes last in this descending index.
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{3, 2, 1}));

  // Edit and post through the record id the read left in the buffer.
  c->SetIndexName("PK_PEOPLE");
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  c->Edit();
  // A temporary table refuses the edit through the status alone, without an exception, so there is
  // no Post in this branch.
  if (GetParam() == wTemporary) {
    EXPECT_EQ(c->GetStatus(), TZYRLocalCursor::lsTemporaryEdit) << "a temporary table's rows are not edited";
  } else {
    SetText(*c, 1, "alicia");
    c->Post(false);
    EXPECT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
    EXPECT_EQ(Rows(*c).front(), "1|alicia|-");
  }

  // Reading the rows above ran the cursor to the end, so it has to be placed on the first row
  // again before Delete.
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  c->Delete();
  if (GetParam() == wTemporary) {
    EXPECT_EQ(c->GetStatus(), TZYRLocalCursor::lsTemporaryDelete);
    EXPECT_EQ(c->GetRecordCount(), 3);
  } else {
    EXPECT_EQ(c->GetStatus(), 0);
    EXPECT_EQ(Ids(*c), (std::vector<int32_t>{2, 3}));
  }
}

TEST_P(EveryKind, StatusesOfEveryRecordChange) {
  TDb db(GetParam());
  db.Create(TPeople());
  auto c = db.Open();
  const bool temporary = GetParam() == wTemporary;
  Insert(*c, 1, "a", 1);
  EXPECT_EQ(c->GetStatus(), 0);
  // The byte six past the record id's offset holds the record's state, and a successful insert
  // leaves it marked as inserted.
  EXPECT_EQ(c->GetRecordBuffer().Data()[c->GetRecordIDOffset() + 6], TZYRLocalCursor::InsertedFlag);

  // A key violation fails validation: nothing is written, the key's own message stays.
  Insert(*c, 1, "again", 2);
  EXPECT_EQ(c->GetStatus(), TZYRLocalCursor::lsValidationFailed);
  EXPECT_NE(c->GetStatusMessage().find("PK_PEOPLE"), std::string::npos) << c->GetStatusMessage();
  EXPECT_EQ(c->GetRecordCount(), 1);

  struct Case {
    const char* Name;
    // A plain function pointer takes only lambdas without captures, so each operation gets the
    // cursor as its argument.
    void (*Do)(TZYRLocalCursor&);
    int32_t Temporary;  // the status on a temporary table
  };
  // Delete has to come last: on memory and disk tables it removes the only row, which the other
  // two cases need.
  const Case cases[] = {
      {"edit", [](TZYRLocalCursor& C) { C.Edit(); }, TZYRLocalCursor::lsTemporaryEdit},
      {"cancel", [](TZYRLocalCursor& C) { C.Cancel(false); }, TZYRLocalCursor::lsTemporaryCancel},
      {"delete", [](TZYRLocalCursor& C) { C.Delete(); }, TZYRLocalCursor::lsTemporaryDelete},
  };
  for (const Case& k : cases) {
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
    // A marker that none of the cases expects, so a 0 afterwards proves that the operation set the
    // status itself.
    c->SetStatus(99);
    k.Do(*c);
    EXPECT_EQ(c->GetStatus(), temporary ? k.Temporary : 0) << k.Name;
  }
  // The temporary table refused the delete and keeps its row, while the others are empty.
  EXPECT_EQ(c->GetRecordCount(), temporary ? 1 : 0);
}

// Indexes, positions by number, ranges, key searches, the second filter,
// bulk changes and batches, on a memory and a disk table.
class DiskAndMemory : public ::testing::TestWithParam<TWhere> {};

TEST_P(DiskAndMemory, IndexesRangesKeySearchesAndBulkChanges) {
  TDb db(GetParam());
  db.Create(TPeople());
  auto c = db.Cursor();
  c->SetExclusive(true);
  c->Open();
  c->InitFieldDefs();
  for (int i = 1; i <= 5; ++i) Insert(*c, i, "n" + std::to_string(i), 10 * i);

  // This object only carries the definition of IX_AGE and creates no table. The index is the first
  // item in its list, hence GetItem(0).
  TPeople more(false);
  more.AddIndex("IX_AGE", "AGE", false, true);
  c->AddIndex(*more.Indexes.GetItem(0));
  EXPECT_EQ(NativeErrorOf([&] { c->AddIndex(*more.Indexes.GetItem(0)); }), 20022);
  // The direction is part of the match: the index is descending, so asking for AGE ascending finds
  // nothing and returns an empty name.
  EXPECT_EQ(c->GetIndexNameForFields({"AGE"}, {"DESC"}, {""}), "IX_AGE");
  EXPECT_EQ(c->GetIndexNameForFields({"AGE"}, {"ASC"}, {""}), "");
  c->SetIndexName("IX_AGE");
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{5, 4, 3, 2, 1}));
  // Record numbers count from 1 in the order of the active index. IX_AGE gives 5, 4, 3, 2, 1, so
  // number 2 is ID 4. gmCurrent then reads that row without stepping on.
  c->SetRecNo(2);
  EXPECT_EQ(c->GetRecNo(), 2);
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmCurrent), TZYRCursor::grOK);
  EXPECT_EQ(Row(*c), "4|n4|40");
  EXPECT_TRUE(c->RecordExists());

  // IDs 2 .. 4 on the primary index, the lower end exclusive.
  c->SetIndexName("PK_PEOPLE");
  // Builds a record buffer with only the ID set. The field count given with it limits the
  // comparison to that first key field.
  auto key = [&](int32_t Id) {
    TZYRMemoryBlock b = c->AllocRecordBuffer();
    c->CursorClearRecordBuffer(b.Data());
    TZYRVariant v;
    v.SetAsInteger(Id);
    c->CursorSetFieldValue(v, 0, b.Data(), true);
    return b;
  };
  c->GetRangeStartKey() = key(1);
  c->GetRangeEndKey() = key(4);
  c->SetRangeStartKeyFieldCount(1);
  c->SetRangeEndKeyFieldCount(1);
  // With start key 1 exclusive and end key 4 inclusive, the range holds 2, 3 and 4. Keys, counts
  // and the exclusive flag are all in place before SetRange is called.
  c->SetRangeStartExclusive(true);
  c->SetRange();
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{2, 3, 4}));
  c->ClearRange();
  EXPECT_EQ(Ids(*c).size(), 5u);

  // The search runs on the active index, still PK_PEOPLE, so the buffer has to hold a key for that
  // index.
  c->GetSearchKeyBuffer() = key(3);
  c->SetSearchKeyFieldCount(1);
  ASSERT_TRUE(c->LocateByScanCondition(ckEqual));
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmCurrent), TZYRCursor::grOK);
  EXPECT_EQ(Row(*c), "3|n3|30");

  auto second = std::make_unique<TZYRExpression>();
  second->ParseText(c.get(), "AGE >= 30", false, false);
  // The cursor takes ownership of the expression. Set this way, unlike with SetFilter, the filter
  // is followed by ResetFilterBitmap, both here and when it is removed.
  c->SetFilterExpression(std::move(second));
  c->ResetFilterBitmap();
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{3, 4, 5}));
  c->SetFilterExpression(nullptr);
  c->ResetFilterBitmap();

  TZYRVariant age;
  age.SetAsInteger(7);
  c->BeginBatch();
  // No filter or range is active any more, so all five rows get AGE 7. Rows(*c)[2] is ID 3 in
  // primary key order.
  c->UpdateAllRecords({"AGE"}, {&age}, false);
  c->EndBatch();
  EXPECT_EQ(Rows(*c)[2], "3|n3|7");
  c->DeleteIndex("IX_AGE");
  EXPECT_EQ(NativeErrorOf([&] { c->DeleteIndex("IX_AGE"); }), 20021);
  c->DeleteAllRecords();
  EXPECT_EQ(c->GetRecordCount(), 0);
  c->DeleteAllIndexes();
  // The primary key's index goes too, not only the ones added later. After RefreshDefs no index is
  // active, which GetIndexID reports as -1.
  EXPECT_EQ(c->GetIndexDefs().GetCount(), 0);
  c->RefreshDefs();
  EXPECT_EQ(c->GetIndexID(), -1);
}

// GoogleTest builds the test names from these strings, which have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, DiskAndMemory, ::testing::Values(wMemory, wDisk),
                         [](const auto& I) { return std::string(I.param == wMemory ? "Memory" : "Disk"); });
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Values(wMemory, wTemporary, wDisk),
                         [](const auto& I) { return std::string(I.param == wMemory ? "Memory" : I.param == wTemporary ? "Temporary" : "Disk"); });

TEST(LocalCursor, OpeningAndTheTableLevelOperations) {
  TDb disk(wDisk);
  EXPECT_EQ(NativeErrorOf([&] { disk.Open("MISSING"); }), 10028);
  disk.Create(TPeople());
  {
    auto c = disk.Open();
    Insert(*c, 1, "a", 1);
    // Close drops the table data and the second Open doesn't fetch it again, so code that needs
    // the table after Close has to take a new cursor.
    c->Close();
    c->Open();  // once opened, a cursor stays as it was
    EXPECT_EQ(c->GetTableData(), nullptr);
  }
  disk.Session->StartTransaction();
  EXPECT_EQ(NativeErrorOf([&] { disk.Cursor()->DeleteTable(false); }), 10838);
  EXPECT_EQ(NativeErrorOf([&] { disk.Cursor()->RenameTable("OTHER"); }), 10839);
  // Unlike the two codes above, 11165 is also what RepairTable gives a cursor that isn't
  // exclusive, and this cursor isn't.
  EXPECT_EQ(NativeErrorOf([&] { disk.Cursor()->RenameField("NAME", "N"); }), 11165);
  {
    auto c = disk.Open();  // locks inside a transaction are the transaction's
    EXPECT_TRUE(c->TryLockTableRW());
    EXPECT_NO_THROW(c->LockTableRW(1));
  }
  // The transaction has to end before the rename, which was refused with 10839 while it was open.
  disk.Session->Rollback();
  disk.Cursor()->RenameTable("FOLKS");
  EXPECT_FALSE(disk.Session->TableExists("PEOPLE"));
  auto folks = disk.Cursor("FOLKS");
  folks->EmptyTable();
  folks->Open();
  folks->InitFieldDefs();
  EXPECT_EQ(folks->GetRecordCount(), 0);
  folks->Close();
  folks = disk.Cursor("FOLKS");
  folks->DeleteTable(false);
  EXPECT_FALSE(disk.Session->TableExists("FOLKS"));
  // Deleting a missing table gives 10027, while opening one gives 10028.
  EXPECT_EQ(NativeErrorOf([&] { disk.Cursor("FOLKS")->DeleteTable(false); }), 10027);

  // An in-memory cursor makes a missing table from what Open is given, and
  // CreateTable replaces an in-memory table of that name.
  TDb memory(wMemory);
  TPeople people;
  auto m = memory.Cursor("FRESH");
  m->Open(&people.Fields, &people.Indexes, &people.Constraints);
  m->InitFieldDefs();
  Insert(*m, 1, "a", 1);
  // The cursor lets go of FRESH before the table is replaced. The count of 0 below shows that the
  // row inserted through it went with the old table.
  m.reset();
  memory.Create(people, "FRESH");
  EXPECT_EQ(memory.Open("FRESH")->GetRecordCount(), 0);
  TDb temp(wTemporary);
  EXPECT_EQ(NativeErrorOf([&] { temp.Open("NONE"); }), 10028);
}

TEST(LocalCursor, FiltersAndProjection) {
  TDb db(wMemory);
  db.Create(TPeople(true, true));
  auto c = db.Open();
  // Odd IDs get ten times their number as age (10, 30, 50) and even IDs get NULL.
  for (int i = 1; i <= 6; ++i) Insert(*c, i, "n" + std::to_string(i), i % 2 ? std::optional<int32_t>(i * 10) : std::nullopt);
  c->SetIndexName("PK_PEOPLE");
  // A comparison with NULL isn't true, so the even rows drop out and only ages 30 and 50 pass.
  c->SetFilter("AGE > 20", false, false);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{3, 5}));
  // Ignoring case lets 'N1' match n1, which adds ID 1 to the three rows without an age.
  c->SetFilter("name = 'N1' or age is null", true, false);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 2, 4, 6}));
  c->SetFilter("NAME = 'n*'", false, true);
  EXPECT_EQ(Ids(*c).size(), 6u) << "a partial compare matches the prefix";
  c->ClearFilter();
  // The callback returns true for the rows to keep. It sees the row through the cursor it is
  // given.
  c->SetFilterCallback([](TZYRCursor& C) {
    TZYRVariant v;
    C.GetFieldValue(v, 0, true, true);
    return v.GetAsInteger() > 4;
  });
  c->ResetFilterBitmap();
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{5, 6}));
  c->SetFilterCallback(nullptr);
  c->ResetFilterBitmap();
  EXPECT_NE(NativeErrorOf([&] { c->SetFilter("AGE >", false, false); }), 0);
  EXPECT_EQ(Ids(*c).size(), 6u) << "a bad filter leaves none behind";

  // Three refusals: 10321 when the two lists differ in length, 10322 when both are empty, and
  // 10323 for an unknown field.
  EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({"ID"}, {}); }), 10321);
  EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({}, {}); }), 10322);
  EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({"NOPE"}, {""}); }), 10323);
  // The second list gives the output names. One of 300 characters is cut to 255. The source number
  // refers to the table's own order, so ID is 0 although it comes second here.
  c->SetProjection({"AGE", "ID"}, {std::string(300, 'x'), ""});
  ASSERT_EQ(c->GetProjectedFieldDefs().GetCount(), 2);
  EXPECT_EQ(c->GetProjectedFieldDefs().GetItem(0)->GetName().size(), 255u);
  EXPECT_EQ(c->GetProjectedFieldDefs().GetItem(1)->GetSourceFieldNo(), 0);
}

TEST(LocalCursor, LocateByKeysPartlyWithoutCaseAndNull) {
  for (TWhere where : {wMemory, wDisk}) {
    TDb db(where);
    db.Create(TPeople(true, true, true));
    auto c = db.Open();
    Insert(*c, 1, "Anna", 30);
    Insert(*c, 2, "annabel", std::nullopt);
    Insert(*c, 3, "Bert", 30);
    c->SetIndexName("PK_PEOPLE");
    // A key: text, a number, or NULL (std::monostate).
    using TKey = std::variant<std::monostate, int32_t, const char*>;
    // Returns the ID of the row found, or 0 for none, which is unambiguous because the IDs here
    // start at 1.
    auto locate = [&](std::vector<std::string> Names, std::vector<TKey> Keys, bool Ci, bool Partial) -> int32_t {
      // Owns the key values while the second list holds bare pointers to them. Each value is
      // allocated separately, so the pointers stay valid when this list grows.
      std::vector<std::unique_ptr<TZYRVariant>> held;
      std::vector<const TZYRVariant*> values;
      for (const TKey& k : Keys) {
        if (std::holds_alternative<std::monostate>(k)) {
          values.push_back(nullptr);
          continue;
        }
        held.push_back(std::make_unique<TZYRVariant>());
        if (auto* n = std::get_if<int32_t>(&k)) held.back()->SetAsInteger(*n);
        else held.back()->SetAsString(std::get<const char*>(k));
        values.push_back(held.back().get());
      }
      if (!c->Locate(Names, values, Ci, Partial)) return 0;
      TZYRVariant id;
      c->GetFieldValue(id, 0, true, true);
      return id.GetAsInteger();
    };
    auto text = [](const char* S) { return TKey(S); };
    auto num = [](int32_t N) { return TKey(N); };
    EXPECT_EQ(locate({"NAME"}, {text("Bert")}, false, false), 3);
    EXPECT_EQ(locate({"NAME"}, {text("bert")}, false, false), 0);
    EXPECT_EQ(locate({"name"}, {text("bert")}, true, false), 3);
    // Both Anna and annabel begin with the key when case is ignored, and the primary index puts ID
    // 1 first.
    EXPECT_EQ(locate({"NAME"}, {text("anna")}, true, true), 1) << "prefix, first in order";
    EXPECT_EQ(locate({"NAME"}, {text("annab")}, false, true), 2);
    EXPECT_EQ(locate({"AGE"}, {TKey()}, false, false), 2) << "a NULL key finds NULL fields";
    EXPECT_EQ(locate({"AGE", "NAME"}, {num(30), text("Bert")}, false, false), 3);
    // One string may hold several field names separated by semicolons, so the keys are matched
    // against the names after the split, two and two here.
    EXPECT_EQ(locate({"AGE;NAME"}, {num(30), text("Bert")}, false, false), 3);
    EXPECT_EQ(locate({"AGE", "NAME"}, {num(31), text("Bert")}, false, false), 0);
    // Two keys for one field give 30112, and an unknown field gives 30115. Both are raised as
    // errors, unlike a search that finds nothing.
    EXPECT_EQ(NativeErrorOf([&] { locate({"AGE"}, {num(1), num(2)}, false, false); }), 30112);
    EXPECT_EQ(NativeErrorOf([&] { locate({"NOPE"}, {num(1)}, false, false); }), 30115);
  }
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
