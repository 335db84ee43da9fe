// libs: kv_engine_sql SQLite::SQLite3
// Whole queries from SQL text through a query component, beside SQLite's
// same queries in the same run: a 10,000 x 10,000 join on an indexed and on
// an unindexed key, LEFT and FULL joins where half the rows find a partner,
// GROUP BY of 100,000 rows into 100 groups, COUNT(DISTINCT), and UNION,
// UNION ALL, INTERSECT and EXCEPT of 10,000 rows each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchDatabase.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

// Times ten queries through the engine's query component and through an in-memory SQLite database
// filled by the same formulas. Setup() and SQLite() each build their tables on first use and keep
// them for later calls. Both benchmarks take an index into kQueries and kLabels, read the whole
// result and put the number of rows with a non-null first column in the label, so the counts of
// the two engines can be compared. The key formulas and row counts decide what those counts are.
constexpr int32_t kJoinRows = 10000;
constexpr int32_t kGroupRows = 100000;

// The tables of both databases, row by row: A(ID, K, NAME) with keys 0..n-1
// shuffled, B and BI (indexed on K) with even keys 0..2n-2, G(ID, GRP, VAL).
struct TRow {
  const char* Table;
  int32_t Id, Key;
};
// 7919 shares no factor with 10,000, so the remainders are each of 0 to 9,999 once, in scattered
// order: rows 0, 1 and 2 get 0, 7919 and 5838.
int32_t AKey(int32_t I) { return static_cast<int32_t>((I * 7919LL) % kJoinRows); }
// Doubling a shuffle of 0 to 9,999 gives the even numbers up to 19,998; row 1 gets 4,729 * 2 =
// 9,458. The 5,000 keys below 10,000 also occur in A, which is why half the rows find a partner.
int32_t BKey(int32_t I) { return static_cast<int32_t>(((I * 104729LL) % kJoinRows) * 2); }
std::string Name(int32_t I) { return "name" + std::to_string(I % 997); }

const char* const kSchema[] = {"A", "B", "BI"};

struct TSetup : kv::bench::TBenchDatabase {
  TSetup() : TBenchDatabase("kv_bench_query_") {
    Exec("CREATE TABLE A (ID INTEGER, K INTEGER, NAME VARCHAR(20));"
         "CREATE TABLE B (ID INTEGER, K INTEGER, NAME VARCHAR(20));"
         "CREATE TABLE BI (ID INTEGER, K INTEGER, NAME VARCHAR(20));"
         "CREATE INDEX IX_BI_K ON BI (K);"
         "CREATE TABLE G (ID INTEGER, GRP INTEGER, VAL INTEGER)");
    Db->StartTransaction();
    for (const char* name : kSchema) {
      TZYRTable t(*Engine);
      t.SetDatabaseName("db");
      t.SetTableName(name);
      t.Open();
      for (int32_t i = 0; i < kJoinRows; ++i) {
        t.Append();
        t.GetField(0).SetAsInteger(i);
        t.GetField(1).SetAsInteger(name[0] == 'A' ? AKey(i) : BKey(i));
        t.GetField(2).SetAsString(Name(i));
        t.Post();
      }
    }
    TZYRTable g(*Engine);
    g.SetDatabaseName("db");
    g.SetTableName("G");
    g.Open();
    for (int32_t i = 0; i < kGroupRows; ++i) {
      g.Append();
      g.GetField(0).SetAsInteger(i);
      // 31 and 100 share no factor, so the 100,000 rows fall into 100 groups of exactly 1,000. In
      // the same way VAL takes each of 5,000 values 20 times, so COUNT(DISTINCT VAL) is 5,000.
      g.GetField(1).SetAsInteger((i * 31) % 100);
      g.GetField(2).SetAsInteger((i * 17) % 5000);
      g.Post();
    }
    Db->Commit();
  }
  void Exec(const std::string& SQL) {
    TZYRQuery q(*Engine);
    q.SetDatabaseName("db");
    q.SetSQLText(SQL);
    q.ExecSQL();
  }

