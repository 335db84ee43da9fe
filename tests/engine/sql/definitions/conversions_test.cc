// Conversions between the framework's, the access layer's and the storage
// engine's definitions: the edge cases, and round trips of random
// definitions in every direction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/sql/definitions/ZYRFieldDefConversions.h"
#include "engine/sql/definitions/ZYRForeignKeyConversions.h"
#include "engine/sql/definitions/ZYRIndexDefConversions.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

using test::NativeErrorOf;

// Native code and message start of what F raises.
template <class F>
void ExpectError(F&& f, int32_t Code, const std::string& Message) {
  // A call that raises nothing reaches ADD_FAILURE, while an exception of another type passes the
  // handler and is reported by the test framework. The failures recorded here are non-fatal, so
  // the cases after this one still run.
  try {
    f();
    ADD_FAILURE() << "no error, expected " << Code;
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), Code);
    // Only the start of the text is compared; whatever the engine appends after it does not
    // matter.
    EXPECT_THAT(e.what(), testing::StartsWith(Message));
  }
}

// Numbers the fields as storage does when it creates a table, and points the
// field constraints at them by name.
void NumberFields(TZYRFieldDefs& Fields, TZYRConstraintDefs& Constraints, int32_t FirstID = 100) {
  // With FirstID 10, three fields get the ids 10, 11 and 12 and the source numbers 0, 1 and 2.
  for (int32_t i = 0; i < Fields.GetCount(); ++i) {
    Fields.GetItem(i)->SetObjectID(FirstID + i);
    Fields.GetItem(i)->SetSourceFieldNo(i);
  }
  for (int32_t i = 0; i < Constraints.GetCount(); ++i) {
    TZYRConstraintDef* c = Constraints.GetItem(i);
    // NOT NULL and CHECK constraints are the kinds tied to a single field. The others must be
    // skipped before the cast below, which is unchecked.
    if (c->GetKind() != ctNotNull && c->GetKind() != ctCheck) continue;
    auto* f = static_cast<TZYRFieldConstraintDef*>(c);
    // The name stays and the id is filled in. The result of FindByName is used at once, so every
    // field constraint passed in must name a field of the list.
    f->SetField(f->GetFieldName(), Fields.FindByName(f->GetFieldName())->GetObjectID());
  }
}

// Names are looked up in both the framework's fields and the columns, without regard to case, and
// the two name lists near the end of the call set flags per column.
TEST(IndexConversions, IndexDefFromSpec) {
  TFieldDefs fields;
  fields.Add("Id", ftInteger);
  fields.Add("Name", ftString, 30);
  TZYRAdvFieldDefs columns;
  columns.AddFieldDef().Name = "Added";  // a column that is no field definition yet

  TZYRIndexDef index;
  // "name" is found among the fields and "ADDED" among the columns. "Id" stands in the descending
  // list, and "NAME" in the case-insensitive list marks "name", which gives the three expected
  // rows below.
  IndexDefFromSpec(index, "ByName", "name, ADDED;Id", ixUnique, "Id", "NAME", &fields, &columns);
  EXPECT_EQ(index.GetName(), "ByName");
  EXPECT_TRUE(index.GetUnique());
  EXPECT_FALSE(index.GetPrimary());
  ASSERT_EQ(index.GetColumnCount(), 3);
  const struct {
    const char* Name;
    bool Descending, CaseInsensitive;
  } expected[] = {{"name", false, true}, {"ADDED", false, false}, {"Id", true, false}};
  for (int32_t i = 0; i < 3; ++i) {
    // The index keeps the spelling of the specification, "name" and "ADDED", not that of the
    // definitions it was matched with.
    EXPECT_EQ(index.GetColumn(i).GetFieldName(), expected[i].Name);
    EXPECT_EQ(index.GetColumn(i).GetDescending(), expected[i].Descending) << i;
    EXPECT_EQ(index.GetColumn(i).GetCaseInsensitive(), expected[i].CaseInsensitive) << i;
  }
  // The options apply to every column.
  IndexDefFromSpec(index, "Pk", "Id", ixPrimary | ixDescending | ixCaseInsensitive, "", "", &fields, nullptr);
  // The same index object held three columns before this call, so a count of 1 shows that columns
  // are replaced and not appended.
  ASSERT_EQ(index.GetColumnCount(), 1);
  EXPECT_TRUE(index.GetPrimary() && index.GetColumn(0).GetDescending() && index.GetColumn(0).GetCaseInsensitive());

  ExpectError([&] { IndexDefFromSpec(index, "", "Id", 0, "", "", &fields, &columns); }, 20048,
              "Invalid index name ''");
  // An empty field list has its own code, 20049, although the message starts like the one for an
  // unknown field, 20050.
  ExpectError([&] { IndexDefFromSpec(index, "I", "", 0, "", "", &fields, &columns); }, 20049,
              "Cannot find index field ''");
  // "Id" resolves, so the error comes from the second name: one unknown field refuses the whole
  // index.
  ExpectError([&] { IndexDefFromSpec(index, "I", "Id;Nope", 0, "", "", &fields, &columns); }, 20050,
              "Cannot find index field 'Nope'");
  // The first call of this test accepted this column because the column list was passed; with
  // nullptr in its place the name is unknown.
  ExpectError([&] { IndexDefFromSpec(index, "I", "Added", 0, "", "", &fields, nullptr); }, 20050,
              "Cannot find index field 'Added'");
}

