// Scripts a careless or hostile user writes: cut-off strings and brackets,
// names holding "]", quotes and semicolons, names past the limit, a table of
// a thousand columns, transaction statements out of order. Each runs or
// raises its error, and the database goes on working.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/statements/StatementTestSupport.h"

namespace kv::engine::sql {
namespace {

using statementtest::ErrorOf;
using statementtest::RunScript;
using statementtest::TDatabaseFixture;

bool TableExists(TDatabaseFixture& F, const std::string& Name) {
  TZYRTable t(*F.Engine);
  t.SetDatabaseName("db");
  t.SetTableName(Name);
  return t.GetExists();
}

TEST(HostileScripts, RunOrRaiseAndTheDatabaseGoesOn) {
  TDatabaseFixture f;
  std::string wide = "CREATE TABLE Wide (";
  for (int i = 0; i < 1100; ++i) wide += (i ? ", C" : "C") + std::to_string(i) + " INTEGER";
  wide += ")";
  const std::string tooLong(256, 'N');
  // The script, its native error (0: none) and a table it leaves ("" : none to check).
  const struct {
    std::string Script;
    int32_t Error;
    std::string Table;
  } cases[] = {
      {"INSERT INTO rows (Title) VALUES ('abc", 30059, ""},
      {"CREATE TABLE [a", 30061, ""},
      {"CREATE TABLE [a]]b] (x INTEGER)", 0, "a]b"},
      {"CREATE TABLE [c'd;e] ([f]]g] INTEGER, [h\"i] CHAR(5))", 0, "c'd;e"},
      {"CREATE TABLE \"a;b\" (x INTEGER)", 30230, ""},
      {"CREATE TABLE d (x INTEGER, x INTEGER)", 30248, ""},
      {"CREATE TABLE e3 (x CHAR(99999999999999999999))", 30235, ""},
      {"CREATE TABLE " + tooLong + " (x INTEGER)", 30248, ""},
      {"CREATE INDEX " + tooLong + " ON rows (Title)", 10239, ""},
      {"CREATE INDEX i ON rows (Nope)", 20050, ""},
      {"DROP INDEX rows.nope", 20021, ""},
      {"RENAME TABLE rows TO rows", 0, "rows"},
      {"START TRANSACTION; START TRANSACTION", 10814, ""},
      {"COMMIT; COMMIT", 10816, ""},
      {"ROLLBACK", 10818, ""},
      {std::string(100000, ';'), 0, ""},
      {"/* unterminated comment", 0, ""},
      {"\x01\x02\xff\xfe", 30154, ""},
      {wide, 0, "Wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script.substr(0, 50));
    EXPECT_EQ(ErrorOf([&] { RunScript(*f.Owner, c.Script); }).Code, c.Error);
    if (!c.Table.empty()) EXPECT_TRUE(TableExists(f, c.Table));
    if (f.Db->InTransaction()) f.Db->Rollback();
  }
  EXPECT_FALSE(TableExists(f, "d"));
  EXPECT_EQ(RunScript(*f.Owner, "DROP TABLE [a]]b]; DROP TABLE [c'd;e]"), 0);
  EXPECT_FALSE(TableExists(f, "a]b"));
  f.Insert("still");
  EXPECT_EQ(f.Rows().count("still"), 1u);
}

}  // namespace
}  // namespace kv::engine::sql
