// The data module on a collection made through it alone: the tables read
// back column by column, the node types a new collection starts with, the
// settings row, the cascades, the check before a node row is posted, the
// connection and progress handlers and exclusive use.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <filesystem>

#include "engine/base/runtime/ZYRException.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/windows/ProgressCancel.h"
#include "tests/engine/sql/TableDescription.h"
#include "tests/organizer/data/DataFormTestSupport.h"

namespace kv::organizer {
namespace {

using namespace kv::engine::sql;
using test::TCollection;

// The expected strings are in the form that sqltest::Columns and sqltest::TableState print, so a
// changed default, limit, index or foreign key shows up as a text difference under the table's
// name.
TEST(DataForm, NewCollectionHasTheSchemaColumnByColumn) {
  TCollection c;
  // All blob, memo and graphic columns share one suffix, and the three autoincrement columns share
  // the other.
  const std::string blob = " blob=102400/0/0";
  const std::string seq = " seq=1/0/0/2147483647";
  struct Table {
    const char* Name;
    std::vector<std::string> Columns;
    // Indexes stand between the two bars and foreign keys after the second, so "| |" is a table
    // with neither.
    const char* Keys;  // the indexes and foreign keys of TableState
  } tables[] = {
      {"Treeview",
       {"Node BLOB" + blob, "CopyMode LOGICAL", "SortOrder SIGNEDINT32", "BackupNumber SIGNEDINT32 default=1"},
       "| |"},
      {"NodeTypes", {"NodeType CHAR(25)"}, "| IDXType(P:NodeType) |"},
      {"NodeData",
       {"NodeID AUTOINC" + seq, "Nodetype CHAR(25)", "Data BLOB" + blob, "Sheet BLOB" + blob, "DiagramS BLOB" + blob,
        "Notes MEMO" + blob, "Icon GRAPHIC" + blob, "TextZoom SIGNEDINT32", "TextLayout CHAR(15) default=Normal",
        "Picture_Col SIGNEDINT32 default=5 min=0 max=15", "Picture_Row SIGNEDINT32 default=4 min=1 max=10",
        "ShowTN LOGICAL default=True"},
       "| IDXNode(P:NodeID) | FK_Type(NodeType>nodetypes d1 u1)"},
      {"NodePictures",
       {"PictureID AUTOINCINTEGER" + seq, "NodeID SIGNEDINT32", "Filename CHAR(250)", "FileSize CHAR(25)",
        "CreateDate DATETIME", "SavedDate CHAR(25)", "FilenameOnly CHAR(50)", "ImageFile GRAPHIC" + blob,
        "Notes MEMO" + blob, "ThumbNail GRAPHIC" + blob, "DisplayThumbnail LOGICAL"},
       "| FKImageid(P:PictureID) | FK_000001(NodeID>nodedata d1 u1)"},
      {"NodeFiles",
       {"FileID AUTOINCINTEGER" + seq, "NodeID SIGNEDINT32", "Filename CHAR(250)", "FileSize CHAR(25)",
        "CreateDate DATETIME", "SavedDate CHAR(25)", "FilenameOnly CHAR(50)", "Icon BLOB" + blob,
        "FilePath CHAR(255)", "Notes MEMO" + blob},
       "| IDXFileID(P:FileID) | FK_000001(NodeID>nodedata d1 u1)"},
      {"RebuildTree",
       {"NodeID SIGNEDINT32", "ParentID SIGNEDINT32", "Description CHAR(45)", "Type CHAR(15)",
        "Position SIGNEDINT32", "Level SIGNEDINT32", "ImageIndex SIGNEDINT32", "StringData CHAR(25)"},
       "| |"},
  };
  std::vector<std::string> names;
  c.Form->ZYRDatabase1.GetTableNames(&names);
  // The loop below would not notice an extra table; the count does.
  EXPECT_EQ(names.size(), std::size(tables));
  for (const Table& t : tables) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(sqltest::Columns(*c.Engine, t.Name, TDataForm::kDatabaseName), t.Columns);
    const std::string state = sqltest::TableState(*c.Engine, t.Name, TDataForm::kDatabaseName);
    // Keeps the text from the first bar on. If there is no bar, npos + 1 wraps to 0 and the whole
    // text is compared.
    EXPECT_EQ(state.substr(state.find(" |") + 1), t.Keys);
  }

