// libs: kv_engine_sql SQLite::SQLite3
// SELECT from SQL text through a query component, beside SQLite's same
// statements in the same run: a point look-up by primary key (the text
// prepared on every run, and prepared once with a parameter), a range of 100
// rows by the key's index in key order, and the organizer's picture list: one
// node's 200 pictures of 2,000, each with a 20 KB thumbnail, ordered by date
// (no index serves that order, so both engines sort).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/SQLiteRows.h"
#include "bench/BenchDatabase.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

// Times SELECTs through the engine's query component and through an in-memory SQLite database.
// Setup() and SQLite() fill their tables on the first call, and each benchmark reaches them before
// its loop, so the load is not timed. The look-ups and ranges take a new key from Key each round,
// while the picture list runs one fixed text. The ReadAll overloads go through each column of each
// row and sum the bytes, so the timings include reading the result and not just finding it.
constexpr int32_t kRows = 100000;
// Key leaves this many rows free at the end of the table, so a range that starts at the highest
// key, 99,899, ends at 99,998 and is still full.
constexpr int32_t kRange = 100;
constexpr int32_t kPictures = 2000;
constexpr int32_t kNodes = 10;  // 200 pictures a node
constexpr size_t kThumbnailBytes = 20 * 1024;

// Names repeat every 1,000 rows; row 1 gets name919. The int32 product reaches 791,892,081 at the
// last row and would overflow from row 271,182 on, which limits how far kRows can grow.
std::string Name(int32_t I) { return "name" + std::to_string((I * 7919) % 1000); }
// A key that walks the table in a scattered order.
int32_t Key(int64_t Step) { return static_cast<int32_t>((Step * 7919) % (kRows - kRange)); }
// 20,480 copies of one letter, picture 27 getting B; the 2,000 pictures add about 39 MB of them to
// each database.
std::string Thumbnail(int32_t I) { return std::string(kThumbnailBytes, char('A' + I % 26)); }
// Dates (days since 30/12/1899) that do not follow the picture number, so
// the list really sorts.
double CreateDate(int32_t I) { return 45000 + (I * 37) % 365 + 0.5; }

// Node 3 owns pictures 3, 13, 23 up to 1,993. From one to the next the day offset rises by 370 %
// 365 = 5 and wraps: 111, 116, up to 361, then 1. That makes 73 different dates for 200 rows, so
// many are equal and their order among themselves is not fixed; ReadAll's byte sum does not depend
// on it. Both engines run this same text, so both schemas need these column names.
constexpr const char* kPictureList =
    "select PictureID, NodeID, Filename, FileSize, CreateDate, SavedDate, FilenameOnly, Notes, ThumbNail as Image, "
    "DisplayThumbnail from NodePictures where NodeID = 3 order by CreateDate";

struct TSetup : kv::bench::TBenchDatabase {
  TSetup() : TBenchDatabase("kv_bench_select_") {
    TZYRQuery create(*Engine);
    create.SetDatabaseName("db");
    create.SetSQLText(
        "CREATE TABLE R (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT INTEGER);"
        "CREATE TABLE NodePictures (PictureID INTEGER, NodeID INTEGER, Filename CHAR(250), FileSize CHAR(25), "
        "CreateDate DATETIME, SavedDate CHAR(25), FilenameOnly CHAR(50), Notes MEMO, ThumbNail GRAPHIC, "
        "DisplayThumbnail LOGICAL, PRIMARY KEY FKImageid (PictureID))");
    create.ExecSQL();
    Db->StartTransaction();
    TZYRTable r(*Engine);
    r.SetDatabaseName("db");
    r.SetTableName("R");
    r.Open();
    for (int32_t i = 0; i < kRows; ++i) {
      r.Append();
      r.GetField(0).SetAsInteger(i);
      r.GetField(1).SetAsString(Name(i));
      r.GetField(2).SetAsInteger((i * 31) % kRows);
      r.Post();
    }
    TZYRTable p(*Engine);
    p.SetDatabaseName("db");
    p.SetTableName("NodePictures");
    p.Open();
    for (int32_t i = 0; i < kPictures; ++i) {
      p.Append();
      p.FieldByName("PictureID").SetAsInteger(i);
      p.FieldByName("NodeID").SetAsInteger(i % kNodes);
      p.FieldByName("Filename").SetAsString("/home/user/pictures/picture" + std::to_string(i) + ".jpg");
      p.FieldByName("FileSize").SetAsString(std::to_string(100000 + i));
      p.FieldByName("CreateDate").SetAsDateTime(CreateDate(i));
      p.FieldByName("SavedDate").SetAsString("01/02/2024");
      p.FieldByName("FilenameOnly").SetAsString("picture" + std::to_string(i) + ".jpg");
      p.FieldByName("Notes").SetAsString("notes of picture " + std::to_string(i));
      p.FieldByName("ThumbNail").SetAsBytes(Thumbnail(i));
      p.FieldByName("DisplayThumbnail").SetAsInteger(1);
      p.Post();
    }
    Db->Commit();
  }
};

