// libs: kv_engine_sql SQLite::SQLite3
// INSERT, UPDATE, DELETE and ALTER TABLE from SQL text on a disk database,
// beside SQLite doing the same on a file in the same run at equal durability
// (SQLite's default synced rollback journal, our synced commit; or neither
// syncing: synchronous=OFF beside our unsynced commits): one INSERT in
// autocommit, synced and unsynced, 100,000 INSERT statements in one
// transaction, INSERT ... SELECT of 100,000 rows, UPDATE and DELETE of
// 100,000 rows chosen by a WHERE (DELETE in one engine call, and row by row
// as a record event handler makes it go), and a column added to a
// 100,000-row table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/BenchDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/table/ZYRTable.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

constexpr int32_t kRows = 100000;

std::string TempFile(const char* Stem) {
  return (std::filesystem::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()) + ".db")).string();
}

std::string InsertText(int32_t I) {
  return "INSERT INTO T VALUES (" + std::to_string(I) + ", " + std::to_string(I % 1000) + ", 'name of row " +
         std::to_string(I) + "')";
}

// A database "db" on a new file with T (ID, V, NAME) and a query on it.
struct TOurs {
  kv::bench::TBenchDatabase Base{"kv_bench_dml_"};
  std::unique_ptr<TZYRQuery> Query;

  TOurs() {
    Query = std::make_unique<TZYRQuery>(*Base.Engine);
    Query->SetDatabaseName("db");
    Run("CREATE TABLE T (ID INTEGER, V INTEGER, NAME CHAR(40), PRIMARY KEY PK (ID))");
  }
  // Commits write without syncing the file.
  void Unsynced() {
    auto* data = dynamic_cast<TZYRDiskDatabaseData*>(Base.Db->GetHandle()->GetDatabaseData());
    data->GetDiskPageManager()->SetSyncCommits(false);
  }
  int32_t Run(const std::string& Sql) {
    Query->SetSQLText(Sql);
    Query->ExecSQL();
    return Query->GetRowsAffected();
  }
  // Rows 0 .. kRows - 1 through a table component, in one transaction.
  void Fill() {
    TZYRTable t(*Base.Engine);
    t.SetDatabaseName("db");
    t.SetTableName("T");
    t.Open();
    Base.Db->StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(i);
      t.FieldByName("V").SetAsInteger(i % 1000);
      t.FieldByName("NAME").SetAsString("name of row " + std::to_string(i));
      t.Post();
    }
    Base.Db->Commit();
    t.Close();
  }
};

struct TLite {
  std::string File = TempFile("kv_bench_dml_sqlite_");
  sqlite3* Db = nullptr;
  TLite() {
    std::filesystem::remove(File);
    sqlite3_open(File.c_str(), &Db);
    Run("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, name CHAR(40))");
  }
  void Unsynced() { Run("PRAGMA synchronous=OFF"); }
  ~TLite() {
    sqlite3_close(Db);
    std::filesystem::remove(File);
  }
  void Run(const std::string& Sql) { sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr); }
  void Fill() {
    Run("BEGIN");
    for (int32_t i = 0; i < kRows; ++i) Run(InsertText(i));
    Run("COMMIT");
  }
};

