// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Row changes and reads of a disk table shared with other processes: inserts
// of rows with an indexed title and a 1 KiB BLOB, one commit each (unsynced),
// and a scan of every row through the table's navigation, step by step and
// inside a batch; beside SQLite in
// rollback-journal mode with synchronous OFF doing the same in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/engine/storage/DiskTableTestSupport.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::disktest;

constexpr int kScanRows = 500;
const std::string kBody(1024, 'b');

std::string BenchFile(const char* What) {
  return (std::filesystem::temp_directory_path() /
          (std::string("kv_bench_disktable_") + What + "_" + std::to_string(::getpid())))
      .string();
}

TSchema Schema() { return {"Rows", {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByTitle", "Title"}}}; }

// A database with the table, opened shared by one connection and cursor.
struct TOurs {
  std::string File;
  std::unique_ptr<TConnection> Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table = nullptr;

  explicit TOurs(const char* What) : File(BenchFile(What) + ".adb") {
    std::filesystem::remove(File);
    CreateDatabase(File, "");
    Connection = std::make_unique<TConnection>(File, "");
    Connection->Data.GetDiskPageManager()->SetSyncCommits(false);
    Cursor = Connection->Cursor("Rows");
    Table = &Connection->Table(*Cursor);
    const TSchema s = Schema();
    Table->CreateTable(Cursor.get(), *MakeFields(s), *MakeIndexes(s), TZYRConstraintDefs());
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
  }
  ~TOurs() {
    Table->CloseTable(Cursor.get());
    Cursor.reset();
    Connection.reset();
    std::filesystem::remove(File);
  }
  void Insert(int R) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    Table->ApplyDefaultValues(Cursor.get(), record, true);
    const TZYRFieldDefs& fields = Table->TZYRTableData::GetFieldDefs();
    const std::string title = "row " + std::to_string(R);
    std::memcpy(record + fields.GetItem(1)->GetMemoryOffset(), title.c_str(), title.size() + 1);
    SetBitValue(false, 1, record);
    const TZYRFieldDef& body = *fields.GetItem(2);
    const uint32_t handle = Table->GetBLOBDataBlocks().Add(
        {1, int64_t(kBody.size())}, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(kBody.data()), kBody.size()));
    TZYRBLOBDataBlocks::SetHandle(record, body, handle);
    SetBLOBDataMark(true, record, body);
    SetBitValue(false, 2, record);
    Table->InsertRecord(Cursor.get());
  }
};

struct TSQLite {
  std::string File;
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  explicit TSQLite(const char* What) : File(BenchFile(What) + ".sqlite") {
    std::filesystem::remove(File);
    if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
         "CREATE TABLE Rows (ID INTEGER PRIMARY KEY AUTOINCREMENT, Title VARCHAR(40), Body BLOB);"
         "CREATE INDEX ByTitle ON Rows (Title);");
    sqlite3_prepare_v2(Db, "INSERT INTO Rows (Title, Body) VALUES (?, ?)", -1, &Insert, nullptr);
  }
  ~TSQLite() {
    sqlite3_finalize(Insert);
    sqlite3_close(Db);
    std::filesystem::remove(File);
  }
  void Exec(const char* Sql) {
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  void Add(int R) {
    const std::string title = "row " + std::to_string(R);
    sqlite3_bind_text(Insert, 1, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(Insert, 2, kBody.data(), int(kBody.size()), SQLITE_STATIC);
    if (sqlite3_step(Insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(Insert);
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

BENCHMARK(BM_InsertOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertSQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanSQLite)->Unit(benchmark::kMicrosecond);

}  // namespace
