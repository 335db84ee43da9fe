// A random filter selects the same rows whether or not indexes can serve its
// comparisons, and the rows SQLite's WHERE selects on the same (null-free)
// data; constants that do not fit the field (2.5 in an integer, text longer
// than the field) included.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "tests/engine/sql/cursor/CursorTestSupport.h"

namespace kv::engine::sql::cursortest {
namespace {

struct TRow {
  int32_t Id;
  std::string Name;
  int32_t Age;
};

std::string RandomName(std::mt19937& R, size_t MaxLength) {
  std::string s(1 + R() % MaxLength, 'a');
  for (char& c : s) c = char('a' + R() % 3);
  return s;
}

// One comparison of a field with a constant, either way round.
std::string RandomComparison(std::mt19937& R) {
  static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
  const std::string op = ops[R() % 6];
  std::string field, constant;
  switch (R() % 3) {
    case 0:
      field = "ID";
      constant = std::to_string(int(R() % 220) - 10);
      break;
    case 1:
      field = "AGE";
      constant = R() % 3 == 0 ? std::to_string(R() % 50) + ".5" : std::to_string(R() % 52);
      break;
    default:
      field = "NAME";
      // Up to 12 characters on a 10-character field.
      constant = "'" + RandomName(R, 12) + "'";
  }
  return R() % 4 == 0 ? constant + " " + op + " " + field : field + " " + op + " " + constant;
}

std::string RandomFilter(std::mt19937& R) {
  std::string f = RandomComparison(R);
  const int terms = int(R() % 3);
  for (int i = 0; i < terms; ++i) f += (R() % 4 == 0 ? " OR " : " AND ") + RandomComparison(R);
  return f;
}

std::vector<int32_t> SqliteIds(sqlite3* Db, const std::string& Filter) {
  std::vector<int32_t> ids;
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT ID FROM PEOPLE WHERE " + Filter + " ORDER BY ID";
  EXPECT_EQ(sqlite3_prepare_v2(Db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int(st, 0));
  sqlite3_finalize(st);
  return ids;
}

std::vector<int32_t> EngineIds(TZYRLocalCursor& C, const std::string& Filter) {
  C.SetFilter(Filter, false, false);
  std::vector<int32_t> ids = Ids(C);
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(FilterMetamorphic, SameRowsWithAndWithoutIndexesAndAsSqlite) {
  std::mt19937 r(20261217);
  std::vector<TRow> rows;
  for (int32_t i = 1; i <= 200; ++i) rows.push_back({i, RandomName(r, 10), int32_t(r() % 50)});

  sqlite3* lite = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
  sqlite3_exec(lite, "CREATE TABLE PEOPLE (ID INTEGER, NAME TEXT, AGE INTEGER)", nullptr, nullptr, nullptr);
  for (const TRow& row : rows) {
    const std::string sql = "INSERT INTO PEOPLE VALUES (" + std::to_string(row.Id) + ", '" + row.Name + "', " +
                            std::to_string(row.Age) + ")";
    sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr);
  }

  for (TWhere where : {wMemory, wDisk}) {
    TDb db(where);
    TPeople indexed(true, true);
    indexed.AddIndex("IX_AGE_UP", "AGE", false, false);
    db.Create(TPeople(false), "PLAIN");
    db.Create(indexed, "INDEXED");
    auto plain = db.Open("PLAIN");
    auto fast = db.Open("INDEXED");
    for (const TRow& row : rows)
      for (TZYRLocalCursor* c : {plain.get(), fast.get()}) {
        Insert(*c, row.Id, row.Name, row.Age);
        ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
      }
    fast->SetIndexName("IX_NAME");  // an index order for half of the filters
    for (int i = 0; i < 90; ++i) {
      const std::string filter = RandomFilter(r);
      if (i % 2) fast->SetIndexName(i % 4 == 1 ? "PK_PEOPLE" : "");
      const std::vector<int32_t> expected = SqliteIds(lite, filter);
      EXPECT_EQ(EngineIds(*plain, filter), expected) << filter;
      EXPECT_EQ(EngineIds(*fast, filter), expected) << filter << " (indexed)";
    }
    // The bounds that need the operator moved, and NULL.
    for (const char* filter : {"AGE >= 2.5", "AGE < 2.5", "AGE > 48.5", "2.5 <= AGE", "NAME >= 'ccccccccccz'",
                               "NAME < 'ccccccccccz'", "NAME = 'abcabcabcabc'", "AGE = NULL"}) {
      const std::vector<int32_t> expected = SqliteIds(lite, filter);
      EXPECT_EQ(EngineIds(*plain, filter), expected) << filter;
      EXPECT_EQ(EngineIds(*fast, filter), expected) << filter << " (indexed)";
    }
  }
  sqlite3_close(lite);
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
