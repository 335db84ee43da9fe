// libs: kv_engine_sql SQLite::SQLite3
// The data set over a local cursor beside SQLite in the same run: First to
// Last over 100,000 rows reading one field per row (memory and disk)
// against a step loop over SELECT; RecordCount and RecNo asked per row while
// scrolling, as a grid does; 10,000 posts in one transaction against
// SQLite's prepared inserts; Locate by the indexed key and by an unindexed
// field against SQLite's SELECT by the same column; a BLOB field of 1 MB
// and 50 MB written and read back whole, plain and compressed, against
// SQLite's bound BLOB.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "engine/base/compression/ZYRCompression.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "tests/support/FieldList.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

// Times data set operations beside SQLite ones on the same values: row i holds ID i and V i * 3.
// TSetup builds engine, session, table, cursor and data set in that order, each resting on the one
// before, and its Post fills the rows. SQLiteTable makes the counterpart, which is in memory even
// where the data set works on disk. The two Locate benchmarks seed their generators alike and so
// look for the same sequence of keys. The BLOB pair skips these helpers and rewrites one row in a
// file of its own.
constexpr int32_t kRows = 100000;
constexpr int32_t kPosts = 10000;

// A session on "MEMORY" or a fresh file, a table T(ID key, V), and a data
// set over a cursor on it.
struct TSetup {
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRLocalSession> Session = std::make_unique<TZYRLocalSession>(*Engine);
  std::unique_ptr<TZYRLocalCursor> Cursor = std::make_unique<TZYRLocalCursor>();
  // Works on Cursor through a plain pointer, so it must be destroyed before it.
  std::unique_ptr<TZYRDataSet> Set;
  // Empty for a memory session; Post and the destructor test this to tell the two kinds apart.
  std::string File;

  explicit TSetup(bool Memory) {
    if (Memory) {
      Session->SetDatabaseName("MEMORY");
    } else {
      // The process ID in the name keeps benchmarks running at the same time off each other's
      // file.
      File = (std::filesystem::temp_directory_path() / ("kv_bench_dataset_" + std::to_string(::getpid()) + ".adb"))
                 .string();
      std::filesystem::remove(File);
      // A temporary component creates the file and is destroyed at the end of this branch, before
      // the session connects to it.
      TZYRDatabase db(*Engine);
      db.SetDatabaseName("creator");
      db.SetDatabaseFileName(File);
      db.CreateDatabase();
      Session->SetDatabaseName("db");
      Session->SetDatabaseFileName(File);
    }
    Session->SetConnected(true);
    TZYRFieldDefs fields;
    kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0}, {"V", aftInteger, 0}});
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_T", "ID");
    Cursor->SetSession(Session.get());
    Cursor->SetTableName("T");
    Cursor->SetInMemory(Memory);
    Cursor->CreateTable(fields, indexes, constraints);
    Cursor->Open();
    Cursor->InitFieldDefs();
    // Must be the name given to AddPrimaryKey above. It puts the scans in ID order, to match the
    // ORDER BY id of the SQLite loop.
    Cursor->SetIndexName("PK_T");
    Set = std::make_unique<TZYRDataSet>(*Engine);
    Set->SetExternalCursor(Cursor.get());
    Set->Open();
  }
  ~TSetup() {
    // Takes things down from the user to the used: data set, cursor, session, engine. The file is
    // deleted last, when none of them is left to have it open.
    Set.reset();
    Cursor.reset();
    Session->SetConnected(false);
    Session.reset();
    Engine.reset();
    if (!File.empty()) std::filesystem::remove(File);
  }
  // Appends the IDs From to From + Count - 1: Post(0, 3) writes (0, 0), (1, 3) and (2, 6). IDs are
  // the primary key, so ranges posted to one table must not overlap.
  void Post(int32_t From, int32_t Count) {
    // On disk all the rows share one transaction; otherwise each post would be on its own. The
    // memory table is filled without one.
    if (!File.empty()) Session->StartTransaction();
    for (int32_t i = From; i < From + Count; ++i) {
      Set->Append();
      Set->GetField(0).SetAsInteger(i);
      Set->GetField(1).SetAsInteger(i * 3);
      Set->Post();
    }
    if (!File.empty()) Session->Commit(false);
  }
};

