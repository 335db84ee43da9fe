// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// A memory table of 100,000 rows (integer key with a unique index, a text
// and a double): inserting the rows, saving the table to a stream (plain and
// zlib) and loading it back. SQLite does the same work on an in-memory
// database in the same run: the inserts in one transaction, the save and
// load as the serialisation of the database and its deserialisation into a
// new connection. Then walking the table by record number after deletions.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/SQLiteRows.h"
#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv;
using namespace kv::engine;
using namespace kv::engine::testing;

constexpr int32_t kRows = 100000;

std::string NameOf(int32_t V) { return "name " + std::to_string(V * 7919 % kRows); }

// The memory database with one table T(ID, Name, Amount) and a cursor on it.
struct TMemory {
  TSQLServicesDouble Services;
  TZYRMemoryDatabaseData Db{Services};
  TSessionDouble Session;
  TCursorDouble Cursor;
  TZYRMemoryTableData* Table = nullptr;

  TMemory() {
    Db.ConnectSession(Session);
    Cursor.SetSession(&Session);
    Cursor.SetTableName("T");
    Table = static_cast<TZYRMemoryTableData*>(Db.OpenTableData(Cursor));
    TZYRFieldDefs fields;
    kv::engine::testing::AddFieldList(fields,
                                      {{"ID", aftInteger, 0}, {"Name", aftVarchar, 20}, {"Amount", aftDouble, 0}});
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    AddPrimaryKey(indexes, constraints, "PK", "ID");
    Table->CreateTable(&Cursor, fields, indexes, constraints);
    Cursor.Setup(Table->GetFieldDefs());
    Table->OpenTable(&Cursor);
  }
  ~TMemory() {
    Table->CloseTable(&Cursor);
    Db.DisconnectSession(Session);
  }

  void Insert() {
    const TZYRFieldDefs& f = Table->GetFieldDefs();
    uint8_t* r = Cursor.GetRecordBuffer().Data();
    for (int32_t v = 0; v < kRows; ++v) {
      Cursor.InitRecord(r, false);
      StoreLE32(r + f.GetItem(0)->GetMemoryOffset(), uint32_t(v));
      SetBitValue(false, 0, r);
      const std::string name = NameOf(v);
      std::memset(r + f.GetItem(1)->GetMemoryOffset(), 0, size_t(f.GetItem(1)->GetMemoryDataSize()));
      std::memcpy(r + f.GetItem(1)->GetMemoryOffset(), name.data(), name.size());
      SetBitValue(false, 1, r);
      StoreLE64(r + f.GetItem(2)->GetMemoryOffset(), std::bit_cast<uint64_t>(v * 0.25));
      SetBitValue(false, 2, r);
      Table->ValidateRecord(&Cursor, Cursor.GetSessionID(), false, Cursor.GetRecordID(), true, nullptr, r);
      Table->InsertRecord(&Cursor);
    }
  }
};

struct TSQLite {
  sqlite3* Db = nullptr;
  TSQLite() {
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "CREATE TABLE t(id INTEGER, name VARCHAR(20), amount REAL); CREATE UNIQUE INDEX pk ON t(id)",
                 nullptr, nullptr, nullptr);
  }
  ~TSQLite() { sqlite3_close(Db); }
  void Insert() { kv::bench::FillSQLiteRows(Db, kRows, NameOf); }
};

void BM_Insert100k(benchmark::State& state) {
  for (auto _ : state) {
    TMemory m;
    m.Insert();
    benchmark::DoNotOptimize(m.Table->GetTableRecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond);

void BM_Insert100kSQLite(benchmark::State& state) {
  for (auto _ : state) {
    TSQLite s;
    s.Insert();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("SQLite");
}
BENCHMARK(BM_Insert100kSQLite)->Unit(benchmark::kMillisecond);

// Every record number of the table after a quarter of its rows were
// deleted, gone to and read back, as a grid that shows the table does: each
// costs a rank over the deletion bitmap. SQLite has no record numbers (an
// OFFSET query scans from the start), so it has no row here.
void BM_RecNoWalkAfterDeletes100k(benchmark::State& state) {
  TMemory m;
  m.Insert();
  m.Cursor.SetIndexID(-1);  // table order
  for (int32_t slot = 0; slot < kRows; slot += 4) {
    m.Cursor.SetRecordID({slot, 0});
    m.Cursor.SetBeforeFirst(false);
    m.Cursor.SetAfterLast(false);
    if (m.Table->GetNextRecord(&m.Cursor, nmCurrent) != nsRead) state.SkipWithError("row not found");
    m.Table->DeleteRecord(&m.Cursor);
  }
  const int64_t count = m.Table->GetRecordCount(&m.Cursor, false);
  for (auto _ : state) {
    for (int64_t n = 1; n <= count; ++n) {
      m.Table->SetRecNo(&m.Cursor, n);
      if (m.Table->GetRecNo(&m.Cursor) != n) state.SkipWithError("wrong record number");
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RecNoWalkAfterDeletes100k)->Unit(benchmark::kMillisecond);

// Save, then load into a second table; the argument is the compression algorithm.
void BM_SaveLoad100k(benchmark::State& state) {
  TMemory m;
  m.Insert();
  m.Table->CloseTable(&m.Cursor);
  TMemory other;
  other.Table->CloseTable(&other.Cursor);
  int64_t bytes = 0;
  // One stream serves every round, as a file would: the engine's fresh
  // large blocks would otherwise be timed page fault by page fault.
  TZYRMemoryStream s;
  for (auto _ : state) {
    s.Seek(0, os::soBeginning);
    m.Table->SaveToStream(s, uint8_t(state.range(0)), 1, 0);
    bytes = s.Position();
    s.Seek(0, os::soBeginning);
    other.Table->LoadFromStream(s);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["stream_bytes"] = double(bytes);
  m.Table->OpenTable(&m.Cursor);
  other.Table->OpenTable(&other.Cursor);
}
BENCHMARK(BM_SaveLoad100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two halves on their own: saving to a stream, loading from one.
void BM_Save100k(benchmark::State& state) {
  TMemory m;
  m.Insert();
  m.Table->CloseTable(&m.Cursor);
  TZYRMemoryStream s;
  for (auto _ : state) {
    s.Seek(0, os::soBeginning);
    m.Table->SaveToStream(s, 0, 1, 0);
    benchmark::DoNotOptimize(s.Position());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  m.Table->OpenTable(&m.Cursor);
}
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);

void BM_Load100k(benchmark::State& state) {
  TMemory m;
  m.Insert();
  m.Table->CloseTable(&m.Cursor);
  TZYRMemoryStream s;
  m.Table->SaveToStream(s, 0, 1, 0);
  for (auto _ : state) {
    s.Seek(0, os::soBeginning);
    m.Table->LoadFromStream(s);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  m.Table->OpenTable(&m.Cursor);
}
BENCHMARK(BM_Load100k)->Unit(benchmark::kMillisecond);

void BM_SaveLoad100kSQLite(benchmark::State& state) {
  TSQLite s;
  s.Insert();
  int64_t bytes = 0;
  for (auto _ : state) {
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(s.Db, "main", &size, 0);
    sqlite3* copy = nullptr;
    sqlite3_open(":memory:", &copy);
    sqlite3_deserialize(copy, "main", image, size, size, SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(copy, "SELECT count(*) FROM t", -1, &count, nullptr);
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int(count, 0));
    sqlite3_finalize(count);
    sqlite3_close(copy);
    bytes = size;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["stream_bytes"] = double(bytes);
  state.SetLabel("SQLite");
}
BENCHMARK(BM_SaveLoad100kSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
