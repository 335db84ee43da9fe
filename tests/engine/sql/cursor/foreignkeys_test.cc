// Storage's foreign-key scenarios run on the real SQL services through local
// cursors: the actions of parent changes, child rows that need a parent, and
// two-column keys under each match type found by the key's expression, with
// the outcomes the storage tests established (and SQLite confirmed).
#include <gtest/gtest.h>

#include <map>

#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/TableChangesTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::cursortest {
namespace {

using TIntRow = std::vector<std::optional<int32_t>>;
using TRows = std::map<int32_t, std::optional<int32_t>>;  // ID -> Ref

// A table of integer columns with a primary key over Key.
void CreateIntTable(TDb& Db, const std::string& Name, const std::vector<std::string>& Columns,
                    const std::vector<std::string>& Key, std::optional<int32_t> RefDefault = std::nullopt,
                    const std::vector<std::string>& Indexed = {}) {
  TZYRFieldDefs fields;
  for (const std::string& c : Columns) {
    TZYRFieldDef* f = fields.AddFieldDef();
    f->SetName(c);
    f->SetFieldType(aftInteger, 0);
    // Only a column named exactly REF takes the default, and a RefDefault of 0 still counts as
    // given, since the test is on the optional and not on its value.
    if (c == "REF" && RefDefault) f->GetDefaultValue().SetAsInteger(*RefDefault);
  }
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  // The index and the key constraint share the name PK_ plus the table name, which tests later
  // pass to SetIndexName, so the prefix can't change here alone.
  kv::engine::testing::AddIndex(indexes, "PK_" + Name, Key, true, true);
  kv::engine::testing::AddKeyConstraint(constraints, "PK_" + Name, Key, true);
  if (!Indexed.empty()) kv::engine::testing::AddIndex(indexes, "IX_" + Name, Indexed, false, false);
  Db.Cursor(Name)->CreateTable(fields, indexes, constraints);
}

// Values fill the columns from the left, so {1} sets the first column and leaves the others as
// InitRecord made them. The outcome of Post is not checked here. Callers that expect a refusal
// read GetStatus before the next insert replaces it.
void InsertInts(TZYRLocalCursor& C, const TIntRow& Values) {
  C.InitRecord(C.GetRecordBuffer().Data(), true);
  for (size_t i = 0; i < Values.size(); ++i) SetInt(C, int32_t(i), Values[i]);
  C.Post(true);
}

// Reads only columns 0 and 1, so a change to a third column doesn't show in the result. The map
// sorts by ID, which makes comparisons independent of the cursor's index. The loop leaves the
// cursor past its last row, so a Seek is needed before a row is edited or deleted.
TRows Contents(TZYRLocalCursor& C) {
  TRows rows;
  C.SetToBegin();
  while (C.GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) {
    TZYRVariant id, ref;
    C.GetFieldValue(id, 0, true, true);
    C.GetFieldValue(ref, 1, true, true);
    rows[id.GetAsInteger()] = ref.IsNull() ? std::nullopt : std::optional<int32_t>(ref.GetAsInteger());
  }
  return rows;
}

// Puts the cursor on the row whose first column is Id.
bool Seek(TZYRLocalCursor& C, int32_t Id) {
  TZYRVariant v;
  v.SetAsInteger(Id);
  return C.Locate({C.GetFieldDefs().GetItem(0)->GetName()}, {&v}, false, false);
}

// One action serves both delete and update, so each case needs a single Action value. The name
// FK_C is fixed because tests look for it in messages and definitions and drop the constraint by
// it.
std::unique_ptr<TZYRConstraintDefForeignKey> Key(const std::string& Parent, TZYRForeignKeyAction Action) {
  auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
  fk->SetName("FK_C");
  fk->SetReference(1, Parent, 0);
  fk->GetColumns().Add("REF");
  fk->SetOnDelete(Action);
  fk->SetOnUpdate(Action);
  return fk;
}

// Moving a parent writes the referenced ID, while recoding writes only CODE, which no child refers
// to.
enum TOp { opDeleteParent1, opMoveParent1To5, opRecodeParent1 };

TEST(CursorForeignKeys, ActionsOfParentChanges) {
  // Parent 0 has no children: it is there as the target of SET DEFAULT. Child 13 has a NULL
  // reference and has to come through each case unchanged.
  const TRows parents{{0, {}}, {1, {}}, {2, {}}};
  const TRows children{{10, 1}, {11, 1}, {12, 2}, {13, {}}};
  const TRows moved{{0, {}}, {5, {}}, {2, {}}};
  const TRows gone{{0, {}}, {2, {}}};
  struct Case {
    const char* Name;
    TZYRForeignKeyAction Action;
    TOp Op;
    std::optional<int32_t> RefDefault;
    int32_t Status;
    TRows Parents, Children;
  };
  // Children 10 and 11 refer to parent 1. With default 0 they are moved to parent 0 and the delete
  // goes through. With default 7 there is no such parent, so the delete fails and both tables stay
  // as they were. fkaNoAction doesn't refuse: it leaves 10 and 11 pointing at a parent that is
  // gone.
  const Case cases[] = {
      {"delete refused", fkaNotSpecified, opDeleteParent1, 0, TZYRLocalCursor::lsDeleteFailed, parents, children},
      {"delete no action", fkaNoAction, opDeleteParent1, 0, 0, gone, children},
      {"delete cascade", fkaCascade, opDeleteParent1, 0, 0, gone, {{12, 2}, {13, {}}}},
      {"delete set null", fkaSetNull, opDeleteParent1, 0, 0, gone, {{10, {}}, {11, {}}, {12, 2}, {13, {}}}},
      {"delete set default", fkaSetDefault, opDeleteParent1, 0, 0, gone, {{10, 0}, {11, 0}, {12, 2}, {13, {}}}},
      {"delete set default without parent", fkaSetDefault, opDeleteParent1, 7, TZYRLocalCursor::lsDeleteFailed,
       parents, children},
      {"update refused", fkaNotSpecified, opMoveParent1To5, 0, TZYRLocalCursor::lsUpdateFailed, parents, children},
      {"update of other columns", fkaNotSpecified, opRecodeParent1, 0, 0, parents, children},
      {"update cascade", fkaCascade, opMoveParent1To5, 0, 0, moved, {{10, 5}, {11, 5}, {12, 2}, {13, {}}}},
      {"update set null", fkaSetNull, opMoveParent1To5, 0, 0, moved, {{10, {}}, {11, {}}, {12, 2}, {13, {}}}},
      {"update no action", fkaNoAction, opMoveParent1To5, 0, 0, moved, children},
  };
  for (TWhere where : {wMemory, wDisk})
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(t.Name) + (where == wDisk ? " (disk)" : ""));
      // Each case gets its own database, so a refused or half-done change can't affect the next
      // one.
      TDb db(where);
      CreateIntTable(db, "P", {"ID", "REF", "CODE"}, {"ID"});
      CreateIntTable(db, "C", {"ID", "REF", "CODE"}, {"ID"}, t.RefDefault);
      auto p = db.Open("P");
      auto c = db.Cursor("C");
      c->SetExclusive(true);  // a key is added to a table opened exclusively
      c->Open();
      c->InitFieldDefs();
      // The rows go in before the key exists, so AddForeignKey meets a filled child table.
      // Children 10 to 12 have their parents and 13 is NULL, so it is accepted.
      for (const auto& [id, ref] : parents) InsertInts(*p, {id, ref});
      for (const auto& [id, ref] : children) InsertInts(*c, {id, ref});
      c->AddForeignKey(*Key("P", t.Action));
      // The exclusive cursor has to be destroyed first. A plain assignment would call Open while
      // the old cursor still held the table.
      c.reset();
      c = db.Open("C");  // and used shared, as the parent's actions open it too
      p->SetIndexName("PK_P");
      c->SetIndexName("PK_C");
      ASSERT_TRUE(Seek(*p, 1));
      if (t.Op == opDeleteParent1) {
        p->Delete();
      } else {
        p->Edit();
        if (t.Op == opMoveParent1To5)
          SetInt(*p, 0, 5);
        else
          SetInt(*p, 2, 99);
        p->Post(false);
      }
      // A refusal by the foreign key arrives as a status on the parent's cursor, not as an
      // exception, so the contents of both tables are compared in each case.
      EXPECT_EQ(p->GetStatus(), t.Status) << p->GetStatusMessage();
      EXPECT_EQ(Contents(*p), t.Parents);
      EXPECT_EQ(Contents(*c), t.Children);
    }
}

