// The node tree over a real collection and archive: a tree built with key
// presses on the real widget, saved in two generations and rebuilt; Repair
// Nodes; deleting a node with its rows and files; dropping a file on a node;
// damaged and hostile saved rows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <random>

#include "organizer/data/DataForm.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/organizer/tree/TreeTestSupport.h"

namespace kv::organizer {
namespace {

using test::Kept;
using test::TTreeFixture;
using ui::TModalResult;
using ui::tree::TNodeMove;
using ui::tree::TTreeNode;
using ui::tree::TTreeNodes;

QTreeWidgetItem* Select(ui::tree::TNodeTree& Tree, int Index) {
  QTreeWidgetItem* item = Tree.ItemAt(Index);
  Tree.setCurrentItem(item);
  return item;
}

// F2, the caption typed (text beyond ASCII, which key clicks cannot carry,
// inserted as an input method would), Return.
void Rename(ui::tree::TNodeTree& Tree, const QString& Caption, const QString& Tail = {}) {
  QTest::keyClick(&Tree, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, Caption);
  editor->insert(Tail);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

TEST(NodeTree, TreeBuiltByKeysIsSavedInTwoGenerationsAndRebuilt) {
  TTreeFixture f;
  // The move buttons have no keys of their own; here they get some.
  const Qt::Key moveKeys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4};
  for (size_t i = 0; i < 4; ++i) {
    f.Control.ActMoveNode[i]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | moveKeys[i]));
    f.Tree.addAction(f.Control.ActMoveNode[i]);
  }
  std::mt19937 random(51);
  int renamed = 0, moved = 0;
  while (f.Tree.Count() < 200) {
    const int n = f.Tree.Count();
    if (n > 0) Select(f.Tree, int(random() % unsigned(n)));
    switch (random() % 8) {
      case 0:
        QTest::keyClick(&f.Tree, Qt::Key_N, Qt::ControlModifier);
        break;
      case 1:
      case 2:
      case 3:
        QTest::keyClick(&f.Tree, Qt::Key_I, Qt::ControlModifier);
        break;
      case 4:
        if (n > 0) {
          // Down the tree by keys, then a caption of up to 60 characters.
          QTest::keyClick(&f.Tree, Qt::Key_Down);
          Rename(f.Tree, QString("node %1 ").arg(renamed++), QString(int(random() % 50), QChar(u'ä')));
        }
        break;
      default: {
        QTest::keyClick(&f.Tree, moveKeys[random() % 4], Qt::ControlModifier | Qt::ShiftModifier);
        ++moved;
        break;
      }
    }
    // Some nodes have a row: their identifier is the NodeID.
    if (QTreeWidgetItem* item = f.Tree.currentItem(); item && random() % 5 == 0 &&
                                                      ui::tree::TNodeTree::Identifier(item).isEmpty()) {
      ui::tree::TNodeTree::SetIdentifier(item, QString::number(f.AddNodeRow()));
      f.Tree.SetImageIndex(item, ui::tree::TNodeTree::kImageFiles);
    }
  }
  ASSERT_GT(renamed, 10);
  ASSERT_GT(moved, 10);
  const TTreeNodes first = f.Tree.Nodes();
  f.Control.ActSaveTreeBuld();

