// Scan search conditions: the array's copies and errors, and comparisons
// taken out of expressions (through the SQL-layer doubles) as index bounds
// and given back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/engine/storage/StorageTestSupport.h"
#include "tests/engine/storage/doubles/SQLServicesDouble.h"

namespace kv::engine {
namespace {

using namespace testing;

// Items are checked through their effects on count and position, and refusals through the error
// codes that NativeErrorOf returns.
TEST(ScanConditionsTest, ArrayCopiesAndRefuses) {
  TZYRScanSearchConditionArray conditions;
  TZYRScanSearchCondition c;
  EXPECT_EQ(NativeErrorOf([&] { conditions.Add(c); }), 10388);  // neither expression nor index
  c.IndexID = 7;
  c.Kind = ckLess;
  conditions.Add(c);
  c.Kind = ckGreater;  // the array holds its own copy
  EXPECT_EQ(conditions.GetItem(0).Kind, ckLess);
  // A null expression is accepted and still takes a place in the array, unlike the condition above
  // that had neither expression nor index.
  conditions.AddExpression(nullptr);
  EXPECT_EQ(conditions.GetCount(), 2);
  // With two items the valid positions are 0 and 1, so the count itself is already out of range.
  EXPECT_EQ(NativeErrorOf([&] { conditions.Delete(2); }), 10413);
  EXPECT_EQ(NativeErrorOf([&] { conditions.Delete(-1); }), 10413);
  conditions.Delete(0);
  // Deleting the first item moves the expression's item down to position 0; its index id of -1
  // tells it from the deleted condition, which had 7.
  EXPECT_EQ(conditions.GetItem(0).IndexID, -1);

  TZYRScanRestoreList list;
  // An entry whose three pointers are all null can be put in the list, and the refusal comes when
  // it is restored.
  list.Add({nullptr, nullptr, nullptr});
  EXPECT_EQ(NativeErrorOf([&] { TZYRScanSearchConditionArray::RestoreConditions(list); }), 20060);
}

// Table (a integer, b integer, s char(10)); indexes in definition order.
struct TSchema {
  TSchema() {
    for (auto [name, type] : {std::pair{"a", aftInteger}, {"b", aftInteger}, {"s", aftChar}}) {
      TZYRFieldDef* f = fields.AddFieldDef();
      // The size of 10 applies to the char field; the integers pass 0.
      f->SetName(name);
      f->SetFieldType(type, type == aftChar ? 10 : 0);
    }
    // The layout is calculated once all fields are present, because the test later reads values at
    // a field's memory offset.
    fields.CalcRecordLayout();
  }
  // Both options apply to all columns of the index. The order of the calls is the definition order
  // that the choice between several matching indexes depends on.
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

// Each case builds a conjunction, extracts from it, checks the conditions made and the text left
// behind, then restores and compares with the text from before. This covers both directions, so a
// comparison that is lost or duplicated on the way shows up.
TEST(ScanConditionsTest, ExtractionTakesWhatAnIndexServes) {
  struct Expected {
    uint8_t kind;
    int32_t index;
    // A value of -1 means the record buffer is not checked, as in the string case.
    int32_t value;  // of the field in the condition's record buffer (numbers only)
  };
  struct Case {
    const char* what;
    std::function<void(TSchema&)> indexes;
    std::function<void(TExpressionDouble&)> expression;
    std::vector<Expected> conditions;
    // Empty when the indexes took the whole conjunction.
    std::string left;  // the expression after extraction
  } cases[] = {
      {"equality on a first column", [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) { e.Compare("a", opEqual, 5); }, {{ckEqual, 1, 5}}, ""},
      {"every operator in key order", [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) {
         e.Compare("a", opLess, 1);
         e.Compare("a", opGreater, 2);
         e.Compare("a", opLessEqual, 3);
         e.Compare("a", opGreaterEqual, 4);
       },
       {{ckLess, 1, 1}, {ckGreater, 1, 2}, {ckLessEqual, 1, 3}, {ckGreaterEqual, 1, 4}}, ""},
      {"descending first column mirrors the kinds", [](TSchema& s) { s.AddIndex(1, {"a"}, true); },
       [](TExpressionDouble& e) {
         // Kinds follow key order, not value order. In a descending index the rows with a > 5
         // stand before key 5, so the bound becomes ckLess; a <= 9 stands at or after key 9 and
         // becomes ckGreaterEqual. Equality has no direction and stays.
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
         // by being defined earlier, although 3 has exactly the one column.
         s.AddIndex(1, {"b"});
         s.AddIndex(2, {"a", "b"});
         s.AddIndex(3, {"a"});
       },
       [](TExpressionDouble& e) { e.Compare("a", opEqual, 8); }, {{ckEqual, 2, 8}}, ""},
      {"not-equal and reversed operands stay",
       [](TSchema& s) { s.AddIndex(1, {"a"}); },
       [](TExpressionDouble& e) {
         e.Compare("a", opNotEqual, 1);
         // With the constant first this reads 4<a. It is left in place and not turned round into a
         // > 4, so just the plain a > 0 is taken from the three.
         e.Compare("a", opLess, 4).ConstantFirst = true;
         e.Compare("a", opGreater, 0);
       },
       {{ckGreater, 1, 0}}, "a<>1 AND 4<a"},
      {"string case option must match the column's",
       [](TSchema& s) { s.AddIndex(1, {"s"}, false, true); },
       [](TExpressionDouble& e) {
         // The index column ignores case, so the case-sensitive comparison with 'abc' stays and
         // the second one, which asks for case to be ignored, is taken.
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
    // The text is saved now because extraction changes the expression itself.
    const std::string before = expression.ToString();

    TZYRScanSearchConditionArray conditions;
    conditions.AddExpression(&expression);
    TZYRScanRestoreList restore;
    conditions.ExtractConditions(schema.indexes, restore);
    // The expression holds position 0 and the extracted conditions follow it, hence one more than
    // expected here and the i + 1 below.
    ASSERT_EQ(conditions.GetCount(), int32_t(c.conditions.size()) + 1) << c.what;
    for (size_t i = 0; i < c.conditions.size(); ++i) {
      const TZYRScanSearchCondition& got = conditions.GetItem(int32_t(i) + 1);
      EXPECT_EQ(got.Kind, c.conditions[i].kind) << c.what << " #" << i;
      EXPECT_EQ(got.IndexID, c.conditions[i].index) << c.what << " #" << i;
      // One column is bound even when the chosen index has two, as with index 2 on a and b.
      EXPECT_EQ(got.ColumnCount, 1) << c.what;
      EXPECT_EQ(got.Expression, nullptr) << c.what;
      if (c.conditions[i].value != -1) {
        // The checked numbers all belong to field a, so its offset serves for every case.
        const int32_t offset = schema.fields.FindByName("a")->GetMemoryOffset();
        EXPECT_EQ(LoadLE32s(got.RecordBuffer + offset), c.conditions[i].value) << c.what << " #" << i;
      }
    }
    EXPECT_EQ(expression.ToString(), c.left) << c.what;
    EXPECT_EQ(expression.IsEmpty(), c.left.empty()) << c.what;
    // The restore list has one entry for each condition taken; without it the comparison could not
    // be put back.
    EXPECT_EQ(restore.GetCount(), int32_t(c.conditions.size())) << c.what;

    // Restoring appends the moved comparisons back to the conjunction.
    TZYRScanSearchConditionArray::RestoreConditions(restore);
    EXPECT_EQ(restore.GetCount(), 0);
    std::string restored = expression.ToString();
    // Splits a conjunction and sorts its parts, since restored comparisons may stand in another
    // order than before. For "a<>1 AND 4<a" the separator is found at 4, "a<>1" is kept, nine
    // characters are erased and "4<a" remains; sorted, "4<a" comes first. An empty text gives no
    // parts.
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

// Extraction is called on the expression directly here, without an array item holding it, and must
// fail with the code that fits the cause.
TEST(ScanConditionsTest, ExtractionErrors) {
  TSchema schema;
  schema.AddIndex(1, {"a"});
  // No column count is set on this definition, so it has no first column to match a field against.
  auto empty = std::make_unique<TZYRIndexDef>();
  empty->SetName("E");
  TZYRIndexDefs broken;
  broken.AddItem(std::move(empty));
  struct Case {
    const char* what;
    // Points to definitions owned by the test body, which outlive the loop.
    const TZYRIndexDefs* indexes;
    // The first case pairs an unknown field with a usable index, the second a known field with the
    // index that has no columns, so each code has a single cause.
    std::string field;
    int32_t code;
  } cases[] = {
      {"field missing from the table", &schema.indexes, "zz", 20055},
      {"index without columns", &broken, "a", 20057},
  };
  for (auto& c : cases) {
    // A new expression, array and restore list for each case keep one failure from affecting the
    // next.
    TExpressionDouble expression(&schema.fields);
    expression.Compare(c.field, opEqual, 1);
    TZYRScanSearchConditionArray conditions;
    TZYRScanRestoreList restore;
    EXPECT_EQ(NativeErrorOf([&] { expression.ExtractScanConditions(*c.indexes, conditions, restore); }), c.code)
        << c.what;
  }
}

}  // namespace
}  // namespace kv::engine