TEST(CursorForeignKeys, ChildRowsNeedTheirParent) {
  TDb db(wMemory);
  CreateIntTable(db, "P", {"ID", "REF", "CODE"}, {"ID"});
  CreateIntTable(db, "C", {"ID", "REF", "CODE"}, {"ID"});
  auto p = db.Open("P");
  InsertInts(*p, {1});
  auto c = db.Cursor("C");
  // Two preconditions are checked in turn: a cursor that was never opened gives 11582, and one
  // opened without exclusive access gives 11583. Only the third cursor meets both.
  EXPECT_EQ(kv::test::NativeErrorOf([&] { c->AddForeignKey(*Key("P", fkaCascade)); }), 11582);
  c->Open();
  c->InitFieldDefs();
  EXPECT_EQ(kv::test::NativeErrorOf([&] { c->AddForeignKey(*Key("P", fkaCascade)); }), 11583);
  c = db.Cursor("C");
  c->SetExclusive(true);
  c->Open();
  c->InitFieldDefs();
  c->AddForeignKey(*Key("P", fkaCascade));
  EXPECT_NE(c->GetConstraintDefs().FindByName("FK_C"), nullptr) << "the cursor's copy follows";
  InsertInts(*c, {11, 2});
  EXPECT_EQ(c->GetStatus(), TZYRLocalCursor::lsValidationFailed);
  EXPECT_NE(c->GetStatusMessage().find("FK_C"), std::string::npos) << c->GetStatusMessage();
  // ID 11 is used again on purpose. Had the refused insert left a row behind, the primary key
  // would reject this one. A NULL reference needs no parent.
  InsertInts(*c, {11, std::nullopt});
  InsertInts(*c, {12, 1});
  EXPECT_EQ(c->GetStatus(), 0);
  EXPECT_EQ(Contents(*c), (TRows{{11, {}}, {12, 1}}));
  c->DeleteConstraint("FK_C", false, false);
  InsertInts(*c, {13, 2});
  EXPECT_EQ(c->GetStatus(), 0) << "the key is gone";
}