// The result is a primary key or unique constraint that takes its name, id and columns from the
// index, not a foreign key.
TEST(IndexConversions, CreateForeignKeyConstraint) {
  TZYRIndexDef index;
  index.SetName("ByKey");
  index.SetObjectID(17);
  index.SetColumnCount(2);
  index.GetColumn(0).SetFieldName("A");
  index.GetColumn(1).SetFieldName("B");
  TZYRConstraintDefs constraints;
  // An index that is neither primary nor unique yields nullptr and leaves the list as it was.
  EXPECT_EQ(CreateForeignKeyConstraint(index, constraints), nullptr);
  EXPECT_EQ(constraints.GetCount(), 0);

  for (const bool primary : {true, false}) {
    index.SetPrimary(primary);
    index.SetUnique(!primary);
    // Without this, the second pass would find the first pass's constraint at position 0 and count
    // two.
    constraints.Clear();
    TZYRConstraintDef* c = CreateForeignKeyConstraint(index, constraints);
    ASSERT_EQ(constraints.GetCount(), 1);
    // The returned pointer is the list's own element, not a separate copy.
    ASSERT_EQ(c, constraints.GetItem(0));
    EXPECT_EQ(c->GetKind(), primary ? ctPrimaryKey : ctUnique);
    // Both kinds are read through the unique-constraint class, the primary key as well.
    const auto& u = static_cast<const TZYRConstraintDefUnique&>(*c);
    EXPECT_EQ(u.GetName(), "ByKey");
    EXPECT_EQ(u.GetIndexName(), "ByKey");
    EXPECT_EQ(u.GetIndexID(), 17);
    ASSERT_EQ(u.GetColumns().GetCount(), 2);
    EXPECT_EQ(u.GetColumns().GetColumn(1).FieldName, "B");
  }
}

