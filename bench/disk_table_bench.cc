// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// A disk table with an integer primary key, an indexed string and a BLOB,
// beside SQLite doing the same work on a file in the same run:
//   - 100,000 rows inserted in one transaction (one synced commit), with
//     each engine's default memory and with the whole file held in memory;
//   - rows inserted one commit each: 300 with every commit synced, 2,000
//     with syncing off (the CPU cost of a commit alone);
//   - point look-ups of a row by primary key, and by the string's index, in
//     a 100,000-row table, and again with the whole file in both engines'
//     caches (CPU only, as our file has more pages than SQLite's);
//   - a range of 100 rows read in the order of the string's index, in a
//     100,000-row and in a 10,000-row table;
//   - every row of the 100,000-row table read in physical order;
//   - a 1 MiB BLOB written (one row, one synced commit) and read back;
//   - the 100,000-row file opened.
// Durability: ours keeps a rollback journal and syncs at every commit (the
// default) unless a case says otherwise; SQLite runs with journal_mode=DELETE
// (a rollback journal too) and synchronous=FULL, or OFF where ours is
// unsynced. Both use 4 KiB pages and open their file shared (SQLite's
// default locking mode), so each read call of ours (or batch, as a statement
// of the SQL layer runs) takes its table's S lock and looks at the file's
// state counter once, as a SQLite statement takes its shared lock and looks
// at its change counter. SQLite's page cache keeps its default 2 MiB; the
// reads of ours run with the default 30 pages and again with 512 (2 MiB).
// The range and full scans run once more with the whole file in both
// engines' caches (ours kWholeFile pages, SQLite a cache as large, each
// warmed by reading every table and index page first), so only the CPU of
// the reads is compared: our file holds more pages (strings apart from rows,
// index keys at their full size), which the cold cases pay in page reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "bench/DiskTableBench.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::disktest;

constexpr int kRows = 100000;
constexpr int kSmallRows = 10000;  // the smaller table of the range reads
constexpr int kSyncedCommits = 300;
constexpr int kUnsyncedCommits = 2000;
constexpr int kRangeRows = 100;
constexpr size_t kBlobSize = 1 << 20;
constexpr int32_t kID = 0, kName = 1, kBody = 2;
constexpr int kWholeFile = 8192;  // cache pages holding every page of the largest file

std::string NameText(int N) {
  char text[24];
  std::snprintf(text, sizeof text, "name %06d", N);
  return text;
}
// Names are spread over the index, not in the order of the IDs: the names
// of a table of Rows rows are those of 0 to Rows - 1.
std::string Name(int R, int Rows = kRows) { return NameText(int(int64_t(R) * 7919 % Rows)); }

// Read system calls of the process so far (syscr of /proc/self/io: page
// reads of both engines), for the reads per row the scans print.
int64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "syscr:") return value;
  return 0;
}

// The bounds of a random run of kRangeRows consecutive names of a table of Rows rows.
std::pair<std::string, std::string> NextRange(uint32_t& K, int Rows) {
  K = K * 1103515245u + 12345u;
  const int first = int(K % uint32_t(Rows - kRangeRows));
  return {NameText(first), NameText(first + kRangeRows - 1)};
}

TSchema Schema() {
  return {"T", {{"ID", aftInteger}, {"Name", aftVarchar, 40}, {"Body", aftBLOB}}, {{"PK", "ID"}, {"ByName", "Name"}}};
}

