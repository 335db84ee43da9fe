// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Row changes and reads of a disk table shared with other processes: inserts
// of rows with an indexed title and a 1 KiB BLOB, one commit each (unsynced),
// a scan of every row through the table's navigation, step by step and
// inside a batch, and every row edited or deleted one by one in one
// transaction; beside SQLite in
// rollback-journal mode with synchronous OFF doing the same in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "bench/DiskTableBench.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::disktest;

constexpr int kScanRows = 500;
const std::string kBody(1024, 'b');

TSchema Schema() { return {"Rows", {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByTitle", "Title"}}}; }

// A database with the table, opened shared by one connection and cursor.
struct TOurs : TBenchTable {
  explicit TOurs(const char* What) : TBenchTable(std::string("disktable_") + What, Schema(), false) {}
  void Insert(int R) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    Table->ApplyDefaultValues(Cursor.get(), record, true);
    const TZYRFieldDefs& fields = Table->TZYRTableData::GetFieldDefs();
    const std::string title = "row " + std::to_string(R);
    std::memcpy(record + fields.GetItem(1)->GetMemoryOffset(), title.c_str(), title.size() + 1);
    SetBitValue(false, 1, record);
    SetBLOB(record, 2, kBody);
    Table->InsertRecord(Cursor.get());
  }
};

struct TSQLite : TBenchSQLite {
  explicit TSQLite(const char* What)
      : TBenchSQLite(std::string("disktable_") + What,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                     "CREATE TABLE Rows (ID INTEGER PRIMARY KEY AUTOINCREMENT, Title VARCHAR(40), Body BLOB);"
                     "CREATE INDEX ByTitle ON Rows (Title);",
                     "INSERT INTO Rows (Title, Body) VALUES (?, ?)") {}
  void Add(int R) {
    const std::string title = "row " + std::to_string(R);
    sqlite3_bind_text(Insert, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(Insert, 2, kBody.data(), int(kBody.size()), SQLITE_STATIC);
    Step(Insert);
  }
};

void BM_InsertOurs(benchmark::State& state) {
  TOurs ours("insert");
  int r = 0;
  for (auto _ : state) ours.Insert(r++);
  state.SetItemsProcessed(state.iterations());
}

void BM_InsertSQLite(benchmark::State& state) {
  TSQLite lite("insert");
  int r = 0;
  for (auto _ : state) lite.Add(r++);
  state.SetItemsProcessed(state.iterations());
}

// Argument 1: the scan runs inside a batch (one shared lock and one look at
// the file for the whole scan instead of one per step).
void BM_ScanOurs(benchmark::State& state) {
  TOurs ours("scan");
  for (int r = 0; r < kScanRows; ++r) ours.Insert(r);
  const bool batch = state.range(0) != 0;
  for (auto _ : state) {
    int rows = 0;
    if (batch) ours.Table->BeginBatch(ours.Cursor.get());
    ours.Cursor->SetToBegin();
    while (ours.Table->GetNextRecord(ours.Cursor.get(), nmNext) == nsRead) ++rows;
    if (batch) ours.Table->EndBatch(ours.Cursor.get());
    if (rows != kScanRows) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * kScanRows);
}

void BM_ScanSQLite(benchmark::State& state) {
  TSQLite lite("scan");
  lite.Exec("BEGIN");
  for (int r = 0; r < kScanRows; ++r) lite.Add(r);
  lite.Exec("COMMIT");
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(lite.Db, "SELECT ID, Title, Body FROM Rows", -1, &scan, nullptr);
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) ++rows;
    sqlite3_reset(scan);
    if (rows != kScanRows) state.SkipWithError("rows missing");
  }
  sqlite3_finalize(scan);
  state.SetItemsProcessed(state.iterations() * kScanRows);
}

// Every row changed one by one in one transaction (its title rewritten, or
// the row deleted), as row-by-row UPDATE and DELETE statements do: the
// record locks are what this measures.
constexpr int kChangeRows = 10000;

TSchema PlainSchema() { return {"Plain", {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}}, {{"PK", "ID"}}}; }