// Constraints come out in a fixed order: those of the columns, in column order, followed by those
// of the indexes.
TEST(FieldConversions, ConstraintsOfColumns) {
  TZYRAdvFieldDefs columns;
  TZYRAdvFieldDef& qty = columns.AddFieldDef();
  qty.Name = "Qty";
  qty.DataType = aftInteger;
  qty.DefaultValue.SetAsInteger(1);
  // One bound is enough to produce a CHECK constraint; the missing one stays null in it.
  qty.MinValue.SetAsInteger(0);  // no MAXVALUE
  TZYRAdvFieldDef& name = columns.AddFieldDef();
  name.Name = "Name";
  name.DataType = aftVarchar;
  name.Size = 20;
  name.Required = true;
  TZYRIndexDefs indexes;
  TZYRIndexDef* pk = indexes.AddIndexDef();
  pk->SetName("Pk");
  pk->SetPrimary(true);
  pk->SetColumnCount(1);
  pk->GetColumn(0).SetFieldName("Name");
  // This index is neither primary nor unique, so it adds nothing to the constraints counted below.
  indexes.AddIndexDef()->SetName("Plain");

  TZYRFieldDefs fields;
  TZYRConstraintDefs constraints;
  // A leftover entry that the conversion has to remove, because it rebuilds the list instead of
  // adding to it.
  constraints.AddNotNull()->SetField("old");
  AdvFieldDefsToEngine(columns, fields, indexes, constraints, false);
  ASSERT_EQ(fields.GetCount(), 2);
  EXPECT_EQ(fields.GetItem(0)->GetDefaultValue().GetAsInteger(), 1);
  EXPECT_EQ(fields.GetItem(1)->GetSize(), 20);
  // One CHECK for Qty, one NOT NULL for Name and one primary key for Pk; neither "old" nor "Plain"
  // appears.
  ASSERT_EQ(constraints.GetCount(), 3);
  const auto* range = static_cast<const TZYRConstraintDefCheck*>(constraints.GetItem(0));
  ASSERT_EQ(range->GetKind(), ctCheck);
  EXPECT_EQ(range->GetFieldName(), "Qty");
  EXPECT_EQ(range->GetMinValue().GetAsInteger(), 0);
  EXPECT_TRUE(range->GetMaxValue().IsNull());
  ASSERT_EQ(constraints.GetItem(1)->GetKind(), ctNotNull);
  EXPECT_EQ(static_cast<const TZYRConstraintDefNotNull*>(constraints.GetItem(1))->GetFieldName(), "Name");
  EXPECT_EQ(constraints.GetItem(2)->GetKind(), ctPrimaryKey);

  // A temporary table gets the fields and no constraint at all.
  AdvFieldDefsToEngine(columns, fields, indexes, constraints, true);
  // The lists still held two fields and three constraints from the first call, so counts of 2 and
  // 0 show that both are emptied before they are filled.
  EXPECT_EQ(fields.GetCount(), 2);
  EXPECT_EQ(constraints.GetCount(), 0);
}

TEST(FieldConversions, FromEngineThroughAProjection) {
  // The table has A, B, C; the cursor shows C and A.
  TZYRFieldDefs all;
  for (const char* n : {"A", "B", "C"}) {
    TZYRFieldDef* f = all.AddFieldDef();
    f->SetName(n);
    f->SetFieldType(aftInteger, 0);
  }
  TZYRConstraintDefs none;
  // A, B and C get the ids 10, 11 and 12, which the constraints below refer to. The empty
  // constraint list only satisfies the signature.
  NumberFields(all, none, 10);
  TZYRFieldDefs visible;
  // Position 0 of the cursor is C, number 2 in the table, and position 1 is A, number 0. Since the
  // positions differ, a constraint applied by table position would land on the wrong column.
  for (int32_t source : {2, 0}) {
    TZYRFieldDef* f = visible.AddFieldDef();
    f->Assign(*all.GetItem(source));
    f->SetSourceFieldNo(source);
  }
  TZYRConstraintDefs constraints;
  constraints.AddNotNull()->SetField("C", 12);
  constraints.AddNotNull()->SetField("B", 11);  // not shown: ignored
  TZYRConstraintDefCheck* range = constraints.AddCheck();
  range->SetField("A", 10);
  range->GetMaxValue().SetAsInteger(9);
  // A constraint that belongs to no single field must pass without an error and without changing a
  // column.
  constraints.AddUnique()->SetName("skipped");

  TZYRAdvFieldDefs columns;
  AdvFieldDefsFromEngine(visible, all, constraints, columns);
  ASSERT_EQ(columns.GetCount(), 2);
  // The columns follow the order of the visible fields, not that of the table.
  EXPECT_EQ(columns.GetItem(0).Name, "C");
  EXPECT_TRUE(columns.GetItem(0).Required);
  EXPECT_FALSE(columns.GetItem(1).Required);
  EXPECT_TRUE(columns.GetItem(1).MinValue.IsNull());
  // The CHECK on id 10 reaches A at visible position 1. It carries a maximum only, so the minimum
  // above stays null.
  EXPECT_EQ(columns.GetItem(1).MaxValue.GetAsInteger(), 9);

  TFieldDefs platform;
  // This conversion does not get the full table, and the constraint on the hidden B, id 11, raises
  // nothing here either.
  FieldDefsFromEngine(visible, constraints, platform);
  ASSERT_EQ(platform.GetCount(), 2);
  EXPECT_EQ(platform.GetItem(0).DataType, ftInteger);
  EXPECT_TRUE(platform.GetItem(0).Required);
  EXPECT_FALSE(platform.GetItem(1).Required);

  // A constraint on a field id that the table lacks.
  TZYRConstraintDefs bad;
  // Id 99 is in neither list. That differs from B above, which the table has and the cursor merely
  // hides: a hidden field is ignored, an unknown one is an error.
  bad.AddNotNull()->SetField("X", 99);
  ExpectError([&] { AdvFieldDefsFromEngine(visible, all, bad, columns); }, 30032, "Field #99 not found");
  // The NOT NULL entry has to go first, or it could raise its own error before the CHECK is
  // reached. The two kinds report different codes, 30032 and 30031.
  bad.Clear();
  bad.AddCheck()->SetField("X", 98);
  ExpectError([&] { AdvFieldDefsFromEngine(visible, all, bad, columns); }, 30031, "Field #98 not found");
}

