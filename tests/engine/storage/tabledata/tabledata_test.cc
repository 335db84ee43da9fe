// The table data object: create-table checks that refuse before anything
// changes, the create / open / alter / drop life of tables of several
// schemas, and the detaching of cursors by a forced drop.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

// One field in a schema literal. Size stays 0 for types that are given none in the cases, such as
// aftInteger and aftAutoInc; text fields pass their length.
struct TFieldShape {
  std::string Name;
  int Type;
  int32_t Size = 0;
};
// One index in a schema literal. The flags are positional, so a case that needs a later one must
// spell out those before it: {"ByName", {"Name"}, false, false, false, true} is a plain index that
// ignores letter case.
struct TIndexShape {
  std::string Name;
  std::vector<std::string> Columns;
  bool Unique = false;
  bool Primary = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Turns the shapes into the three definition lists that CreateTable takes. The lists are public,
// so a test can damage or extend them after construction; constraints start empty and are added by
// the tests that need them.
struct TSchema {
  std::vector<TFieldShape> Fields;
  std::vector<TIndexShape> Indexes;
  TZYRFieldDefs FieldDefs;
  TZYRIndexDefs IndexDefs;
  TZYRConstraintDefs ConstraintDefs;

  // The loops read the members Fields and Indexes, not the parameters F and I, which have been
  // moved from by then.
  TSchema(std::vector<TFieldShape> F, std::vector<TIndexShape> I) : Fields(std::move(F)), Indexes(std::move(I)) {
    for (const TFieldShape& f : Fields) {
      TZYRFieldDef* d = FieldDefs.AddFieldDef();
      d->SetName(f.Name);
      d->SetFieldType(f.Type, f.Size);
    }
    for (const TIndexShape& i : Indexes) AddIndex(IndexDefs, i);
  }
  // Static, so that it can also fill a list that belongs to no schema, as the life-cycle test does
  // for an index added later. Descending and CaseInsensitive apply to every column of the index.
  static void AddIndex(TZYRIndexDefs& Defs, const TIndexShape& I) {
    TZYRIndexDef* d = Defs.AddIndexDef();
    d->SetName(I.Name);
    d->SetUnique(I.Unique);
    d->SetPrimary(I.Primary);
    // The count comes first because the loop then fills columns by position. An empty Columns
    // leaves a definition with a count of 0, which the "index without columns" case relies on.
    d->SetColumnCount(int32_t(I.Columns.size()));
    for (size_t c = 0; c < I.Columns.size(); ++c) {
      d->GetColumn(int32_t(c)).SetFieldName(I.Columns[c]);
      d->GetColumn(int32_t(c)).SetDescending(I.Descending);
      d->GetColumn(int32_t(c)).SetCaseInsensitive(I.CaseInsensitive);
    }
  }
};

// A session and a cursor on table T of the database.
struct TSessionCursor {
  TSessionDouble Session;
  TCursorDouble Cursor;
  // The session ID tells two clients of one database apart. The table name is fixed, so clients
  // made with IDs 1 and 2 work on the same table T.
  explicit TSessionCursor(int32_t ID = 1) {
    Session.SetSessionID(ID);
    Cursor.SetSession(&Session);
    Cursor.SetTableName("T");
  }
};

// Returns new definition lists on each call, so a test can break one copy while another stays
// valid. PK is unique and primary on ID.
TSchema BaseSchema() {
  return TSchema({{"ID", aftInteger}, {"Name", aftChar, 12}}, {{"PK", {"ID"}, true, true}});
}

// Creates T from the schema through the client's cursor and fills the cursor's buffer layout.
TTableDouble& Create(TDatabaseDouble& Db, TSessionCursor& C, TSchema& S) {
  TTableDouble& t = Db.Open(C.Cursor);
  t.CreateTable(&C.Cursor, S.FieldDefs, S.IndexDefs, S.ConstraintDefs);
  // The layout is taken from the table's own definitions once CreateTable has filled them, the
  // same ones InsertRow uses to place its values.
  C.Cursor.Setup(t.GetFieldDefs());
  return t;
}

// Builds the row in the cursor's record buffer and inserts it from there. Field 0 must be an
// integer and field 1 a text, which holds for every schema in these tests. The buffer is zeroed
// first, so fields that are not set, such as F0 to F8, carry nothing over from the row before.
void InsertRow(TTableDouble& T, TSessionCursor& C, int32_t ID, const std::string& Name) {
  const TZYRFieldDefs& f = T.GetFieldDefs();
  uint8_t* r = C.Cursor.GetRecordBuffer().Data();
  std::fill_n(r, f.GetMemoryRecordSize(), 0);
  SetInt(f, r, 0, ID);
  SetText(f, r, 1, Name);
  T.InsertRecord(&C.Cursor);
}

// Each case puts one fault into a copy of the base schema and tries to create T over an existing
// T. The call must fail with the expected code, and the table already there must keep its
// definitions, its row and its index entry.
TEST(TableDataTest, CreateChecksRefuseBeforeTheTableOfThatNameIsTouched) {
  struct TCase {
    const char* What;
    std::function<void(TSchema&)> Break;
    int32_t Code;
    const char* Message;  // part of the message, or empty
  };
  // Each Break leaves the rest of the schema valid, so the expected code can only come from the
  // intended fault. That is why "no fields" clears the indexes too: PK would otherwise name a
  // missing field, which has the code 20043.
  const TCase cases[] = {
      {"no fields", [](TSchema& s) { s.FieldDefs.Clear(); s.IndexDefs.Clear(); }, 11429,
       "Cannot create table 'T'. No fields were defined"},
      {"unnamed field", [](TSchema& s) { s.FieldDefs.AddFieldDef()->SetFieldType(aftInteger, 0); }, 11432,
       "Unnamed fields are not allowed"},
      {"same field name in other case",
       [](TSchema& s) {
         // "name" differs from the existing "Name" only in case, and the message gives it in upper
         // case. The duplicate index and constraint messages keep the spelling they were given.
         auto* f = s.FieldDefs.AddFieldDef();
         f->SetName("name");
         f->SetFieldType(aftInteger, 0);
       },
       11430, "Cannot create table 'T'. Duplicate field name 'NAME'"},
      {"unnamed index", [](TSchema& s) { TSchema::AddIndex(s.IndexDefs, {"", {"ID"}}); }, 11433,
       "Unnamed indexes are not allowed"},
      {"index without columns", [](TSchema& s) { TSchema::AddIndex(s.IndexDefs, {"Empty", {}}); }, 11434,
       "No fields defined in index 'Empty'"},
      {"same index name", [](TSchema& s) { TSchema::AddIndex(s.IndexDefs, {"pk", {"Name"}}); }, 11428,
       "Duplicate index name 'pk'"},
      {"two primary indexes", [](TSchema& s) { TSchema::AddIndex(s.IndexDefs, {"Other", {"Name"}, true, true}); },
       11427, "multiple primary indexes are not allowed"},
      {"same constraint name",
       [](TSchema& s) {
         // The two constraints are of different kinds, so the case also shows that all kinds share
         // one set of names, compared without letter case.
         s.ConstraintDefs.AddNotNull()->SetName("C1");
         s.ConstraintDefs.AddCheck()->SetName("c1");
       },
       11431, "Duplicate constraint name 'c1'"},
      // Faults the installs would meet half-way are found up front too.
      {"BLOB block size 0",
       [](TSchema& s) {
         auto* f = s.FieldDefs.AddFieldDef();
         f->SetName("Body");
         f->SetFieldType(aftBLOB, 0);
         f->SetBLOBBlockSize(0);
       },
       10421, "BLOB block size should be > 0 for field Body"},
      {"index on a missing field", [](TSchema& s) { TSchema::AddIndex(s.IndexDefs, {"ByX", {"X"}}); }, 20043, ""},
      {"key too large for the page",
       [](TSchema& s) {
         auto* f = s.FieldDefs.AddFieldDef();
         f->SetName("Long");
         f->SetFieldType(aftChar, 2000);
         TSchema::AddIndex(s.IndexDefs, {"ByLong", {"Long"}});
       },
       20042, ""},
      {"constraint on a missing field",
       [](TSchema& s) { s.ConstraintDefs.AddNotNull()->SetField("Missing"); }, 30027, "Field 'Missing' not found"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDatabaseDouble db;
    TSessionCursor client;
    TSchema good = BaseSchema();
    TTableDouble& t = Create(db, client, good);
    InsertRow(t, client, 7, "kept");
    // Kept to be compared after the refused call: a table that was rebuilt with equal fields would
    // pass the count checks, but a new object ID would give it away.
    const int32_t fieldID = t.GetFieldDefs().GetItem(0)->GetObjectID();

    // Starts equal to the schema already in place, so the difference between the two is just what
    // Break does.
    TSchema bad = BaseSchema();
    c.Break(bad);
    // Caught by hand because the message is checked as well as the code. ADD_FAILURE does not
    // leave the test, so the state of the table is still examined when a bad schema is accepted.
    try {
      t.CreateTable(&client.Cursor, bad.FieldDefs, bad.IndexDefs, bad.ConstraintDefs);
      ADD_FAILURE() << "accepted";
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.Code);
      // Searching for an empty text gives position 0, not npos, so the cases with an empty Message
      // check the code alone.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // The table of that name is as it was: definitions, row and index.
    EXPECT_EQ(t.GetFieldDefs().GetCount(), 2);
    EXPECT_EQ(t.GetFieldDefs().GetItem(0)->GetObjectID(), fieldID);
    EXPECT_EQ(t.GetIndexDefs().GetCount(), 1);
    EXPECT_EQ(WalkIndex(t, 1, t.GetIndexDefs().GetItem(0)->GetObjectID()), std::vector<int32_t>{7});
  }
}

// A generated name is made of the kind, the table and the field, as in "$C_NotNull$T$Name". The
// three constraints overlap on purpose: two share the kind and two share the field, so leaving
// either part out of the name would make two of them equal.
TEST(TableDataTest, UnnamedConstraintsAreNamedAndBoundToTheirFields) {
  TDatabaseDouble db;
  TSessionCursor client;
  TSchema s = BaseSchema();
  s.ConstraintDefs.AddNotNull()->SetField("Name");
  s.ConstraintDefs.AddCheck()->SetField("ID");
  s.ConstraintDefs.AddNotNull()->SetField("ID");
  TTableDouble& t = Create(db, client, s);
  const TZYRConstraintDefs& c = t.GetConstraintManager()->GetConstraintDefs();
  ASSERT_EQ(c.GetCount(), 3);
  EXPECT_EQ(c.GetItem(0)->GetName(), "$C_NotNull$T$Name");
  EXPECT_EQ(c.GetItem(1)->GetName(), "$C_Check$T$ID");
  EXPECT_EQ(c.GetItem(2)->GetName(), "$C_NotNull$T$ID");
  // Reference 2 of a constraint holds its field. It was given by name only, and creation has
  // filled in the object ID: Name is field 1 and ID is field 0.
  EXPECT_EQ(c.GetItem(0)->GetReference(2).ObjectID, t.GetFieldDefs().GetItem(1)->GetObjectID());
  EXPECT_EQ(c.GetItem(1)->GetReference(2).ObjectID, t.GetFieldDefs().GetItem(0)->GetObjectID());
  // Every definition got an object id of its own.
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 2; ++i) ids.push_back(t.GetFieldDefs().GetItem(i)->GetObjectID());
  ids.push_back(t.GetIndexDefs().GetItem(0)->GetObjectID());
  for (int32_t i = 0; i < 3; ++i) ids.push_back(c.GetItem(i)->GetObjectID());
  // Six IDs are collected: two fields, one index and three constraints. Sorting puts equal ones
  // side by side for adjacent_find and the smallest in front, so one comparison shows that all are
  // positive.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_GT(ids.front(), 0);
}

// One schema of the life-cycle table: its rows and the index added later.
struct TLifeCase {
  const char* What;
  std::vector<TFieldShape> Fields;    // field 0 is an integer ID, field 1 a text
  TIndexShape Added;                  // added while rows exist
  // Must give the order the added index is expected to walk in, because the expected IDs are
  // sorted with it.
  std::function<bool(const std::pair<int32_t, std::string>&, const std::pair<int32_t, std::string>&)> Order;
};

// Takes each schema through one whole life: create, open by two cursors, insert, index the
// existing rows, change rows, rename fields, forced drop, and creation under the same name. The
// steps build on each other, as each uses the rows and names the one before has left.
TEST(TableDataTest, CreateOpenAlterDropCyclesOverSchemas) {
  // Compares lower-case names and then IDs. "Apple" (2) and "apple" (7) are equal without case, so
  // the ID decides and 2 comes first, which is also the order they were inserted in.
  auto byName = [](const auto& a, const auto& b) {
    auto lower = [](std::string s) {
      // The cast keeps the argument in the range tolower accepts, since a plain char may be
      // negative.
      for (char& ch : s) ch = char(std::tolower(uint8_t(ch)));
      return s;
    };
    return std::make_pair(lower(a.second), a.first) < std::make_pair(lower(b.second), b.first);
  };
  std::vector<TFieldShape> many = {{"ID", aftInteger}, {"Name", aftChar, 8}};
  for (int i = 0; i < 9; ++i) many.push_back({"F" + std::to_string(i), aftSmallInt});
  const TLifeCase cases[] = {
      {"two fields, unique index on ID", {{"ID", aftInteger}, {"Name", aftChar, 12}}, {"ByID", {"ID"}, true},
       [](const auto& a, const auto& b) { return a.first < b.first; }},
      {"text index without case", {{"ID", aftInteger}, {"Name", aftVarchar, 20}, {"Seq", aftAutoInc}},
       {"ByName", {"Name"}, false, false, false, true}, byName},
      {"eleven fields, descending index", many, {"Down", {"ID"}, false, false, true},
       [](const auto& a, const auto& b) { return a.first > b.first; }},
  };
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {5, "pear"}, {2, "Apple"}, {9, "fig"}, {1, "banana"}, {7, "apple"}, {3, "Cherry"}};
  for (const TLifeCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDatabaseDouble db;
    TSessionCursor one(1), two(2);
    TSchema s(c.Fields, {});
    TTableDouble& t = Create(db, one, s);
    TCursorDouble probe;
    t.GetRecordLayout(probe);
    EXPECT_EQ(probe.GetRecordSize(), t.GetRecordBufferSize());
    // The first field starts after one bit per field, rounded up to whole bytes: 2 or 3 fields
    // give 1 byte, and 11 fields give (11 + 7) / 8 = 2.
    EXPECT_EQ(probe.GetFirstFieldOffset(), (int32_t(c.Fields.size()) + 7) / 8);

    // The work buffer lives exactly while a cursor is attached.
    EXPECT_EQ(t.GetWorkRecordBuffer(), nullptr);
    t.OpenTable(&one.Cursor);
    t.OpenTable(&two.Cursor);
    EXPECT_NE(t.GetWorkRecordBuffer(), nullptr);
    t.CloseTable(&two.Cursor);
    EXPECT_NE(t.GetWorkRecordBuffer(), nullptr);

    for (const auto& [id, name] : rows) InsertRow(t, one, id, name);
    // An index added over the rows: built, numbered, kept with its constraint.
    TZYRIndexDefs added;
    TSchema::AddIndex(added, c.Added);
    TZYRIndexDef& def = *added.GetItem(0);
    // Puts the cursor on a known row first, so that the check after AddIndex can tell a restored
    // position from one left behind by the build.
    one.Cursor.SetRecordID({3, 0});
    one.Cursor.SetBeforeFirst(false);
    t.AddIndex(def, &one.Cursor);
    EXPECT_EQ(one.Cursor.GetRecordID(), (TZYRRecordID{3, 0}));  // the position is given back
    // Read only after AddIndex, which writes the new object ID into the definition it is passed.
    // The table is then searched by that ID.
    const int32_t indexID = def.GetObjectID();
    ASSERT_NE(t.GetIndexDefs().FindByObjectID(indexID), nullptr);
    EXPECT_NE(t.GetIndexDefs().FindByObjectID(indexID)->GetRootPage(), -1);
    EXPECT_EQ(t.GetIndexManager()->GetOpenIndexCount(), 0);  // a built index is not kept open
    const bool unique = c.Added.Unique;
    // A unique index brings one constraint with it, a plain one none. Deleting the index further
    // down must take the count back to 0.
    EXPECT_EQ(t.GetConstraintManager()->GetConstraintDefs().GetCount(), unique ? 1 : 0);

    // For the six rows the walk gives 1, 2, 3, 5, 7, 9 by ID, the reverse for the descending
    // index, and 2, 7, 1, 3, 9, 5 by name.
    auto expected = rows;
    std::sort(expected.begin(), expected.end(), c.Order);
    std::vector<int32_t> ids;
    for (const auto& r : expected) ids.push_back(r.first);
    EXPECT_EQ(WalkIndex(t, 1, indexID), ids);

    // Rows change: the index follows (delete row 9, rename 1 to "zz" as ID 11).
    one.Cursor.SetRecordID({3, 0});
    t.DeleteRecord(&one.Cursor);
    TZYRMemoryBlock old(t.GetRecordBufferSize());
    one.Cursor.GetOldRecordBuffer() = std::move(old);
    // Both images start as the stored bytes of the fourth row, ID 1. Just the new one is then
    // changed, so UpdateRecord sees the old key and the new key side by side.
    std::memcpy(one.Cursor.GetOldRecordBuffer().Data(), t.Rows().Rows[4].data(), size_t(t.GetRecordBufferSize()));
    std::memcpy(one.Cursor.GetRecordBuffer().Data(), t.Rows().Rows[4].data(), size_t(t.GetRecordBufferSize()));
    SetInt(t.GetFieldDefs(), one.Cursor.GetRecordBuffer().Data(), 0, 11);
    SetText(t.GetFieldDefs(), one.Cursor.GetRecordBuffer().Data(), 1, "zz");
    one.Cursor.SetRecordID({4, 0});
    t.UpdateRecord(&one.Cursor);
    // Makes the same two changes to the expected list. By ID it then reads 2, 3, 5, 7, 11, and by
    // name 2, 7, 3, 5, 11.
    expected.erase(std::find(expected.begin(), expected.end(), std::make_pair(9, std::string("fig"))));
    *std::find(expected.begin(), expected.end(), std::make_pair(1, std::string("banana"))) = {11, "zz"};
    std::sort(expected.begin(), expected.end(), c.Order);
    ids.clear();
    for (const auto& r : expected) ids.push_back(r.first);
    EXPECT_EQ(WalkIndex(t, 1, indexID), ids);
    t.GetIndexManager()->GetIndex(indexID).CheckIntegrity(1);

    // Alter: a field no index uses can be renamed, one an index uses cannot.
    const std::string indexed = c.Added.Columns[0];
    // Picks whichever of ID and Name the added index does not use, so each schema tries both an
    // allowed and a refused rename.
    const std::string other = indexed == "ID" ? "Name" : "ID";
    t.RenameField(&one.Cursor, other, "Renamed");
    EXPECT_NE(t.GetFieldDefs().FindByName("Renamed"), nullptr);
    EXPECT_EQ(NativeErrorOf([&] { t.RenameField(&one.Cursor, indexed, "X"); }), 11489);
    EXPECT_EQ(NativeErrorOf([&] { t.RenameField(&one.Cursor, "Nope", "X"); }), 30343);
    EXPECT_EQ(NativeErrorOf([&] { t.RenameField(&one.Cursor, "Renamed", indexed); }), 30344);
    t.DeleteIndex(indexID, &one.Cursor);
    EXPECT_EQ(t.GetIndexDefs().GetCount(), 0);
    EXPECT_EQ(t.GetConstraintManager()->GetConstraintDefs().GetCount(), 0);
    t.RenameField(&one.Cursor, indexed, "Free");

    // Emptying, renaming and dropping wait for the cursors to go, unless forced.
    EXPECT_EQ(NativeErrorOf([&] { t.EmptyTable(&one.Cursor); }), 10072);
    EXPECT_EQ(NativeErrorOf([&] { t.RenameTable(&one.Cursor, "U"); }), 10150);
    // The second argument lets a drop go ahead over foreign keys, the third over attached cursors.
    // Cursor one is still attached here, so with neither the drop is refused.
    EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(&one.Session, false, false); }), 20017);
    t.OpenTable(&two.Cursor);
    // Both flags are set just before the drop, so finding them false afterwards shows that the
    // drop cleared them, for the other session's cursor as well as its own.
    one.Cursor.SetIsOpen(true);
    two.Cursor.SetIsOpen(true);
    t.DeleteTable(&one.Session, false, true);
    EXPECT_FALSE(one.Cursor.GetIsOpen());
    EXPECT_FALSE(two.Cursor.GetIsOpen());
    EXPECT_EQ(t.GetCursorCount(), 0);
    EXPECT_EQ(t.GetWorkRecordBuffer(), nullptr);
    EXPECT_EQ(NativeErrorOf([&] { t.OpenTable(&two.Cursor); }), 20016);
    EXPECT_EQ(NativeErrorOf([&] { t.AddIndex(def, &two.Cursor); }), 20016);
    t.CloseTable(&two.Cursor);  // a detached cursor closes quietly

    // Created again under the same name, the table is live.
    TSchema again(c.Fields, {});
    Create(db, two, again);
    // Uses the reference from before the drop: a table still marked as dropped would answer 20016
    // here.
    t.OpenTable(&two.Cursor);
    EXPECT_EQ(t.GetTableRecordCount(), 0);
    t.CloseTable(&two.Cursor);
  }
}

