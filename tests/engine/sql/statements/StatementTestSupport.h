// Statements without a query component: a stand-in owner query over a
// database component, a database file with one rows table (ID, Title,
// Body), and scripts run through a processor of that owner.
#pragma once

#include <memory>
#include <string>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/sql/statements/ZYRLocalSQLProcessor.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql::statementtest {

// The data set record events would name.
class TEventSenderDouble : public TZYRDatabaseClient {
 public:
  void Disconnect() override {}
  const std::string& GetDatabaseName() const override { return FName; }
  void SetDatabaseName(const std::string& Name) override { FName = Name; }
  const std::string& GetSessionName() const override { return FName; }
  void SetSessionName(const std::string&) override {}

 private:
  std::string FName;
};

// An owner query whose properties the test sets directly.
class TOwnerQueryDouble : public TZYRSQLOwnerQuery {
 public:
  explicit TOwnerQueryDouble(TZYREngine& Engine, TZYRDatabase* Db = nullptr) : Database(Db), FEngine(Engine) {
    if (Db != nullptr) DatabaseName = Db->GetDatabaseName();
  }

  TZYREngine& GetEngine() const override { return FEngine; }
  const std::string& GetDatabaseName() const override { return DatabaseName; }
  const std::string& GetSessionName() const override { return SessionName; }
  bool GetInMemory() const override { return InMemory; }
  bool GetRequestLive() const override { return RequestLive; }
  const TZYRSQLParams* GetSQLParams() const override { return &Params; }
  TZYRDatabase* GetDatabase() const override { return Database; }
  TZYRDatabaseClient& GetEventSender() override { return Sender; }
  TZYRExprEnvironment* GetExprEnvironment() override { return nullptr; }

  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
  bool RequestLive = false;
  TZYRSQLParams Params;
  TEventSenderDouble Sender;
  TZYRDatabase* Database;  // not owned

 private:
  TZYREngine& FEngine;
};

// A connected component "db" on a new file with the rows table ROWS, and an owner query on it.
struct TDatabaseFixture {
  kv::test::TempDir Dir;
  std::string File = Dir.File("statements.adb");
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TOwnerQueryDouble> Owner;

  TDatabaseFixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
    sqltest::CreateRowsTable(*Db, "ROWS");
    Owner = std::make_unique<TOwnerQueryDouble>(*Engine, Db.get());
  }
  ~TDatabaseFixture() {
    Owner.reset();
    Db.reset();
  }

  // Titles of the ROWS table as the component's engine session reads them.
  disktest::TContents Rows() { return sqltest::TRowsTable(*Db, "ROWS").Rows(); }
  void Insert(const std::string& Title) { sqltest::TRowsTable(*Db, "ROWS").Insert(Title); }
};

// The engine error a call raised: native code and message without the
// " - Native error: " ending (0 and "" when none).
struct TError {
  int32_t Code = 0;
  std::string Message;
};
template <class F>
TError ErrorOf(F&& f) {
  try {
    f();
  } catch (const EZYRException& e) {
    std::string text = e.what();
    text.erase(text.rfind(" - Native error: "));
    return {e.NativeError(), text};
  }
  return {};
}

// Runs Script through a new processor of Owner, with the owner's
// parameters, and answers its rows affected.
inline int64_t RunScript(TOwnerQueryDouble& Owner, const std::string& Script) {
  TZYRLocalSQLProcessor processor(Owner);
  for (int32_t i = 0; i < Owner.Params.GetCount(); ++i) processor.GetSQLParams()->AddParam()->Assign(*Owner.Params.GetItem(i));
  processor.SetSQL(Script.c_str());
  processor.ExecSQL();
  return processor.GetAffectedRows();
}

}  // namespace kv::engine::sql::statementtest
