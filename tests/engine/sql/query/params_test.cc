/*
 * Checks how named parameters are pulled out of SQL text and how values pass from one list to
 * another. Parsing replaces each marker with a question mark and, when asked, fills the list with
 * the distinct names; AssignValues then brings over by name what the other list holds. Both steps
 * match names without regard to case.
 */
#include "engine/sql/query/ZYRParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::engine::sql {
namespace {

std::vector<std::string> Names(const TZYRParams& P) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < P.GetCount(); ++i) names.push_back(P.GetItem(i).GetName());
  return names;
}

TEST(QueryParams, ParserFindsParametersOutsideQuotesBracketsAndComments) {
  const struct {
    const char* SQL;
    const char* Parsed;
    std::vector<std::string> Names;
  } cases[] = {
      {"select * from t where a = :a and b = :B2", "select * from t where a = ? and b = ?", {"a", "B2"}},
      {"where a=:a or b=:A or c=:a_1", "where a=? or b=? or c=?", {"a", "a_1"}},
      {"where t = '12:30' and [x:y] = \"p:q\" and u = :u", "where t = '12:30' and [x:y] = \"p:q\" and u = ?", {"u"}},
      {"-- :a\nselect /* :b */ :c", "-- :a\nselect /* :b */ ?", {"c"}},
      {"select ':x", "select ':x", {}},
      {"a : b, c:, :", "a : b, c:, :", {}},
      {"x = :größe", "x = ?", {"größe"}},
  };
  // The second case has three markers but two names: :A repeats :a and adds no entry, while each
  // marker still gets its own question mark.
  for (const auto& c : cases) {
    TZYRParams p;
    EXPECT_EQ(p.ParseSQL(c.SQL, true), c.Parsed) << c.SQL;
    EXPECT_EQ(Names(p), c.Names) << c.SQL;
    TZYRParams untouched;
    untouched.ParseSQL(c.SQL, false);
    EXPECT_EQ(untouched.GetCount(), 0);
  }
}

TEST(QueryParams, ValuesMoveByName) {
  TZYRParams from;
  from.CreateParam("ID").SetAsInteger(7);
  from.CreateParam("gone").SetAsString("x");
  TZYRParams to;
  to.ParseSQL("where id = :id and name = :name", true);
  // ID in from fills id in to; gone has no partner and is dropped, so to keeps its two entries and
  // name stays null and unbound.
  to.AssignValues(from);
  ASSERT_EQ(to.GetCount(), 2);
  EXPECT_EQ(to.GetItem(0).GetName(), "id") << "the name keeps its spelling";
  EXPECT_EQ(to.GetItem(0).GetDataType(), ftInteger);
  EXPECT_EQ(to.GetItem(0).GetAsString(), "7");
  EXPECT_TRUE(to.GetItem(0).GetBound());
  EXPECT_TRUE(to.GetItem(1).IsNull());
  EXPECT_FALSE(to.GetItem(1).GetBound());
  EXPECT_EQ(to.ParamByName("NAME").GetName(), "name");
  EXPECT_THROW(to.ParamByName("gone"), std::exception);
  EXPECT_THROW(to.GetItem(2), std::exception);
}

}  // namespace
}  // namespace kv::engine::sql
