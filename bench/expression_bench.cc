// libs: kv_engine_sql kv_storage_sql_doubles SQLite::SQLite3
// A filter evaluated over 1,000,000 record buffers, as the storage engine
// checks a condition row by row, beside SQLite counting the same rows of an
// in-memory table. Evaluating a row allocates nothing for the fields,
// constants, comparisons, arithmetic, LIKE, AND and OR of this filter.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/expressions/ZYRExpression.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

// Both benchmarks hold the same rows without sharing data: A, B and S compute a row's columns from
// its number alone, and one filter text is parsed by the engine's expression and pasted into
// SQLite's WHERE clause. Each builds its rows before the timed loop, then counts the matches once
// per iteration. Equal rows counters show that both sides matched the same number of rows.
constexpr int kRows = 1000000;
// Row 6 passes: a = 6, b = 3 and s = 'ab6', so the sum is 15. Row 5 reaches 12, but its s is 'ba5'
// and the LIKE rejects it.
const char* const kFilter = "a*2+b > 10 AND s LIKE 'ab%'";

int A(int Row) { return Row % 13; }
int B(int Row) { return Row % 7 - 3; }
std::string S(int Row) { return std::string(Row % 3 == 0 ? "ab" : "ba") + std::to_string(Row % 1000); }

void BM_FilterRecordBuffers(benchmark::State& state) {
  TZYRFieldDefs defs;
  testing::AddFieldList(defs, {{"a", aftInteger, 0}, {"b", aftInteger, 0}, {"s", aftVarchar, 20}});
  testing::TCursorDouble cursor;
  cursor.Setup(defs);
  const auto size = static_cast<size_t>(cursor.GetRecordBufferSize());
  std::vector<uint8_t> records(size * kRows);
  for (int r = 0; r < kRows; ++r) {
    uint8_t* rec = records.data() + size * r;
    cursor.InitRecord(rec, false);
    TZYRVariant v;
    v.SetAsInteger(A(r));
    cursor.CursorSetFieldValue(v, 0, rec, true);
    v.Clear();
    v.SetAsInteger(B(r));
    cursor.CursorSetFieldValue(v, 1, rec, true);
    v.Clear();
    v.SetAsString(S(r));
    cursor.CursorSetFieldValue(v, 2, rec, true);
  }
  sql::TZYRExpression filter;
  // Parsed once before timing, so the loop pays for binding a buffer and evaluating, not for
  // parsing.
  filter.ParseText(&cursor, kFilter, false, false);
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (int r = 0; r < kRows; ++r) {
      filter.BindRecordBuffer(records.data() + size * r);
      count += filter.GetValueAsBoolean();
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["rows"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterRecordBuffers)->Unit(benchmark::kMillisecond);

void BM_FilterSQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "PRAGMA case_sensitive_like = 1; CREATE TABLE t(a INTEGER, b INTEGER, s TEXT); BEGIN", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int r = 0; r < kRows; ++r) {
    const std::string s = S(r);
    sqlite3_bind_int(insert, 1, A(r));
    sqlite3_bind_int(insert, 2, B(r));
    sqlite3_bind_text(insert, 3, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // SQLite refuses new bindings on a stepped statement until it is reset.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM t WHERE ") + kFilter).c_str(), -1, &query, nullptr);
  int64_t count = 0;
  for (auto _ : state) {
    // count(*) without GROUP BY yields exactly one row, so a single step does the whole scan.
    sqlite3_step(query);
    count = sqlite3_column_int64(query, 0);
    sqlite3_reset(query);
    benchmark::DoNotOptimize(count);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.counters["rows"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilterSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
