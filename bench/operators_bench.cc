// libs: kv_engine_sql SQLite::SQLite3
// Operator trees over a disk table of 100,000 rows beside SQLite's same
// queries in the same run: a filtered scan (a copied result, and the table
// handed on to a live result, which shows what the copy costs), ORDER BY
// without an index, DISTINCT, and COUNT(*) (the leaf's record count, the
// answer of the fast-count path).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/BenchDatabase.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/expressions/ZYRExpression.h"
#include "engine/sql/lexer/ZYRLexer.h"
#include "engine/sql/operators/ZYRAOTable.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

constexpr int32_t kRows = 100000;
constexpr int32_t kNames = 1000;  // distinct names
constexpr const char* kFilter = "AMOUNT < 10000";  // a tenth of the rows

std::string Name(int32_t I) { return "name" + std::to_string((I * 7919) % kNames); }

// A database file with T(ID, NAME, AMOUNT), no index, filled once.
struct TSetup : kv::bench::TBenchDatabase {
  TSetup() : TBenchDatabase("kv_bench_ops_") {
    TZYRTable t(*Engine);
    t.SetDatabaseName("db");
    t.SetTableName("T");
    for (auto [name, type, size] : {std::tuple{"ID", aftInteger, 0}, {"NAME", aftVarchar, 20}, {"AMOUNT", aftInteger, 0}}) {
      TZYRAdvFieldDef& d = t.GetAdvFieldDefs().AddFieldDef();
      d.Name = name;
      d.DataType = type;
      d.Size = size;
    }
    t.CreateTable();
    t.Open();
    Db->StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      t.Append();
      t.GetField(0).SetAsInteger(i);
      t.GetField(1).SetAsString(Name(i));
      t.GetField(2).SetAsInteger((i * 31) % kRows);
      t.Post();
    }
    Db->Commit();
  }
  // Executes one leaf with the given condition, ORDER BY and DISTINCT
  // selecting NAME (or every column), and reads every row of the result.
  int64_t Query(bool Live, const char* Condition, const char* Order, bool Distinct) {
    TZYRAOTable leaf(*Engine, "db", "", "T", "", Live, false);
    if (Condition != nullptr) {
      TZYRLexer lexer(Condition, nullptr);
      lexer.HasNextCommand();
      auto e = std::make_unique<kv::engine::sql::TZYRExpression>();
      e->ParseCondition(lexer);
      leaf.SetCondition(std::move(e));
    }
    std::vector<TZYRSelectListItem> items(1);
    items[0].FieldName = Distinct ? "NAME" : "*";
    items[0].IsStar = !Distinct;
    leaf.SetSelectList(items, 0, Distinct);
    if (Order != nullptr) leaf.SetOrderBy(Order, "", true, "");
    leaf.BeginBatch();
    leaf.Execute(true);
    TZYRTable& result = *leaf.GetResultTable();
    int64_t sum = 0;
    for (result.First(); !result.GetEof(); result.Next()) sum += result.GetField(0).GetAsString().size();
    leaf.EndBatch();
    return sum;
  }
};

TSetup& Setup() {
  static TSetup s;
  return s;
}

sqlite3* SQLite() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d, "CREATE TABLE t(id INTEGER, name TEXT, amount INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO t VALUES(?, ?, ?)", -1, &ins, nullptr);
    for (int32_t i = 0; i < kRows; ++i) {
      const std::string n = Name(i);
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_text(ins, 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(ins, 3, (i * 31) % kRows);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

void RunSQLite(benchmark::State& state, const char* SQL) {
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(SQLite(), SQL, -1, &q, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_bytes(q, 0);
    sqlite3_reset(q);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(q);
}

void OperatorsFilteredScan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Setup().Query(state.range(0) == 1, kFilter, nullptr, false));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OperatorsFilteredScan)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SQLiteFilteredScan(benchmark::State& state) {
  RunSQLite(state, "SELECT * FROM t WHERE amount < 10000");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteFilteredScan)->Unit(benchmark::kMillisecond);

void OperatorsOrderByWithoutIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Setup().Query(true, nullptr, "NAME", false));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OperatorsOrderByWithoutIndex)->Unit(benchmark::kMillisecond);

void SQLiteOrderByWithoutIndex(benchmark::State& state) {
  RunSQLite(state, "SELECT * FROM t ORDER BY name");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteOrderByWithoutIndex)->Unit(benchmark::kMillisecond);

void OperatorsDistinct(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Setup().Query(true, nullptr, nullptr, true));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OperatorsDistinct)->Unit(benchmark::kMillisecond);

void SQLiteDistinct(benchmark::State& state) {
  RunSQLite(state, "SELECT DISTINCT name FROM t");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteDistinct)->Unit(benchmark::kMillisecond);

// COUNT(*) without GROUP BY answers from the record count of the live leaf.
void OperatorsCountStar(benchmark::State& state) {
  for (auto _ : state) {
    TZYRAOTable leaf(*Setup().Engine, "db", "", "T", "", true, false);
    leaf.BeginBatch();
    leaf.Execute(false);
    benchmark::DoNotOptimize(leaf.GetRecordCount());
    leaf.EndBatch();
  }
}
BENCHMARK(OperatorsCountStar)->Unit(benchmark::kMicrosecond);

void SQLiteCountStar(benchmark::State& state) { RunSQLite(state, "SELECT COUNT(*) FROM t"); }
BENCHMARK(SQLiteCountStar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
