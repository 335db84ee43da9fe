// libs: kv_engine_sql SQLite::SQLite3
// The local cursor on the real SQL services, beside SQLite doing the same
// work in the same run: Locate by primary key on a 100,000-row table (memory
// and disk) against a prepared point query, and a filtered scan of 100,000
// rows of which 10 % pass, with and without an index on the filtered column,
// against SELECT ... WHERE with and without an index. Disk Locates run with
// the default cache of 30 pages and with 512 (SQLite's default holds 2 MiB).
// Child rows posted through a cursor under a foreign key (argument 1) or
// none (0) show the key check on the real services; foreign_key_bench has
// the same with the storage doubles.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "tests/support/FieldList.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

constexpr int32_t kRows = 100000;

std::string BenchFile(const std::string& What) {
  return (std::filesystem::temp_directory_path() / ("kv_bench_" + What + "_" + std::to_string(::getpid()))).string();
}

// An engine with one session on "MEMORY" or a fresh database file.
struct TEngine {
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRLocalSession> Session = std::make_unique<TZYRLocalSession>(*Engine);
  std::string File;
  bool Memory;

  explicit TEngine(bool InMemory, const std::string& What) : Memory(InMemory) {
    if (InMemory) {
      Session->SetDatabaseName("MEMORY");
    } else {
      File = BenchFile(What) + ".adb";
      std::filesystem::remove(File);
      TZYRDatabase db(*Engine);
      db.SetDatabaseName("creator");
      db.SetDatabaseFileName(File);
      db.CreateDatabase();
      Session->SetDatabaseName("db");
      Session->SetDatabaseFileName(File);
    }
    Session->SetConnected(true);
  }
  ~TEngine() {
    Session->SetConnected(false);
    Session.reset();
    Engine.reset();
    if (!File.empty()) std::filesystem::remove(File);
  }
  std::unique_ptr<TZYRLocalCursor> Cursor(const std::string& Table) {
    auto c = std::make_unique<TZYRLocalCursor>();
    c->SetSession(Session.get());
    c->SetTableName(Table);
    c->SetInMemory(Memory);
    return c;
  }
  // T(ID primary key unless not Keyed, V, W) with an optional index on V; opened.
  std::unique_ptr<TZYRLocalCursor> Table(const std::string& Name, bool IndexOnV, bool Keyed = true) {
    TZYRFieldDefs fields;
    kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0}, {"V", aftInteger, 0}, {"W", aftInteger, 0}});
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    if (Keyed) kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_" + Name, "ID");
    if (IndexOnV) {
      TZYRIndexDef* ix = indexes.AddIndexDef();
      ix->SetName("IX_" + Name);
      ix->SetColumnCount(1);
      ix->GetColumn(0).SetFieldName("V");
    }
    Cursor(Name)->CreateTable(fields, indexes, constraints);
    auto c = Cursor(Name);
    c->Open();
    c->InitFieldDefs();
    return c;
  }
};

void PostInts(TZYRLocalCursor& C, std::initializer_list<int32_t> Values) {
  C.InitRecord(C.GetRecordBuffer().Data(), false);
  int32_t no = 0;
  TZYRVariant v;
  for (int32_t x : Values) {
    v.SetAsInteger(x);
    C.CursorSetFieldValue(v, no++, nullptr, true);
  }
  C.Post(true);
}

// Rows i = 0 .. kRows-1 with V = a permutation of i (V < kRows / 10 passes the filter).
void Fill(TEngine& E, TZYRLocalCursor& C) {
  std::mt19937 r(7);
  std::vector<int32_t> v(kRows);
  for (int32_t i = 0; i < kRows; ++i) v[size_t(i)] = i;
  std::shuffle(v.begin(), v.end(), r);
  if (!E.Memory) E.Session->StartTransaction();
  for (int32_t i = 0; i < kRows; ++i) PostInts(C, {i, v[size_t(i)], i % 7});
  if (!E.Memory) E.Session->Commit(false);
}