TEST(FieldConversions, UnknownFieldTypeAndLongNames) {
  TFieldDefs platform;
  platform.Add("Untyped", ftUnknown);
  TZYRFieldDefs fields;
  // A field without a known type is refused instead of being given a default engine type.
  EXPECT_EQ(NativeErrorOf([&] { FieldDefsToEngine(platform, fields); }), 30289);
  // Names are refused, never cut to what the engine keeps.
  platform.Clear();
  platform.Add(std::string(256, 'n'), ftInteger);
  EXPECT_EQ(NativeErrorOf([&] { FieldDefsToEngine(platform, fields); }), 10239);
  // Algorithm 3 is kept, while numbers out of range become 0 without an error, in both directions:
  // 4 on the way in and 255 on the way out.
  EXPECT_EQ(CompressionAlgorithmToEngine(3), 3);
  EXPECT_EQ(CompressionAlgorithmToEngine(4), 0);
  EXPECT_EQ(CompressionAlgorithmFromEngine(255), 0);
}

TEST(ForeignKeyConversions, ToConstraintAndBack) {
  TZYRForeignKeyDef key;
  key.Name = "fk_owner";
  key.ReferencedTable = "Owners";
  // The key has a name and a referenced table but no field names yet. The message carries both, so
  // the whole text is compared here.
  ExpectError(
      [&] {
        TZYRConstraintDefForeignKey c;
        ForeignKeyDefToConstraint(key, c);
      },
      11418,
      "Error - no columns specified in foreign key definition, key name = fk_owner, reference table name = Owners");
  // A comma with a space separates names too; the space must not become part of "Kind".
  key.FieldNames = "OwnerId, Kind";
  key.MatchType = fkmFull;
  key.DeleteAction = fkaCascade;
  key.UpdateAction = fkaSetNull;
  TZYRConstraintDefForeignKey c;
  // A stale id, set so that the check for -1 below proves that the conversion resets it.
  c.SetObjectID(5);
  ForeignKeyDefToConstraint(key, c);
  EXPECT_EQ(c.GetObjectID(), -1);
  EXPECT_EQ(c.GetName(), "fk_owner");
  EXPECT_EQ(c.GetReference(1).Name, "Owners");
  ASSERT_EQ(c.GetColumns().GetCount(), 2);
  EXPECT_EQ(c.GetColumns().GetColumn(1).FieldName, "Kind");
  // A foreign key definition knows its columns by name only, so the field id stays unresolved at
  // -1.
  EXPECT_EQ(c.GetColumns().GetColumn(1).FieldID, -1);

  TZYRForeignKeyDefs keys;
  keys.AddForeignKeyDef().Assign(key);
  keys.AddForeignKeyDef() = TZYRForeignKeyDef{"fk_self", 0, 0, 0, "owners", "Parent"};
  keys.AddForeignKeyDef() = TZYRForeignKeyDef{"fk_x", 0, 0, 0, "Others", "X"};
  // "OWNERS" matches both "Owners" and "owners", since table names compare without regard to case.
  // Each matching key is rewritten, while "Others" stays.
  RenameForeignKeyReferences("OWNERS", "People", keys);
  EXPECT_EQ(keys.GetItem(0)->ReferencedTable, "People");
  EXPECT_EQ(keys.GetItem(1)->ReferencedTable, "People");
  EXPECT_EQ(keys.GetItem(2)->ReferencedTable, "Others");
}