  // More changes, and the second save.
  Select(f.Tree, 7);
  QTest::keyClick(&f.Tree, Qt::Key_I, Qt::ControlModifier);
  Rename(f.Tree, "after the first save");
  Select(f.Tree, 3);
  QTest::keyClick(&f.Tree, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
  const TTreeNodes second = f.Tree.Nodes();
  ASSERT_NE(Kept(first), Kept(second));
  f.Control.ActSaveTreeBuld();
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE Type = 'Old'").size(), 200u);
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE Type = 'New'").size(), 201u);

  // Rebuilt after the collection is closed and opened again.
  f.Tree.clear();
  f.Form->ZYRDatabase1.Close();
  f.Form->OpenTables();
  EXPECT_EQ(f.Control.ActRetrieveNode(), 0u);
  EXPECT_EQ(f.Tree.Nodes(), Kept(second));
  // More than three items: shown collapsed, the first selected.
  EXPECT_EQ(f.Tree.currentItem(), f.Tree.topLevelItem(0));
  EXPECT_FALSE(f.Tree.topLevelItem(0)->isExpanded());

  // Repair Nodes goes back to the first save, once.
  EXPECT_TRUE(f.Control.RepairNodes());
  EXPECT_EQ(f.Tree.Nodes(), Kept(first));
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE Type = 'Old'").size(), 0u);
  EXPECT_FALSE(f.Control.RepairNodes());
  EXPECT_EQ(f.Dialogs.Shown().back().Text, TNodeTreeController::kNoOlderTree);
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE Type = 'New'").size(), 200u);
  f.Control.ActRetrieveNode();
  EXPECT_EQ(f.Tree.Nodes(), Kept(first));
}

TEST(NodeTree, SmallTreesAndTheirEdges) {
  TTreeFixture f;
  // A new collection: the first item of each command is "First".
  EXPECT_EQ(f.Control.NodeRootAdd()->text(0), "First");
  f.Tree.clear();
  f.Control.NewRootNode();
  EXPECT_EQ(f.Tree.currentItem(), f.Tree.topLevelItem(0));
  QTreeWidgetItem* child = f.Control.NodeAdd();
  EXPECT_EQ(child->text(0), "New");
  EXPECT_EQ(ui::tree::TNodeTree::ImageIndex(f.Control.NodeRootAdd()), ui::tree::TNodeTree::kImageNewRoot);
  child->setText(0, QString(60, QChar('x')));
  // Saved twice: three rows of each generation; the caption cut to 45.
  f.Control.ActSaveTreeBuld();
  f.Control.ActSaveTreeBuld();
  EXPECT_EQ(f.Rows("SELECT Type, [Position], ParentID, [Level] FROM RebuildTree ORDER BY Type, [Position]"),
            (std::vector<std::string>{"New|0|NULL|0", "New|1|0|1", "New|2|NULL|0", "Old|0|NULL|0", "Old|1|0|1",
                                      "Old|2|NULL|0"}));
  f.Control.ActRetrieveNode();
  EXPECT_EQ(f.Tree.ItemAt(1)->text(0), QString(45, QChar('x')));
  // Up to three items: shown expanded, the first selected.
  EXPECT_TRUE(f.Tree.topLevelItem(0)->isExpanded());
  EXPECT_EQ(f.Tree.currentItem(), f.Tree.topLevelItem(0));

  // A dropped item becomes the first child of the item under it; the rows are saved.
  f.Tree.setCurrentItem(f.Tree.ItemAt(2));
  f.Tree.DropTreeItem(f.Tree.ItemAt(0));
  EXPECT_EQ(f.Rows("SELECT [Position], ParentID, ImageIndex FROM RebuildTree WHERE Type = 'New' ORDER BY [Position]"),
            (std::vector<std::string>{"0|NULL|0", "1|0|8", "2|0|0"}));

  // An identifier that is no number stops the save before anything is written;
  // after a drop, where it cannot be raised, the error is shown.
  const auto before = f.Rows("SELECT * FROM RebuildTree ORDER BY Type, [Position]");
  ui::tree::TNodeTree::SetIdentifier(f.Tree.ItemAt(2), "2 OR 1=1");
  EXPECT_THROW(f.Control.ActSaveTreeBuld(), ETreeSaveError);
  f.Tree.setCurrentItem(f.Tree.ItemAt(2));
  f.Tree.DropTreeItem(nullptr);
  EXPECT_EQ(f.Dialogs.Shown().back().DlgType, ui::TMsgDlgType::mtError);
  EXPECT_TRUE(f.Dialogs.Shown().back().Text.contains("2 OR 1=1"));
  EXPECT_EQ(f.Rows("SELECT * FROM RebuildTree ORDER BY Type, [Position]"), before);

  // Nothing is saved while no collection is open.
  f.Form->ZYRDatabase1.Close();
  EXPECT_NO_THROW(f.Control.ActSaveTreeBuld());
}

TEST(NodeTree, DamagedSavedTreeOpensWithOrphansAtTheTop) {
  TTreeFixture f;
  // Positions with gaps (a deleted node), a parent that is missing, a parent
  // that comes later, and a hostile identifier text kept as text.
  f.Exec("INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, NULL, 'a', 'New', 0, 1, NULL);"
         "INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, 0, 'b', 'New', 2, 2, '1; DELETE FROM NodeData');"
         "INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, 2, 'c', 'New', 3, 3, NULL);"
         "INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, 17, 'orphan', 'New', 4, 4, NULL);"
         "INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, 6, 'early', 'New', 5, 0, NULL);"
         "INSERT INTO RebuildTree (NodeID, ParentID, Description, Type, Position, ImageIndex, StringData) VALUES "
         "(NULL, NULL, 'late', 'New', 6, 0, NULL)");
  EXPECT_EQ(f.Control.ActRetrieveNode(), 2u);
  EXPECT_EQ(f.Dialogs.Shown().back().Text, TNodeTreeController::kOrphanedNodes);
  TTreeNodes nodes = Kept(f.Tree.Nodes());
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].Caption, "a");
  ASSERT_EQ(nodes[0].Children.size(), 1u);
  EXPECT_EQ(nodes[0].Children[0].Identifier, "1; DELETE FROM NodeData");
  EXPECT_EQ(nodes[0].Children[0].Children[0].Caption, "c");
  EXPECT_EQ(nodes[1].Caption, "orphan");
  EXPECT_EQ(nodes[2].Caption, "early");
  EXPECT_EQ(nodes[3].Caption, "late");
  // Deleting the item with that identifier deletes no row.
  const int32_t kept = f.AddNodeRow();
  ASSERT_EQ(kept, 1);
  f.Tree.setCurrentItem(f.Tree.ItemAt(2));
  ASSERT_EQ(f.Tree.currentItem()->text(0), "c");
  delete f.Tree.currentItem();
  f.Tree.setCurrentItem(f.Tree.ItemAt(1));
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(f.Control.NodeDetele());
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodeData"), (std::vector<std::string>{"1"}));
}

