// A collection database for the search tests: the organizer's schema made
// by its own script, and rows of nodes, files and pictures added as the
// views add them. The database component carries the data module's name.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::search::test {

using namespace kv::engine::sql;

inline constexpr const char* kDatabaseName = "OstravineDB";

inline std::string SchemaScript() {
  std::ifstream in(KV_SOURCE_DIR "/tests/engine/sql/statements/ddl/data/CreateTables.sql");
  std::stringstream script;
  script << in.rdbuf();
  return script.str();
}

// An RTF document holding Text as one paragraph.
inline std::string Rtf(const std::string& Text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + Text + "\\par}";
}

struct TCollection {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = std::make_unique<TZYREngine>(std::make_unique<TZYRLocalSQLServices>());
  std::unique_ptr<TZYRDatabase> Db;
  std::string File = Dir / "Notes.adb";

  explicit TCollection(int32_t PageSize = 4096) {
    Db = std::make_unique<TZYRDatabase>(*Engine);
    Db->SetDatabaseName(kDatabaseName);
    Db->SetDatabaseFileName(File);
    Db->GetLockParams().SetRetryCount(3);
    Db->GetLockParams().SetDelay(5);
    Db->GetOptions().SetPageSize(PageSize);
    Db->CreateDatabase();
    Db->Open();
    TZYRQuery q(*Engine);
    q.SetDatabaseName(kDatabaseName);
    q.SetSQLText(SchemaScript());
    q.ExecSQL();
  }
  ~TCollection() {
    if (Db) Db->Close();
  }

  std::unique_ptr<TZYRTable> Table(const char* Name) {
    auto t = std::make_unique<TZYRTable>(*Engine);
    t->SetDatabaseName(kDatabaseName);
    t->SetTableName(Name);
    t->Open();
    return t;
  }

  // A NodeData row; answers its NodeID.
  int32_t AddNode(const std::string& Type, const std::string& Notes = {}, const std::string& Data = {}) {
    auto t = Table("NodeData");
    t->Append();
    t->FieldByName("Nodetype").SetAsString(Type);
    if (!Notes.empty()) t->FieldByName("Notes").SetAsString(Notes);
    if (!Data.empty()) t->FieldByName("Data").SetAsString(Data);
    t->Post();
    return t->FieldByName("NodeID").GetAsInteger();
  }
  int32_t AddFile(int32_t NodeID, const std::string& Name, const std::string& Notes = {}) {
    auto t = Table("NodeFiles");
    t->Append();
    t->FieldByName("NodeID").SetAsInteger(NodeID);
    t->FieldByName("FilenameOnly").SetAsString(Name);
    t->FieldByName("Filename").SetAsString(Name + ".1");
    if (!Notes.empty()) t->FieldByName("Notes").SetAsString(Notes);
    t->Post();
    return t->FieldByName("FileID").GetAsInteger();
  }
  int32_t AddPicture(int32_t NodeID, const std::string& FileName, const std::string& Notes = {}) {
    auto t = Table("NodePictures");
    t->Append();
    t->FieldByName("NodeID").SetAsInteger(NodeID);
    t->FieldByName("Filename").SetAsString(FileName);
    if (!Notes.empty()) t->FieldByName("Notes").SetAsString(Notes);
    t->Post();
    return t->FieldByName("PictureID").GetAsInteger();
  }
};

}  // namespace kv::organizer::search::test
