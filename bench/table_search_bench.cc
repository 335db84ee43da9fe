// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Searching and numbering the rows of a 100,000-row table held in memory:
// locating a row by a unique key, a filtered scan (the cursor's filter
// bitmap built), the count and record numbers of a filtered cursor, and
// record numbers in index order; SQLite does the comparable queries on an
// in-memory table with the same indexes in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/index/ZYRScanSearchCondition.h"
#include "tests/support/TableDataTestSupport.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::testing;

constexpr int32_t kRows = 100000;
constexpr int32_t kGroups = 1000;  // rows of one group value: 100

// Fields K (unique key, shuffled), G (group), V; indexes ByK (unique), ByG.
struct TTable {
  TDatabaseDouble Db;
  TSessionDouble Session;
  TCursorDouble Cursor;
  TTableDouble* Table = nullptr;
  int32_t ByK = -1, ByG = -1;

  TTable() {
    Session.SetSessionID(1);
    Cursor.SetSession(&Session);
    Cursor.SetTableName("T");
    TZYRFieldDefs fields;
    for (const char* name : {"K", "G", "V"}) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(name);
      f->SetFieldType(aftInteger, 0);
    }
    TZYRIndexDefs indexes;
    for (const char* name : {"K", "G"}) {
      TZYRIndexDef* d = indexes.AddIndexDef();
      d->SetName(std::string("By") + name);
      d->SetUnique(name[0] == 'K');
      d->SetColumnCount(1);
      d->GetColumn(0).SetFieldName(name);
    }
    Table = &Db.Open(Cursor);
    Table->CreateTable(&Cursor, fields, indexes, TZYRConstraintDefs());
    Cursor.Setup(Table->GetFieldDefs());
    Table->OpenTable(&Cursor);
    ByK = Table->GetIndexDefs().FindByName("ByK")->GetObjectID();
    ByG = Table->GetIndexDefs().FindByName("ByG")->GetObjectID();
    std::vector<int32_t> keys(kRows);
    for (int32_t i = 0; i < kRows; ++i) keys[size_t(i)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    const TZYRFieldDefs& f = Table->GetFieldDefs();
    for (int32_t i = 0; i < kRows; ++i) {
      uint8_t* r = Cursor.GetRecordBuffer().Data();
      SetInt(f, r, 0, keys[size_t(i)]);
      SetInt(f, r, 1, keys[size_t(i)] % kGroups);
      SetInt(f, r, 2, i);
      Table->InsertRecord(&Cursor);
    }
  }
  ~TTable() { Table->CloseTable(&Cursor); }
  std::unique_ptr<TExpressionDouble> Expression() { return std::make_unique<TExpressionDouble>(&Table->GetFieldDefs()); }
};

TTable& Shared() {
  static TTable table;
  return table;
}