// ---- Round trips of random definitions ----

class RoundTrip : public testing::Test {
 protected:
  // The seed is fixed, and the test framework builds a new fixture object for each test, so every
  // test starts from the same state whichever tests ran before it.
  std::mt19937 R{20261217};
  // Both ends are included, so an index into a list needs its size less one as High.
  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(R); }
  bool Coin() { return Pick(0, 1) == 1; }
  // The number keeps names distinct within a list, whatever the coins say. Spaces and a non-ASCII
  // letter occur, but no comma or semicolon, because those would split a name in field-name lists.
  std::string Name(int I) { return (Coin() ? "col " : "Fld_") + std::to_string(I) + (Coin() ? "é" : ""); }

  // Field types whose engine type gives them back.
  std::vector<TFieldType> PlatformTypes() {
    std::vector<TFieldType> out;
    // A type that comes back as another one would fail the equality checks of the framework round
    // trip, so it is left out here.
    for (const TSQLFieldType& t : SQLFieldTypes())
      if (AdvancedTypeToFieldType(FieldTypeToAdvancedType(t.FieldType)) == t.FieldType) out.push_back(t.FieldType);
    return out;
  }

  // At least one column is always made, which the index test relies on when it picks between 1 and
  // the column count.
  void RandomColumns(TZYRAdvFieldDefs& Columns) {
    Columns.Clear();
    const int n = Pick(1, 8);
    for (int i = 0; i < n; ++i) {
      TZYRAdvFieldDef& a = Columns.AddFieldDef();
      a.Name = Name(i);
      // Any number between the two constants can be drawn, so each code in that range has to be a
      // type the conversions accept.
      a.DataType = static_cast<uint8_t>(Pick(aftChar, aftWideMemo));
      a.Size = Pick(0, 500);
      a.Required = Coin();
      // Default, minimum and maximum are an integer, a large integer and a string whatever type
      // the column has. The conversions therefore have to carry a value along without fitting it
      // to its column. About half of them stay null, which must survive as well.
      if (Coin()) a.DefaultValue.SetAsInteger(Pick(-5, 5));
      if (Coin()) a.MinValue.SetAsLargeInt(Pick(-100, 0));
      if (Coin()) a.MaxValue.SetAsString("z" + std::to_string(Pick(0, 9)));
      a.Increment = Pick(1, 9);
      a.InitialValue = Pick(-9, 9);
      a.MinAutoIncValue = Pick(0, 3);
      // INT64_MAX is also what a new column starts with; the other choice, 100 to 1000, stays
      // above the largest minimum, 3.
      a.MaxAutoIncValue = Coin() ? INT64_MAX : Pick(100, 1000);
      a.Cycled = Coin();
      a.BlobCompressionAlgorithm = static_cast<uint8_t>(Pick(0, 3));
      a.BlobCompressionMode = static_cast<uint8_t>(Pick(0, 9));
      a.BlobBlockSize = Pick(1, 200000);
    }
  }

  // Definition lists compare by their stream form, which holds every stored setting.
  static void ExpectSameStreams(const TZYRMetaObjectDefs& A, const TZYRMetaObjectDefs& B) {
    TZYRMemoryStream a, b;
    A.SaveToStream(a);
    B.SaveToStream(b);
    // The sizes must agree first because memcmp reads that many bytes from both buffers. A failed
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(a.Size(), b.Size());
    EXPECT_EQ(std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())), 0);
  }

  static void ExpectSameValue(const TZYRVariant& A, const TZYRVariant& B, const std::string& What) {
    ASSERT_EQ(A.IsNull(), B.IsNull()) << What;
    // Values are compared only when both are present; null against null already counts as equal.
    if (!A.IsNull()) EXPECT_EQ(A.Compare(B, true, false, false), 0) << What;
  }

  static void ExpectSameColumns(const TZYRAdvFieldDefs& A, const TZYRAdvFieldDefs& B) {
    // Checked before the loop, which uses A's count to index B as well.
    ASSERT_EQ(A.GetCount(), B.GetCount());
    for (int32_t i = 0; i < A.GetCount(); ++i) {
      const TZYRAdvFieldDef& a = A.GetItem(i);
      const TZYRAdvFieldDef& b = B.GetItem(i);
      EXPECT_EQ(a.Name, b.Name);
      EXPECT_EQ(a.DataType, b.DataType) << a.Name;
      EXPECT_EQ(a.Size, b.Size) << a.Name;
      EXPECT_EQ(a.Required, b.Required) << a.Name;
      EXPECT_EQ(a.Increment, b.Increment) << a.Name;
      EXPECT_EQ(a.InitialValue, b.InitialValue) << a.Name;
      EXPECT_EQ(a.MinAutoIncValue, b.MinAutoIncValue) << a.Name;
      EXPECT_EQ(a.MaxAutoIncValue, b.MaxAutoIncValue) << a.Name;
      EXPECT_EQ(a.Cycled, b.Cycled) << a.Name;
      EXPECT_EQ(a.BlobCompressionAlgorithm, b.BlobCompressionAlgorithm) << a.Name;
      EXPECT_EQ(a.BlobCompressionMode, b.BlobCompressionMode) << a.Name;
      EXPECT_EQ(a.BlobBlockSize, b.BlobBlockSize) << a.Name;
      ExpectSameValue(a.DefaultValue, b.DefaultValue, a.Name + " default");
      ExpectSameValue(a.MinValue, b.MinValue, a.Name + " min");
      ExpectSameValue(a.MaxValue, b.MaxValue, a.Name + " max");
    }
  }
};

