// A collection's NodeData table for the views: a disk database with the
// NodeData columns the views use, created by the schema's statement, a table
// component on it in the order of its primary key, and the data source the
// bound controls use. Reopen() closes everything and opens the file again,
// as a new run of the program would.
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
#include "organizer/views/NodeBlob.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::views::test {

using namespace kv::engine::sql;

inline constexpr char kNodeDataSchema[] =
    "CREATE TABLE [NodeData] ([NodeID] AUTOINC, [Nodetype] CHAR (25), "
    "[Data] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0, "
    "[Sheet] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0, "
    "[DiagramS] BLOB BLOBBLOCKSIZE 102400 BLOBCOMPRESSIONALGORITHM NONE BLOBCOMPRESSIONMODE 0, "
    "[TextZoom] SIGNEDINT32, TextLayout CHAR (15) DEFAULT 'Normal', "
    "PRIMARY KEY [IDXNode] ([NodeID]))";

// The database file with its NodeData table, opened by one engine.
struct TOpenCollection {
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRDatabase> Db;
  std::unique_ptr<TZYRTable> TblNodeData;
  std::unique_ptr<binding::TDataSource> DSNodeData;  // only where a QApplication exists
  std::vector<std::string> Errors;                   // reported by the source

  TOpenCollection(const std::string& File, bool Create, bool WithSource = true) {
    if (Create) sqltest::NewDatabaseFile(*Engine, File);
    Db = std::make_unique<TZYRDatabase>(*Engine);
    sqltest::SetUp(*Db, File, "db");
    Db->Open();
    if (Create) {
      TZYRQuery Q(*Engine);
      Q.SetDatabaseName("db");
      Q.SetSQLText(kNodeDataSchema);
      Q.ExecSQL();
    }
    TblNodeData = std::make_unique<TZYRTable>(*Engine);
    TblNodeData->SetDatabaseName("db");
    TblNodeData->SetTableName("NodeData");
    TblNodeData->SetIndexName("IDXNode");
    TblNodeData->Open();
    if (!WithSource) return;
    DSNodeData = std::make_unique<binding::TDataSource>();
    DSNodeData->SetDataSet(TblNodeData.get());
    DSNodeData->OnError = [this](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        Errors.push_back(x.what());
      }
    };
  }
  ~TOpenCollection() {
    DSNodeData.reset();
    TblNodeData.reset();
    Db.reset();
  }

  // Appends a node of Type; its identifier. The new row stays current.
  int64_t AddNode(const std::string& Type) {
    TblNodeData->Append();
    TblNodeData->FieldByName("Nodetype").SetAsString(Type);
    TblNodeData->Post();
    return TblNodeData->FieldByName("NodeID").GetAsLargeInt();
  }
  bool Locate(int64_t Node) { return LocateNode(*TblNodeData, "NodeID", Node); }
  // A field of the node's row as bytes; "<null>" for null.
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