struct TSQLite {
  sqlite3* db = nullptr;
  TSQLite() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, g INTEGER, v INTEGER); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    std::vector<int32_t> keys(kRows);
    for (int32_t i = 0; i < kRows; ++i) keys[size_t(i)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (int32_t i = 0; i < kRows; ++i) {
      sqlite3_bind_int(insert, 1, keys[size_t(i)]);
      sqlite3_bind_int(insert, 2, keys[size_t(i)] % kGroups);
      sqlite3_bind_int(insert, 3, i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT; CREATE UNIQUE INDEX byk ON t(k); CREATE INDEX byg ON t(g)", nullptr, nullptr, nullptr);
  }
  ~TSQLite() { sqlite3_close(db); }
  // Runs a query of one integer parameter to its end; the sum of its first column.
  int64_t Run(sqlite3_stmt* Query, int32_t Value) {
    sqlite3_bind_int(Query, 1, Value);
    int64_t sum = 0;
    while (sqlite3_step(Query) == SQLITE_ROW) sum += sqlite3_column_int64(Query, 0);
    sqlite3_reset(Query);
    return sum;
  }
};

TSQLite& SharedSQLite() {
  static TSQLite db;
  return db;
}

void BM_LocateByKey(benchmark::State& state) {
  TTable& t = Shared();
  t.Cursor.SetIndexID(-1);
  std::mt19937 rng(1);
  for (auto _ : state) {
    auto e = t.Expression();
    e->Compare("K", opEqual, int64_t(rng() % kRows));
    TZYRRecordID id;
    benchmark::DoNotOptimize(t.Table->FindRecord(&t.Cursor, e.get(), nullptr, true, true, &id, nullptr, false, false));
  }
}
BENCHMARK(BM_LocateByKey);

void BM_LocateByKeySQLite(benchmark::State& state) {
  TSQLite& s = SharedSQLite();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT rowid FROM t WHERE k = ?", -1, &query, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(s.Run(query, int32_t(rng() % kRows)));
  sqlite3_finalize(query);
}
BENCHMARK(BM_LocateByKeySQLite);

// A cursor ordered by K filtered on one group and V: its bitmap built anew
// each time, through the group's index, then counted.
// Counts, each time, the rows of a cursor ordered by K under a new filter
// that Fill compares into; Expected >= 0 checks the count.
template <typename FillFn>
void CountFiltered(benchmark::State& state, FillFn Fill, int64_t Expected = -1) {
  TTable& t = Shared();
  t.Cursor.SetIndexID(t.ByK);
  for (auto _ : state) {
    auto e = t.Expression();
    Fill(*e);
    t.Cursor.SetSecondFilterExpression(std::move(e));
    t.Cursor.SetRecordBitmap(nullptr);
    const int64_t count = t.Table->GetRecordCount(&t.Cursor, false);
    benchmark::DoNotOptimize(count);
    if (Expected >= 0 && count != Expected) state.SkipWithError("rows missing");
  }
  t.Cursor.SetSecondFilterExpression(nullptr);
  t.Cursor.SetRecordBitmap(nullptr);
}

void BM_FilteredScan(benchmark::State& state) {
  std::mt19937 rng(2);
  CountFiltered(state, [&](TExpressionDouble& e) {
    e.Compare("G", opEqual, int64_t(rng() % kGroups));
    e.Compare("V", opNotEqual, 5);
  });
}
BENCHMARK(BM_FilteredScan);

void BM_FilteredScanSQLite(benchmark::State& state) {
  TSQLite& s = SharedSQLite();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT count(*) FROM t WHERE g = ? AND v <> 5", -1, &query, nullptr);
  std::mt19937 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(s.Run(query, int32_t(rng() % kGroups)));
  sqlite3_finalize(query);
}
BENCHMARK(BM_FilteredScanSQLite);

// A cursor ordered by K filtered on a range of 1,000 keys, its bitmap built
// anew each time and counted: a range too wide for the cost rule, which the
// index scan still serves between its two bounds.
constexpr int32_t kRangeKeys = 1000;

void BM_RangeCount(benchmark::State& state) {
  std::mt19937 rng(5);
  CountFiltered(
      state,
      [&](TExpressionDouble& e) {
        const int64_t low = int64_t(rng() % uint32_t(kRows - kRangeKeys));
        e.Compare("K", opGreaterEqual, low);
        e.Compare("K", opLess, low + kRangeKeys);
      },
      kRangeKeys);
}
BENCHMARK(BM_RangeCount);

void BM_RangeCountSQLite(benchmark::State& state) {
  TSQLite& s = SharedSQLite();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT count(*) FROM t WHERE k >= ?1 AND k < ?1 + 1000", -1, &query, nullptr);
  std::mt19937 rng(5);
  for (auto _ : state) {
    if (s.Run(query, int32_t(rng() % uint32_t(kRows - kRangeKeys))) != kRangeKeys) state.SkipWithError("rows missing");
  }
  sqlite3_finalize(query);
}
BENCHMARK(BM_RangeCountSQLite);

// Record count and record numbers of a cursor that sees half the table in
// index order, row after row as a grid asks for them.
void BM_FilteredRecordNumbers(benchmark::State& state) {
  TTable& t = Shared();
  t.Cursor.SetIndexID(t.ByK);
  auto e = t.Expression();
  e->Compare("G", opLess, kGroups / 2);
  t.Cursor.SetSecondFilterExpression(std::move(e));
  t.Cursor.SetRecordBitmap(nullptr);
  const int64_t count = t.Table->GetRecordCount(&t.Cursor, false);
  std::mt19937 rng(3);
  for (auto _ : state) {
    t.Table->SetRecNo(&t.Cursor, int64_t(rng() % uint64_t(count)) + 1);
    benchmark::DoNotOptimize(t.Table->GetRecNo(&t.Cursor) + t.Table->GetRecordCount(&t.Cursor, false));
  }
  t.Cursor.SetSecondFilterExpression(nullptr);
  t.Cursor.SetRecordBitmap(nullptr);
}
BENCHMARK(BM_FilteredRecordNumbers);

// Record numbers of an unfiltered cursor in index order.
void BM_IndexRecordNumbers(benchmark::State& state) {
  TTable& t = Shared();
  t.Cursor.SetIndexID(t.ByK);
  std::mt19937 rng(4);
  for (auto _ : state) {
    t.Table->SetRecNo(&t.Cursor, int64_t(rng() % kRows) + 1);
    benchmark::DoNotOptimize(t.Table->GetRecNo(&t.Cursor) + t.Table->GetRecordCount(&t.Cursor, false));
  }
}
BENCHMARK(BM_IndexRecordNumbers);

void BM_RecordCountSQLite(benchmark::State& state) {
  TSQLite& s = SharedSQLite();
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(s.db, "SELECT count(*) FROM t WHERE g < ?", -1, &query, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(s.Run(query, kGroups / 2));
  sqlite3_finalize(query);
}
BENCHMARK(BM_RecordCountSQLite);

}  // namespace