TEST_F(RoundTrip, ColumnsThroughTheEngine) {
  for (int round = 0; round < 200; ++round) {
    TZYRAdvFieldDefs columns, back;
    RandomColumns(columns);
    TZYRFieldDefs fields;
    TZYRConstraintDefs constraints;
    // With no indexes passed, the constraints can only be the NOT NULL and CHECK ones of the
    // columns.
    AdvFieldDefsToEngine(columns, fields, TZYRIndexDefs(), constraints, false);
    // Reading back finds a constraint's column by field id, so the ids must be assigned before the
    // next call.
    NumberFields(fields, constraints);
    // The same list serves as the visible fields and as the whole table: nothing is hidden, and
    // every constraint finds its column.
    AdvFieldDefsFromEngine(fields, fields, constraints, back);
    ExpectSameColumns(columns, back);
    // And from there into the engine again: the same fields and constraints.
    TZYRFieldDefs fieldsAgain;
    TZYRConstraintDefs constraintsAgain;
    AdvFieldDefsToEngine(back, fieldsAgain, TZYRIndexDefs(), constraintsAgain, false);
    // Numbering starts at 100 again, so the ids agree with the first pass and the streams can
    // match byte for byte.
    NumberFields(fieldsAgain, constraintsAgain);
    ExpectSameStreams(fields, fieldsAgain);
    ExpectSameStreams(constraints, constraintsAgain);

    // The framework's view of the same table keeps names, types, sizes and NOT NULL.
    TFieldDefs platform;
    FieldDefsFromEngine(fields, constraints, platform);
    ASSERT_EQ(platform.GetCount(), columns.GetCount());
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      EXPECT_EQ(platform.GetItem(i).Name, columns.GetItem(i).Name);
      // The drawn column types need not map back to themselves, so the expected type is computed
      // with the mapping instead of being compared with an original framework type.
      EXPECT_EQ(platform.GetItem(i).DataType, AdvancedTypeToFieldType(columns.GetItem(i).DataType));
      EXPECT_EQ(platform.GetItem(i).Required, columns.GetItem(i).Required);
    }
    // Stops after the first bad round, so one defect is not reported up to 200 times. It also
    // notices an ASSERT that failed inside a helper.
    if (HasFailure()) return;
  }
}