  // The node types a new collection starts with, in the order they were written (natural order, no index).
  TZYRTable types(*c.Engine);
  types.SetDatabaseName(TDataForm::kDatabaseName);
  types.SetTableName("NodeTypes");
  types.Open();
  std::vector<std::string> seeds;
  for (types.First(); !types.GetEof(); types.Next()) seeds.push_back(types.FieldByName("NodeType").GetAsString());
  EXPECT_EQ(seeds, (std::vector<std::string>{"Files", "SpreadSheet", "Document", "Root", "Pictures"}));
  // Together with NodeTypes these are the six tables of the list above, so only the node types are
  // filled at the start.
  for (const char* empty : {"Treeview", "NodeData", "NodeFiles", "NodePictures", "RebuildTree"})
    EXPECT_TRUE(c.Rows(std::string("SELECT * FROM ") + empty).empty()) << empty;

  // The queries' own texts run on it.
  for (TZYRQuery* q : {&c.Form->ZYRQuery1, &c.Form->ZYRQuery2, &c.Form->ZYRQuery3, &c.Form->ZYRQBuldTree}) {
    // The query's text names the failing one, since the four are reached only by pointer.
    SCOPED_TRACE(q->GetSQLText());
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
    q->Close();
  }

  // The file takes the module's settings.
  EXPECT_TRUE(c.Form->ZYRDatabase1.GetExclusive());
  EXPECT_EQ(c.Form->ZYRDatabase1.GetOptions().GetPageSize(), 65535);
  EXPECT_EQ(c.Form->ZYRDatabase1.GetOptions().GetMaxSessionCount(), 2);
}

// Edits go through the form's own tables and checks through separate SELECTs, so the values
// compared are the stored ones and not those of an edit buffer.
TEST(DataForm, RowsTakeTheirDefaultsAndCascade) {
  TCollection c;
  // The first edit of the empty settings table appends its one row.
  c.Form->TblTree.Edit();
  kv::engine::TZYRVariant copy;
  copy.SetAsBoolean(true);
  // Only CopyMode is set. SortOrder has no default and stays NULL, while BackupNumber takes its
  // default of 1.
  c.Form->TblTree.FieldByName("CopyMode").SetValue(copy);
  c.Form->TblTree.Post();
  EXPECT_EQ(c.Rows("SELECT CopyMode, SortOrder, BackupNumber FROM Treeview"),
            (std::vector<std::string>{"True|NULL|1"}));

  TZYRTable& nodes = c.Form->TblNodeData;
  nodes.Append();
  nodes.FieldByName("Nodetype").SetAsString("Pictures");
  nodes.Post();
  // Read after Post, when the autoincrement column has its number; the file and picture rows below
  // must name an existing node.
  const int32_t node = nodes.FieldByName("NodeID").GetAsInteger();
  EXPECT_EQ(c.Rows("SELECT Nodetype, TextLayout, Picture_Col, Picture_Row, ShowTN FROM NodeData"),
            (std::vector<std::string>{"Pictures|Normal|5|4|True"}));
  const std::string id = std::to_string(node);
  c.Exec("INSERT INTO NodeFiles (NodeID, Filename) VALUES (" + id + ", 'a.txt');" +
         "INSERT INTO NodeFiles (NodeID, Filename) VALUES (" + id + ", 'b.txt');" +
         "INSERT INTO NodePictures (NodeID, Filename) VALUES (" + id + ", 'c.png')");
  // The rows came in through SQL and not through these two tables, so both are refreshed before
  // the node is deleted.
  c.Form->TblFiles.Refresh();
  c.Form->tblPictures.Refresh();
  // Shows that the files were really there, so that the empty result after the delete proves the
  // cascade and not a failed insert.
  ASSERT_EQ(c.Rows("SELECT FileID FROM NodeFiles").size(), 2u);
  nodes.First();
  nodes.Delete();
  EXPECT_TRUE(c.Rows("SELECT * FROM NodeFiles").empty());
  EXPECT_TRUE(c.Rows("SELECT * FROM NodePictures").empty());

  // Deleting a node type deletes its nodes.
  c.Exec("INSERT INTO NodeData (Nodetype) VALUES ('Document')");
  // The insert above needs one of the starting types because FK_Type ties Nodetype to NodeTypes;
  // the same key then takes the node away with its type.
  c.Exec("DELETE FROM NodeTypes WHERE NodeType = 'Document'");
  EXPECT_TRUE(c.Rows("SELECT * FROM NodeData").empty());
}

// A negative size is raised to 1 before the column limits are checked, and any other value meets
// the limits as it is. So -4,-1 is stored as 1|1 and 0,1 stays 0|1, but -1,11 still fails because
// 11 is above the row limit of 10.
TEST(DataForm, BeforePostMendsOnlyNegativeGridSizes) {
  TCollection c;
  TZYRTable& nodes = c.Form->TblNodeData;
  struct Case {
    int32_t Col, Row;
    const char* Stored;  // "" when the post fails
  } cases[] = {
      {-4, -1, "1|1"}, {15, 10, "15|10"}, {0, 1, "0|1"}, {3, 0, ""}, {16, 2, ""}, {-1, 11, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.Col) + "," + std::to_string(k.Row));
    // Each case starts from an empty table, so the SELECT returns just its own row. The delete
    // goes past the nodes table, which is why it is refreshed.
    c.Exec("DELETE FROM NodeData");
    nodes.Refresh();
    nodes.Append();
    nodes.FieldByName("Picture_Col").SetAsInteger(k.Col);
    nodes.FieldByName("Picture_Row").SetAsInteger(k.Row);
    if (*k.Stored) {
      nodes.Post();
      EXPECT_EQ(c.Rows("SELECT Picture_Col, Picture_Row FROM NodeData"), (std::vector<std::string>{k.Stored}));
    } else {
      // Only one word of the message is compared, enough to tell a broken column limit from some
      // other error.
      EXPECT_NE(sqltest::ErrorText([&] { nodes.Post(); }).find("violated"), std::string::npos);
      // Gives up the row whose post failed before the next case refreshes and appends again.
      nodes.Cancel();
      EXPECT_TRUE(c.Rows("SELECT * FROM NodeData").empty());
    }
  }
}

