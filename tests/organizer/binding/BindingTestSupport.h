// A disk database with two tables for bound controls: ITEMS, one column per
// kind of control (ID AUTOINC, NAME unique, AGE, NOTES memo, DONE logical,
// SEEN date-time, PIC picture, DOC document, KIND a key of KINDS), and
// KINDS, a list of kinds; a data set and a data source over each, and the
// test application made before any widget.
#pragma once

#include <QApplication>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "organizer/binding/DataSource.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/FieldList.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::binding::test {

using namespace kv::engine;
using namespace kv::engine::sql;

// A data set on one table, in the order of one of its indexes.
class TTableDataSet : public TZYRDataSet {
 public:
  TTableDataSet(TZYREngine& Engine, std::string Table, std::string Index)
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
  std::string FTable, FIndex;
};

struct TFixture {
  bool App = (kv::testing::TestApp(), true);  // before any widget
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TTableDataSet> Items, Kinds;
  std::unique_ptr<TDataSource> ItemsSource, KindsSource;
  std::vector<std::string> Errors;  // reported by the sources

  TFixture() {
    const std::string file = Dir.File("items.adb");
    sqltest::NewDatabaseFile(*Engine, file);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, file, "db");
    Db->Open();
    {
      TZYRFieldDefs fields;
      TZYRIndexDefs indexes;
      TZYRConstraintDefs constraints;
      kv::engine::testing::AddFieldList(fields, {{"ID", aftAutoIncInteger, 0},
                                     {"NAME", aftVarchar, 20},
                                     {"AGE", aftInteger, 0},
                                     {"NOTES", aftMemo, 0},
                                     {"DONE", aftBoolean, 0},
                                     {"SEEN", aftDateTime, 0},
                                     {"PIC", aftGraphic, 0},
                                     {"DOC", aftBLOB, 0},
                                     {"KIND", aftChar, 25}});
      kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_ITEMS", "ID");
      TZYRIndexDef* names = indexes.AddIndexDef();  // a post can fail on it
      names->SetName("UX_NAME");
      names->SetUnique(true);
      names->SetColumnCount(1);
      names->GetColumn(0).SetFieldName("NAME");
      TZYRConstraintDefUnique* unique = constraints.AddUnique();
      unique->SetName("UX_NAME");
      unique->SetIndex("UX_NAME");
      unique->GetColumns().Add("NAME");
      CreateTable("ITEMS", fields, indexes, constraints);
    }
    {
      TZYRFieldDefs fields;
      TZYRIndexDefs indexes;
      TZYRConstraintDefs constraints;
      kv::engine::testing::AddFieldList(fields, {{"KIND", aftChar, 25}, {"TITLE", aftVarchar, 30}});
      kv::engine::testing::AddPrimaryKey(indexes, constraints, "PK_KINDS", "KIND");
      CreateTable("KINDS", fields, indexes, constraints);
    }
    Items = std::make_unique<TTableDataSet>(*Engine, "ITEMS", "PK_ITEMS");
    Items->SetDatabaseName("db");
    Kinds = std::make_unique<TTableDataSet>(*Engine, "KINDS", "PK_KINDS");
    Kinds->SetDatabaseName("db");
    ItemsSource = MakeSource(*Items);
    KindsSource = MakeSource(*Kinds);
  }
  ~TFixture() {
    ItemsSource.reset();
    KindsSource.reset();
    Items.reset();
    Kinds.reset();
    Db.reset();
  }

  std::unique_ptr<TDataSource> MakeSource(TZYRDataSet& Set) {
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(&Set);
    source->OnError = [this](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        Errors.push_back(x.what());
      }
    };
    return source;
  }

  void CreateTable(const std::string& Name, TZYRFieldDefs& Fields, TZYRIndexDefs& Indexes,
                   TZYRConstraintDefs& Constraints) {
    TZYRLocalCursor c;
    c.SetSession(Db->GetHandle().get());
    c.SetTableName(Name);
    c.CreateTable(Fields, Indexes, Constraints);
  }

  // Appends an item named Name with AGE Age, and returns to the first row.
  void AddItem(const std::string& Name, int Age) {
    Items->Append();
    Items->FieldByName("NAME").SetAsString(Name);
    Items->FieldByName("AGE").SetAsInteger(Age);
    Items->Post();
    Items->First();
  }

  std::string Item(const char* Field) { return Items->FieldByName(Field).GetAsString(); }
};

}  // namespace kv::organizer::binding::test
