// Scan search conditions: the array's copies and errors, comparisons taken
// out of expressions (through the SQL-layer doubles) as index bounds and
// given back afterwards, and index scans over those bounds selecting the
// rows the expressions select, NULLs included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/support/BTreeTestSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine {
namespace {

using namespace testing;

TEST(ScanConditionsTest, ArrayCopiesAndRefuses) {
  TZYRScanSearchConditionArray conditions;
  TZYRScanSearchCondition c;
  EXPECT_EQ(NativeErrorOf([&] { conditions.Add(c); }), 10388);  // neither expression nor index
  c.IndexID = 7;
  c.Kind = ckLess;
  conditions.Add(c);
  c.Kind = ckGreater;  // the array holds its own copy
  EXPECT_EQ(conditions.GetItem(0).Kind, ckLess);
  // A null expression gets an entry of its own, while the empty condition given to Add above was
  // refused, so the count goes from one to two.
  conditions.AddExpression(nullptr);
  EXPECT_EQ(conditions.GetCount(), 2);
  // With two entries the valid positions are 0 and 1, so 2 is the first one past the end. It and
  // -1 raise the same error.
  EXPECT_EQ(NativeErrorOf([&] { conditions.Delete(2); }), 10413);
  EXPECT_EQ(NativeErrorOf([&] { conditions.Delete(-1); }), 10413);
  // Deleting the index condition moves the expression's entry down to position 0. Its IndexID of
  // -1 shows that it is tied to no index.
  conditions.Delete(0);
  EXPECT_EQ(conditions.GetItem(0).IndexID, -1);

  TZYRScanRestoreList list;
  // An entry with all three parts null names no expression to give a comparison back to, so
  // restoring raises an error instead of skipping it.
  list.Add({nullptr, nullptr, nullptr});
  EXPECT_EQ(NativeErrorOf([&] { TZYRScanSearchConditionArray::RestoreConditions(list); }), 20060);
}

// Table (a integer, b integer, s char(10)); indexes in definition order.
struct TSchema {
  TSchema() {
    for (auto [name, type] : {std::pair{"a", aftInteger}, {"b", aftInteger}, {"s", aftChar}}) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(name);
      f->SetFieldType(type, type == aftChar ? 10 : 0);
    }
    // The layout depends on the full field list, so it is calculated once all three fields are in.
    // The record buffers and memory offsets used by the tests below rest on it.
    fields.CalcRecordLayout();
  }
  // Both flags go to every column of the index. A test that needs mixed directions changes the
  // single column afterwards. Calls append, and their order matters, since extraction picks the
  // first index that fits.
  void AddIndex(int32_t ID, std::vector<std::string> Columns, bool Descending = false, bool CaseInsensitive = false) {
    auto d = std::make_unique<TZYRIndexDef>();
    d->SetName("I" + std::to_string(ID));
    d->SetObjectID(ID);
    d->SetColumnCount(int32_t(Columns.size()));
    for (size_t i = 0; i < Columns.size(); ++i) {
      d->GetColumn(int32_t(i)).SetFieldName(Columns[i]);
      d->GetColumn(int32_t(i)).SetDescending(Descending);
      d->GetColumn(int32_t(i)).SetCaseInsensitive(CaseInsensitive);
    }
    indexes.AddItem(std::move(d));
  }
  TZYRFieldDefs fields;
  TZYRIndexDefs indexes;
};

