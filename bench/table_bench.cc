// libs: kv_engine_sql SQLite::SQLite3
// The table component beside SQLite in the same run: switching the master
// row of a master-detail pair whose detail table holds 100,000 rows (the
// detail shows the master's rows, its count and first row asked at once, as
// a grid does), and scrolling one master's range of 10,000 rows. SQLite
// answers the same questions with an index on (master, item): a count and a
// first row per switch, a step loop over the range.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

constexpr int32_t kMasters = 10;
constexpr int32_t kDetailRows = 100000;
constexpr int32_t kPerMaster = kDetailRows / kMasters;

std::string Item(int32_t I) { return "item " + std::to_string(I % 9973); }

// MASTER(ID primary) and DETAIL(ID AUTOINC primary, MASTER, ITEM) with an
// index on MASTER;ITEM, on "MEMORY" or a fresh file; a detail table linked
// to an open master table.
struct TSetup {
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TZYRTable> Master, Detail;
  std::string File;

  explicit TSetup(bool Memory) {
    if (!Memory) {
      File = (std::filesystem::temp_directory_path() / ("kv_bench_table_" + std::to_string(::getpid()) + ".adb"))
                 .string();
      std::filesystem::remove(File);
      TZYRDatabase creator(*Engine);
      creator.SetDatabaseName("creator");
      creator.SetDatabaseFileName(File);
      creator.CreateDatabase();
      Db = std::make_unique<TZYRDatabase>(*Engine);
      Db->SetDatabaseName("db");
      Db->SetDatabaseFileName(File);
      Db->Open();
    }
    auto table = [&](const char* Name) {
      auto t = std::make_unique<TZYRTable>(*Engine);
      if (Memory)
        t->SetInMemory(true);
      else
        t->SetDatabaseName("db");
      t->SetTableName(Name);
      return t;
    };
    Master = table("MASTER");
    Master->GetFieldDefs().Add("ID", ftInteger);
    Master->GetIndexDefs().Add("PK_MASTER", "ID", ixPrimary | ixUnique);
    Master->CreateTable();
    Detail = table("DETAIL");
    Detail->GetFieldDefs().Add("ID", ftAutoInc);
    Detail->GetFieldDefs().Add("MASTER", ftInteger);
    Detail->GetFieldDefs().Add("ITEM", ftString, 20);
    Detail->GetIndexDefs().Add("PK_DETAIL", "ID", ixPrimary | ixUnique);
    Detail->GetIndexDefs().Add("IX_MASTER", "MASTER;ITEM", 0);
    Detail->CreateTable();

    if (Db) Db->StartTransaction();
    Master->Open();
    for (int32_t m = 0; m < kMasters; ++m) {
      Master->Append();
      Master->FieldByName("ID").SetAsInteger(m);
      Master->Post();
    }
    Detail->Open();
    for (int32_t i = 0; i < kDetailRows; ++i) {
      Detail->Append();
      Detail->FieldByName("MASTER").SetAsInteger(i % kMasters);
      Detail->FieldByName("ITEM").SetAsString(Item(i));
      Detail->Post();
    }
    if (Db) Db->Commit(false);
    Detail->Close();
    Master->SetIndexName("PK_MASTER");
    Detail->SetIndexName("IX_MASTER");
    Detail->SetMasterSource(Master.get());
    Detail->SetMasterFields("ID");
    Detail->Open();
  }
  ~TSetup() {
    Detail.reset();
    Master.reset();
    Db.reset();
    Engine.reset();
    if (!File.empty()) std::filesystem::remove(File);
  }
};

// Switches the master to its next row (from the last back to the first)
// and asks the detail for its count and first row.
void TableSwitchMaster(benchmark::State& state) {
  TSetup s(state.range(0) == 1);
  int64_t seen = 0;
  for (auto _ : state) {
    if (s.Master->GetRecNo() == kMasters)
      s.Master->First();
    else
      s.Master->Next();
    seen += s.Detail->GetRecordCount() + s.Detail->FieldByName("ITEM").GetAsString().size();
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(TableSwitchMaster)->ArgName("memory")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Scrolls one master's detail rows from first to last.
void TableScrollRange(benchmark::State& state) {
  TSetup s(state.range(0) == 1);
  s.Master->First();
  for (auto _ : state) {
    int64_t sum = 0;
    for (s.Detail->First(); !s.Detail->GetEof(); s.Detail->Next()) sum += s.Detail->FieldByName("ID").GetAsInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPerMaster);
}
BENCHMARK(TableScrollRange)->ArgName("memory")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

struct TSQLite {
  sqlite3* Db = nullptr;
  TSQLite() {
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db,
                 "CREATE TABLE master(id INTEGER PRIMARY KEY);"
                 "CREATE TABLE detail(id INTEGER PRIMARY KEY, master INTEGER, item TEXT);"
                 "CREATE INDEX ix_master ON detail(master, item);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO detail(master, item) VALUES(?, ?)", -1, &ins, nullptr);
    for (int32_t i = 0; i < kDetailRows; ++i) {
      const std::string item = Item(i);
      sqlite3_bind_int(ins, 1, i % kMasters);
      sqlite3_bind_text(ins, 2, item.c_str(), int(item.size()), SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TSQLite() { sqlite3_close(Db); }
};

void SQLiteSwitchMaster(benchmark::State& state) {
  TSQLite s;
  sqlite3_stmt* count = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_prepare_v2(s.Db, "SELECT count(*) FROM detail WHERE master = ?", -1, &count, nullptr);
  sqlite3_prepare_v2(s.Db, "SELECT id, item FROM detail WHERE master = ? ORDER BY master, item", -1, &first, nullptr);
  int32_t master = 0;
  int64_t seen = 0;
  for (auto _ : state) {
    master = (master + 1) % kMasters;
    sqlite3_bind_int(count, 1, master);
    sqlite3_bind_int(first, 1, master);
    if (sqlite3_step(count) == SQLITE_ROW) seen += sqlite3_column_int64(count, 0);
    if (sqlite3_step(first) == SQLITE_ROW) seen += sqlite3_column_bytes(first, 1);
    sqlite3_reset(count);
    sqlite3_reset(first);
  }
  sqlite3_finalize(count);
  sqlite3_finalize(first);
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(SQLiteSwitchMaster)->Unit(benchmark::kMillisecond);

void SQLiteScrollRange(benchmark::State& state) {
  TSQLite s;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(s.Db, "SELECT id FROM detail WHERE master = 0 ORDER BY master, item", -1, &q, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(q);
  state.SetItemsProcessed(state.iterations() * kPerMaster);
}
BENCHMARK(SQLiteScrollRange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