struct TOurs : TBenchTable {
  // 4 KiB pages, as SQLite's.
  TOurs(const std::string& What, bool Sync) : TBenchTable("disktable2_" + What, Schema(), Sync, 4096) {}
  // Clean pages our cache keeps: 30 by default, 512 as SQLite's 2 MiB.
  void SetCachePages(int64_t Pages) { Connection->Data.GetDiskPageManager()->SetCacheCapacity(int32_t(Pages)); }
  void Insert(int R, const std::string* Body = nullptr, int Rows = kRows) {
    uint8_t* record = Cursor->GetRecordBuffer().Data();
    Cursor->InitRecord(record, false);
    kv::StoreLE32(record + Fields().GetItem(kID)->GetMemoryOffset(), uint32_t(R));
    SetBitValue(false, kID, record);
    const std::string name = Name(R, Rows);
    std::memcpy(record + Fields().GetItem(kName)->GetMemoryOffset(), name.c_str(), name.size() + 1);
    SetBitValue(false, kName, record);
    if (Body) SetBLOB(record, kBody, *Body);
    Table->InsertRecord(Cursor.get());
  }
  void InsertInTransaction(int Count) {
    Connection->Session.StartTransaction();
    for (int r = 0; r < Count; ++r) Insert(r, nullptr, Count);
    Connection->Session.Commit(true);
  }
  // Moves the cursor to the row of that ID.
  bool Locate(int ID) {
    auto e = std::make_unique<testing::TExpressionDouble>(&Fields());
    e->Compare("ID", testing::opEqual, int64_t(ID));
    return Table->LocateByExpression(Cursor.get(), e.get());
  }
  // Moves the cursor to the row of that name.
  bool LocateName(const std::string& Text) {
    auto e = std::make_unique<testing::TExpressionDouble>(&Fields());
    e->Compare("Name", testing::opEqual, Text);
    return Table->LocateByExpression(Cursor.get(), e.get());
  }
  int32_t IndexID(const char* Index) { return Table->GetIndexDefs().FindByName(Index)->GetObjectID(); }
  TZYRMemoryBlock NameKey(const std::string& Text) {
    TZYRMemoryBlock key = Cursor->CursorAllocKeyBuffer();
    for (int32_t f = 0; f < Fields().GetCount(); ++f) SetBitValue(true, f, key.Data());
    std::memcpy(key.Data() + Fields().GetItem(kName)->GetMemoryOffset(), Text.c_str(), Text.size() + 1);
    SetBitValue(false, kName, key.Data());
    return key;
  }
};

struct TSQLite : TBenchSQLite {
  TSQLite(const std::string& What, bool Sync)
      : TBenchSQLite("disktable2_" + What,
                     std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + (Sync ? "FULL;" : "OFF;") +
                         "CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(40), Body BLOB);"
                         "CREATE INDEX ByName ON T (Name);",
                     "INSERT INTO T (ID, Name, Body) VALUES (?, ?, ?)") {}
  void Add(int R, const std::string* Body = nullptr, int Rows = kRows) {
    const std::string name = Name(R, Rows);
    sqlite3_bind_int(Insert, 1, R);
    sqlite3_bind_text(Insert, 2, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    if (Body)
      sqlite3_bind_blob(Insert, 3, Body->data(), int(Body->size()), SQLITE_STATIC);
    else
      sqlite3_bind_null(Insert, 3);
    Step(Insert);
  }
  void AddInTransaction(int Count) {
    Exec("BEGIN");
    for (int r = 0; r < Count; ++r) Add(r, nullptr, Count);
    Exec("COMMIT");
  }
};

// The tables the reads run on, of kRows or kSmallRows rows, made once.
template <class TDb>
TDb& Shared(int Rows = kRows) {
  static std::map<int, std::unique_ptr<TDb>> made;
  std::unique_ptr<TDb>& db = made[Rows];
  if (!db) {
    db = std::make_unique<TDb>("reads" + std::to_string(Rows), false);
    if constexpr (std::is_same_v<TDb, TOurs>)
      db->InsertInTransaction(Rows);
    else
      db->AddInTransaction(Rows);
  }
  return *db;
}
TOurs& SharedOurs(int Rows = kRows) { return Shared<TOurs>(Rows); }
TSQLite& SharedSQLite(int Rows = kRows) { return Shared<TSQLite>(Rows); }

// Sets our cache to Pages; a cache of kWholeFile pages that was smaller is
// filled by reading every row in physical order (rows, strings and page-map
// pages) and every entry of the name's and the primary key's indexes, so it
// holds every page the reads need (the pages stay while it keeps its size).
void SetOursCache(TOurs& Ours, int64_t Pages) {
  const bool cold = Ours.Connection->Data.GetDiskPageManager()->GetCacheCapacity() < kWholeFile;
  Ours.SetCachePages(Pages);
  if (Pages < kWholeFile || !cold) return;
  TCursorDouble& c = *Ours.Cursor;
  const int32_t was = c.GetIndexID();
  c.SetRecordBitmap(nullptr);
  for (const int32_t index : {-1, Ours.IndexID("ByName"), Ours.IndexID("PK")}) {
    c.SetIndexID(index);
    Ours.Table->BeginBatch(&c);
    c.SetToBegin();
    while (Ours.Table->GetNextRecord(&c, nmNext) == nsRead) {
    }
    Ours.Table->EndBatch(&c);
  }
  c.SetIndexID(was);
}

// Whole: SQLite's cache holds the whole file, read once through the table
// and the name's index; otherwise its default 2 MiB.
void SetSQLiteCache(TSQLite& Lite, bool Whole) {
  Lite.Exec(Whole ? "PRAGMA cache_size = -65536" : "PRAGMA cache_size = -2000");
  if (Whole) Lite.Exec("SELECT count(Body) FROM T; SELECT count(*) FROM T WHERE Name >= '';");
}

// Work timed on a new database of kind TDb, made and removed untimed, each iteration.
template <class TDb, class TWork>
void OnNewDatabase(benchmark::State& state, const char* What, bool Sync, int Rows, TWork Work) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<TDb>(What, Sync);
    state.ResumeTiming();
    Work(*db);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}

