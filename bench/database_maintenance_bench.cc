// libs: kv_engine_sql kv_storage_sql_doubles SQLite::SQLite3
// Database maintenance: compacting a whole database (every table copied
// into a new file that then replaces the old one) beside SQLite's VACUUM of
// the same rows in the same run, rebuilding a table, and writing a table
// out as an SQL script.
// The database holds one table of KV_COMPACT_BENCH_MB megabytes (16 by
// default; 100 for the full figure). Throughput counts the database's bytes
// (the script's bytes for the script).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/DiskTableBench.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;
using disktest::BenchFile;
namespace fs = std::filesystem;

// Times maintenance work on copies of one prepared table. The first benchmark to call TFiles::Get
// builds an engine database and a SQLite file with the same rows, and the later ones share both.
// Compaction, VACUUM and rebuilding change their file, so each pass copies the master over a work
// file while the clock is paused and starts from the same state. The script benchmark opens the
// master itself. The files are removed when the shared TFiles is destroyed at exit.
int64_t TargetSize() {
  // Text that is not a number becomes 0 in atoi, and max lifts 0 and negatives to 1, so the target
  // is at least 1 MiB. The shift applies to the chosen value: 16 becomes 16,777,216 bytes.
  const char* mb = std::getenv("KV_COMPACT_BENCH_MB");
  return int64_t(mb != nullptr ? std::max(1, std::atoi(mb)) : 16) << 20;
}

// The multiplier scatters the numbers so that neighbouring rows differ: V = 1 gives 7919 and V =
// 13 gives 102947 % 100003 = 2944. The longest text has 31 characters, within the 40 of the ITEM
// field.
std::string Item(int V) { return "item number " + std::to_string(V * 7919 % 100003) + " of the bench"; }

// The database and the SQLite file with the same rows, made once for the run.
struct TFiles {
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::string Master = BenchFile("compact_master") + ".adb";
  std::string Work = BenchFile("compact") + ".adb";
  std::string SQLiteMaster = BenchFile("vacuum_master") + ".sqlite";
  std::string SQLiteWork = BenchFile("vacuum") + ".sqlite";
  // Size of the engine's master file in bytes. The SQLite benchmark uses it too, so both rates
  // divide the same number of bytes by their time.
  int64_t Size = 0;
  // Counts the rows and also supplies the next ID, so IDs run from 0 to Rows - 1.
  int Rows = 0;

  TFiles() {
    for (const std::string* f : {&Master, &Work, &SQLiteMaster, &SQLiteWork}) fs::remove(*f);
    auto db = Component(Master);
    db->CreateDatabase();
    TZYRTable t(*Engine);
    // The table finds its database by name, so this must be the name that Component sets.
    t.SetDatabaseName("bench");
    t.SetTableName("ORDERS");
    t.GetFieldDefs().Add("ID", ftInteger);
    t.GetFieldDefs().Add("CUSTOMER", ftInteger);
    t.GetFieldDefs().Add("ITEM", ftString, 40);
    t.GetFieldDefs().Add("QTY", ftInteger);
    t.GetIndexDefs().Add("PK_ORDERS", "ID", ixPrimary | ixUnique);
    t.CreateTable();
    t.Open();
    // The size is checked only between transactions, so the file can pass the target by up to one
    // batch, and Rows is a multiple of 20,000.
    while (int64_t(fs::file_size(Master)) < TargetSize()) {
      db->StartTransaction();
      for (int n = 0; n < 20000; ++n, ++Rows) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(Rows);
        t.FieldByName("CUSTOMER").SetAsInteger(Rows % 997);
        t.FieldByName("ITEM").SetAsString(Item(Rows));
        t.FieldByName("QTY").SetAsInteger(Rows % 50);
        t.Post();
      }
      db->Commit();
    }
    t.Close();
    db->Close();
    Size = int64_t(fs::file_size(Master));

