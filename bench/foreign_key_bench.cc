// libs: kv_engine_storage kv_storage_sql_doubles SQLite::SQLite3
// Child rows checked against their parent: 100,000 rows inserted into a
// table C(ID, Ref) whose Ref is a foreign key to the primary key of a
// 1,000-row table P, on a memory table and on a disk table (one transaction,
// unsynced), beside SQLite with PRAGMA foreign_keys=ON doing the same in
// the same run (in memory, and in a file with a rollback journal and
// synchronous OFF). Argument 0 runs the same inserts without the key
// (SQLite: foreign_keys=OFF), so the check's own cost shows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/DiskTableBench.h"
#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/definitions/ZYRConstraintDefForeignKey.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "tests/support/FieldList.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace {

using namespace kv;
using namespace kv::engine;
using namespace kv::engine::testing;

constexpr int32_t kParents = 1000;
constexpr int32_t kChildren = 100000;

std::unique_ptr<TZYRConstraintDefForeignKey> ChildKey() {
  auto fk = std::make_unique<TZYRConstraintDefForeignKey>();
  fk->SetName("FK_C");
  fk->SetReference(1, "P", 0);
  fk->GetColumns().Add("Ref");
  return fk;
}

// Puts the integer fields of Values into a fresh record of Cursor.
void SetIntegers(TZYRCursor& Cursor, const TZYRFieldDefs& Fields, std::initializer_list<int32_t> Values) {
  uint8_t* r = Cursor.GetRecordBuffer().Data();
  Cursor.InitRecord(r, false);
  int32_t no = 0;
  for (int32_t v : Values) {
    StoreLE32(r + Fields.GetItem(no)->GetMemoryOffset(), uint32_t(v));
    SetBitValue(false, no++, r);
  }
}

// A table data and a cursor on it, posting rows as a cursor's Post does.
template <class TTable>
void Post(TTable& Table, TZYRCursor& Cursor, std::initializer_list<int32_t> Values) {
  SetIntegers(Cursor, Table.TZYRTableData::GetFieldDefs(), Values);
  Table.ValidateRecord(&Cursor, Cursor.GetSessionID(), false, Cursor.GetRecordID(), true, nullptr,
                       Cursor.GetRecordBuffer().Data());
  Table.InsertRecord(&Cursor);
}

// P(ID primary key) with its rows and C(ID, Ref) in a memory database.
struct TMemoryTables {
  TSQLServicesDouble Services;
  TZYRMemoryDatabaseData Db{Services};
  TSessionDouble Session;
  TCursorDouble ParentCursor, ChildCursor;
  TZYRMemoryTableData* Parent = nullptr;
  TZYRMemoryTableData* Child = nullptr;

  explicit TMemoryTables(bool WithKey) {
    Services.SetDatabase(&Db);
    Db.ConnectSession(Session);
    Session.Tables = {"P", "C"};
    Parent = Create(ParentCursor, "P", true);
    Child = Create(ChildCursor, "C", false);
    for (int32_t v = 0; v < kParents; ++v) Post(*Parent, ParentCursor, {v});
    if (WithKey) Child->AddForeignKey(&ChildCursor, *ChildKey());
  }
  ~TMemoryTables() {
    Child->CloseTable(&ChildCursor);
    Parent->CloseTable(&ParentCursor);
    Db.DisconnectSession(Session);
  }
  TZYRMemoryTableData* Create(TCursorDouble& Cursor, const char* Name, bool IsParent) {
    Cursor.SetSession(&Session);
    Cursor.SetTableName(Name);
    auto* t = static_cast<TZYRMemoryTableData*>(Db.OpenTableData(Cursor));
    TZYRFieldDefs fields;
    if (IsParent)
      AddFieldList(fields, {{"ID", aftInteger, 0}});
    else
      AddFieldList(fields, {{"ID", aftInteger, 0}, {"Ref", aftInteger, 0}});
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    if (IsParent) AddPrimaryKey(indexes, constraints, "PK", "ID");
    t->CreateTable(&Cursor, fields, indexes, constraints);
    Cursor.Setup(t->GetFieldDefs());
    t->OpenTable(&Cursor);
    return t;
  }
};

