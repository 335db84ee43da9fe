// libs: kv_engine_sql kv_storage_sql_doubles SQLite::SQLite3
// Connecting through the database component: connect, read one row and
// disconnect, beside SQLite opening the same size of file, running one
// prepared statement and closing, in the same run; and the password probe
// of an encrypted file. BM_ConnectReadCloseRatio runs both alternately and
// reports ours / SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/DiskTableBench.h"
#include "bench/SQLiteRows.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;
using disktest::BenchFile;

constexpr int kRows = 5000;

const disktest::TSchema kSchema{
    "t", {{"ID", aftInteger}, {"Name", aftVarchar, 40}, {"Amount", aftInteger}}, {{"PK", "ID"}}};

// Our file and SQLite's, holding the same rows, made once for the run.
struct TFiles {
  std::unique_ptr<TZYREngine> Engine =
      std::make_unique<TZYREngine>(std::make_unique<kv::engine::testing::TSQLServicesDouble>());
  std::string Ours = BenchFile("connect") + ".adb";
  std::string Encrypted = BenchFile("connect_encrypted") + ".adb";
  std::string Theirs = BenchFile("connect") + ".sqlite";

  TFiles() {
    for (const std::string* f : {&Ours, &Encrypted, &Theirs}) std::filesystem::remove(*f);
    for (const std::string* f : {&Ours, &Encrypted}) {
      TZYRDatabase db(*Engine);
      Setup(db, *f);
      if (f == &Encrypted) {
        db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
        db.GetCryptoParams().SetPassword("bench password");
      }
      db.CreateDatabase();
    }
    {
      TZYRDatabase db(*Engine);
      Setup(db, Ours);
      db.Open();
      disktest::TCursorDouble cursor;
      cursor.SetSession(db.GetHandle().get());
      cursor.SetTableName("t");
      auto& table = static_cast<TZYRDiskTableData&>(*db.GetHandle()->GetDatabaseData()->OpenTableData(cursor));
      table.CreateTable(&cursor, *disktest::MakeFields(kSchema), *disktest::MakeIndexes(kSchema), TZYRConstraintDefs());
      table.OpenTable(&cursor);
      cursor.Setup(table.TZYRTableData::GetFieldDefs());
      disktest::InsertRows(table, cursor, 0, kRows);
      table.CloseTable(&cursor);
    }
    sqlite3* db = nullptr;
    sqlite3_open(Theirs.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL)", nullptr, nullptr, nullptr);
    kv::bench::FillSQLiteRows(db, kRows, [](int v) {
      std::string name = "r";
      name += std::to_string(v);
      name += "f1";
      return name;
    });
    sqlite3_close(db);
    // SQLite keeps the rows in fewer bytes: a table of padding makes the
    // files the same size, so both open and read alike amounts of file.
    const auto ours = std::filesystem::file_size(Ours), theirs = std::filesystem::file_size(Theirs);
    if (ours > theirs) {
      sqlite3_open(Theirs.c_str(), &db);
      const std::string pad =
          "CREATE TABLE pad(b BLOB); INSERT INTO pad VALUES(zeroblob(" + std::to_string(ours - theirs) + "))";
      sqlite3_exec(db, pad.c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
  }
  ~TFiles() {
    Engine.reset();
    for (const std::string* f : {&Ours, &Encrypted, &Theirs}) std::filesystem::remove(*f);
  }
  static void Setup(TZYRDatabase& Db, const std::string& File) {
    Db.SetDatabaseName("bench");
    Db.SetDatabaseFileName(File);
    Db.GetOptions().SetPageSize(4096);
  }
  static TFiles& Get() {
    static TFiles files;
    return files;
  }
};

// Connect, read the first row of t, disconnect.
void ConnectReadCloseOurs(TFiles& F) {
  TZYRDatabase db(*F.Engine);
  TFiles::Setup(db, F.Ours);
  db.Open();
  disktest::TCursorDouble cursor;
  cursor.SetSession(db.GetHandle().get());
  cursor.SetTableName("t");
  TZYRTableData& table = *db.GetHandle()->GetDatabaseData()->OpenTableData(cursor);
  table.OpenTable(&cursor);
  cursor.Setup(table.GetFieldDefs());
  cursor.SetToBegin();
  if (table.GetNextRecord(&cursor, nmNext) != nsRead) throw std::runtime_error("no row read");
  table.CloseTable(&cursor);
  db.Close();
}

// Open, one prepared statement that reads one row, close.
void ConnectReadCloseSQLite(TFiles& F) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(F.Theirs.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw std::runtime_error("sqlite open");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, amount FROM t LIMIT 1", -1, &s, nullptr);
  if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("no row read");
  sqlite3_finalize(s);
  sqlite3_close(db);
}

void BM_ConnectReadCloseOurs(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  for (auto _ : state) ConnectReadCloseOurs(f);
  state.counters["file_KiB"] = double(std::filesystem::file_size(f.Ours)) / 1024;
}

void BM_ConnectReadCloseSQLite(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  for (auto _ : state) ConnectReadCloseSQLite(f);
  state.counters["file_KiB"] = double(std::filesystem::file_size(f.Theirs)) / 1024;
}

// Both in turn, so the ratio sees the same machine load.
void BM_ConnectReadCloseRatio(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto a = Clock::now();
    ConnectReadCloseOurs(f);
    const auto b = Clock::now();
    ConnectReadCloseSQLite(f);
    theirs += Clock::now() - b;
    ours += b - a;
  }
  const double n = double(state.iterations());
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["sqlite_us"] = std::chrono::duration<double, std::micro>(theirs).count() / n;
  state.counters["ours_per_sqlite"] = double(ours.count()) / double(std::max<Clock::rep>(theirs.count(), 1));
}

// The password probe the organizer runs before it asks for a password.
void BM_PasswordProbe(benchmark::State& state) {
  TFiles& f = TFiles::Get();
  TZYRDatabase db(*f.Engine);
  TFiles::Setup(db, f.Encrypted);
  db.GetCryptoParams().SetPassword(state.range(0) ? "bench password" : "wrong");
  for (auto _ : state) {
    if (db.IsPasswordValid() != (state.range(0) != 0)) state.SkipWithError("wrong answer");
  }
  state.SetLabel(state.range(0) ? "right password" : "wrong password");
}

BENCHMARK(BM_ConnectReadCloseOurs);
BENCHMARK(BM_ConnectReadCloseSQLite);
BENCHMARK(BM_ConnectReadCloseRatio);
BENCHMARK(BM_PasswordProbe)->Arg(1)->Arg(0);

}  // namespace