TEST(DataForm, ConnectionAndProgressReachTheWindows) {
  TCollection c;
  // The spy is made when the collection is already open, so it sees just two changes: the close
  // (false) and the reopening (true).
  QSignalSpy connection(c.Form.get(), &TDataForm::ConnectionChanged);
  c.Form->ZYRDatabase1.Close();
  EXPECT_FALSE(c.Form->TblNodeData.GetActive());
  c.Form->OpenTables();
  ASSERT_EQ(connection.count(), 2);
  EXPECT_FALSE(connection[0][0].toBool());
  EXPECT_TRUE(connection[1][0].toBool());

  QSignalSpy pictures(c.Form.get(), &TDataForm::PicturesToolBarWanted);
  c.Exec("INSERT INTO NodeData (Nodetype) VALUES ('Pictures')");
  // The collection was empty before, so the first row of the SELECT is the identifier of the node
  // just inserted.
  c.Exec("INSERT INTO NodePictures (NodeID, Filename) VALUES (" + c.Rows("SELECT NodeID FROM NodeData")[0] +
         ", 'p.png')");
  c.Form->tblPictures.Refresh();
  // One signal or more will do; the test does not fix how often a refresh raises it.
  EXPECT_GE(pictures.count(), 1);

  // A compaction reports through the progress window: the last table by name.
  TOperationGuard guard;
  guard.SetInterval(std::chrono::milliseconds(0));
  TFormProgressCancel window(guard);
  c.Form->SetProgressWindow(&window);
  c.Form->ZYRDatabase1.Close();
  // An assertion, because the bar and the label mean nothing if the compaction did not run to its
  // end.
  ASSERT_TRUE(guard.Run(window, [&] { c.Form->ZYRDatabase1.CompactDatabase(); }));
  EXPECT_EQ(window.Indicator->value(), 100);
  EXPECT_FALSE(window.lbTableName->text().isEmpty());
  // Cancel in the window aborts the operation through the handler.
  bool abort = false;
  // The handler is called by hand inside a guarded run, with the cancel flag already set, so the
  // result does not depend on timing. It must turn abort from false to true.
  guard.Run(window, [&] {
    window.SetCancelled(true);
    c.Form->ZYRDatabase1Progress(40.4, abort);
  });
  EXPECT_TRUE(abort);
  // The bar is still updated in the call that aborts, and 40.4 percent arrives as the whole number
  // 40.
  EXPECT_EQ(window.Indicator->value(), 40);
}