void Locate(benchmark::State& state, bool InMemory) {
  TEngine e(InMemory, "locate");
  auto c = e.Table("T", false);
  Fill(e, *c);
  // Disk: argument 0 keeps the default cache of 30 pages, else that many.
  if (!InMemory && state.range(0) > 0)
    if (auto* disk = dynamic_cast<TZYRDiskDatabaseData*>(e.Session->GetDatabaseData()))
      disk->GetDiskPageManager()->SetCacheCapacity(int32_t(state.range(0)));
  c->SetIndexName("PK_T");
  std::mt19937 r(1);
  TZYRVariant key;
  for (auto _ : state) {
    key.SetAsInteger(int32_t(r() % kRows));
    if (!c->Locate({"ID"}, {&key}, false, false)) state.SkipWithError("not found");
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_LocateByPrimaryKeyMemory(benchmark::State& state) { Locate(state, true); }
void BM_LocateByPrimaryKeyDisk(benchmark::State& state) { Locate(state, false); }
BENCHMARK(BM_LocateByPrimaryKeyMemory);
BENCHMARK(BM_LocateByPrimaryKeyDisk)->Arg(0)->Arg(512);

sqlite3* SqliteTable(bool Index, const std::string& File) {
  sqlite3* db = nullptr;
  if (File != ":memory:") std::filesystem::remove(File);
  sqlite3_open(File.c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA synchronous=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, w INTEGER); BEGIN;",
               nullptr, nullptr, nullptr);
  std::mt19937 r(7);
  std::vector<int32_t> v(kRows);
  for (int32_t i = 0; i < kRows; ++i) v[size_t(i)] = i;
  std::shuffle(v.begin(), v.end(), r);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &st, nullptr);
  for (int32_t i = 0; i < kRows; ++i) {
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, v[size_t(i)]);
    sqlite3_bind_int(st, 3, i % 7);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (Index) sqlite3_exec(db, "CREATE INDEX ix ON t(v)", nullptr, nullptr, nullptr);
  return db;
}

void SqliteLocate(benchmark::State& state, bool InMemory) {
  const std::string file = InMemory ? ":memory:" : BenchFile("locate") + ".sqlite";
  sqlite3* db = SqliteTable(false, file);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, v, w FROM t WHERE id = ?", -1, &st, nullptr);
  std::mt19937 r(1);
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, int32_t(r() % kRows));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("not found");
    benchmark::DoNotOptimize(sqlite3_column_int(st, 2));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!InMemory) std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("SQLite");
}
void BM_LocateByPrimaryKeyMemorySQLite(benchmark::State& state) { SqliteLocate(state, true); }
void BM_LocateByPrimaryKeyDiskSQLite(benchmark::State& state) { SqliteLocate(state, false); }
BENCHMARK(BM_LocateByPrimaryKeyMemorySQLite);
BENCHMARK(BM_LocateByPrimaryKeyDiskSQLite);

// Argument: 1 with an index on V.
void BM_FilteredScanMemory(benchmark::State& state) {
  TEngine e(true, "scan");
  auto c = e.Table("T", state.range(0) != 0);
  Fill(e, *c);
  int64_t seen = 0;
  for (auto _ : state) {
    c->SetFilter("V < 10000", false, false);
    c->SetToBegin();
    int64_t n = 0;
    while (c->GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) ++n;
    seen = n;
  }
  if (seen != kRows / 10) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FilteredScanMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FilteredScanMemorySQLite(benchmark::State& state) {
  sqlite3* db = SqliteTable(state.range(0) != 0, ":memory:");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, v, w FROM t WHERE v < 10000", -1, &st, nullptr);
  int64_t seen = 0;
  for (auto _ : state) {
    int64_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_reset(st);
    seen = n;
  }
  if (seen != kRows / 10) state.SkipWithError("wrong row count");
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("SQLite");
}
BENCHMARK(BM_FilteredScanMemorySQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Child rows posted through a cursor, checked against a 1,000-row parent
// when the argument is 1.
void BM_ChildPostsMemoryRealServices(benchmark::State& state) {
  constexpr int32_t kParents = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<TEngine>(true, "fk");
    auto parent = e->Table("P", false);
    for (int32_t v = 0; v < kParents; ++v) PostInts(*parent, {v, 0, 0});
    auto child = e->Table("C", false, false);  // as foreign_key_bench's child: no index
    if (state.range(0)) {
      child->SetExclusive(true);
      TZYRConstraintDefForeignKey fk;
      fk.SetName("FK_C");
      fk.SetReference(1, "P", 0);
      fk.GetColumns().Add("V");
      child->AddForeignKey(fk);
    }
    state.ResumeTiming();
    for (int32_t v = 0; v < 100000; ++v) PostInts(*child, {v, v % kParents, 0});
    state.PauseTiming();
    if (child->GetStatus() != 0) state.SkipWithError(child->GetStatusMessage().c_str());
    child.reset();
    parent.reset();
    e.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ChildPostsMemoryRealServices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