// Returns an open in-memory database with Rows rows; the caller must close it.
sqlite3* SQLiteTable(int32_t Rows) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER)", nullptr, nullptr, nullptr);
  // Without an explicit transaction SQLite would commit after each insert.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
  for (int32_t i = 0; i < Rows; ++i) {
    sqlite3_bind_int(ins, 1, i);
    sqlite3_bind_int(ins, 2, i * 3);
    sqlite3_step(ins);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

// Arguments: memory (1) or disk (0); on disk, the scan in one batch (1),
// which reads the table's state once, as SQLite's statement takes its lock once.
void DataSetFirstToLast(benchmark::State& state) {
  TSetup s(state.range(0) == 1);
  const bool batch = state.range(1) == 1;
  // The rows are posted once, before the loop, so only the scans are timed.
  s.Post(0, kRows);
  for (auto _ : state) {
    // The sum needs 64 bits: 3 * (0 + ... + 99,999) is 14,999,850,000.
    int64_t sum = 0;
    // Opened and closed within each pass, so each scan has a batch of its own.
    if (batch) s.Set->BeginBatch();
    for (s.Set->First(); !s.Set->GetEof(); s.Set->Next()) sum += s.Set->GetField(1).GetAsInteger();
    if (batch) s.Set->EndBatch();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(DataSetFirstToLast)
    ->ArgNames({"memory", "batch"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void SQLiteStepLoop(benchmark::State& state) {
  sqlite3* db = SQLiteTable(kRows);
  sqlite3_stmt* q = nullptr;
  // The id is SQLite's own row key, so this order needs no sort.
  sqlite3_prepare_v2(db, "SELECT v FROM t ORDER BY id", -1, &q, nullptr);
  for (auto _ : state) {
    int64_t sum = 0;
    while (sqlite3_step(q) == SQLITE_ROW) sum += sqlite3_column_int(q, 0);
    // Rewinds the finished statement, so the next pass reads from the first row again.
    sqlite3_reset(q);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(SQLiteStepLoop)->Unit(benchmark::kMillisecond);

// A grid's questions per row while it scrolls through 10,000 rows.
void DataSetRecNoPerRow(benchmark::State& state) {
  TSetup s(true);
  s.Post(0, kPosts);
  for (auto _ : state) {
    int64_t sum = 0;
    // Both questions are asked at each of the 10,000 rows. An answer found by walking the table
    // would make one pass cost about 10,000 * 10,000 steps, which is what this benchmark would
    // bring to light.
    for (s.Set->First(); !s.Set->GetEof(); s.Set->Next()) sum += s.Set->GetRecNo() + s.Set->GetRecordCount();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(DataSetRecNoPerRow)->Unit(benchmark::kMillisecond);

void DataSetPosts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass needs an empty table, since posting the IDs 0 to 9,999 a second time would repeat
    // primary keys.
    auto s = std::make_unique<TSetup>(state.range(0) == 1);
    state.ResumeTiming();
    s->Post(0, kPosts);
    state.PauseTiming();
    // Destroyed explicitly while the clock is stopped; at the end of the scope the teardown would
    // be timed.
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(DataSetPosts)->ArgName("memory")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void SQLiteInserts(benchmark::State& state) {
  for (auto _ : state) {
    // Opening the database and creating the table are timed along with the inserts and the commit;
    // only the close is left out.
    sqlite3* db = SQLiteTable(kPosts);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
}
BENCHMARK(SQLiteInserts)->Unit(benchmark::kMillisecond);

// Locate of random keys among 100,000 rows: by ID (the primary key) and by
// V (no index: every row is read until the match).
void DataSetLocate(benchmark::State& state) {
  const bool indexed = state.range(0) == 1;
  TSetup s(false);
  s.Post(0, kRows);
  std::mt19937 r(1);
  TZYRVariant key;
  int64_t hits = 0;
  for (auto _ : state) {
    const int32_t id = int32_t(r() % kRows);
    // V is three times the ID, so each search has a match: id 10 is looked up as ID 10 or as V 30.
    key.SetAsInteger(indexed ? id : id * 3);
    hits += s.Set->Locate(indexed ? "ID" : "V", {&key});
  }
  // Each pass must find its row; a miss would make the timing meaningless, so the benchmark
  // reports an error instead.
  if (hits != int64_t(state.iterations())) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DataSetLocate)->ArgName("indexed")->Arg(1)->Arg(0);

void SQLiteLocate(benchmark::State& state) {
  const bool indexed = state.range(0) == 1;
  sqlite3* db = SQLiteTable(kRows);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, indexed ? "SELECT id, v FROM t WHERE id = ?" : "SELECT id, v FROM t WHERE v = ? LIMIT 1", -1,
                     &q, nullptr);
  std::mt19937 r(1);
  int64_t hits = 0;
  for (auto _ : state) {
    const int32_t id = int32_t(r() % kRows);
    sqlite3_bind_int(q, 1, indexed ? id : id * 3);
    // One step is enough to reach the match. The comparison adds 1 for a row and 0 for anything
    // else, and the reset then frees the statement for the next key.
    hits += sqlite3_step(q) == SQLITE_ROW;
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  if (hits != int64_t(state.iterations())) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SQLiteLocate)->ArgName("indexed")->Arg(1)->Arg(0);

// Bytes of a document: text that compresses as documents do.
std::string DocumentBytes(int64_t Size) {
  std::string out;
  out.reserve(size_t(Size));
  // The fixed seed gives both BLOB benchmarks identical bytes for the same size.
  std::mt19937 r(3);
  // The loop below picks with r() % 8, so adding or removing a word means changing that number
  // too.
  static const char* const words[] = {"note ", "the ", "archive ", "of ", "tree ", "node ", "picture\n", "2026 "};
  while (int64_t(out.size()) < Size) out += words[r() % 8];
  // The last word can run past the end by up to 7 bytes, and this cuts the text to exactly Size.
  out.resize(size_t(Size));
  return out;
}

// A BLOB field written by a post and read back, on disk, with the column
// plain (0) or compressed (1); sizes in bytes.
void DataSetBLOB(benchmark::State& state) {
  const int64_t size = state.range(0);
  const bool compressed = state.range(1) == 1;
  const std::string bytes = DocumentBytes(size);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kv_bench_blob_" + std::to_string(::getpid()) + ".adb")).string();
  std::filesystem::remove(file);
  auto engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  {
    // The inner block destroys the creating component before the session opens the same file.
    TZYRDatabase creator(*engine);
    creator.SetDatabaseName("creator");
    creator.SetDatabaseFileName(file);
    creator.CreateDatabase();
  }
  auto session = std::make_unique<TZYRLocalSession>(*engine);
  session->SetDatabaseName("db");
  session->SetDatabaseFileName(file);
  session->SetConnected(true);
  {
    TZYRFieldDefs fields;
    kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0}, {"DOC", aftBLOB, 0}});
    // Set on the definition before CreateTable receives it; the plain case keeps the field's
    // defaults.
    if (compressed) fields.GetItem(1)->SetBLOBCompressionAlgorithm(caZLIB);
    if (compressed) fields.GetItem(1)->SetBLOBCompressionMode(1);
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_B", "ID");
    auto cursor = std::make_unique<TZYRLocalCursor>();
    cursor->SetSession(session.get());
    cursor->SetTableName("B");
    cursor->CreateTable(fields, indexes, constraints);
    cursor->Open();
    cursor->InitFieldDefs();
    // Declared after the cursor and so destroyed before it; both are gone when the block ends,
    // before the session disconnects.
    TZYRDataSet set(*engine);
    set.SetExternalCursor(cursor.get());
    set.Open();
    // One row without a document is posted first. The loop then edits that same row, so the table
    // does not grow and each later pass replaces an existing value.
    set.Append();
    set.GetField(0).SetAsInteger(1);
    set.Post();
    for (auto _ : state) {
      set.Edit();
      set.GetField(1).SetAsBytes(bytes);
      set.Post();
      const std::string back = set.GetField(1).GetAsBytes();
      // Compares lengths only, which adds almost nothing to the measured time.
      if (back.size() != bytes.size()) state.SkipWithError("the value read back differs");
    }
    set.Close();
  }
  session->SetConnected(false);
  session.reset();
  engine.reset();
  std::filesystem::remove(file);
  // Each pass writes and reads the value, so it counts twice: 1 MiB adds 2 MiB. Compressed runs
  // count the uncompressed size as well.
  state.SetBytesProcessed(state.iterations() * size * 2);
}
BENCHMARK(DataSetBLOB)
    ->ArgNames({"bytes", "compressed"})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Args({50 << 20, 0})
    ->Args({50 << 20, 1})
    ->Unit(benchmark::kMillisecond);

void SQLiteBLOB(benchmark::State& state) {
  const int64_t size = state.range(0);
  const std::string bytes = DocumentBytes(size);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("kv_bench_blob_" + std::to_string(::getpid()) + ".db")).string();
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Inserts the single row with a NULL document, so that the loop can use UPDATE as the data set
  // uses Edit.
  sqlite3_exec(db, "CREATE TABLE b(id INTEGER PRIMARY KEY, doc BLOB); INSERT INTO b VALUES(1, NULL)", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* write = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db, "UPDATE b SET doc = ? WHERE id = 1", -1, &write, nullptr);
  sqlite3_prepare_v2(db, "SELECT doc FROM b WHERE id = 1", -1, &read, nullptr);
  for (auto _ : state) {
    // SQLite may read the buffer without copying it, because bytes stays alive and unchanged until
    // the statement is finalized.
    sqlite3_bind_blob(write, 1, bytes.data(), int(bytes.size()), SQLITE_STATIC);
    sqlite3_step(write);
    sqlite3_reset(write);
    sqlite3_step(read);
    // Copied before the reset, after which the pointer from SQLite is no longer valid.
    const std::string back(static_cast<const char*>(sqlite3_column_blob(read, 0)), size_t(sqlite3_column_bytes(read, 0)));
    sqlite3_reset(read);
    if (back.size() != bytes.size()) state.SkipWithError("the value read back differs");
  }
  // Both statements must be finalized first, since sqlite3_close refuses to close a connection
  // that still has some.
  sqlite3_finalize(write);
  sqlite3_finalize(read);
  sqlite3_close(db);
  std::filesystem::remove(file);
  state.SetBytesProcessed(state.iterations() * size * 2);
}
BENCHMARK(SQLiteBLOB)->ArgName("bytes")->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