// Each case builds a table and a conjunction, extracts what an index can serve, checks the bounds
// and the text that stays behind, then restores the comparisons and checks that none was lost.
TEST(ScanConditionsTest, ExtractionTakesWhatAnIndexServes) {
  struct Expected {
    uint8_t kind;
    int32_t index;
    // A value of -1 means the buffer is not looked at, as for the string case, where there is no
    // number to compare.
    int32_t value;  // of the field in the condition's record buffer (numbers only)
  };
  struct Case {
    const char* what;
    std::function<void(TSchema&)> indexes;
    std::function<void(TExpressionDouble&)> expression;
    // The bounds expected after the expression's own entry, in the order in which their
    // comparisons were written.
    std::vector<Expected> conditions;
    std::string left;  // the expression after extraction
  } cases[] = {
      {"equality on a first column", [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) { e.Compare("a", opEqual, 5); }, {{ckEqual, 1, 5}}, ""},
      {"every operator in key order", [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) {
         // No comparison is merged with or checked against another: a<1 and a>2 exclude each
         // other, yet each becomes its own bound.
         e.Compare("a", opLess, 1);
         e.Compare("a", opGreater, 2);
         e.Compare("a", opLessEqual, 3);
         e.Compare("a", opGreaterEqual, 4);
       },
       {{ckLess, 1, 1}, {ckGreater, 1, 2}, {ckLessEqual, 1, 3}, {ckGreaterEqual, 1, 4}}, ""},
      {"descending first column mirrors the kinds", [](TSchema& s) { s.AddIndex(1, {"a"}, true); },
       [](TExpressionDouble& e) {
         // Kinds speak of key order, not of values. In a descending index larger values come
         // first, so a>5 lies before the key 5 and becomes ckLess, a<=9 becomes ckGreaterEqual,
         // and equality stays as it is.
         e.Compare("a", opGreater, 5);
         e.Compare("a", opLessEqual, 9);
         e.Compare("a", opEqual, 7);
       },
       {{ckLess, 1, 5}, {ckGreaterEqual, 1, 9}, {ckEqual, 1, 7}}, ""},
      {"second column of an index is not served", [](TSchema& s) { s.AddIndex(1, {"a", "b"}); },
       [](TExpressionDouble& e) { e.Compare("b", opEqual, 3); }, {}, "b=3"},
      {"first matching index in definition order",
       [](TSchema& s) {
         // Index 1 starts with b and cannot serve a. Indexes 2 and 3 both start with a, and 2 wins
         // by coming earlier, although 3 has no further column.
         s.AddIndex(1, {"b"});
         s.AddIndex(2, {"a", "b"});
         s.AddIndex(3, {"a"});
       },
       [](TExpressionDouble& e) { e.Compare("a", opEqual, 8); }, {{ckEqual, 2, 8}}, ""},
      {"not-equal and reversed operands stay",
       [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) {
         // Rows with a<>1 lie on both sides of a key, so one bound cannot describe them, and 4<a
         // has its constant on the left. Only a>0 moves, and the two that stay keep their order.
         e.Compare("a", opNotEqual, 1);
         e.Compare("a", opLess, 4).ConstantFirst = true;
         e.Compare("a", opGreater, 0);
       },
       {{ckGreater, 1, 0}}, "a<>1 AND 4<a"},
      {"string case option must match the column's",
       [](TSchema& s) { s.AddIndex(1, {"s"}, false, true); },
       [](TExpressionDouble& e) {
         // The index column ignores case. The first comparison does not ask for that and stays;
         // the second does, through its last argument, and is taken as the bound.
         e.Compare("s", opEqual, std::string("abc"));
         e.Compare("s", opEqual, std::string("ABC"), true);
       },
       {{ckEqual, 1, -1}}, "s='abc'"},
      {"no index at all", [](TSchema&) {}, [](TExpressionDouble& e) { e.Compare("a", opEqual, 5); }, {}, "a=5"},
  };
  for (auto& c : cases) {
    TSchema schema;
    c.indexes(schema);
    TExpressionDouble expression(&schema.fields);
    c.expression(expression);
    // Taken before extraction changes the expression, as the reference for the check after
    // restoring.
    const std::string before = expression.ToString();

    TZYRScanSearchConditionArray conditions;
    conditions.AddExpression(&expression);
    TZYRScanRestoreList restore;
    conditions.ExtractConditions(schema.indexes, restore);
    // The extra one is the expression's own entry at position 0, which remains even when all its
    // comparisons have moved. A wrong count stops the test here, because the loop below reads by
    // position.
    ASSERT_EQ(conditions.GetCount(), int32_t(c.conditions.size()) + 1) << c.what;
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      const TZYRScanSearchCondition& got = conditions.GetItem(int32_t(i) + 1);
      EXPECT_EQ(got.Kind, c.conditions[i].kind) << c.what << " #" << i;
      EXPECT_EQ(got.IndexID, c.conditions[i].index) << c.what << " #" << i;
      // One comparison gives a value for the first column only, so the bound covers one column
      // even on an index over (a, b).
      EXPECT_EQ(got.ColumnCount, 1) << c.what;
      EXPECT_EQ(got.Expression, nullptr) << c.what;
      if (c.conditions[i].value != -1) {
        // Every case that expects a number compares column a, so its offset serves them all.
        const int32_t offset = schema.fields.FindByName("a")->GetMemoryOffset();
        EXPECT_EQ(LoadLE32s(got.RecordBuffer + offset), c.conditions[i].value) << c.what << " #" << i;
      }
    }
    EXPECT_EQ(expression.ToString(), c.left) << c.what;
    EXPECT_EQ(expression.IsEmpty(), c.left.empty()) << c.what;
    EXPECT_EQ(restore.GetCount(), int32_t(c.conditions.size())) << c.what;

    // Restoring appends the moved comparisons back to the conjunction.
    TZYRScanSearchConditionArray::RestoreConditions(restore);
    EXPECT_EQ(restore.GetCount(), 0);
    std::string restored = expression.ToString();
    // Splits the text at " AND " (five characters, hence the + 5) and sorts the parts, because
    // restored comparisons may come back in another place. "a<>1 AND 4<a" gives "4<a" and "a<>1";
    // an empty text gives no parts.
    auto words = [](std::string s) {
      std::vector<std::string> w;
      for (size_t at; (at = s.find(" AND ")) != std::string::npos; s.erase(0, at + 5)) w.push_back(s.substr(0, at));
      if (!s.empty()) w.push_back(s);
      std::sort(w.begin(), w.end());
      return w;
    };
    EXPECT_EQ(words(restored), words(before)) << c.what;
  }
}

