// A row-by-row UPDATE in a transaction beside another process: while the
// transaction runs, the other process can neither edit nor change a row of
// the table, and can again once it ends; a record the other process holds
// makes the statement lock its rows one by one and fail on that record,
// changing nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/statements/dml/DMLTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

using dmltest::Exec;
using kv::test::ChildServer;

constexpr int32_t kRows = 20;

enum TCommand : int32_t { cmdEdit, cmdCancel, cmdUpdate };

// The other process: component "db" and a table component on T of its own.
// cmdEdit (id, in a transaction) edits that row and answers 0 or minus the
// native code of the refusal (a refused edit's transaction is rolled back);
// cmdCancel ends the edit and its transaction; cmdUpdate (id) sets its V to
// -1 by SQL and answers the rows affected or minus the native code.
struct TOther {
  ChildServer Server;
  explicit TOther(const std::string& File)
      : Server(3, [File]() -> ChildServer::Handler {
          auto engine = std::shared_ptr<TZYREngine>(sqltest::MakeEngine());
          auto db = std::make_shared<TZYRDatabase>(*engine);
          sqltest::SetUp(*db, File, "db");
          db->Open();
          auto table = std::make_shared<TZYRTable>(*engine);
          table->SetDatabaseName("db");
          table->SetTableName("T");
          table->Open();
          return [engine, db, table](const int32_t* c) -> int32_t {
            try {
              switch (c[0]) {
                case cmdEdit:
                  if (c[2] != 0) db->StartTransaction();
                  try {
                    table->Refresh();
                    for (table->First(); !table->GetEof(); table->Next())
                      if (table->FieldByName("ID").GetAsInteger() == c[1]) {
                        table->Edit();
                        return 0;
                      }
                  } catch (...) {
                    if (db->InTransaction()) db->Rollback();
                    throw;
                  }
                  return -1;
                case cmdCancel:
                  table->Cancel();
                  if (db->InTransaction()) db->Rollback();
                  return 0;
                case cmdUpdate: return Exec(*engine, "UPDATE T SET V = -1 WHERE ID = " + std::to_string(c[1]));
              }
            } catch (const EZYRException& e) {
              return -e.NativeError();
            }
            return -1;
          };
        }) {}
  int32_t Ask(TCommand C, int32_t Id = 0, bool InTransaction = false) {
    return Server.Ask({C, Id, InTransaction ? 1 : 0});
  }
};

struct TFixture {
  kv::test::TempDir Dir;
  std::string File = Dir.File("shared.adb");
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;

  TFixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
    Exec(*Engine, "CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY PK (ID))");
    for (int32_t i = 0; i < kRows; ++i)
      Exec(*Engine, "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
  }
  // V of every row, in ID order.
  std::vector<std::string> Values() { return dmltest::Rows(*Engine, "SELECT V FROM T ORDER BY ID"); }
};

std::vector<std::string> Counting(int32_t From) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < kRows; ++i) v.push_back(std::to_string(i + From));
  return v;
}

TEST(DMLProcesses, UpdateInATransactionHoldsTheTableUntilItEnds) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TFixture f;
    TOther other(f.File);
    f.Db->StartTransaction();
    // V + 1 is not a constant: the rows change one by one.
    EXPECT_EQ(Exec(*f.Engine, "UPDATE T SET V = V + 1 WHERE ID >= 0"), kRows);
    // Outside a transaction the other's edit meets the write lock; inside
    // one, the rows the transaction holds.
    if (commit) EXPECT_EQ(other.Ask(cmdEdit, 7), -10552);
    EXPECT_EQ(other.Ask(cmdEdit, 0, true), -10583) << "a row changed in the transaction";
    EXPECT_EQ(other.Ask(cmdEdit, 7, true), -10583) << "a row of the table";
    // A second statement of the same transaction goes on as before.
    EXPECT_EQ(Exec(*f.Engine, "UPDATE T SET V = V + 1 WHERE ID >= 10"), kRows - 10);
    if (commit) f.Db->Commit();
    else f.Db->Rollback();
    EXPECT_EQ(other.Ask(cmdEdit, 7, true), 0);
    EXPECT_EQ(other.Ask(cmdCancel), 0);
    std::vector<std::string> expected = Counting(commit ? 1 : 0);
    for (int32_t i = 10; commit && i < kRows; ++i) expected[size_t(i)] = std::to_string(i + 2);
    EXPECT_EQ(f.Values(), expected);
    EXPECT_EQ(other.Ask(cmdUpdate, 7), 1);
    expected[7] = "-1";
    EXPECT_EQ(f.Values(), expected);
  }
}

TEST(DMLProcesses, ARecordHeldElsewhereMakesTheUpdateLockRowByRowAndFailThere) {
  TFixture f;
  TOther other(f.File);
  ASSERT_EQ(other.Ask(cmdEdit, 12), 0);
  // Rows before the held one are changed under their own locks; the held
  // one refuses the statement, which is then taken back whole.
  EXPECT_EQ(kv::test::NativeErrorOf([&] { Exec(*f.Engine, "UPDATE T SET V = V + 1 WHERE ID >= 0"); }), 10583);
  EXPECT_EQ(f.Values(), Counting(0));
  // Outside the held record the rows are the statement's to change.
  EXPECT_EQ(Exec(*f.Engine, "UPDATE T SET V = V + 1 WHERE ID < 12"), 12);
  ASSERT_EQ(other.Ask(cmdCancel), 0);
  EXPECT_EQ(Exec(*f.Engine, "UPDATE T SET V = V + 1 WHERE ID >= 12"), kRows - 12);
  EXPECT_EQ(f.Values(), Counting(1));
}

}  // namespace
}  // namespace kv::engine::sql