  // Runs the query and reads every row's first column.
  int64_t Rows(const std::string& SQL) {
    TZYRQuery q(*Engine);
    q.SetDatabaseName("db");
    q.SetSQLText(SQL);
    q.Open();
    int64_t rows = 0;
    // NULLs are left out of the count: the full join has 15,000 rows, but 5,000 come from B alone
    // with a null A.ID, so it reports 10,000.
    for (q.First(); !q.GetEof(); q.Next()) rows += q.GetField(0).IsNull() ? 0 : 1;
    q.Close();
    return rows;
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
    sqlite3_exec(d,
                 "CREATE TABLE A (ID INTEGER, K INTEGER, NAME TEXT); CREATE TABLE B (ID INTEGER, K INTEGER, NAME TEXT);"
                 "CREATE TABLE BI (ID INTEGER, K INTEGER, NAME TEXT); CREATE INDEX IX_BI_K ON BI (K);"
                 "CREATE TABLE G (ID INTEGER, GRP INTEGER, VAL INTEGER); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // A table name cannot be a bound parameter, so each table gets its own statement, and ins is
    // finalized before the next prepare overwrites it.
    for (const char* name : kSchema) {
      sqlite3_prepare_v2(d, (std::string("INSERT INTO ") + name + " VALUES(?, ?, ?)").c_str(), -1, &ins, nullptr);
      for (int32_t i = 0; i < kJoinRows; ++i) {
        const std::string n = Name(i);
        sqlite3_bind_int(ins, 1, i);
        sqlite3_bind_int(ins, 2, name[0] == 'A' ? AKey(i) : BKey(i));
        sqlite3_bind_text(ins, 3, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
    }
    sqlite3_prepare_v2(d, "INSERT INTO G VALUES(?, ?, ?)", -1, &ins, nullptr);
    for (int32_t i = 0; i < kGroupRows; ++i) {
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, (i * 31) % 100);
      sqlite3_bind_int(ins, 3, (i * 17) % 5000);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // ANALYZE comes after the load because it gathers the planner's statistics from the rows
    // present.
    sqlite3_exec(d, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

const char* const kQueries[] = {
    "SELECT A.ID, BI.NAME FROM A JOIN BI ON A.K = BI.K",
    "SELECT A.ID, B.NAME FROM A JOIN B ON A.K = B.K",
    "SELECT A.ID, B.NAME FROM A LEFT JOIN B ON A.K = B.K",
    "SELECT A.ID, B.NAME FROM A FULL JOIN B ON A.K = B.K",
    "SELECT GRP, COUNT(*), SUM(VAL) FROM G GROUP BY GRP",
    "SELECT COUNT(DISTINCT VAL) FROM G",
    "SELECT K FROM A UNION SELECT K FROM B",
    "SELECT K FROM A UNION ALL SELECT K FROM B",
    "SELECT K FROM A INTERSECT SELECT K FROM B",
    "SELECT K FROM A EXCEPT SELECT K FROM B",
};
// Paired with kQueries by position; the 0 to 9 of both DenseRange calls must change along with the
// two arrays.
const char* const kLabels[] = {"join indexed", "join unindexed", "left join", "full join", "group by",
                               "count distinct", "union", "union all", "intersect", "except"};

void Ours(benchmark::State& state) {
  const std::string sql = kQueries[state.range(0)];
  int64_t rows = 0;
  // Rows makes a new query from the text each round, so handling the SQL text is part of the time.
  for (auto _ : state) rows = Setup().Rows(sql);
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + std::to_string(rows) + " rows");
}
BENCHMARK(Ours)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

void SQLiteQuery(benchmark::State& state) {
  sqlite3_stmt* q = nullptr;
  // FULL JOIN needs SQLite 3.39; older ones run the query without it.
  if (sqlite3_prepare_v2(SQLite(), kQueries[state.range(0)], -1, &q, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(SQLite()));
    return;
  }
  int64_t rows = 0;
  for (auto _ : state) {
    // Starts again each round, so the label gives one run's count and not the sum of all rounds.
    rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) rows += sqlite3_column_type(q, 0) != SQLITE_NULL;
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  state.SetLabel(std::string(kLabels[state.range(0)]) + ", " + std::to_string(rows) + " rows");
}
BENCHMARK(SQLiteQuery)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
