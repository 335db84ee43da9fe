// The SQL layer's engine for tests: an engine over the real SQL services, a
// database component set up on a file with short lock waits, and rows of a
// disk table written and read through a component's engine session.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::sql::sqltest {

// The error of a file operation on a database that is open.
inline constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";

inline std::unique_ptr<TZYREngine> MakeEngine() {
  return std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
}

// Short lock waits, small pages: what the tests need of every component.
inline void SetUp(TZYRDatabase& Db, const std::string& File, const std::string& Name = "db") {
  Db.SetDatabaseName(Name);
  Db.SetDatabaseFileName(File);
  Db.GetLockParams().SetRetryCount(3);
  Db.GetLockParams().SetDelay(5);
  Db.GetOptions().SetPageSize(1024);
}

// A new database file made through a component of its own.
inline void NewDatabaseFile(TZYREngine& Engine, const std::string& File, const std::string& Password = "",
                            int32_t MaxSessions = 367) {
  TZYRDatabase db(Engine);
  SetUp(db, File, "creator");
  db.GetOptions().SetMaxSessionCount(MaxSessions);
  if (!Password.empty()) {
    db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
    db.GetCryptoParams().SetPassword(Password);
  }
  db.CreateDatabase();
}

// One table of the rows schema (ID, Title, Body) open through a connected
// component's engine session, as a cursor of its data set would hold it.
struct TRowsTable {
  TRowsTable(TZYRDatabase& Db, const std::string& Name) : Cursor(std::make_unique<disktest::TCursorDouble>()) {
    TZYRLocalSession& session = *Db.GetHandle();
    Cursor->SetSession(&session);
    Cursor->SetTableName(Name);
    Table = &static_cast<TZYRDiskTableData&>(*session.GetDatabaseData()->OpenTableData(*Cursor));
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  ~TRowsTable() { Table->CloseTable(Cursor.get()); }
  void Insert(const std::string& Title) { disktest::Insert(*Table, *Cursor, Title, "body of " + Title); }
  disktest::TContents Rows() { return disktest::Contents(*Table, *Cursor); }

  std::unique_ptr<disktest::TCursorDouble> Cursor;
  TZYRDiskTableData* Table = nullptr;
};

// Creates a rows table in the component's connected database (one commit).
inline void CreateRowsTable(TZYRDatabase& Db, const std::string& Name) {
  disktest::TCursorDouble cursor;
  TZYRLocalSession& session = *Db.GetHandle();
  cursor.SetSession(&session);
  cursor.SetTableName(Name);
  const disktest::TSchema schema = disktest::RowsSchema(Name);
  session.GetDatabaseData()->OpenTableData(cursor)->CreateTable(&cursor, *disktest::MakeFields(schema),
                                                                *disktest::MakeIndexes(schema), TZYRConstraintDefs());
}

// The message of the error F raises ("" when none).
template <class F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace kv::engine::sql::sqltest