TEST_F(RoundTrip, FrameworkFieldsThroughColumnsAndEngine) {
  // Must not be empty, since each round picks an index from 0 to its size less one.
  const std::vector<TFieldType> types = PlatformTypes();
  for (int round = 0; round < 200; ++round) {
    TFieldDefs platform, back;
    const int n = Pick(1, 8);
    for (int i = 0; i < n; ++i)
      platform.Add(Name(i), types[static_cast<size_t>(Pick(0, static_cast<int>(types.size()) - 1))], Pick(0, 300),
                   Coin());
    // Through the columns and back.
    TZYRAdvFieldDefs columns;
    FieldDefsToAdvFieldDefs(platform, columns);
    AdvFieldDefsToFieldDefs(columns, back);
    // Through the columns into the engine (NOT NULL as constraints) and back.
    TZYRFieldDefs fields;
    TZYRConstraintDefs constraints;
    AdvFieldDefsToEngine(columns, fields, TZYRIndexDefs(), constraints, false);
    NumberFields(fields, constraints);
    TFieldDefs fromEngine;
    FieldDefsFromEngine(fields, constraints, fromEngine);
    // Straight into the engine: the same engine types.
    TZYRFieldDefs direct;
    // This route returns fields only and takes no constraint list, so NOT NULL is not compared for
    // it below.
    FieldDefsToEngine(platform, direct);
    // Both ways back, through the columns alone and through the engine, have to give the
    // definitions the round started with.
    for (const TFieldDefs* other : {&back, &fromEngine}) {
      ASSERT_EQ(other->GetCount(), n);
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(other->GetItem(i).Name, platform.GetItem(i).Name);
        EXPECT_EQ(other->GetItem(i).DataType, platform.GetItem(i).DataType);
        EXPECT_EQ(other->GetItem(i).Size, platform.GetItem(i).Size);
        EXPECT_EQ(other->GetItem(i).Required, platform.GetItem(i).Required);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      // The direct route and the one through the columns must agree on engine type and size, or a
      // table would depend on the route used to define it.
      EXPECT_EQ(direct.GetItem(i)->GetAdvancedType(), fields.GetItem(i)->GetAdvancedType());
      EXPECT_EQ(direct.GetItem(i)->GetSize(), fields.GetItem(i)->GetSize());
    }
    if (HasFailure()) return;
  }
}

TEST_F(RoundTrip, Indexes) {
  for (int round = 0; round < 200; ++round) {
    TZYRAdvFieldDefs columns;
    RandomColumns(columns);
    // Random engine indexes over the columns.
    TZYRIndexDefs engine;
    // Zero is included, so an empty list has to convert to an empty list.
    const int n = Pick(0, 4);
    for (int i = 0; i < n; ++i) {
      TZYRIndexDef* x = engine.AddIndexDef();
      x->SetName("Index " + std::to_string(i));
      // Only the first index can be primary, which leaves at most one per table. Unique is drawn
      // independently, so both flags can be set and both have to survive.
      x->SetPrimary(i == 0 && Coin());
      x->SetUnique(Coin());
      // Distinct columns in random order: a column named twice takes the flags of both mentions.
      std::vector<int32_t> order(static_cast<size_t>(columns.GetCount()));
      // The first entries of a shuffled 0..n-1 are distinct columns: with the order 2, 0, 1 and a
      // count of 2, the index covers columns 2 and 0.
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), R);
      // At least one column, because an index with an empty field list is refused.
      x->SetColumnCount(Pick(1, columns.GetCount()));
      for (int32_t c = 0; c < x->GetColumnCount(); ++c) {
        x->GetColumn(c).SetFieldName(columns.GetItem(order[static_cast<size_t>(c)]).Name);
        x->GetColumn(c).SetDescending(Coin());
        x->GetColumn(c).SetCaseInsensitive(Coin());
      }
    }
    // Engine -> framework -> engine gives the same indexes.
    TIndexDefs platform;
    IndexDefsFromEngine(engine, platform);
    TZYRIndexDefs again;
    // No framework fields are passed, so each name has to be resolved through the columns.
    IndexDefsToEngine(platform, again, nullptr, &columns);
    ASSERT_EQ(again.GetCount(), n);
    for (int32_t i = 0; i < n; ++i) {
      const TZYRIndexDef& a = *engine.GetItem(i);
      const TZYRIndexDef& b = *again.GetItem(i);
      EXPECT_EQ(a.GetName(), b.GetName());
      EXPECT_EQ(a.GetPrimary(), b.GetPrimary());
      EXPECT_EQ(a.GetUnique(), b.GetUnique());
      ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
      for (int32_t c = 0; c < a.GetColumnCount(); ++c) {
        EXPECT_EQ(a.GetColumn(c).GetFieldName(), b.GetColumn(c).GetFieldName());
        EXPECT_EQ(a.GetColumn(c).GetDescending(), b.GetColumn(c).GetDescending());
        EXPECT_EQ(a.GetColumn(c).GetCaseInsensitive(), b.GetColumn(c).GetCaseInsensitive());
      }
    }
    // Framework -> engine -> framework gives the same text.
    TIndexDefs platformAgain;
    IndexDefsFromEngine(again, platformAgain);
    ASSERT_EQ(platformAgain.GetCount(), n);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(platformAgain.GetItem(i).Name, platform.GetItem(i).Name);
      EXPECT_EQ(platformAgain.GetItem(i).Fields, platform.GetItem(i).Fields);
      // The direction and case flags need no check of their own here; the engine comparison above
      // covered them column by column.
      EXPECT_EQ(platformAgain.GetItem(i).Options, platform.GetItem(i).Options);
    }
    if (HasFailure()) return;
  }
}