// Argument: 1 when both engines hold the whole file in memory until the
// commit (CPU alone), 0 with their default memory (our 4 MiB of changed
// pages, SQLite's 2 MiB cache), where pages are written early and read back.
void BM_InsertTransactionOurs(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  OnNewDatabase<TOurs>(state, "bulk", true, kRows, [cached](TOurs& Db) {
    if (cached) Db.HoldWholeFile();
    Db.InsertInTransaction(kRows);
  });
}

void BM_InsertTransactionSQLite(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  OnNewDatabase<TSQLite>(state, "bulk", true, kRows, [cached](TSQLite& Db) {
    if (cached) Db.HoldWholeFile();
    Db.AddInTransaction(kRows);
  });
}

// Argument: 1 when every commit is synced.
void BM_InsertAutocommitOurs(benchmark::State& state) {
  const int count = state.range(0) ? kSyncedCommits : kUnsyncedCommits;
  OnNewDatabase<TOurs>(state, "auto", state.range(0) != 0, count, [&](TOurs& Db) {
    for (int r = 0; r < count; ++r) Db.Insert(r);
  });
}

void BM_InsertAutocommitSQLite(benchmark::State& state) {
  const int count = state.range(0) ? kSyncedCommits : kUnsyncedCommits;
  OnNewDatabase<TSQLite>(state, "auto", state.range(0) != 0, count, [&](TSQLite& Db) {
    for (int r = 0; r < count; ++r) Db.Add(r);
  });
}

