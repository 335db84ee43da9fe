// A collection for the views: made and opened through the data module (or,
// in a child process without Qt, through the collection's schema script and
// a table component of its own), with helpers on its NodeData rows.
// Reopen() closes everything and opens the file again, as a new run of the
// program would.
#pragma once

#include <QApplication>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/table/ZYRTable.h"
#include "organizer/binding/DataSource.h"
#include "organizer/data/CreateTablesScript.h"
#include "organizer/data/DataForm.h"
#include "organizer/views/NodeBlob.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::views::test {

using namespace kv::engine::sql;

// The NodeData rows of an open collection, as the tests reach them.
struct TNodeRows {
  TZYRTable* TblNodeData = nullptr;

  // Appends a node of Type; its identifier. The new row stays current.
  int64_t AddNode(const std::string& Type) {
    TblNodeData->Append();
    TblNodeData->FieldByName("Nodetype").SetAsString(Type);
    TblNodeData->Post();
    return TblNodeData->FieldByName("NodeID").GetAsLargeInt();
  }
  bool Locate(int64_t Node) { return LocateNode(*TblNodeData, "NodeID", Node); }
  // A large field of the node's row as bytes; "<null>" for null.
  std::string Stored(int64_t Node, const char* Field) {
    if (!Locate(Node)) return "<no row>";
    TZYRField& F = TblNodeData->FieldByName(Field);
    if (F.IsNull()) return "<null>";
    return F.GetDataSet().ReadBLOB(F);
  }
  std::string Text(int64_t Node, const char* Field) {
    if (!Locate(Node)) return "<no row>";
    TZYRField& F = TblNodeData->FieldByName(Field);
    return F.IsNull() ? "<null>" : F.GetAsString();
  }
};

// A collection opened through the data module, as the program opens it.
struct TOpenCollection : TNodeRows {
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TDataForm> Form = std::make_unique<TDataForm>(*Engine);
  binding::TDataSource* DSNodeData = &Form->DSNodeData;
  std::vector<std::string> Errors;  // reported by the source

  TOpenCollection(const std::string& File, bool Create) {
    TblNodeData = &Form->TblNodeData;
    if (Create) Form->CreateCollection(File);
    else Form->ZYRDatabase1.SetDatabaseFileName(File);
    Form->OpenTables();
    DSNodeData->OnError = [this](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        Errors.push_back(x.what());
      }
    };
  }
  ~TOpenCollection() { Form.reset(); }
};

// The same collection without Qt (for child processes): a database
// component, the collection's schema script and a table component on
// NodeData.
struct TPlainCollection : TNodeRows {
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TZYRTable> Table;

  TPlainCollection(const std::string& File, bool Create) {
    if (Create) sqltest::NewDatabaseFile(*Engine, File);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
    if (Create) {
      TZYRQuery Q(*Engine);
      Q.SetDatabaseName("db");
      Q.SetSQLText(std::string(CreateTablesScript()));
      Q.ExecSQL();
    }
    Table = std::make_unique<TZYRTable>(*Engine);
    Table->SetDatabaseName("db");
    Table->SetTableName("NodeData");
    Table->SetIndexName("IDXNode");
    Table->Open();
    TblNodeData = Table.get();
  }
  ~TPlainCollection() {
    Table.reset();
    Db.reset();
  }
};

// A collection in a temporary folder, with the test application and a
// scripted dialog service.
struct TViewFixture {
  bool App = (kv::testing::TestApp(), true);  // before any widget
  kv::test::TempDir Dir;
  std::string File = Dir.File("collection.adb");
  std::unique_ptr<TOpenCollection> C = std::make_unique<TOpenCollection>(File, true);
  kv::ui::TScriptedDialogService Dialogs;

  // Closes the collection (views must be gone) and opens it again.
  void Reopen() {
    C.reset();
    C = std::make_unique<TOpenCollection>(File, false);
  }
};

}  // namespace kv::organizer::views::test