void BM_ChildInsertsMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = std::make_unique<TMemoryTables>(state.range(0) != 0);
    state.ResumeTiming();
    for (int32_t v = 0; v < kChildren; ++v) Post(*tables->Child, tables->ChildCursor, {v, v % kParents});
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_ChildInsertsMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same two tables in a database file, changed in one transaction.
struct TDiskTables {
  disktest::TBenchTable Parent;
  std::unique_ptr<disktest::TCursorDouble> ChildCursor;
  TZYRDiskTableData* Child = nullptr;

  explicit TDiskTables(bool WithKey)
      : Parent("foreignkey", {"P", {{"ID", aftInteger}}, {{"PK", "ID"}}}, false) {
    disktest::TConnection& c = *Parent.Connection;
    c.Session.Tables = {"P", "C"};
    const disktest::TSchema child{"C", {{"ID", aftInteger}, {"Ref", aftInteger}}, {}};
    ChildCursor = c.Cursor("C");
    Child = &c.Table(*ChildCursor);
    Child->CreateTable(ChildCursor.get(), *disktest::MakeFields(child), *disktest::MakeIndexes(child),
                       TZYRConstraintDefs());
    Child->OpenTable(ChildCursor.get());
    ChildCursor->Setup(Child->TZYRTableData::GetFieldDefs());
    c.Session.StartTransaction();
    for (int32_t v = 0; v < kParents; ++v) Post(*Parent.Table, *Parent.Cursor, {v});
    c.Session.Commit(true);
    if (WithKey) Child->AddForeignKey(ChildCursor.get(), *ChildKey());
  }
  ~TDiskTables() { Child->CloseTable(ChildCursor.get()); }
};

void BM_ChildInsertsDisk(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = std::make_unique<TDiskTables>(state.range(0) != 0);
    disktest::TSession& session = tables->Parent.Connection->Session;
    state.ResumeTiming();
    session.StartTransaction();
    for (int32_t v = 0; v < kChildren; ++v) Post(*tables->Child, *tables->ChildCursor, {v, v % kParents});
    session.Commit(true);
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
}
BENCHMARK(BM_ChildInsertsDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// SQLite: in memory (File empty) or in a file; the parents in one
// transaction, the children timed in another.
void SQLiteChildInserts(benchmark::State& state, bool InFile) {
  const std::string file = InFile ? disktest::BenchFile("foreignkey") + ".sqlite" : ":memory:";
  for (auto _ : state) {
    state.PauseTiming();
    if (InFile) std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    const std::string setup = std::string("PRAGMA foreign_keys=") + (state.range(0) ? "ON" : "OFF") +
                              "; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                              "CREATE TABLE p(id INTEGER PRIMARY KEY);"
                              "CREATE TABLE c(id INTEGER, ref INTEGER REFERENCES p(id));"
                              "BEGIN;";
    sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* parent = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?)", -1, &parent, nullptr);
    for (int32_t v = 0; v < kParents; ++v) {
      sqlite3_bind_int(parent, 1, v);
      sqlite3_step(parent);
      sqlite3_reset(parent);
    }
    sqlite3_finalize(parent);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* child = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO c VALUES(?, ?)", -1, &child, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t v = 0; v < kChildren; ++v) {
      sqlite3_bind_int(child, 1, v);
      sqlite3_bind_int(child, 2, v % kParents);
      if (sqlite3_step(child) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_reset(child);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_finalize(child);
    sqlite3_close(db);
    if (InFile) std::filesystem::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kChildren);
  state.SetLabel("SQLite");
}
void BM_ChildInsertsMemorySQLite(benchmark::State& state) { SQLiteChildInserts(state, false); }
void BM_ChildInsertsDiskSQLite(benchmark::State& state) { SQLiteChildInserts(state, true); }
BENCHMARK(BM_ChildInsertsMemorySQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildInsertsDiskSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