TEST_F(RoundTrip, ForeignKeys) {
  for (int round = 0; round < 200; ++round) {
    TZYRForeignKeyDefs keys, back;
    const int n = Pick(0, 5);
    for (int i = 0; i < n; ++i) {
      TZYRForeignKeyDef& k = keys.AddForeignKeyDef();
      k.Name = "fk" + std::to_string(i);
      // The last constant is itself a valid code, so the range includes it.
      k.MatchType = static_cast<uint8_t>(Pick(0, fkmLast));
      k.DeleteAction = static_cast<uint8_t>(Pick(0, fkaLast));
      k.UpdateAction = static_cast<uint8_t>(Pick(0, fkaLast));
      k.ReferencedTable = "Parent " + std::to_string(Pick(0, 3));
      const int columns = Pick(1, 4);
      // Gives text such as "Fld_0;col 1". The text is compared as a whole at the end, and a
      // constraint keeps names without their separators, so the input has to use the bare
      // semicolon that the way back writes.
      for (int c = 0; c < columns; ++c) k.FieldNames += (c ? ";" : "") + Name(c);
    }
    TZYRConstraintDefs constraints;
    constraints.AddNotNull()->SetField("other kinds are skipped");
    ForeignKeyDefsToConstraints(keys, constraints);
    // The NOT NULL entry is still there: foreign keys are appended to the constraints, unlike the
    // column conversion, which empties the list first.
    ASSERT_EQ(constraints.GetCount(), n + 1);
    ForeignKeyDefsFromConstraints(constraints, back);
    ASSERT_EQ(back.GetCount(), n);
    // And into constraints again: the same foreign keys.
    TZYRConstraintDefs again;
    // Repeats the entry the first list began with, since the streams below are compared as a
    // whole.
    again.AddNotNull()->SetField("other kinds are skipped");
    ForeignKeyDefsToConstraints(back, again);
    ExpectSameStreams(constraints, again);
    for (int32_t i = 0; i < n; ++i) {
      const TZYRForeignKeyDef& a = *keys.GetItem(i);
      const TZYRForeignKeyDef& b = *back.GetItem(i);
      EXPECT_EQ(a.Name, b.Name);
      EXPECT_EQ(a.MatchType, b.MatchType);
      EXPECT_EQ(a.DeleteAction, b.DeleteAction);
      EXPECT_EQ(a.UpdateAction, b.UpdateAction);
      EXPECT_EQ(a.ReferencedTable, b.ReferencedTable);
      EXPECT_EQ(a.FieldNames, b.FieldNames);
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kv::engine::sql