TEST(TableDataTest, RenamingAFieldCarriesItsFieldConstraintsAlong) {
  TDatabaseDouble db;
  TSessionCursor client;
  TSchema s = BaseSchema();
  s.ConstraintDefs.AddNotNull()->SetField("Name");
  TTableDouble& t = Create(db, client, s);
  t.RenameField(&client.Cursor, "Name", "Title");
  TZYRBaseConstraintManager& c = *t.GetConstraintManager();
  EXPECT_EQ(c.GetConstraintDefs().GetItem(0)->GetReference(2).Name, "Title");
  c.ResolveAll();  // what opening the table again does
  // The old name is found without regard to case, and the new one equals the field's own name in
  // that sense. The check for a name already in use must therefore not count the field being
  // renamed.
  t.RenameField(&client.Cursor, "title", "TITLE");  // a change of letter case only
  EXPECT_EQ(t.GetFieldDefs().GetItem(1)->GetName(), "TITLE");
}

TEST(TableDataTest, ForeignKeysHoldFieldsAndTheTable) {
  TDatabaseDouble db;
  TSessionCursor client;
  TSchema s = BaseSchema();
  // ID is also used by the primary index, while Name is used by its foreign key alone, so the two
  // renames below meet different refusals.
  for (const char* field : {"ID", "Name"}) {
    TZYRConstraintDefForeignKey* fk = s.ConstraintDefs.AddForeignKey();
    fk->SetName(std::string("FK_") + field);
    fk->SetReference(0, "Parent", 1);
    fk->GetColumns().Add(field);
  }
  TTableDouble& t = Create(db, client, s);
  // The index is named first, then the foreign key.
  EXPECT_EQ(NativeErrorOf([&] { t.RenameField(&client.Cursor, "ID", "Key"); }), 11489);
  EXPECT_EQ(NativeErrorOf([&] { t.RenameField(&client.Cursor, "Name", "Title"); }), 11488);
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(&client.Session, false, false); }), 11481);
  EXPECT_FALSE(t.IsDropped());
  // Forcing past the foreign keys is enough here, because Create attaches no cursor to the table.
  t.DeleteTable(&client.Session, true, false);
  EXPECT_TRUE(t.IsDropped());
  EXPECT_FALSE(t.GetConstraintManager()->GetConstraintDefs().GetHasForeignKeys());
}