// A random row found by its ID and its name read. Argument: cache pages
// (kWholeFile: warmed up first).
void BM_LookupOurs(benchmark::State& state) {
  TOurs& ours = SharedOurs();
  ours.Cursor->SetIndexID(ours.IndexID("PK"));
  SetOursCache(ours, state.range(0));
  uint32_t k = 1;
  for (auto _ : state) {
    k = k * 1103515245u + 12345u;
    const int id = int(k % kRows);
    if (!ours.Locate(id)) state.SkipWithError("row missing");
    benchmark::DoNotOptimize(*(ours.Cursor->GetRecordBuffer().Data() + ours.Fields().GetItem(kName)->GetMemoryOffset()));
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument: 1 when the whole file is cached.
void BM_LookupSQLite(benchmark::State& state) {
  TSQLite& lite = SharedSQLite();
  sqlite3_stmt* query = lite.Prepare("SELECT Name FROM T WHERE ID = ?");
  auto lookUp = [&](int ID) {
    sqlite3_bind_int(query, 1, ID);
    const bool found = sqlite3_step(query) == SQLITE_ROW;
    if (found) benchmark::DoNotOptimize(*sqlite3_column_text(query, 0));
    sqlite3_reset(query);
    return found;
  };
  SetSQLiteCache(lite, state.range(0) != 0);
  uint32_t k = 1;
  for (auto _ : state) {
    k = k * 1103515245u + 12345u;
    if (!lookUp(int(k % kRows))) state.SkipWithError("row missing");
  }
  sqlite3_finalize(query);
  state.SetItemsProcessed(state.iterations());
}

// A random row found by its name through the name's index, and its ID
// read. Argument: cache pages (kWholeFile: warmed up first).
void BM_LookupByNameOurs(benchmark::State& state) {
  TOurs& ours = SharedOurs();
  ours.Cursor->SetIndexID(ours.IndexID("ByName"));
  SetOursCache(ours, state.range(0));
  uint32_t k = 1;
  for (auto _ : state) {
    k = k * 1103515245u + 12345u;
    if (!ours.LocateName(NameText(int(k % kRows)))) state.SkipWithError("row missing");
    benchmark::DoNotOptimize(*(ours.Cursor->GetRecordBuffer().Data() + ours.Fields().GetItem(kID)->GetMemoryOffset()));
  }
  state.SetItemsProcessed(state.iterations());
}

// Argument: 1 when the whole file is cached.
void BM_LookupByNameSQLite(benchmark::State& state) {
  TSQLite& lite = SharedSQLite();
  sqlite3_stmt* query = lite.Prepare("SELECT ID FROM T WHERE Name = ?");
  auto lookUp = [&](int N) {
    const std::string name = NameText(N);
    sqlite3_bind_text(query, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(query) == SQLITE_ROW;
    if (found) benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
    sqlite3_reset(query);
    return found;
  };
  SetSQLiteCache(lite, state.range(0) != 0);
  uint32_t k = 1;
  for (auto _ : state) {
    k = k * 1103515245u + 12345u;
    if (!lookUp(int(k % kRows))) state.SkipWithError("row missing");
  }
  sqlite3_finalize(query);
  state.SetItemsProcessed(state.iterations());
}

// 100 consecutive names from a random start, every row read, in the order
// of the name's index. Argument 1: the scan runs in a batch, as the SQL
// layer runs a statement (one S lock and one look at the file's state
// counter for the scan, as SQLite's statement); 0: each step is a read call
// of its own, with its own lock. Second argument: cache pages; third: rows
// of the table.
void BM_RangeScanOurs(benchmark::State& state) {
  const int tableRows = int(state.range(2));
  TOurs& ours = SharedOurs(tableRows);
  SetOursCache(ours, state.range(1));
  TCursorDouble& c = *ours.Cursor;
  c.SetIndexID(ours.IndexID("ByName"));
  const bool batch = state.range(0) != 0;
  uint32_t k = 1;
  const int64_t reads = ReadCalls();
  for (auto _ : state) {
    const auto [low, high] = NextRange(k, tableRows);
    if (batch) ours.Table->BeginBatch(&c);
    c.GetRangeStartKey() = ours.NameKey(low);
    c.GetRangeEndKey() = ours.NameKey(high);
    c.SetRangeStartKeyFieldCount(1);
    c.SetRangeEndKeyFieldCount(1);
    c.SetRecordBitmap(nullptr);
    c.SetToBegin();
    int rows = 0;
    while (ours.Table->GetNextRecord(&c, nmNext) == nsRead) ++rows;
    if (batch) ours.Table->EndBatch(&c);
    if (rows != kRangeRows) state.SkipWithError("rows missing");
  }
  c.GetRangeStartKey() = TZYRMemoryBlock();
  c.GetRangeEndKey() = TZYRMemoryBlock();
  state.counters["reads/row"] = double(ReadCalls() - reads) / double(state.iterations() * kRangeRows);
  c.SetRangeStartKeyFieldCount(0);
  c.SetRangeEndKeyFieldCount(0);
  c.SetRecordBitmap(nullptr);
  state.SetItemsProcessed(state.iterations() * kRangeRows);
}

// Arguments: rows of the table; 1 when the whole file is cached.
void BM_RangeScanSQLite(benchmark::State& state) {
  const int tableRows = int(state.range(0));
  TSQLite& lite = SharedSQLite(tableRows);
  SetSQLiteCache(lite, state.range(1) != 0);
  sqlite3_stmt* query = lite.Prepare("SELECT ID, Name, Body FROM T WHERE Name BETWEEN ? AND ? ORDER BY Name");
  uint32_t k = 1;
  const int64_t reads = ReadCalls();
  for (auto _ : state) {
    const auto [low, high] = NextRange(k, tableRows);
    sqlite3_bind_text(query, 1, low.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 2, high.c_str(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) ++rows;
    sqlite3_reset(query);
    if (rows != kRangeRows) state.SkipWithError("rows missing");
  }
  state.counters["reads/row"] = double(ReadCalls() - reads) / double(state.iterations() * kRangeRows);
  sqlite3_finalize(query);
  state.SetItemsProcessed(state.iterations() * kRangeRows);
}

// Every row of the 100,000-row table read in physical order, in a batch as
// the SQL layer runs a statement. Argument: cache pages.
void BM_FullScanOurs(benchmark::State& state) {
  TOurs& ours = SharedOurs();
  SetOursCache(ours, state.range(0));
  TCursorDouble& c = *ours.Cursor;
  c.SetIndexID(-1);
  c.SetRecordBitmap(nullptr);
  const int32_t name = ours.Fields().GetItem(kName)->GetMemoryOffset();
  int64_t seen = 0;
  const int64_t reads = ReadCalls();
  for (auto _ : state) {
    ours.Table->BeginBatch(&c);
    c.SetToBegin();
    int rows = 0;
    for (; ours.Table->GetNextRecord(&c, nmNext) == nsRead; ++rows) seen += c.GetRecordBuffer().Data()[name + 5];
    ours.Table->EndBatch(&c);
    if (rows != kRows) state.SkipWithError("rows missing");
  }
  state.counters["reads/row"] = double(ReadCalls() - reads) / double(state.iterations() * kRows);
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Argument: 1 when the whole file is cached.
void BM_FullScanSQLite(benchmark::State& state) {
  TSQLite& lite = SharedSQLite();
  SetSQLiteCache(lite, state.range(0) != 0);
  sqlite3_stmt* query = lite.Prepare("SELECT ID, Name, Body FROM T");
  int64_t seen = 0;
  const int64_t reads = ReadCalls();
  for (auto _ : state) {
    int rows = 0;
    for (; sqlite3_step(query) == SQLITE_ROW; ++rows) seen += sqlite3_column_text(query, 1)[5];
    sqlite3_reset(query);
    if (rows != kRows) state.SkipWithError("rows missing");
  }
  state.counters["reads/row"] = double(ReadCalls() - reads) / double(state.iterations() * kRows);
  sqlite3_finalize(query);
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * kRows);
}

const std::string& Blob() {
  static const std::string blob = [] {
    std::string b(kBlobSize, '\0');
    uint32_t k = 7;
    for (char& c : b) c = char((k = k * 1103515245u + 12345u) >> 24);
    return b;
  }();
  return blob;
}

// Each iteration one new row with a 1 MiB BLOB, committed and synced.
void BM_BlobWriteOurs(benchmark::State& state) {
  TOurs ours("blobw", true);
  int r = 0;
  for (auto _ : state) ours.Insert(r++, &Blob());
  state.SetBytesProcessed(state.iterations() * int64_t(kBlobSize));
}

void BM_BlobWriteSQLite(benchmark::State& state) {
  TSQLite lite("blobw", true);
  int r = 0;
  for (auto _ : state) lite.Add(r++, &Blob());
  state.SetBytesProcessed(state.iterations() * int64_t(kBlobSize));
}

// The row found by its ID and its 1 MiB BLOB copied out, in one batch as
// the SQL layer runs a statement (one S lock and one look at the file's
// state counter for both, as SQLite's statement). Argument: cache pages.
void BM_BlobReadOurs(benchmark::State& state) {
  TOurs ours("blobr", false);
  ours.SetCachePages(state.range(0));
  ours.Insert(1, &Blob());
  ours.Cursor->SetIndexID(ours.IndexID("PK"));
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    ours.Table->BeginBatch(ours.Cursor.get());
    if (!ours.Locate(1)) state.SkipWithError("row missing");
    const uint8_t* at = ours.Cursor->GetRecordBuffer().Data() + ours.Fields().GetItem(kBody)->GetMemoryOffset();
    ours.Table->GetDiskRecordManager()->ReadBlobItem(ours.Cursor->GetSessionID(), TZYRRecordID::Load(at), bytes);
    ours.Table->EndBatch(ours.Cursor.get());
    if (bytes.size() != kBlobSize) state.SkipWithError("BLOB size");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBlobSize));
}

void BM_BlobReadSQLite(benchmark::State& state) {
  TSQLite lite("blobr", false);
  lite.Add(1, &Blob());
  sqlite3_stmt* query = lite.Prepare("SELECT Body FROM T WHERE ID = 1");
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    if (sqlite3_step(query) != SQLITE_ROW) state.SkipWithError("row missing");
    const auto* at = static_cast<const uint8_t*>(sqlite3_column_blob(query, 0));
    bytes.assign(at, at + sqlite3_column_bytes(query, 0));
    sqlite3_reset(query);
    if (bytes.size() != kBlobSize) state.SkipWithError("BLOB size");
  }
  sqlite3_finalize(query);
  state.SetBytesProcessed(state.iterations() * int64_t(kBlobSize));
}

// Opening the 100,000-row file. Arg 1: as its only process, so the open
// walks the catalogue, page maps and index trees for pages a killed writer
// left; 0: beside a connection of ours, so it does not. SQLite opens and
// reads its schema.
void BM_OpenOurs(benchmark::State& state) {
  TOurs& ours = SharedOurs();
  const bool alone = state.range(0) != 0;
  if (alone) {
    ours.Table->CloseTable(ours.Cursor.get());
    ours.Cursor.reset();
    ours.Connection.reset();
  }
  for (auto _ : state) TConnection c(ours.File, "");
  if (alone) {
    ours.Connection = std::make_unique<TConnection>(ours.File, "");
    ours.Connection->Data.GetDiskPageManager()->SetSyncCommits(false);
    ours.Cursor = ours.Connection->Cursor(Schema().Name);
    ours.Table = &ours.Connection->Table(*ours.Cursor);
    ours.Table->OpenTable(ours.Cursor.get());
    ours.Cursor->Setup(ours.Fields());
  }
}
void BM_OpenSQLite(benchmark::State& state) {
  TSQLite& lite = SharedSQLite();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open(lite.File.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("sqlite open");
    sqlite3_close(db);
  }
}

BENCHMARK(BM_InsertTransactionOurs)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTransactionSQLite)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAutocommitOurs)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAutocommitSQLite)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupOurs)->Arg(30)->Arg(512)->Arg(kWholeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupByNameOurs)->Arg(30)->Arg(512)->Arg(kWholeFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupByNameSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeScanOurs)
    ->Args({0, 30, kRows})
    ->Args({1, 30, kRows})
    ->Args({1, 512, kRows})
    ->Args({1, 512, kSmallRows})
    ->Args({1, kWholeFile, kRows})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RangeScanSQLite)
    ->Args({kRows, 0})
    ->Args({kSmallRows, 0})
    ->Args({kRows, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScanOurs)->Arg(30)->Arg(512)->Arg(kWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScanSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteSQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadOurs)->Arg(30)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlobReadSQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenOurs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