TEST(NodeTree, DeletingANodeRemovesItsRowsAndFiles) {
  TTreeFixture f;
  const int32_t gone = f.AddNodeRow(), stays = f.AddNodeRow();
  for (int32_t id : {gone, stays}) {
    const std::string n = std::to_string(id);
    f.Exec("INSERT INTO NodeFiles (NodeID, Filename, FilePath) VALUES (" + n + ", 'a.txt', '\\" + n + "\\');" +
           "INSERT INTO NodePictures (NodeID, Filename) VALUES (" + n + ", 'p.png')");
    ASSERT_TRUE(f.Archive->ForceDirectories("\\" + n));
    testing::Put(*f.Archive, "\\" + n + "\\a.txt", testing::Bytes(3000, uint32_t(id)));
  }
  QTreeWidgetItem* root = f.Control.NodeRootAdd();
  QTreeWidgetItem* a = f.Tree.AddItem(root, "gone");
  QTreeWidgetItem* b = f.Tree.AddItem(root, "stays");
  ui::tree::TNodeTree::SetIdentifier(a, QString::number(gone));
  ui::tree::TNodeTree::SetIdentifier(b, QString::number(stays));
  f.Control.ActSaveTreeBuld();
  f.Control.ActSaveTreeBuld();

  // A node with children: only the message, no question.
  f.Tree.setCurrentItem(root);
  EXPECT_FALSE(f.Control.NodeDetele());
  ASSERT_EQ(f.Dialogs.Shown().size(), 1u);
  EXPECT_EQ(f.Dialogs.Shown()[0].Text, TNodeTreeController::kDependentNodes);
  // No keeps everything.
  f.Tree.setCurrentItem(a);
  f.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(f.Control.NodeDetele());
  EXPECT_EQ(f.Dialogs.Shown().back().Text, TNodeTreeController::DeleteQuestion("gone"));
  EXPECT_EQ(f.Tree.Count(), 3);
  // Yes: the rows of both generations, the files, the pictures and the folder go.
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(f.Control.NodeDetele());
  EXPECT_EQ(f.Tree.Count(), 2);
  const std::string g = std::to_string(gone), s = std::to_string(stays);
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodeData"), (std::vector<std::string>{s}));
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodeFiles"), (std::vector<std::string>{s}));
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodePictures"), (std::vector<std::string>{s}));
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE NodeID = " + g).size(), 0u);
  EXPECT_EQ(f.Rows("SELECT Type FROM RebuildTree WHERE NodeID = " + s).size(), 2u);
  EXPECT_FALSE(f.Archive->DirectoryExists("\\" + g + "\\"));
  EXPECT_TRUE(f.Archive->FileExists("\\" + s + "\\a.txt"));
  // The saved tree still rebuilds, its gap notwithstanding.
  EXPECT_EQ(f.Control.ActRetrieveNode(), 0u);
  EXPECT_EQ(f.Tree.Count(), 2);
  // An item without identifier goes alone.
  f.Tree.setCurrentItem(f.Tree.ItemAt(1));
  delete f.Tree.currentItem();
  f.Control.NodeAdd();
  f.Tree.setCurrentItem(f.Tree.ItemAt(1));
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(f.Control.NodeDetele());
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodeData"), (std::vector<std::string>{s}));
}

