// libs: kv_engine_sql SQLite::SQLite3
// CREATE INDEX on 100,000 rows of a disk table through the SQL dispatcher,
// beside SQLite building the same index on a file in the same run. The
// table has an integer key, a scattered integer and a 20-byte name; each
// iteration builds the index on the scattered column (or on the name) and
// drops it again outside the timing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/statements/ZYRLocalSQLProcessor.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/table/ZYRTable.h"

namespace {

using namespace kv::engine;
using namespace kv::engine::sql;

// Two benchmarks fill a new database file with the same rows, one through the engine and one
// through SQLite, and time the building of an index on it. TOurs opens the engine's side and keeps
// it open for the whole run; its Run method passes SQL text to a processor, which reaches the
// database through TOwner. Scattered and Name supply the values for both sides, so both sort the
// same data. The benchmark argument picks the indexed column.
constexpr int32_t kRows = 100000;

// Values in a scattered order, so that the build sorts.
int32_t Scattered(int32_t I) { return static_cast<int32_t>((int64_t{I} * 7919) % kRows); }
// Built on Scattered, whose factor 7919 shares no divisor with 100,000, so names do not repeat.
// Row 13 gives 102,947 modulo 100,000, hence "name 2947 of the row". The length runs from 17 to 21
// characters and fits CHAR(40).
std::string Name(int32_t I) { return "name " + std::to_string(Scattered(I)) + " of the row"; }

std::string TempFile(const char* Stem) {
  return (std::filesystem::temp_directory_path() / (std::string(Stem) + std::to_string(::getpid()) + ".db")).string();
}

class TSender : public TZYRDatabaseClient {
 public:
  void Disconnect() override {}
  const std::string& GetDatabaseName() const override { return FName; }
  void SetDatabaseName(const std::string& Name) override { FName = Name; }
  const std::string& GetSessionName() const override { return FName; }
  void SetSessionName(const std::string&) override {}

 private:
  std::string FName;
};

// What the statements read of a query: the database "db" of the default session.
class TOwner : public TZYRSQLOwnerQuery {
 public:
  // Keeps references only, so the engine and the database must outlive this object.
  TOwner(TZYREngine& Engine, TZYRDatabase& Db) : FEngine(Engine), FDb(Db) {}
  TZYREngine& GetEngine() const override { return FEngine; }
  const std::string& GetDatabaseName() const override { return FName; }
  const std::string& GetSessionName() const override { return FSession; }
  bool GetInMemory() const override { return false; }
  bool GetRequestLive() const override { return false; }
  // The statements run here take no parameters, so there are none to hand over.
  const sql::TZYRSQLParams* GetSQLParams() const override { return nullptr; }
  TZYRDatabase* GetDatabase() const override { return &FDb; }
  TZYRDatabaseClient& GetEventSender() override { return FSender; }
  TZYRExprEnvironment* GetExprEnvironment() override { return nullptr; }

 private:
  TZYREngine& FEngine;
  TZYRDatabase& FDb;
  std::string FName = "db", FSession;
  TSender FSender;
};

struct TOurs {
  std::string File = TempFile("kv_bench_create_index_");
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TOwner> Owner;

  TOurs() {
    std::filesystem::remove(File);
    {
      // This component only creates the file. Its scope ends before the lasting component opens
      // the same file under another name.
      TZYRDatabase creator(*Engine);
      creator.SetDatabaseName("creator");
      creator.SetDatabaseFileName(File);
      creator.CreateDatabase();
    }
    Db = std::make_unique<TZYRDatabase>(*Engine);
    // The same name is returned by TOwner and set on the table below; the three must agree.
    Db->SetDatabaseName("db");
    Db->SetDatabaseFileName(File);
    Db->Open();
    // Has to exist before the first Run, which dereferences it.
    Owner = std::make_unique<TOwner>(*Engine, *Db);
    Run("CREATE TABLE T (ID INTEGER PRIMARY KEY, V INTEGER, NAME CHAR(40))");
    TZYRTable t(*Engine);
    t.SetDatabaseName("db");
    t.SetTableName("T");
    t.Open();
    // One transaction spans all the inserts, which avoids a commit for each row.
    Db->StartTransaction();
    for (int32_t i = 0; i < kRows; ++i) {
      t.Append();
      t.FieldByName("ID").SetAsInteger(i);
      t.FieldByName("V").SetAsInteger(Scattered(i));
      t.FieldByName("NAME").SetAsString(Name(i));
      t.Post();
    }
    Db->Commit();
    t.Close();
  }
  ~TOurs() {
    // Taken down from user to used: the owner refers to the database and the engine, and the
    // database was made on the engine. The file goes last, when nothing holds it open.
    Owner.reset();
    Db.reset();
    Engine.reset();
    std::filesystem::remove(File);
  }
  // Each statement gets its own processor, so no state passes from CREATE INDEX to DROP INDEX.
  void Run(const std::string& Sql) {
    TZYRLocalSQLProcessor processor(*Owner);
    processor.SetSQL(Sql.c_str());
    processor.ExecSQL();
  }
};

// Shared by both sides; SQLite ignores case in column names, so "V" finds its column v.
const char* const kColumns[] = {"V", "NAME"};

void OursCreateIndex(benchmark::State& state) {
  TOurs ours;
  const std::string column = kColumns[state.range(0)];
  for (auto _ : state) {
    ours.Run("CREATE INDEX IX ON T (" + column + ")");
    // The index must go before the next iteration can create it under the same name, but dropping
    // it is not part of the measured work.
    state.PauseTiming();
    ours.Run("DROP INDEX T.IX");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(column);
}
BENCHMARK(OursCreateIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void SQLiteCreateIndex(benchmark::State& state) {
  const std::string file = TempFile("kv_bench_create_index_sqlite_");
  // A file left by an earlier process with the same id would make CREATE TABLE fail.
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, name CHAR(40))", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (int32_t i = 0; i < kRows; ++i) {
    const std::string name = Name(i);
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_int(insert, 2, Scattered(i));
    // SQLITE_TRANSIENT makes SQLite take its own copy, as name is destroyed at the end of each
    // turn while the binding remains.
    sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const std::string column = kColumns[state.range(0)];
  const std::string create = "CREATE INDEX ix ON t(" + column + ")";
  for (auto _ : state) {
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(db, "DROP INDEX ix", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  sqlite3_close(db);
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(column);
}
BENCHMARK(SQLiteCreateIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