TEST(ScanConditionsTest, ExtractionErrors) {
  TSchema schema;
  schema.AddIndex(1, {"a"});
  auto empty = std::make_unique<TZYRIndexDef>();
  // The column count is never set, so this index has no first column to match a comparison
  // against.
  empty->SetName("E");
  TZYRIndexDefs broken;
  broken.AddItem(std::move(empty));
  struct Case {
    const char* what;
    const TZYRIndexDefs* indexes;
    std::string field;
    int32_t code;
  } cases[] = {
      {"field missing from the table", &schema.indexes, "zz", 20055},
      {"index without columns", &broken, "a", 20057},
  };
  for (auto& c : cases) {
    TExpressionDouble expression(&schema.fields);
    // Naming the unknown field "zz" must not fail here, outside the error check; the error is
    // expected from the extraction.
    expression.Compare(c.field, opEqual, 1);
    TZYRScanSearchConditionArray conditions;
    TZYRScanRestoreList restore;
    EXPECT_EQ(NativeErrorOf([&] { expression.ExtractScanConditions(*c.indexes, conditions, restore); }), c.code)
        << c.what;
  }
}

// Rows of (a, b) over every pair of NULL, 1 .. 5 and NULL, 1 .. 3, twice, on
// small pages, so that the NULL runs span leaves. Row i has record id i.
struct TNullRows {
  // Gives 2 * 6 * 4 = 48 rows with b changing fastest: row 14 is (3, 2) and its twin is row 38.
  // The schema is kept by reference and must outlive the rows.
  explicit TNullRows(const TSchema& Schema) : schema(Schema) {
    const std::vector<std::optional<int32_t>> as = {std::nullopt, 1, 2, 3, 4, 5}, bs = {std::nullopt, 1, 2, 3};
    for (int copy = 0; copy < 2; ++copy)
      for (auto a : as)
        for (auto b : bs) rows.push_back(Record({a, b}));
  }
  // Values not given count as NULL, and string fields are NULL whatever is given, so {3, 2} makes
  // the row (3, 2, NULL).
  std::vector<uint8_t> Record(std::vector<std::optional<int32_t>> Values) const {
    // Zero bytes mean that no NULL bit is set; the loop sets bit i at the start of the record for
    // each field i without a value.
    std::vector<uint8_t> r(size_t(schema.fields.GetRecordBufferSize()), 0);
    Values.resize(size_t(schema.fields.GetCount()));
    for (int32_t i = 0; i < schema.fields.GetCount(); ++i) {
      const std::optional<int32_t>& v = Values[size_t(i)];
      if (v && !IsStringType(schema.fields.GetItem(i)->GetBaseType()))
        StoreLE32(r.data() + schema.fields.GetItem(i)->GetMemoryOffset(), uint32_t(*v));
      else
        SetBitValue(true, i, r.data());
    }
    return r;
  }
  const TSchema& schema;
  std::vector<std::vector<uint8_t>> rows;
};