TSetup& Setup() {
  static TSetup s;
  return s;
}

sqlite3* SQLite() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d,
                 "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL);"
                 "CREATE TABLE NodePictures (PictureID INTEGER PRIMARY KEY, NodeID INTEGER, Filename TEXT, "
                 "FileSize TEXT, CreateDate REAL, SavedDate TEXT, FilenameOnly TEXT, Notes TEXT, ThumbNail BLOB, "
                 "DisplayThumbnail INTEGER)",
                 nullptr, nullptr, nullptr);
    kv::bench::FillSQLiteRows(d, kRows, Name);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // SavedDate and DisplayThumbnail are constants in the text, so parameter numbers fall behind
    // column numbers after the fifth: 6, 7 and 8 are FilenameOnly, Notes and ThumbNail.
    sqlite3_prepare_v2(d, "INSERT INTO NodePictures VALUES(?, ?, ?, ?, ?, '01/02/2024', ?, ?, ?, 1)", -1, &ins,
                       nullptr);
    for (int32_t i = 0; i < kPictures; ++i) {
      const std::string file = "/home/user/pictures/picture" + std::to_string(i) + ".jpg",
                        size = std::to_string(100000 + i),
                        only = "picture" + std::to_string(i) + ".jpg", notes = "notes of picture " + std::to_string(i),
                        thumb = Thumbnail(i);
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_int(ins, 2, i % kNodes);
      sqlite3_bind_text(ins, 3, file.c_str(), int(file.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, size.c_str(), int(size.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 5, CreateDate(i));
      sqlite3_bind_text(ins, 6, only.c_str(), int(only.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 7, notes.c_str(), int(notes.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(ins, 8, thumb.data(), int(thumb.size()), SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// Reads every row of the open query: the bytes of each column's text (a
// thumbnail's whole bytes), so a result is read as the program reads it.
int64_t ReadAll(TZYRQuery& Q) {
  int64_t bytes = 0;
  for (Q.First(); !Q.GetEof(); Q.Next())
    for (int32_t i = 0; i < Q.GetFieldCount(); ++i) bytes += Q.GetField(i).GetAsString().size();
  return bytes;
}
int64_t ReadAll(sqlite3_stmt* Q) {
  int64_t bytes = 0;
  // Asking for the bytes of a number makes SQLite turn it into text first, so numbers cost a
  // conversion here too. The loop ends on any result other than a row, and the caller must reset
  // or finalize the statement afterwards.
  while (sqlite3_step(Q) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(Q); ++i) bytes += sqlite3_column_bytes(Q, i);
  return bytes;
}

std::string PointText(int64_t Step) { return "SELECT * FROM R WHERE ID = " + std::to_string(Key(Step)); }

void OursPointFromText(benchmark::State& state) {
  Setup();  // filled before the clock runs
  int64_t step = 0, bytes = 0;
  for (auto _ : state) {
    // A new component each round, so setting it up, handling the text and destroying it all count.
    TZYRQuery q(*Setup().Engine);
    q.SetDatabaseName("db");
    q.SetSQLText(PointText(step++));
    q.Open();
    bytes += ReadAll(q);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(OursPointFromText)->Unit(benchmark::kMicrosecond);

void SQLitePointFromText(benchmark::State& state) {
  SQLite();
  int64_t step = 0, bytes = 0;
  for (auto _ : state) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(SQLite(), PointText(step++).c_str(), -1, &q, nullptr);
    bytes += ReadAll(q);
    sqlite3_finalize(q);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(SQLitePointFromText)->Unit(benchmark::kMicrosecond);

// One prepared query (and statement) run with a new key each time: Count
// keys from Key on, Count = 1 a point look-up and kRange a range in key order.
void OursPrepared(benchmark::State& state, const char* SQL, int32_t Count) {
  TZYRQuery q(*Setup().Engine);
  q.SetDatabaseName("db");
  q.SetSQLText(SQL);
  // Prepared once outside the loop, so a round pays only for setting parameters, opening, reading
  // and closing.
  q.Prepare();
  int64_t step = 0, bytes = 0;
  for (auto _ : state) {
    // Step 13 gives 13 * 7919 = 102,947, less 99,900, so key 3,047. 7919 and 99,900 share no
    // factor, so no key comes back within 99,900 rounds.
    const int32_t low = Key(step++);
    q.ParamByName("LO").SetAsInteger(low);
    // The point query's text has no HI parameter, so it is set only for a range.
    if (Count > 1) q.ParamByName("HI").SetAsInteger(low + Count);
    q.Open();
    bytes += ReadAll(q);
    q.Close();
  }
  benchmark::DoNotOptimize(bytes);
  // Each key exists and each range is full, so a round reads exactly Count rows and the reported
  // rate is rows per second.
  state.SetItemsProcessed(state.iterations() * Count);
}
void SQLitePrepared(benchmark::State& state, const char* SQL, int32_t Count) {
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(SQLite(), SQL, -1, &q, nullptr);
  int64_t step = 0, bytes = 0;
  for (auto _ : state) {
    const int32_t low = Key(step++);
    sqlite3_bind_int(q, 1, low);
    // Parameters go by position here: the first ? in the text must be the low key and the second
    // the high one.
    if (Count > 1) sqlite3_bind_int(q, 2, low + Count);
    bytes += ReadAll(q);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this must come
    // before the next round's binds.
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * Count);
}

void OursPointPrepared(benchmark::State& state) { OursPrepared(state, "SELECT * FROM R WHERE ID = :LO", 1); }
BENCHMARK(OursPointPrepared)->Unit(benchmark::kMicrosecond);
void SQLitePointPrepared(benchmark::State& state) { SQLitePrepared(state, "SELECT * FROM t WHERE id = ?", 1); }
BENCHMARK(SQLitePointPrepared)->Unit(benchmark::kMicrosecond);

void OursRange(benchmark::State& state) {
  // HI is excluded, which keeps the range at 100 rows: a low key of 7,919 reads IDs 7,919 to
  // 8,018.
  OursPrepared(state, "SELECT * FROM R WHERE ID >= :LO AND ID < :HI ORDER BY ID", kRange);
}
BENCHMARK(OursRange)->Unit(benchmark::kMicrosecond);
void SQLiteRange(benchmark::State& state) {
  SQLitePrepared(state, "SELECT * FROM t WHERE id >= ? AND id < ? ORDER BY id", kRange);
}
BENCHMARK(SQLiteRange)->Unit(benchmark::kMicrosecond);

void OursPictureList(benchmark::State& state) {
  Setup();
  int64_t bytes = 0;
  for (auto _ : state) {
    TZYRQuery q(*Setup().Engine);
    q.SetDatabaseName("db");
    q.SetSQLText(kPictureList);
    q.Open();
    // Assigned, not added: each round reads the same rows, so one round's bytes times the
    // iterations is the total.
    bytes = ReadAll(q);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(OursPictureList)->Unit(benchmark::kMillisecond);

void SQLitePictureList(benchmark::State& state) {
  SQLite();
  int64_t bytes = 0;
  for (auto _ : state) {
    // Prepared inside the loop, as our side sets its text anew each round, so both pay for the SQL
    // text every time.
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(SQLite(), kPictureList, -1, &q, nullptr);
    bytes = ReadAll(q);
    sqlite3_finalize(q);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(SQLitePictureList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