TEST(NodeTree, AFileDroppedOnANodeMovesWithItsRow) {
  TTreeFixture f;
  const int32_t from = f.AddNodeRow(), to = f.AddNodeRow();
  const std::string fr = std::to_string(from), t = std::to_string(to);
  f.Exec("INSERT INTO NodeFiles (NodeID, Filename, FilePath) VALUES (" + fr + ", 'a.txt', '\\" + fr + "\\');" +
         "INSERT INTO NodeFiles (NodeID, Filename, FilePath) VALUES (" + fr + ", 'b.txt', '\\" + fr + "\\')");
  const auto a = testing::Bytes(5000, 1), b = testing::Bytes(70, 2);
  ASSERT_TRUE(f.Archive->ForceDirectories("\\" + fr));
  ASSERT_TRUE(f.Archive->ForceDirectories("\\" + t));
  testing::Put(*f.Archive, "\\" + fr + "\\a.txt", a);
  testing::Put(*f.Archive, "\\" + fr + "\\b.txt", b);
  testing::Put(*f.Archive, "\\" + t + "\\b.txt", testing::Bytes(10, 3));  // already there
  f.Form->TblFiles.Refresh();
  const auto ids = f.Rows("SELECT FileID FROM NodeFiles ORDER BY Filename");
  QString dragged = QString::fromStdString(ids[0]);
  f.Control.SetFileList(nullptr, [&] { return dragged; });
  int refills = 0;
  QObject::connect(&f.Control, &TNodeTreeController::FilesMoved, [&] { ++refills; });

  emit f.Tree.FileDropped(QString::fromStdString(t));
  EXPECT_EQ(refills, 1);
  EXPECT_EQ(f.Rows("SELECT NodeID, FilePath FROM NodeFiles ORDER BY Filename"),
            (std::vector<std::string>{t + "|\\" + t + "\\", fr + "|\\" + fr + "\\"}));
  EXPECT_EQ(testing::Get(*f.Archive, "\\" + t + "\\a.txt"), a);
  EXPECT_FALSE(f.Archive->FileExists("\\" + fr + "\\a.txt"));

  // A name the target already holds: neither the file nor the row moves.
  dragged = QString::fromStdString(ids[1]);
  emit f.Tree.FileDropped(QString::fromStdString(t));
  EXPECT_EQ(refills, 1);
  EXPECT_EQ(f.Dialogs.Shown().back().DlgType, ui::TMsgDlgType::mtError);
  EXPECT_EQ(f.Rows("SELECT NodeID FROM NodeFiles WHERE Filename = 'b.txt'"), (std::vector<std::string>{fr}));
  EXPECT_EQ(testing::Get(*f.Archive, "\\" + fr + "\\b.txt"), b);
  // A FileID that names no row, or a target that is no number, does nothing.
  dragged = "999";
  emit f.Tree.FileDropped(QString::fromStdString(t));
  dragged = QString::fromStdString(ids[1]);
  emit f.Tree.FileDropped("2 OR 1=1");
  EXPECT_EQ(refills, 1);
}

}  // namespace
}  // namespace kv::organizer