// The ids a scan answers, in scan order.
std::vector<int> ScanIds(TZYRBTreeIndex& Tree, bool Forward, const TZYRScanSearchCondition* Start,
                         const TZYRScanSearchCondition* End) {
  // Carries the position from one ScanNext call to the next, so one object serves the whole scan,
  // and only the first call passes true for first.
  TZYRIndexScanState state;
  std::vector<int> ids;
  TZYRRecordID id;
  for (bool first = true; Tree.ScanNext(kSession, first, Forward, Start, End, nullptr, id, &state); first = false)
    ids.push_back(id.PageNo);
  return ids;
}

TEST(ScanConditionsTest, IndexBoundsSelectWhatTheExpressionSelects) {
  struct Shape {
    const char* what;
    std::vector<std::string> columns;
    bool descending;
    // Overrides the direction of the second column, which AddIndex sets equal to the first;
    // one-column shapes ignore it.
    bool secondDescending;
  } shapes[] = {
      {"a", {"a"}, false, false},          {"a desc", {"a"}, true, true},
      {"a, b", {"a", "b"}, false, false},  {"a desc, b desc", {"a", "b"}, true, true},
      {"a, b desc", {"a", "b"}, false, true},
  };
  struct Where {
    const char* what;
    std::function<void(TExpressionDouble&)> build;
  } wheres[] = {
      {"a<3", [](TExpressionDouble& e) { e.Compare("a", opLess, 3); }},
      {"a<=3", [](TExpressionDouble& e) { e.Compare("a", opLessEqual, 3); }},
      {"a=3", [](TExpressionDouble& e) { e.Compare("a", opEqual, 3); }},
      {"a>=3", [](TExpressionDouble& e) { e.Compare("a", opGreaterEqual, 3); }},
      {"a>3", [](TExpressionDouble& e) { e.Compare("a", opGreater, 3); }},
      {"a between 2 and 4",
       [](TExpressionDouble& e) {
         e.Compare("a", opGreaterEqual, 2);
         e.Compare("a", opLessEqual, 4);
       }},
      {"a>1 and a<5",
       [](TExpressionDouble& e) {
         e.Compare("a", opGreater, 1);
         e.Compare("a", opLess, 5);
       }},
      {"a<=5 (every value)", [](TExpressionDouble& e) { e.Compare("a", opLessEqual, 5); }},
      {"a<1 (no value)", [](TExpressionDouble& e) { e.Compare("a", opLess, 1); }},
      {"a>5 (no value)", [](TExpressionDouble& e) { e.Compare("a", opGreater, 5); }},
  };
  for (const Shape& shape : shapes) {
    TSchema schema;
    schema.AddIndex(1, shape.columns, shape.descending);
    TZYRIndexDef& def = *schema.indexes.GetItem(0);
    // Has to happen before the inserts below, since the column directions decide where each key
    // goes in the tree.
    if (def.GetColumnCount() > 1) def.GetColumn(1).SetDescending(shape.secondDescending);
    TNullRows data(schema);
    ScratchDir dir;
    auto store = DiskStore(dir, 128);
    TZYRBTreeKeyRef keyRef;
    keyRef.Init(def, &schema.fields);
    TZYRBTreeIndex tree(*store, keyRef);
    // The row number is stored as the page number of the record id, which is what ScanIds reads
    // back.
    for (size_t i = 0; i < data.rows.size(); ++i) tree.InsertRecordKey(kSession, data.rows[i].data(), {int32_t(i), 0});

    for (const Where& where : wheres) {
      const std::string what = std::string(shape.what) + ": " + where.what;
      TExpressionDouble expression(&schema.fields);
      where.build(expression);
      std::vector<int> expected;
      // The expected rows come from evaluating the expression on each row, which must be done
      // before extraction empties it. For a=3 they are rows 12 to 15 and 36 to 39.
      for (size_t i = 0; i < data.rows.size(); ++i) {
        expression.BindRecordBuffer(data.rows[i].data());
        if (expression.GetValueAsBoolean()) expected.push_back(int(i));
      }

      TZYRScanSearchConditionArray conditions;
      conditions.AddExpression(&expression);
      TZYRScanRestoreList restore;
      conditions.ExtractConditions(schema.indexes, restore);
      // If a comparison stayed behind, the bounds would stand for only part of the condition, and
      // the comparison with the expected rows would mean nothing.
      ASSERT_TRUE(expression.IsEmpty()) << what;
      const TZYRScanSearchCondition* lower = nullptr;
      const TZYRScanSearchCondition* upper = nullptr;
      for (int32_t i = 1; i < conditions.GetCount(); ++i) {
        // Sides follow key order: on a descending index a<3 arrives as ckGreater. The pointers
        // refer to entries of the array, which must stay unchanged until the scans are done.
        const TZYRScanSearchCondition& c = conditions.GetItem(i);
        (TZYRBTreeIndex::GetBoundKind(c) < 0 ? lower : upper) = &c;
      }
      ASSERT_TRUE(lower || upper) << what;
      // A scan needs a start condition, so a lone upper bound is passed as the start with no end,
      // and must still limit the rows. The backward scan mirrors this with a lone lower bound.
      std::vector<int> forward = lower ? ScanIds(tree, true, lower, upper) : ScanIds(tree, true, upper, nullptr);
      std::vector<int> backward = upper ? ScanIds(tree, false, upper, lower) : ScanIds(tree, false, lower, nullptr);
      std::reverse(backward.begin(), backward.end());
      // Compared before sorting, so the two directions must agree on order as well, down to the
      // twin rows with equal keys.
      EXPECT_EQ(backward, forward) << what;
      // The scan answers in key order while the expected ids ascend by row number, so the order is
      // dropped for this last check.
      std::sort(forward.begin(), forward.end());
      EXPECT_EQ(forward, expected) << what;
      TZYRScanSearchConditionArray::RestoreConditions(restore);
    }
  }
}