struct TPlain : TBenchTable {
  explicit TPlain(const char* What) : TBenchTable(std::string("disktable_") + What, PlainSchema(), false) {
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  void SetTitle(uint8_t* Record, const std::string& Title) {
    std::memcpy(Record + Fields().GetItem(1)->GetMemoryOffset(), Title.c_str(), Title.size() + 1);
    SetBitValue(false, 1, Record);
  }
  void Fill() {
    Connection->Session.StartTransaction();
    for (int r = 0; r < kChangeRows; ++r) {
      uint8_t* record = Cursor->GetRecordBuffer().Data();
      Cursor->InitRecord(record, false);
      Table->ApplyDefaultValues(Cursor.get(), record, true);
      SetTitle(record, "row " + std::to_string(r));
      Table->InsertRecord(Cursor.get());
    }
    Connection->Session.Commit(false);
  }
};

// Argument 1: delete the rows, 0: update them. Second argument: clean pages
// our cache keeps (30 by default, 512 as SQLite's 2 MiB).
void BM_ChangeRowsOurs(benchmark::State& state) {
  TPlain ours(state.range(0) ? "delete" : "update");
  ours.Connection->Data.GetDiskPageManager()->SetCacheCapacity(int32_t(state.range(1)));
  ours.Fill();
  TZYRCursor* c = ours.Cursor.get();
  int round = 0;
  for (auto _ : state) {
    if (state.range(0) && round > 0) {
      state.PauseTiming();
      ours.Fill();
      state.ResumeTiming();
    }
    const std::string title = "round " + std::to_string(++round);
    int rows = 0;
    ours.Connection->Session.StartTransaction();
    c->SetToBegin();
    uint8_t status = ours.Table->GetNextRecord(c, nmNext);
    while (status == nsRead) {
      ++rows;
      if (state.range(0)) {
        ours.Table->DeleteRecord(c);  // the cursor goes on to the following row
        status = ours.Table->GetNextRecord(c, nmCurrent);
        continue;
      }
      ours.Table->LockRecordForEdit(c);
      uint8_t* record = c->GetRecordBuffer().Data();
      std::memcpy(c->GetOldRecordBuffer().Data(), record, size_t(ours.Table->GetRecordBufferSize()));
      ours.SetTitle(record, title);
      ours.Table->UpdateRecord(c);
      status = ours.Table->GetNextRecord(c, nmNext);
    }
    ours.Connection->Session.Commit(false);
    if (rows != kChangeRows) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * kChangeRows);
}

void BM_ChangeRowsSQLite(benchmark::State& state) {
  TBenchSQLite lite(state.range(0) ? "disktable_delete" : "disktable_update",
                    "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                    "CREATE TABLE Plain (ID INTEGER PRIMARY KEY AUTOINCREMENT, Title VARCHAR(40));",
                    "INSERT INTO Plain (Title) VALUES ('row')");
  auto fill = [&] {
    lite.Exec("BEGIN");
    for (int r = 0; r < kChangeRows; ++r) lite.Step(lite.Insert);
    lite.Exec("COMMIT");
  };
  fill();
  sqlite3_stmt* change =
      lite.Prepare(state.range(0) ? "DELETE FROM Plain WHERE ID = ?" : "UPDATE Plain SET Title = ? WHERE ID = ?");
  int round = 0;
  for (auto _ : state) {
    if (state.range(0) && round > 0) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
    }
    const std::string title = "round " + std::to_string(++round);
    lite.Exec("BEGIN");
    for (int64_t id = int64_t(round - 1) * kChangeRows * state.range(0) + 1, n = 0; n < kChangeRows; ++id, ++n) {
      if (!state.range(0)) sqlite3_bind_text(change, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(change, state.range(0) ? 1 : 2, id);
      lite.Step(change);
    }
    lite.Exec("COMMIT");
  }
  sqlite3_finalize(change);
  state.SetItemsProcessed(state.iterations() * kChangeRows);
}

BENCHMARK(BM_InsertOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertSQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanSQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeRowsOurs)->Args({0, 30})->Args({0, 512})->Args({1, 30})->Args({1, 512})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeRowsSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
