// Table components on a database component ("db") over a new disk file:
// a people table made through the component's own CreateTable, rows added
// through it, and the rows a table shows read back as text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql::tabletest {

struct TFixture {
  kv::test::TempDir Dir;
  std::string File = Dir.File("tables.adb");
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;

  TFixture() {
    sqltest::NewDatabaseFile(*Engine, File);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
  }
  ~TFixture() {
    Db.reset();
  }

  // A closed table component of "db" (or of Database).
  std::unique_ptr<TZYRTable> Table(const std::string& Name, const std::string& Database = "db") {
    auto t = std::make_unique<TZYRTable>(*Engine);
    t->SetDatabaseName(Database);
    t->SetTableName(Name);
    return t;
  }

  // ORDERS(ID AUTOINC primary, CUSTOMER INTEGER, ITEM VARCHAR(20), QTY
  // INTEGER) with the index IX_CUST on CUSTOMER;ITEM, made through T.
  static void DefineOrders(TZYRTable& T) {
    T.GetFieldDefs().Add("ID", ftAutoInc);
    T.GetFieldDefs().Add("CUSTOMER", ftInteger);
    T.GetFieldDefs().Add("ITEM", ftString, 20);
    T.GetFieldDefs().Add("QTY", ftInteger);
    T.GetIndexDefs().Add("PK_ORDERS", "ID", ixPrimary | ixUnique);
    T.GetIndexDefs().Add("IX_CUST", "CUSTOMER;ITEM", 0);
  }
  std::unique_ptr<TZYRTable> CreateOrders(const std::string& Name = "ORDERS", const std::string& Database = "db") {
    auto t = Table(Name, Database);
    DefineOrders(*t);
    t->CreateTable();
    return t;
  }

  // Appends (customer, item, qty) rows to an open table.
  static void Add(TZYRTable& T, int Customer, const std::string& Item, int Qty = 1) {
    T.Append();
    T.FieldByName("CUSTOMER").SetAsInteger(Customer);
    T.FieldByName("ITEM").SetAsString(Item);
    T.FieldByName("QTY").SetAsInteger(Qty);
    T.Post();
  }
};

// "customer:item" of every row the table shows, from its first row; the
// current row is left on the last.
inline std::vector<std::string> Rows(TZYRTable& T) {
  std::vector<std::string> out;
  for (T.First(); !T.GetEof(); T.Next()) {
    if (T.IsEmpty()) break;
    out.push_back(T.FieldByName("CUSTOMER").GetAsString() + ":" + T.FieldByName("ITEM").GetAsString());
  }
  return out;
}

inline std::string Current(TZYRTable& T) {
  return T.FieldByName("CUSTOMER").GetAsString() + ":" + T.FieldByName("ITEM").GetAsString();
}

}  // namespace kv::engine::sql::tabletest