// Two engines in one process stand for two programs, each with a data module of its own.
TEST(DataForm, ACollectionIsUsedByOneProgramAtATime) {
  TCollection c;
  // Declared before the data module that refers to it, so it is destroyed after it.
  auto engine = sqltest::MakeEngine();
  TDataForm second(*engine);
  second.ZYRDatabase1.SetDatabaseFileName(c.File);
  // A try block instead of EXPECT_THROW, because the message is compared too. Any other exception
  // type escapes and fails the test.
  try {
    second.OpenTables();
    ADD_FAILURE() << "opened a collection in use";
  } catch (const EDataFormInUse& e) {
    EXPECT_EQ(std::string(e.what()), "The collection " + c.File + " is in use by another program.");
  }
  // The refused attempt must leave the module disconnected, because the same object tries again
  // below.
  EXPECT_FALSE(second.ZYRDatabase1.GetConnected());
  // Once it is free, the second program has it to itself.
  c.Form->ZYRDatabase1.Close();
  // The file name set before the first attempt still holds and is not set again.
  second.OpenTables();
  EXPECT_TRUE(second.TblTreeBuild.GetActive());
  // A missing file keeps the engine's own error.
  auto thirdEngine = sqltest::MakeEngine();
  TDataForm third(*thirdEngine);
  third.ZYRDatabase1.SetDatabaseFileName(c.Dir.File("missing.adb"));
  EXPECT_THROW(third.OpenTables(), kv::engine::EZYRException);
}

// The two failures must end differently: a file that was there before stays, and a file the failed
// creation made itself goes. One data module is used for both, so the first failure must not spoil
// the second attempt.
TEST(DataForm, AFailedCreationLeavesNoFile) {
  TCollection c;
  // Creating over the open collection fails and keeps it.
  auto engine = sqltest::MakeEngine();
  TDataForm other(*engine);
  EXPECT_ANY_THROW(other.CreateCollection(c.File));
  EXPECT_TRUE(std::filesystem::exists(c.File));
  // A script that breaks half-way leaves nothing behind.
  const std::string broken = c.Dir.File("broken.adb");
  // The first statement succeeds and the second fails because table A exists by then, so the error
  // comes when the new collection already has something in it.
  other.CreateTables.SetSQLText("CREATE TABLE A (X INTEGER); CREATE TABLE A (Y INTEGER)");
  EXPECT_ANY_THROW(other.CreateCollection(broken));
  EXPECT_FALSE(std::filesystem::exists(broken));
  EXPECT_FALSE(other.ZYRDatabase1.GetConnected());
}

}  // namespace
}  // namespace kv::organizer