// Bounds over both columns of (a, b): a comparison is decided by the first
// column that differs and is unknown once a NULL is reached; an equality
// bound still finds NULL keys.
TEST(ScanConditionsTest, TwoColumnBoundsAndNullEquality) {
  TSchema schema;
  schema.AddIndex(1, {"a", "b"});
  TNullRows data(schema);
  ScratchDir dir;
  auto store = DiskStore(dir, 128);
  TZYRBTreeKeyRef keyRef;
  keyRef.Init(*schema.indexes.GetItem(0), &schema.fields);
  TZYRBTreeIndex tree(*store, keyRef);
  for (size_t i = 0; i < data.rows.size(); ++i) tree.InsertRecordKey(kSession, data.rows[i].data(), {int32_t(i), 0});
  auto value = [&](size_t Row, int32_t Field) -> std::optional<int32_t> {
    const uint8_t* r = data.rows[Row].data();
    // The NULL bit has to be tested first: the bytes of a NULL field are zero and would read as
    // the value 0.
    if (IsBitSet(uint32_t(Field), r)) return std::nullopt;
    return int32_t(LoadLE32(r + schema.fields.GetItem(Field)->GetMemoryOffset()));
  };
  // (a, b) against (3, 2) under SQL's three-valued logic: -2 unknown, else the sign.
  auto compare = [&](size_t Row) {
    // For example (2, NULL) gives -1, since a already decides, (3, NULL) gives -2, since b is
    // needed and unknown, and (3, 1) gives -1.
    const std::optional<int32_t> a = value(Row, 0), b = value(Row, 1);
    if (!a) return -2;
    if (*a != 3) return *a < 3 ? -1 : 1;
    if (!b) return -2;
    return *b < 2 ? -1 : *b > 2 ? 1 : 0;
  };
  // The second record keeps b = 2, but its cases use one column, so only the NULL in a counts.
  auto bound = data.Record({3, 2}), nullBound = data.Record({std::nullopt, 2});
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<uint8_t>* record;
    int32_t columns;
    // Unknown is -2, so a test for >= 0 leaves it out by itself, while "less or equal" has to name
    // -1 and 0; a plain <= 0 would let unknown rows in.
    std::function<bool(size_t)> selects;
  } cases[] = {
      {"(a,b) < (3,2)", ckLess, &bound, 2, [&](size_t r) { return compare(r) == -1; }},
      {"(a,b) <= (3,2)", ckLessEqual, &bound, 2, [&](size_t r) { int c = compare(r); return c == -1 || c == 0; }},
      {"(a,b) = (3,2)", ckEqual, &bound, 2, [&](size_t r) { return compare(r) == 0; }},
      {"(a,b) >= (3,2)", ckGreaterEqual, &bound, 2, [&](size_t r) { return compare(r) >= 0; }},
      {"(a,b) > (3,2)", ckGreater, &bound, 2, [&](size_t r) { return compare(r) == 1; }},
      {"a < NULL", ckLess, &nullBound, 1, [](size_t) { return false; }},
      {"a >= NULL", ckGreaterEqual, &nullBound, 1, [](size_t) { return false; }},
      {"a equal to NULL finds the NULL keys", ckEqual, &nullBound, 1,
       [&](size_t r) { return !value(r, 0).has_value(); }},
  };
  for (const Case& c : cases) {
    // Built by hand, because the extraction cases above give one-column bounds only. The buffer
    // belongs to the records declared above, which outlive the scans.
    TZYRScanSearchCondition condition;
    condition.Kind = c.kind;
    condition.RecordBuffer = c.record->data();
    condition.ColumnCount = c.columns;
    condition.IndexID = 1;
    // For (a,b) = (3,2) these are rows 14 and 38; for a equal to NULL, rows 0 to 3 and 24 to 27.
    std::vector<int> expected;
    for (size_t i = 0; i < data.rows.size(); ++i)
      if (c.selects(i)) expected.push_back(int(i));
    for (bool forward : {true, false}) {
      // The same condition is the start in both directions with no end, so the scan has to find
      // its first row and its stopping point from this bound alone.
      std::vector<int> got = ScanIds(tree, forward, &condition, nullptr);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << c.what << (forward ? "" : ", backward");
    }
  }
}

}  // namespace
}  // namespace kv::engine