    sqlite3* s = nullptr;
    sqlite3_open(SQLiteMaster.c_str(), &s);
    sqlite3_exec(s, "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, item TEXT, qty INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(s, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(s, "INSERT INTO orders VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    // Repeats the formulas of the engine's loop: row 1000 has customer 3 and quantity 0 in both.
    // Change the two loops together, or the comparison no longer covers equal rows.
    for (int v = 0; v < Rows; ++v) {
      const std::string item = Item(v);
      sqlite3_bind_int(insert, 1, v);
      sqlite3_bind_int(insert, 2, v % 997);
      // SQLite takes its own copy, because the binding stays in the statement after item is
      // destroyed at the end of the pass.
      sqlite3_bind_text(insert, 3, item.c_str(), int(item.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, v % 50);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(s);
  }
  ~TFiles() {
    // Destroyed here, before the files are deleted; left to the normal member destruction it would
    // go after them.
    Engine.reset();
    for (const std::string* f : {&Master, &Work, &SQLiteMaster, &SQLiteWork}) fs::remove(*f);
  }
  // Returns a configured component that is not yet open; the caller owns it and creates, opens or
  // compacts the database.
  std::unique_ptr<TZYRDatabase> Component(const std::string& File) {
    auto db = std::make_unique<TZYRDatabase>(*Engine);
    db->SetDatabaseName("bench");
    db->SetDatabaseFileName(File);
    db->GetOptions().SetPageSize(4096);
    return db;
  }
  static TFiles& Get() {
    static TFiles files;
    return files;
  }
};

void BM_CompactDatabase(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  for (auto _ : state) {
    state.PauseTiming();
    // Compaction replaces the file, so without a new copy the second pass would compact an already
    // compacted database.
    fs::copy_file(f.Master, f.Work, fs::copy_options::overwrite_existing);
    auto db = f.Component(f.Work);
    db->SetExclusive(true);
    state.ResumeTiming();
    db->CompactDatabase();
  }
  state.SetBytesProcessed(state.iterations() * f.Size);
  state.SetLabel(std::to_string(f.Rows) + " rows");
}
BENCHMARK(BM_CompactDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLiteVacuum(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(f.SQLiteMaster, f.SQLiteWork, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    sqlite3* s = nullptr;
    // Opening and closing the connection count in the time along with VACUUM itself.
    sqlite3_open(f.SQLiteWork.c_str(), &s);
    sqlite3_exec(s, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(s);
  }
  state.SetBytesProcessed(state.iterations() * f.Size);
  state.SetLabel("sqlite3 VACUUM, same rows");
}
BENCHMARK(BM_SQLiteVacuum)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table rebuilt with its own definitions (ALTER TABLE's path): a new
// table, every row copied in one transaction, the old one swapped out.
void BM_RestructureTable(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(f.Master, f.Work, fs::copy_options::overwrite_existing);
    auto db = f.Component(f.Work);
    TZYRTable t(*f.Engine);
    t.SetDatabaseName("bench");
    t.SetTableName("ORDERS");
    std::string log;
    state.ResumeTiming();
    if (!t.RestructureTable(true, log, nullptr, nullptr)) state.SkipWithError(log.c_str());
    state.PauseTiming();
    // Closed with the clock stopped, so the close is not charged to the rebuild.
    db->Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * f.Rows);
  state.SetLabel(std::to_string(f.Rows) + " rows");
}
BENCHMARK(BM_RestructureTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole table as INSERT statements.
void BM_GenerateSQLScript(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  auto db = f.Component(f.Master);
  db->Open();
  TZYRLocalCursor cursor;
  // The cursor gets a plain pointer to the component's session, so db has to stay alive and open
  // until the cursor is closed.
  cursor.SetSession(db->GetHandle().get());
  cursor.SetTableName("ORDERS");
  cursor.Open();
  cursor.InitFieldDefs();
  int64_t bytes = 0;
  std::string script;
  for (auto _ : state) {
    cursor.GenerateSQLScript(true, false, true, false, true, true, false, script);
    bytes += int64_t(script.size());
  }
  cursor.Close();
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GenerateSQLScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
