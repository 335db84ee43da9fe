// libs: kv_engine_storage SQLite::SQLite3
// B-tree index work on a disk database: inserting a million keys in order and
// at random, point lookups and 100-row range scans, with integer and string
// keys; SQLite does the same on an indexed table in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/index/ZYRBTreeIndex.h"

namespace {

using namespace kv::engine;

// The two index structs wrap our B-tree and SQLite behind the same steps: create a fresh file,
// Fill it with keys in one transaction, and delete it on destruction. The insert benchmarks do all
// of this inside the timed loop, so setup and removal count too. The lookup benchmarks fill once
// with shuffled keys before timing, then draw their start keys from equally seeded generators, so
// both engines search for the same sequence.
constexpr int32_t kSession = 1;
constexpr int kKeys = 1000000;
constexpr int kStringSize = 15;

// The process id keeps parallel runs apart, but within one process a stem gives the same name each
// time, so an index must remove its file before the next one is built.
std::string TempName(const char* Stem) {
  return (std::filesystem::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()))).string();
}

// Zero padding makes string order equal number order, which the range scans rely on: 42 becomes
// "key000000000042", exactly kStringSize characters, and the buffer has one more for the
// terminator.
std::string Text(int V) {
  char buf[kStringSize + 1];
  std::snprintf(buf, sizeof buf, "key%012d", V);
  return buf;
}

std::vector<int> Order(bool Random) {
  std::vector<int> v(kKeys);
  std::iota(v.begin(), v.end(), 0);
  // The generator is seeded anew on each call, so both engines insert the same permutation.
  if (Random) std::shuffle(v.begin(), v.end(), std::mt19937(42));
  return v;
}

// One index over one integer or string field, in a fresh database file.
struct OurIndex {
  // Inside this constructor Text is the bool parameter, which hides the function Text that Key
  // calls.
  explicit OurIndex(bool Text) : text(Text), name(TempName("kv_bench_btree_") + ".adb") {
    TZYRFieldDef* f = fields.AddFieldDef();
    f->SetName("k");
    f->SetFieldType(Text ? aftChar : aftInteger, Text ? kStringSize : 0);
    fields.CalcRecordLayout();
    TZYRIndexDef def;
    def.SetColumnCount(1);
    def.GetColumn(0).SetFieldName("k");
    TZYRBTreeKeyRef keyRef;
    keyRef.Init(def, &fields);
    store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
    store->CreateFile(name, 4096, 64);
    // This is the counterpart of synchronous=OFF on the SQLite side; changing only one of them
    // would make the insert times incomparable.
    store->SetSyncCommits(false);
    tree = std::make_unique<TZYRBTreeIndex>(*store, keyRef);
    key.resize(size_t(tree->GetKeyRef().KeySize));
  }
  ~OurIndex() {
    // The tree was built on a reference to the store, so it goes first, and the file is closed
    // before it is removed.
    tree.reset();
    store->CancelChanges(kSession);
    store->CloseFile();
    std::filesystem::remove(name);
  }
  // Encodes V into the one shared buffer, so the returned pointer holds this key only until the
  // next call. The value starts at byte 1 and byte 0 stays zero. Integers go in lowest byte first:
  // 258 is stored as 2, 1, 0, 0.
  const uint8_t* Key(int V) {
    std::fill(key.begin(), key.end(), 0);
    if (text) {
      std::string s = Text(V);
      std::copy(s.begin(), s.end(), key.begin() + 1);
    } else {
      for (int i = 0; i < 4; ++i) key[size_t(1 + i)] = uint8_t(uint32_t(V) >> (8 * i));
    }
    return key.data();
  }
  void Fill(const std::vector<int>& Keys) {
    for (int v : Keys) tree->Insert(kSession, Key(v), {v, 0});
    store->ApplyChanges(kSession);
  }

  bool text;
  std::string name;
  TZYRFieldDefs fields;
  std::unique_ptr<TZYRDiskPageManager> store;
  std::unique_ptr<TZYRBTreeIndex> tree;
  std::vector<uint8_t> key;
};

