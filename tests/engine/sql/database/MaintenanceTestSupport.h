// A database for the maintenance tests: ORDERS with room to win back and
// LINES with a foreign key to it, and everything the tables hold as text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/sql/table/TableTestSupport.h"

namespace kv::engine::sql::tabletest {

namespace fs = std::filesystem;

// ORDERS (Count rows, every other one deleted again so the file has room
// to win back) and LINES with a key to ORDERS and one line per order left.
inline void MakeSchema(TFixture& F, int Count) {
  auto orders = F.CreateOrders();
  orders->Open();
  F.Db->StartTransaction();
  for (int i = 1; i <= Count; ++i) TFixture::Add(*orders, i % 5, std::string(20, char('a' + i % 26)), i);
  for (orders->First(); !orders->GetEof();) {
    if (orders->FieldByName("ID").GetAsInteger() % 2 == 0)
      orders->Delete();
    else
      orders->Next();
  }
  F.Db->Commit();
  orders->Close();
  auto lines = F.Table("LINES");
  lines->GetFieldDefs().Add("ID", ftInteger);
  lines->GetFieldDefs().Add("ORDERID", ftInteger);
  lines->GetIndexDefs().Add("PK_LINES", "ID", ixPrimary | ixUnique);
  lines->CreateTable();
  TZYRForeignKeyDef fk;
  fk.Name = "FK_ORDER";
  fk.ReferencedTable = "ORDERS";
  fk.FieldNames = "ORDERID";
  lines->AddForeignKey(fk);
  lines->Open();
  F.Db->StartTransaction();
  for (int i = 1; i <= Count; i += 2) {
    lines->Append();
    lines->FieldByName("ID").SetAsInteger(i);
    lines->FieldByName("ORDERID").SetAsInteger(i);
    lines->Post();
  }
  F.Db->Commit();
  lines->Close();
  F.Db->Close();
}

// Every table's rows and foreign keys, as text, through a component of its own.
inline std::map<std::string, std::vector<std::string>> Contents(TFixture& F, const std::string& Password = "") {
  TZYRDatabase db(*F.Engine);
  sqltest::SetUp(db, F.File, "reader");
  if (!Password.empty()) {
    db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
    db.GetCryptoParams().SetPassword(Password);
  }
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> names;
  db.GetTableNames(&names);
  for (const std::string& name : names) {
    TZYRTable t(*F.Engine);
    t.SetDatabaseName("reader");
    t.SetTableName(name);
    t.Open();
    std::vector<std::string>& rows = out[name];
    for (t.First(); !t.GetEof() && !t.IsEmpty(); t.Next()) {
      std::string row;
      for (int32_t i = 0; i < t.GetFieldCount(); ++i) row += (i ? ":" : "") + t.GetField(i).GetAsString();
      rows.push_back(row);
    }
    for (int32_t k = 0; k < t.GetForeignKeyDefs().GetCount(); ++k)
      rows.push_back("key " + t.GetForeignKeyDefs().GetItem(k)->Name + " " +
                     t.GetForeignKeyDefs().GetItem(k)->ReferencedTable);
    std::sort(rows.begin(), rows.end());
  }
  return out;
}

// Files of the folder other than the database and its journal.
inline std::vector<std::string> Strays(TFixture& F) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(F.Dir.Path())) {
    const std::string name = e.path().filename().string();
    if (name != "tables.adb" && name != "tables.adb-journal") out.push_back(name);
  }
  return out;
}

}  // namespace kv::engine::sql::tabletest
