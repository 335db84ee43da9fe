// Data sets over a people table (ID AUTOINC, NAME, AGE with a default,
// NOTES BLOB; names unique) in a database component on a disk file, with a
// data set that opens its cursor through the component's engine session.
#pragma once

#include <memory>
#include <string>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/FieldList.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql::datasettest {

// A data set on one table of its database component.
class TTableDataSet : public TZYRDataSet {
 public:
  TTableDataSet(TZYREngine& Engine, std::string Table, std::string Index = "PK_PEOPLE")
      : TZYRDataSet(Engine), FTable(std::move(Table)), FIndex(std::move(Index)) {}

 protected:
  TZYRLocalCursor* CreateHandle() override {
    auto c = std::make_unique<TZYRLocalCursor>();
    c->SetSession(GetDatabase()->GetHandle().get());
    c->SetTableName(FTable);
    c->Open();
    c->InitFieldDefs();
    c->SetIndexName(FIndex);
    return c.release();
  }

 private:
  std::string FTable;
  std::string FIndex;
};

enum : int32_t { kId = 0, kName = 1, kAge = 2, kNotes = 3 };
constexpr int32_t kDefaultAge = 42;

struct TFixture {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TTableDataSet> Set;

  // Compression: the NOTES column's algorithm and mode.
  explicit TFixture(uint8_t Compression = caNone, uint8_t Mode = 0) {
    const std::string file = Dir.File("people.adb");
    sqltest::NewDatabaseFile(*Engine, file);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, file, "db");
    Db->Open();
    TZYRFieldDefs fields;
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddFieldList(
        fields, {{"ID", aftAutoIncInteger, 0}, {"NAME", aftVarchar, 10}, {"AGE", aftInteger, 0}, {"NOTES", aftBLOB, 0}});
    fields.GetItem(kAge)->GetDefaultValue().SetAsInteger(kDefaultAge);
    fields.GetItem(kNotes)->SetBLOBCompressionAlgorithm(Compression);
    fields.GetItem(kNotes)->SetBLOBCompressionMode(Mode);
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_PEOPLE", "ID");
    TZYRIndexDef* names = indexes.AddIndexDef();  // a post can fail on it
    names->SetName("UX_NAME");
    names->SetUnique(true);
    names->SetColumnCount(1);
    names->GetColumn(0).SetFieldName("NAME");
    TZYRConstraintDefUnique* unique = constraints.AddUnique();
    unique->SetName("UX_NAME");
    unique->SetIndex("UX_NAME");
    unique->GetColumns().Add("NAME");
    TZYRLocalCursor c;
    c.SetSession(Db->GetHandle().get());
    c.SetTableName("PEOPLE");
    c.CreateTable(fields, indexes, constraints);
    Set = std::make_unique<TTableDataSet>(*Engine, "PEOPLE");
    Set->SetDatabaseName("db");
  }
  ~TFixture() {
    Set.reset();
    Db.reset();
  }

  // Another table of the same database, keyed on its first field.
  void CreateTable(const std::string& Name, std::initializer_list<kv::engine::testing::TFieldItem> Fields) {
    TZYRFieldDefs fields;
    TZYRIndexDefs indexes;
    TZYRConstraintDefs constraints;
    kv::engine::testing::AddFieldList(fields, Fields);
    kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_" + Name, Fields.begin()->Name);
    TZYRLocalCursor c;
    c.SetSession(Db->GetHandle().get());
    c.SetTableName(Name);
    c.CreateTable(fields, indexes, constraints);
  }

  void EmptyTable() {
    TZYRLocalCursor c;
    c.SetSession(Db->GetHandle().get());
    c.SetTableName("PEOPLE");
    c.EmptyTable();
  }

  // Appends rows named N1..Nn (ages 1..n) and returns to the first.
  void Fill(int n) {
    for (int i = 1; i <= n; ++i) {
      Set->Append();
      Set->GetField(kName).SetAsString("N" + std::to_string(i));
      Set->GetField(kAge).SetAsInteger(i);
      Set->Post();
    }
    Set->First();
  }
};

}  // namespace kv::engine::sql::datasettest
