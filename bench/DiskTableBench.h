// The disk tables of the benchmarks and the SQLite files they are compared
// with: a new database file in the temporary folder, gone with the object.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/DiskTableTestSupport.h"

namespace kv::engine::disktest {

// Memory of the variants that hold the whole file, in both engines.
constexpr int64_t kWholeFileBytes = int64_t{256} << 20;

inline std::string BenchFile(const std::string& What) {
  return (std::filesystem::temp_directory_path() / ("kv_bench_" + What + "_" + std::to_string(::getpid()))).string();
}

// A database holding one table, opened shared by one connection and cursor.
struct TBenchTable {
  std::string File;
  std::unique_ptr<TConnection> Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table = nullptr;

  // PageSize 0: the test databases' own.
  TBenchTable(const std::string& What, const TSchema& Schema, bool Sync, int32_t PageSize = 0)
      : File(BenchFile(What) + ".adb") {
    std::filesystem::remove(File);
    {
      testing::TSQLServicesDouble services;
      TZYRDiskDatabaseData data(services, File);
      TSession creator(File, "");
      if (PageSize) creator.GetDatabaseOptions()[TZYRDiskDatabaseData::OptPageSize] = PageSize;
      data.CreateDatabase(creator);
    }
    Connection = std::make_unique<TConnection>(File, "");
    Connection->Data.GetDiskPageManager()->SetSyncCommits(Sync);
    Cursor = Connection->Cursor(Schema.Name);
    Table = &Connection->Table(*Cursor);
    Table->CreateTable(Cursor.get(), *MakeFields(Schema), *MakeIndexes(Schema), TZYRConstraintDefs());
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
  }
  ~TBenchTable() {
    Table->CloseTable(Cursor.get());
    Cursor.reset();
    Connection.reset();
    std::filesystem::remove(File);
  }
  const TZYRFieldDefs& Fields() const { return Table->TZYRTableData::GetFieldDefs(); }
  // Changed and cached pages up to kWholeFileBytes stay in memory: a large
  // transaction writes its pages at the commit alone.
  void HoldWholeFile() {
    TZYRDiskPageManager* pages = Connection->Data.GetDiskPageManager();
    pages->SetDirtyMemoryLimit(kWholeFileBytes);
    pages->SetCacheCapacity(int32_t(kWholeFileBytes / pages->GetPageSize()));
  }
  // Puts Bytes into the record buffer's BLOB field as a new value of one block.
  void SetBLOB(uint8_t* Record, int32_t FieldNo, const std::string& Bytes) {
    const TZYRFieldDef& f = *Fields().GetItem(FieldNo);
    const uint32_t handle = Table->GetBLOBDataBlocks().Add(
        {1, int64_t(Bytes.size())}, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
    TZYRBLOBDataBlocks::SetHandle(Record, f, handle);
    SetBLOBDataMark(true, Record, f);
    SetBitValue(false, FieldNo, Record);
  }
};

// A SQLite database file; Setup is run on it first, Insert prepared.
struct TBenchSQLite {
  std::string File;
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;

  TBenchSQLite(const std::string& What, const std::string& Setup, const char* InsertSql)
      : File(BenchFile(What) + ".sqlite") {
    std::filesystem::remove(File);
    if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) throw std::runtime_error("sqlite open");
    Exec(Setup.c_str());
    Insert = Prepare(InsertSql);
  }
  ~TBenchSQLite() {
    sqlite3_finalize(Insert);
    sqlite3_close(Db);
    std::filesystem::remove(File);
  }
  void Exec(const char* Sql) {
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    return s;
  }
  // A page cache of kWholeFileBytes.
  void HoldWholeFile() { Exec(("PRAGMA cache_size=-" + std::to_string(kWholeFileBytes >> 10)).c_str()); }
  void Step(sqlite3_stmt* Statement) {
    if (sqlite3_step(Statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_reset(Statement);
  }
};

}  // namespace kv::engine::disktest