TEST(TableDataTest, OperationsOfOtherPartsAnswerTheirBaseResults) {
  TDatabaseDouble db;
  TSessionCursor client;
  TSchema s = BaseSchema();
  TTableDouble& t = Create(db, client, s);
  EXPECT_EQ(t.GetTableID(), -1);
  EXPECT_FALSE(t.IsPageVisible(5));
  EXPECT_TRUE(t.LockTableX() && t.UnlockTableX() && t.LockTableIS() && t.UnlockTableIS());
  t.BeginBatch(&client.Cursor);
  t.BeginBatch(&client.Cursor);
  t.EndBatch(&client.Cursor);
  // Batches are counted: two begins and one end leave one open.
  EXPECT_EQ(t.GetBatchCount(), 1);
  EXPECT_EQ(NativeErrorOf([&] { t.RaiseNotSupported(&client.Cursor); }), 11392);
  EXPECT_EQ(t.FindIndexNameForFields(&client.Cursor, {"id"}, {"ASC"}, {""}), "PK");
  EXPECT_EQ(t.FindIndexNameForFields(&client.Cursor, {"Name"}, {""}, {""}), "");
  TZYRMemoryStream stream;
  t.OpenTable(&client.Cursor);
  EXPECT_EQ(NativeErrorOf([&] { t.SaveToStream(stream); }), 10153);
  EXPECT_EQ(NativeErrorOf([&] { t.LoadFromStream(stream); }), 10152);
  EXPECT_EQ(NativeErrorOf([&] { t.CheckClosed(); }), 20017);
  t.CloseTable(&client.Cursor);
  // Called without a wrapper, so an exception would fail the test: once the last cursor is closed,
  // the check must pass.
  t.CheckClosed();
}

}  // namespace
}  // namespace kv::engine::testing