struct SQLiteIndex {
  explicit SQLiteIndex(bool Text) : text(Text), name(TempName("kv_bench_btree_sqlite_") + ".db") {
    sqlite3_open(name.c_str(), &db);
    Exec("PRAGMA synchronous=OFF");
    Exec(Text ? "CREATE TABLE t(k TEXT)" : "CREATE TABLE t(k INTEGER)");
    Exec("CREATE INDEX tk ON t(k)");
  }
  ~SQLiteIndex() {
    sqlite3_close(db);
    std::filesystem::remove(name);
  }
  void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
  void Bind(sqlite3_stmt* S, int V) {
    if (text) {
      std::string s = Text(V);
      // SQLITE_TRANSIENT makes SQLite copy the text, because s is gone by the time the statement
      // is stepped.
      sqlite3_bind_text(S, 1, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int(S, 1, V);
    }
  }
  void Fill(const std::vector<int>& Keys) {
    // Without an explicit transaction each INSERT would commit on its own, while our index applies
    // its changes once after the last key.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?)", -1, &insert, nullptr);
    for (int v : Keys) {
      Bind(insert, v);
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  bool text;
  std::string name;
  sqlite3* db = nullptr;
};

// Args: random order, string keys.
void BM_Insert(benchmark::State& state) {
  const auto keys = Order(state.range(0) != 0);
  for (auto _ : state) {
    OurIndex index(state.range(1) != 0);
    index.Fill(keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel("ours");
}

void BM_InsertSQLite(benchmark::State& state) {
  const auto keys = Order(state.range(0) != 0);
  for (auto _ : state) {
    SQLiteIndex index(state.range(1) != 0);
    index.Fill(keys);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.SetLabel("SQLite");
}

// Args: string keys, rows per lookup (1: point lookup; more: a range scan).
void BM_Lookup(benchmark::State& state) {
  OurIndex index(state.range(0) != 0);
  index.Fill(Order(true));
  const int rows = int(state.range(1));
  std::mt19937 rng(7);
  TZYRKeyPath path;
  int64_t seen = 0;
  for (auto _ : state) {
    // Keeps the whole range inside the keys: with 100 rows the highest start is 999,899, so the
    // scan ends at 999,998 at the latest and never runs short.
    int v = int(rng() % (kKeys - rows));
    bool more = index.tree->Locate(kSession, true, rows == 1 ? 1 : 5, index.Key(v), path);
    for (int i = 0; more && i < rows; ++i) {
      TZYRRecordID id;
      index.tree->ReadEntry(kSession, path, nullptr, &id);
      seen += id.PageNo;
      // The step is skipped after the last row, so a point lookup never moves the path and a
      // 100-row scan moves it 99 times.
      if (i + 1 < rows) more = index.tree->Next(kSession, path);
    }
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetLabel("ours");
}

void BM_LookupSQLite(benchmark::State& state) {
  SQLiteIndex index(state.range(0) != 0);
  index.Fill(Order(true));
  const int rows = int(state.range(1));
  sqlite3_stmt* query = nullptr;
  // The limit of 100 is fixed in the SQL text and has to match the rows argument, which the item
  // count uses.
  sqlite3_prepare_v2(index.db, rows == 1 ? "SELECT rowid FROM t WHERE k = ?" : "SELECT rowid FROM t WHERE k >= ? ORDER BY k LIMIT 100",
                     -1, &query, nullptr);
  std::mt19937 rng(7);
  int64_t seen = 0;
  for (auto _ : state) {
    index.Bind(query, int(rng() % (kKeys - rows)));
    while (sqlite3_step(query) == SQLITE_ROW) seen += sqlite3_column_int64(query, 0);
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetLabel("SQLite");
}

void InsertArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"random", "string"})->Iterations(1)->Unit(benchmark::kMillisecond);
  for (int random : {0, 1})
    for (int text : {0, 1}) b->Args({random, text});
}

void LookupArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"string", "rows"});
  for (int text : {0, 1})
    for (int rows : {1, 100}) b->Args({text, rows});
}

BENCHMARK(BM_Insert)->Apply(InsertArgs);
BENCHMARK(BM_InsertSQLite)->Apply(InsertArgs);
BENCHMARK(BM_Lookup)->Apply(LookupArgs);
BENCHMARK(BM_LookupSQLite)->Apply(LookupArgs);

}  // namespace
