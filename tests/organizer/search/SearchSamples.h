// A collection database for the search tests: the organizer's schema made
// by the program's own script, and rows of nodes, files and pictures added as the
// views add them. The database component carries the data module's name.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRField.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "engine/sql/table/ZYRTable.h"
#include "organizer/data/CreateTablesScript.h"
#include "organizer/search/SearchHit.h"
#include "platform/ui/tree/model/TreeNode.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::search::test {

using namespace kv::engine::sql;

inline constexpr const char* kDatabaseName = "OstravineDB";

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
    q.SetSQLText(std::string(CreateTablesScript()));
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

using ui::tree::TTreeNode;
using ui::tree::TTreeNodes;

inline TTreeNode Item(const std::string& Caption, int32_t NodeID, std::vector<TTreeNode> Children = {}) {
  TTreeNode n;
  n.Caption = Caption;
  if (NodeID >= 0) n.Identifier = std::to_string(NodeID);
  n.Children = std::move(Children);
  return n;
}

// The seeded collection: the tree
//   0 Projects          Root
//   1   Budget 2004     Document
//   2   Travel          Files: budget-2004.xls, photos.txt
//   3   Café Photos     Pictures: /pics/été.jpg, /pics/beach.png
//   4 Notes             Document
//   5 New               (no node yet)
// and a Document row that no tree item shows.
struct TSeeded : TCollection {
  std::map<std::string, int32_t> Id;  // node, file and picture identifiers by name
  TTreeNodes Tree;

  TSeeded() {
    Id["root"] = AddNode("Root", "all projects");
    Id["doc"] = AddNode("Document", "", Rtf("Plan for the BUDGET review"));
    Id["files"] = AddNode("Files", "trips");
    Id["pics"] = AddNode("Pictures");
    Id["plain"] = AddNode("Document", "stra\xC3\x9F" "e and \xC3\x89" "COLE", Rtf("nothing here"));
    Id["orphan"] = AddNode("Document", "budget orphan");
    Id["xls"] = AddFile(Id["files"], "budget-2004.xls", "draft");
    Id["txt"] = AddFile(Id["files"], "photos.txt", "Budget 2005 and 2004");
    Id["ete"] = AddPicture(Id["pics"], "/pics/\xC3\xA9t\xC3\xA9.jpg", "summer budget");
    Id["beach"] = AddPicture(Id["pics"], "/pics/beach.png");
    Tree = {Item("Projects", Id["root"],
                 {Item("Budget 2004", Id["doc"]), Item("Travel", Id["files"]),
                  Item("Caf\xC3\xA9 Photos", Id["pics"])}),
            Item("Notes", Id["plain"]), Item("New", -1)};
  }

  // A hit as "kind caption|file|position|row", the row by its seed name.
  std::vector<std::string> Describe(const std::vector<TSearchHit>& Hits) {
    std::vector<std::string> out;
    for (const TSearchHit& h : Hits) {
      std::string row = "-";
      for (const auto& [name, id] : Id)
        if (id == h.RowID && (name == "xls" || name == "txt") == (h.Kind == THitKind::Files) &&
            (name == "ete" || name == "beach") == (h.Kind == THitKind::Pictures))
          row = name;
      out.push_back(KindText(h.Kind).toStdString() + " " + h.Description.toStdString() + "|" +
                    h.FileName.toStdString() + "|" + std::to_string(h.Position) + "|" + row);
    }
    return out;
  }
};

}  // namespace kv::organizer::search::test
