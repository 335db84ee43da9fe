// libs: kv_engine_storage SQLite::SQLite3
// Rows of a disk table: inserting 100,000 rows (an integer, a string kept as
// an item, a double), stepping through all of them in physical order, and
// writing and reading back BLOBs of 64 KiB; SQLite does the same on a table
// of the same columns in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/SQLiteRows.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "tests/support/FieldList.h"

namespace {

using namespace kv::engine;

// Measures the record manager directly, without cursors, indexes or SQL, against SQLite on the
// same rows. OurTable and SQLiteTable each own one temporary file: the constructor creates it,
// Fill writes and commits the rows, and the destructor closes and deletes it. Rows pass through
// one shared record buffer, which Record fills for inserts and the scans then overwrite. The
// insert and BLOB cases build their table inside the timed loop, so creating and deleting the file
// counts towards their time; the scan cases fill it once beforehand and time only the reading.
constexpr int32_t kSession = 1;
constexpr int kRows = 100000;
constexpr int kBlobRows = 200;
constexpr size_t kBlobSize = 65536;

// The process id keeps two concurrent runs apart, but within one process the same stem gives the
// same path, so one table must be destroyed before the next with that stem is made.
std::string TempName(const char* Stem) {
  return (std::filesystem::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()))).string();
}

// The text is 35 characters plus the digits: 36 for V = 7, 40 for 99999. It therefore fits both
// the buffer and the 100-character Name field.
std::string Name(int V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "contact number %d of the address book", V);
  return buf;
}

// One table (ID, Name, Amount, Picture) in a fresh database file.
struct OurTable : TZYRDiskRecordTable {
  OurTable() : file(TempName("kv_bench_rows_") + ".adb") {
    kv::engine::testing::AddFieldList(
        defs, {{"ID", aftInteger, 0}, {"Name", aftVarchar, 100}, {"Amount", aftDouble, 0}, {"Picture", aftBLOB, 0}});
    // The layout must be computed before the record sizes below and the field offsets in Record
    // are asked for.
    defs.CalcRecordLayout();
    store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
    store->CreateFile(file, 4096, 64);
    store->SetSyncCommits(false);
    TZYRInternalDBFile dir(store.get(), PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(store.get());
    const int32_t mapPage = map.CreateFile(GetTableID());
    // The directory and the table's page map are committed under the system session, apart from
    // the rows, which are written under kSession.
    store->ApplyChanges(SystemSessionID);
    rows = std::make_unique<TZYRDiskRecordManager>(mapPage, defs.GetRecordBufferSize(), defs.GetDiskRecordSize(),
                                                   store.get(), this);
    rows->LoadMap(kSession);
    record.resize(size_t(defs.GetRecordBufferSize()));
  }
  ~OurTable() override {
    // The record manager works through a raw pointer to the page manager, so it goes first, while
    // the file is still open; the file is deleted only once closed.
    rows.reset();
    store->CancelChanges(kSession);
    store->CloseFile();
    std::filesystem::remove(file);
  }
  const std::string& GetTableName() const override { return name; }
  int32_t GetTableID() const override { return 3; }
  const TZYRFieldDefs& GetFieldDefs() const override { return defs; }
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return blocks; }
  int32_t GetRandomSearchRetryCount() const override { return 10; }
  TZYRPageVisibility* GetPageVisibility() override { return nullptr; }
  bool GetOpenExclusive() const override { return true; }

  // Builds row V in the shared buffer and returns a pointer into it, so the result holds only
  // until the next call or read into that buffer. Clearing it first removes the previous row's
  // values and null bits. Row 3, for example, gets ID 3 and Amount 0.75.
  uint8_t* Record(int V, const std::vector<uint8_t>* Blob) {
    std::memset(record.data(), 0, record.size());
    std::memcpy(record.data() + defs.GetItem(0)->GetMemoryOffset(), &V, 4);
    const std::string n = Name(V);
    std::memcpy(record.data() + defs.GetItem(1)->GetMemoryOffset(), n.c_str(), n.size() + 1);
    const double amount = V * 0.25;
    std::memcpy(record.data() + defs.GetItem(2)->GetMemoryOffset(), &amount, 8);
    const TZYRFieldDef& pic = *defs.GetItem(3);
    // Bit 3 belongs to Picture, the fourth field, and is set when the row has no BLOB; the other
    // three fields keep their cleared bits.
    SetBitValue(Blob == nullptr, 3, record.data());
    if (Blob) {
      // For an insert the field carries a handle to a block in memory, flagged by the mark below.
      // After a read, the same bytes are loaded as a record ID instead, as BM_BlobRows does.
      TZYRBLOBDataBlocks::SetHandle(record.data(), pic, blocks.Add({1, int64_t(Blob->size())}, *Blob));
      SetBLOBDataMark(true, record.data(), pic);
    }
    return record.data();
  }
  void Fill(int Count, const std::vector<uint8_t>* Blob = nullptr) {
    TZYRRecordID id;
    for (int v = 0; v < Count; ++v) rows->InsertRecord(Record(v, Blob), id, kSession);
    // The map is saved before ApplyChanges so that its changes belong to the same single commit as
    // the rows.
    rows->SaveMap(kSession);
    store->ApplyChanges(kSession);
  }

