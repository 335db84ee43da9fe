// INSERT, UPDATE and INSERT ... SELECT into a wide memo column keep the text:
// the column holds UTF-16 code units whatever the width of the value written.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using statementtest::TDatabaseFixture;

// The bytes of column W of each row of Table, in table order.
std::vector<std::string> WideBytes(TDatabaseFixture& F, const std::string& Table) {
  TZYRTable t(*F.Engine);
  t.SetDatabaseName("db");
  t.SetTableName(Table);
  t.Open();
  std::vector<std::string> out;
  for (t.First(); !t.GetEof(); t.Next()) out.push_back(t.FieldByName("W").GetAsBytes());
  t.Close();
  return out;
}

std::string Utf16(const std::u16string& S) { return std::string(reinterpret_cast<const char*>(S.data()), S.size() * 2); }

TEST(DMLOutside, WideMemoKeepsItsTextThroughEveryStatement) {
  TDatabaseFixture f;
  Exec(*f.Engine, "CREATE TABLE A (ID INTEGER, W WIDEMEMO); CREATE TABLE B (ID INTEGER, W WIDEMEMO)");
  Exec(*f.Engine, "INSERT INTO A VALUES (1, 'wide \xc3\xbc text')");
  EXPECT_EQ(WideBytes(f, "A"), std::vector<std::string>{Utf16(u"wide \u00fc text")});
  Exec(*f.Engine, "INSERT INTO B SELECT * FROM A");  // a wide value copied as it is
  EXPECT_EQ(WideBytes(f, "B"), std::vector<std::string>{Utf16(u"wide \u00fc text")});
  Exec(*f.Engine, "UPDATE B SET W = UPPER(W)");
  EXPECT_EQ(WideBytes(f, "B"), std::vector<std::string>{Utf16(u"WIDE \u00dc TEXT")});
  Exec(*f.Engine, "UPDATE A SET W = 'neu'");
  EXPECT_EQ(WideBytes(f, "A"), std::vector<std::string>{Utf16(u"neu")});
}

}  // namespace
}  // namespace kv::engine::sql
