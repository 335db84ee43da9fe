// Attacks on the access layer's definitions from outside: field-name lists
// that name nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/definitions/ZYRForeignKeyConversions.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// Blank or separator-only lists leave no column and are refused. A trailing separator adds no
// column, and blanks around a name are dropped, so " a ;b" gives a and b.
TEST(DefinitionsOutside, ForeignKeyColumns) {
  const struct {
    const char* FieldNames;
    std::vector<std::string> Columns;  // empty: refused with 11418
  } cases[] = {
      {"", {}}, {" ", {}}, {";", {}}, {" ; , ", {}}, {",", {}},
      {"a,", {"a"}}, {" a ;b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    TZYRForeignKeyDef key;
    key.Name = "fk";
    key.ReferencedTable = "t";
    key.FieldNames = c.FieldNames;
    TZYRConstraintDefForeignKey constraint;
    const int32_t code = test::NativeErrorOf([&] { ForeignKeyDefToConstraint(key, constraint); });
    // A code of 0 means that nothing was raised.
    EXPECT_EQ(code, c.Columns.empty() ? 11418 : 0) << "'" << c.FieldNames << "'";
    // After a refusal there are no columns to compare, so the next case follows at once.
    if (code != 0) continue;
    std::vector<std::string> columns;
    for (int32_t i = 0; i < constraint.GetColumns().GetCount(); ++i)
      columns.push_back(constraint.GetColumns().GetColumn(i).FieldName);
    EXPECT_EQ(columns, c.Columns) << c.FieldNames;
  }
}

}  // namespace
}  // namespace kv::engine::sql