  std::string file, name = "Contacts";
  TZYRFieldDefs defs;
  TZYRBLOBDataBlocks blocks;
  std::unique_ptr<TZYRDiskPageManager> store;
  std::unique_ptr<TZYRDiskRecordManager> rows;
  std::vector<uint8_t> record;
};

struct SQLiteTable {
  SQLiteTable() : name(TempName("kv_bench_rows_sqlite_") + ".db") {
    sqlite3_open(name.c_str(), &db);
    Exec("PRAGMA synchronous=OFF");
    // Without PRIMARY KEY, id is an ordinary column beside SQLite's own rowid, and no index has to
    // be maintained during the inserts.
    Exec("CREATE TABLE t(id INTEGER, name TEXT, amount REAL, picture BLOB)");
  }
  ~SQLiteTable() {
    sqlite3_close(db);
    std::filesystem::remove(name);
  }
  void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
  void Fill(int Count, const std::vector<uint8_t>* Blob = nullptr) {
    // Passing Name gives SQLite the same strings that Record stores.
    kv::bench::FillSQLiteRows(db, Count, Name, true, Blob);
  }

  std::string name;
  sqlite3* db = nullptr;
};

void BM_InsertRows(benchmark::State& state) {
  for (auto _ : state) {
    OurTable t;
    t.Fill(kRows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("ours");
}

void BM_InsertRowsSQLite(benchmark::State& state) {
  for (auto _ : state) {
    SQLiteTable t;
    t.Fill(kRows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("SQLite");
}

// Every row read into a memory record, its string from its item.
void BM_ScanRows(benchmark::State& state) {
  OurTable t;
  t.Fill(kRows);
  int64_t seen = 0;
  for (auto _ : state) {
    TZYRNavigationInfo info;
    info.SessionID = kSession;
    info.Mode = nmNext;
    // Starting before the first row makes the first nmNext land on it. A new info in each
    // iteration restarts the scan, and the same info is handed back on every step to carry the
    // position.
    info.BeforeFirst = true;
    info.RecordBuffer = t.record.data();
    for (t.rows->GetNextRecord(info); info.Status == nsRead; t.rows->GetNextRecord(info))
      seen += t.record[size_t(t.defs.GetItem(1)->GetMemoryOffset() + 20)];
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("ours");
}

void BM_ScanRowsSQLite(benchmark::State& state) {
  SQLiteTable t;
  t.Fill(kRows);
  kv::bench::ScanSQLiteRows(state, t.db, kRows, 20, "SQLite");
}

// BLOBs of 64 KiB written with their rows, then read back whole.
void BM_BlobRows(benchmark::State& state) {
  const std::vector<uint8_t> blob(kBlobSize, 0x5A);
  int64_t seen = 0;
  for (auto _ : state) {
    OurTable t;
    t.Fill(kBlobRows, &blob);
    std::vector<uint8_t> data;
    TZYRNavigationInfo info;
    info.SessionID = kSession;
    info.Mode = nmNext;
    info.BeforeFirst = true;
    info.RecordBuffer = t.record.data();
    const TZYRFieldDef& pic = *t.defs.GetItem(3);
    for (t.rows->GetNextRecord(info); info.Status == nsRead; t.rows->GetNextRecord(info)) {
      // Picture now holds the record ID of the BLOB's item, so its bytes need this second read.
      // The vector is reused from row to row.
      t.rows->ReadBlobItem(kSession, TZYRRecordID::Load(t.record.data() + pic.GetMemoryOffset()), data);
      seen += data[100];
    }
  }
  benchmark::DoNotOptimize(seen);
  // Doubled because each BLOB is written once and read once: 200 * 65536 * 2 = 26,214,400 bytes
  // per iteration.
  state.SetBytesProcessed(state.iterations() * kBlobRows * int64_t(kBlobSize) * 2);
  state.SetLabel("ours");
}

void BM_BlobRowsSQLite(benchmark::State& state) {
  const std::vector<uint8_t> blob(kBlobSize, 0x5A);
  int64_t seen = 0;
  for (auto _ : state) {
    SQLiteTable t;
    t.Fill(kBlobRows, &blob);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(t.db, "SELECT picture FROM t", -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) seen += static_cast<const uint8_t*>(sqlite3_column_blob(query, 0))[100];
    // The statement must be finalized before the table goes out of scope, since sqlite3_close
    // refuses to close a connection that still has one.
    sqlite3_finalize(query);
  }
  benchmark::DoNotOptimize(seen);
  state.SetBytesProcessed(state.iterations() * kBlobRows * int64_t(kBlobSize) * 2);
  state.SetLabel("SQLite");
}

BENCHMARK(BM_InsertRows)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRowsSQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
// Scans leave the table unchanged, so the library may choose how often to repeat them; the cases
// that rebuild their table have fixed counts.
BENCHMARK(BM_ScanRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRowsSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobRows)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobRowsSQLite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