// A key added to a disk table open exclusively checks the rows there are
// through that cursor (a cursor of its own was refused: 10810), leaves its
// record as it was, and is kept.
TEST(CursorForeignKeys, AddedToAnExclusiveDiskTable) {
  TDb db(wDisk);
  CreateIntTable(db, "P", {"ID", "REF", "CODE"}, {"ID"});
  CreateIntTable(db, "C", {"ID", "REF", "CODE"}, {"ID"});
  auto p = db.Open("P");
  InsertInts(*p, {1});
  auto c = db.Cursor("C");
  c->SetExclusive(true);
  c->Open();
  c->InitFieldDefs();
  InsertInts(*c, {10, 1});
  // Parent 2 doesn't exist yet, and no key is there to object. This is the row that makes the
  // first AddForeignKey fail.
  InsertInts(*c, {11, 2});
  // Puts the cursor on a known row, so that the read after the failed call can show whether the
  // check of the existing rows moved it.
  ASSERT_TRUE(Seek(*c, 11));
  EXPECT_EQ(kv::test::NativeErrorOf([&] { c->AddForeignKey(*Key("P", fkaCascade)); }), 11586) << "11 has no parent";
  TZYRVariant id;
  c->GetFieldValue(id, 0, true, true);
  EXPECT_EQ(id.GetAsInteger(), 11) << "the cursor's record is its own again";
  // Supplying the parent is the only change before the same call is repeated, so its success shows
  // that the failed attempt left no FK_C behind to collide with.
  InsertInts(*p, {2});
  c->AddForeignKey(*Key("P", fkaCascade));
  c.reset();
  c = db.Open("C");
  EXPECT_NE(c->GetConstraintDefs().FindByName("FK_C"), nullptr);
  InsertInts(*c, {12, 3});
  EXPECT_EQ(c->GetStatus(), TZYRLocalCursor::lsValidationFailed);
  EXPECT_EQ(Contents(*c), (TRows{{10, 1}, {11, 2}}));
}

// A key added on disk while its parent table stays open cascades when a
// parent row goes: the child, open shared, is searched with its current rows.
TEST(CursorForeignKeys, CascadeOfAKeyAddedWhileTheDiskParentIsOpen) {
  TDb db(wDisk);
  CreateIntTable(db, "P", {"ID", "REF", "CODE"}, {"ID"});
  CreateIntTable(db, "C", {"ID", "REF", "CODE"}, {"ID"});
  auto p = db.Open("P");
  InsertInts(*p, {1});
  InsertInts(*p, {2});
  auto c = db.Cursor("C");
  c->SetExclusive(true);
  c->Open();
  c->InitFieldDefs();
  InsertInts(*c, {10, 1});
  InsertInts(*c, {11, 2});
  // The parent's cursor was opened before this key existed and isn't reopened, so the later delete
  // has to learn of the key by itself.
  c->AddForeignKey(*Key("P", fkaCascade));
  c.reset();
  c = db.Open("C");
  p->SetIndexName("PK_P");
  ASSERT_TRUE(Seek(*p, 2));
  p->Delete();
  EXPECT_EQ(p->GetStatus(), 0) << p->GetStatusMessage();
  EXPECT_EQ(Contents(*c), (TRows{{10, 1}})) << "the child of parent 2 goes with it";
}

