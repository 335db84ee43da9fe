// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Temporary tables: appending 1,000,000 rows (an integer, a string of up to
// 40 bytes, a double) and scanning them all, through the table data as a
// cursor does; with rows in memory, and with every row in the enciphered
// record file (memory limit 0). SQLite does the same with a TEMP table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/SQLiteRows.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv::engine;

constexpr int kRows = 1000000;

std::string Name(int V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "working row %d of the query", V);
  return buf;
}

// One temporary table (ID, Name, Amount) and a cursor attached to it.
struct OurTable {
  explicit OurTable(int64_t MemoryLimit) : db(services, MemoryLimit) {
    session.SetSessionID(1);
    cursor.SetSession(&session);
    cursor.SetTableName("Work");
    TZYRFieldDefs defs;
    kv::engine::testing::AddFieldList(defs,
                                      {{"ID", aftInteger, 0}, {"Name", aftVarchar, 40}, {"Amount", aftDouble, 0}});
    table = static_cast<TZYRTemporaryTableData*>(db.OpenTableData(cursor));
    table->CreateTable(&cursor, defs, TZYRIndexDefs(), TZYRConstraintDefs());
    cursor.Setup(table->GetFieldDefs());
    table->OpenTable(&cursor);
    const TZYRFieldDefs& fields = table->GetFieldDefs();
    id = fields.GetItem(0)->GetMemoryOffset();
    name = fields.GetItem(1)->GetMemoryOffset();
    amount = fields.GetItem(2)->GetMemoryOffset();
  }
  ~OurTable() { table->CloseTable(&cursor); }

  void Fill(int Count) {
    uint8_t* record = cursor.GetRecordBuffer().Data();
    for (int v = 0; v < Count; ++v) {
      std::memset(record, 0, size_t(table->GetRecordBufferSize()));
      std::memcpy(record + id, &v, 4);
      const std::string n = Name(v);
      std::memcpy(record + name, n.c_str(), n.size() + 1);
      const double a = v * 0.25;
      std::memcpy(record + amount, &a, 8);
      table->InsertRecord(&cursor);
    }
  }

  testing::TSQLServicesDouble services;
  TZYRTemporaryDatabaseData db;
  testing::TSessionDouble session;
  testing::TCursorDouble cursor;
  TZYRTemporaryTableData* table = nullptr;
  int32_t id = 0, name = 0, amount = 0;
};

struct SQLiteTable {
  SQLiteTable() {
    sqlite3_open("", &db);  // a private temporary database
    Exec("CREATE TEMP TABLE t(id INTEGER, name TEXT, amount REAL)");
  }
  ~SQLiteTable() { sqlite3_close(db); }
  void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
  void Fill(int Count) { kv::bench::FillSQLiteRows(db, Count, Name); }

  sqlite3* db = nullptr;
};

// Argument: the memory limit in rows (-1: a tenth of the free memory).
void BM_AppendRows(benchmark::State& state) {
  for (auto _ : state) {
    OurTable t(state.range(0));
    t.Fill(kRows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(state.range(0) == 0 ? "ours, rows on file" : "ours, rows in memory");
}

void BM_AppendRowsSQLite(benchmark::State& state) {
  for (auto _ : state) {
    SQLiteTable t;
    t.Fill(kRows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("SQLite TEMP table");
}

void BM_ScanRows(benchmark::State& state) {
  OurTable t(state.range(0));
  t.Fill(kRows);
  int64_t seen = 0;
  for (auto _ : state) {
    t.cursor.SetToBegin();
    while (t.table->GetNextRecord(&t.cursor, nmNext) == nsRead) seen += t.cursor.GetRecordBuffer().Data()[t.name + 12];
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(state.range(0) == 0 ? "ours, rows on file" : "ours, rows in memory");
}

void BM_ScanRowsSQLite(benchmark::State& state) {
  SQLiteTable t;
  t.Fill(kRows);
  kv::bench::ScanSQLiteRows(state, t.db, kRows, 12, "SQLite TEMP table");
}

BENCHMARK(BM_AppendRows)->Arg(-1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendRowsSQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRows)->Arg(-1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRowsSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