// Arg 1: synced commits (SQLite: its default); 0: unsynced (synchronous=OFF).
void OursSingleInsertAutocommit(benchmark::State& state) {
  TOurs ours;
  if (state.range(0) == 0) ours.Unsynced();
  int32_t i = 0;
  for (auto _ : state) ours.Run(InsertText(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OursSingleInsertAutocommit)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void SQLiteSingleInsertAutocommit(benchmark::State& state) {
  TLite lite;
  if (state.range(0) == 0) lite.Unsynced();
  int32_t i = 0;
  for (auto _ : state) lite.Run(InsertText(i++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SQLiteSingleInsertAutocommit)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void OursInsertsInOneTransaction(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto ours = std::make_unique<TOurs>();
    state.ResumeTiming();
    ours->Run("START TRANSACTION");
    for (int32_t i = 0; i < kRows; ++i) ours->Run(InsertText(i));
    ours->Run("COMMIT");
    state.PauseTiming();
    ours.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OursInsertsInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);

void SQLiteInsertsInOneTransaction(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto lite = std::make_unique<TLite>();
    state.ResumeTiming();
    lite->Fill();
    state.PauseTiming();
    lite.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteInsertsInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg 0: a constant (one engine call); 1: an expression (row by row).
const char* const kOurUpdates[] = {"UPDATE T SET V = 5 WHERE ID >= 0", "UPDATE T SET V = V + 1 WHERE ID >= 0"};
const char* const kSQLiteUpdates[] = {"UPDATE t SET v = 5 WHERE id >= 0", "UPDATE t SET v = v + 1 WHERE id >= 0"};

void OursUpdateRows(benchmark::State& state) {
  TOurs ours;
  ours.Fill();
  for (auto _ : state) ours.Run(kOurUpdates[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OursUpdateRows)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

void SQLiteUpdateRows(benchmark::State& state) {
  TLite lite;
  lite.Fill();
  for (auto _ : state) lite.Run(kSQLiteUpdates[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteUpdateRows)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// Arg 1: a BeforeDeleteRecord handler (allowing every row) makes the rows go one by one.
void OursDeleteRows(benchmark::State& state) {
  TOurs ours;
  if (state.range(0) == 1)
    ours.Base.Db->BeforeDeleteRecord = [](TZYRDatabaseClient&, const std::string&, const TZYRFieldValues&, bool&) {};
  for (auto _ : state) {
    state.PauseTiming();
    ours.Fill();
    state.ResumeTiming();
    ours.Run("DELETE FROM T WHERE ID >= 0");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OursDeleteRows)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

void SQLiteDeleteRows(benchmark::State& state) {
  TLite lite;
  for (auto _ : state) {
    state.PauseTiming();
    lite.Fill();
    state.ResumeTiming();
    lite.Run("DELETE FROM t WHERE id >= 0");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteDeleteRows)->Iterations(2)->Unit(benchmark::kMillisecond);

// The 100,000 rows of T copied into an empty table of the same columns.
void OursInsertSelect(benchmark::State& state) {
  TOurs ours;
  ours.Fill();
  for (auto _ : state) {
    state.PauseTiming();
    ours.Run("CREATE TABLE U (ID INTEGER, V INTEGER, NAME CHAR(40), PRIMARY KEY PK (ID))");
    state.ResumeTiming();
    ours.Run("INSERT INTO U SELECT * FROM T");
    state.PauseTiming();
    ours.Run("DROP TABLE U");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OursInsertSelect)->Iterations(2)->Unit(benchmark::kMillisecond);

void SQLiteInsertSelect(benchmark::State& state) {
  TLite lite;
  lite.Fill();
  for (auto _ : state) {
    state.PauseTiming();
    lite.Run("CREATE TABLE u(id INTEGER PRIMARY KEY, v INTEGER, name CHAR(40))");
    state.ResumeTiming();
    lite.Run("INSERT INTO u SELECT * FROM t");
    state.PauseTiming();
    lite.Run("DROP TABLE u");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteInsertSelect)->Iterations(2)->Unit(benchmark::kMillisecond);

// A column added to the 100,000-row T (a new one each time).
void OursAlterTableAddColumn(benchmark::State& state) {
  TOurs ours;
  ours.Fill();
  int32_t column = 0;
  for (auto _ : state) ours.Run("ALTER TABLE T ADD COLUMN (W" + std::to_string(column++) + " INTEGER)");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(OursAlterTableAddColumn)->Iterations(2)->Unit(benchmark::kMillisecond);

void SQLiteAlterTableAddColumn(benchmark::State& state) {
  TLite lite;
  lite.Fill();
  int32_t column = 0;
  for (auto _ : state) lite.Run("ALTER TABLE t ADD COLUMN w" + std::to_string(column++) + " INTEGER");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteAlterTableAddColumn)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