// Parent (1,1) deleted under SET NULL: exactly the child rows that refer to
// it lose their key; (2, NULL) finds parent (2,2) only under PARTIAL.
TEST(CursorForeignKeys, TwoColumnKeysUnderEachMatchType) {
  using TPairKey = std::pair<std::optional<int32_t>, std::optional<int32_t>>;
  // The parents are (1,1), (1,2) and (2,2), and the position in this list becomes the child's ID.
  // Entry 5, (2,1), is complete but matches no parent, so it is refused under both match types.
  const std::vector<TPairKey> children = {{1, 1}, {1, 2}, {1, {}}, {{}, 1}, {{}, {}}, {2, 1}, {2, {}}};
  // Tells whether a child refers to parent (1,1). Under fkmPartial a NULL column fits anything, so
  // (1, NULL) refers to it even though (1,2) fits as well. Otherwise one NULL is enough for no
  // reference. A key of two NULLs never refers.
  auto refers = [](TZYRForeignKeyMatch Match, const TPairKey& C) {
    if (!C.first && !C.second) return false;
    if (Match != fkmPartial && (!C.first || !C.second)) return false;
    return (!C.first || *C.first == 1) && (!C.second || *C.second == 1);
  };
  for (TWhere where : {wMemory, wDisk})
  for (TZYRForeignKeyMatch match : {fkmNotSpecified, fkmPartial})
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(std::to_string(int(match)) + (indexed ? " indexed" : "") + (where == wDisk ? " (disk)" : ""));
      TDb db(where);
      CreateIntTable(db, "P2", {"A", "B"}, {"A", "B"});
      // The same outcomes are expected with and without an index on the child's X and Y, so the
      // parent's action can't depend on one being there.
      CreateIntTable(db, "C2", {"ID", "X", "Y"}, {"ID"}, std::nullopt,
                     indexed ? std::vector<std::string>{"X", "Y"} : std::vector<std::string>{});
      auto p = db.Open("P2");
      for (auto [a, b] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 2}}) InsertInts(*p, {a, b});
      auto c = db.Cursor("C2");
      c->SetExclusive(true);
      c->Open();
      c->InitFieldDefs();
      TZYRConstraintDefForeignKey fk;
      fk.SetName("FK_C2");
      fk.SetReference(1, "P2", 0);
      fk.GetColumns().Add("X");
      fk.GetColumns().Add("Y");
      fk.SetMatch(match);
      fk.SetOnDelete(fkaSetNull);
      fk.SetOnUpdate(fkaNoAction);
      c->AddForeignKey(fk);
      c.reset();
      c = db.Open("C2");  // shared, so the parent's actions reach it on disk too
      for (size_t i = 0; i < children.size(); ++i) {
        InsertInts(*c, {int32_t(i), children[i].first, children[i].second});
        EXPECT_EQ(c->GetStatus(), i == 5 ? TZYRLocalCursor::lsValidationFailed : 0) << i;
      }
      // No parent has 3 in its first column, so the partial match refuses the row. Without it the
      // NULL exempts the key from the check and row 99 is stored, but the loop below doesn't visit
      // it.
      InsertInts(*c, {99, 3, std::nullopt});
      EXPECT_EQ(c->GetStatus(), match == fkmPartial ? TZYRLocalCursor::lsValidationFailed : 0);
      TZYRVariant a, b;
      a.SetAsInteger(1);
      b.SetAsInteger(1);
      ASSERT_TRUE(p->Locate({"A", "B"}, {&a, &b}, false, false));
      p->Delete();
      ASSERT_EQ(p->GetStatus(), 0) << p->GetStatusMessage();
      c->SetIndexName("PK_C2");
      for (size_t i = 0; i < children.size(); ++i) {
        // Row 5 was refused on insert, so Seek would fail on it.
        if (i == 5) continue;
        ASSERT_TRUE(Seek(*c, int32_t(i)));
        TZYRVariant x, y;
        c->GetFieldValue(x, 1, true, true);
        c->GetFieldValue(y, 2, true, true);
        const TPairKey now{x.IsNull() ? std::nullopt : std::optional<int32_t>(x.GetAsInteger()),
                           y.IsNull() ? std::nullopt : std::optional<int32_t>(y.GetAsInteger())};
        // SET NULL clears both columns, so under fkmPartial (1, NULL) ends as (NULL, NULL). Rows
        // that don't refer to (1,1) must keep their exact values.
        EXPECT_EQ(now, refers(match, children[i]) ? TPairKey{} : children[i]) << i;
      }
    }
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
