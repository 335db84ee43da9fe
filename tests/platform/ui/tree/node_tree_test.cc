// The node tree control: commands, the four moves, drag rules and loading
// saved rows, on the real widget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/platform/ui/tree/TreeSamples.h"
#include "tests/platform/ui/tree/TreeWidgetSupport.h"

namespace kv::ui::tree {
namespace {

using testing::Find;
using testing::Node;
using testing::Shape;

// A(A1 A2(A21)) B C
TTreeNodes Sample() {
  return {Node("A", "1", "", 1, true, {Node("A1", "2"), Node("A2", "3", "", 0, true, {Node("A21", "4")})}),
          Node("B", "5"), Node("C")};
}

class NodeTreeTest : public ::testing::Test {
 protected:
  NodeTreeTest() { kv::testing::TestApp(); }
};

TEST_F(NodeTreeTest, MovesTheSelectedItem) {
  struct Case {
    const char* Item;
    TNodeMove Move;
    const char* After;  // empty: refused, tree unchanged
  };
  const Case cases[] = {
      {"A2", TNodeMove::BeforePrevious, "A(A2(A21) A1) B C"},
      {"B", TNodeMove::BeforePrevious, "A(A1 A2(B A21)) C"},
      {"A", TNodeMove::BeforePrevious, ""},
      {"A1", TNodeMove::AfterNext, "A(A2(A21) A1) B C"},
      {"A21", TNodeMove::AfterNext, "A(A1 A2) B A21 C"},
      {"A2", TNodeMove::AfterNext, ""},  // its next item is its own child
      {"C", TNodeMove::AfterNext, ""},
      {"C", TNodeMove::BeforePrevSibling, "A(A1 A2(A21)) C B"},
      {"A1", TNodeMove::BeforePrevSibling, ""},
      {"A", TNodeMove::AfterNextSibling, "B A(A1 A2(A21)) C"},
      {"A2", TNodeMove::AfterNextSibling, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + " -> " + c.After);
    TNodeTree t;
    t.SetNodes(Sample());
    QTreeWidgetItem* item = Find(t, c.Item);
    t.setCurrentItem(item);
    QSignalSpy selection(&t, &QTreeWidget::itemSelectionChanged);
    const bool moved = t.MoveSelected(c.Move);
    EXPECT_EQ(moved, *c.After != 0);
    EXPECT_EQ(Shape(t.Nodes()), *c.After ? c.After : "A(A1 A2(A21)) B C");
    EXPECT_EQ(t.currentItem(), item);
    EXPECT_EQ(selection.count(), 0);
    // The moved subtree keeps its expansion and the index map follows.
    EXPECT_EQ(Find(t, "A2")->isExpanded(), true);
    EXPECT_EQ(t.ItemAt(t.AbsoluteIndex(item)), item);
  }
}

TEST_F(NodeTreeTest, DragRulesAndDrops) {
  TNodeTree t;
  t.SetNodes(Sample());
  QTreeWidgetItem* a = Find(t, "A");
  t.setCurrentItem(a);
  // A tree item: not onto itself or below it; onto another item or empty space.
  EXPECT_FALSE(t.AcceptsTreeDrop(a));
  EXPECT_FALSE(t.AcceptsTreeDrop(Find(t, "A21")));
  EXPECT_TRUE(t.AcceptsTreeDrop(Find(t, "B")));
  EXPECT_TRUE(t.AcceptsTreeDrop(nullptr));
  // A file item: onto an item with another identifier only.
  EXPECT_FALSE(t.AcceptsFileDrop(a));
  EXPECT_FALSE(t.AcceptsFileDrop(Find(t, "C")));
  EXPECT_FALSE(t.AcceptsFileDrop(nullptr));
  EXPECT_TRUE(t.AcceptsFileDrop(Find(t, "A21")));
  EXPECT_EQ(t.DropTarget(), "4");

  QSignalSpy dropped(&t, &TNodeTree::TreeItemDropped);
  QTreeWidgetItem* b = Find(t, "B");
  b->setExpanded(false);
  t.DropTreeItem(b);
  EXPECT_EQ(Shape(t.Nodes()), "B(A(A1 A2(A21))) C");
  EXPECT_TRUE(b->isExpanded());
  EXPECT_EQ(t.currentItem(), b);
  // Onto its own descendant: nothing moves, the rows are saved all the same.
  t.setCurrentItem(a);
  t.DropTreeItem(Find(t, "A1"));
  EXPECT_EQ(Shape(t.Nodes()), "B(A(A1 A2(A21))) C");
  // Onto empty space: the first top-level item.
  t.setCurrentItem(Find(t, "C"));
  t.DropTreeItem(nullptr);
  EXPECT_EQ(Shape(t.Nodes()), "C B(A(A1 A2(A21)))");
  EXPECT_EQ(dropped.count(), 3);
}

TEST_F(NodeTreeTest, AddCommandsAndLoadingRows) {
  TNodeTree t;
  t.NodeAdd();
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(t.currentItem()->text(0), "First");
  t.NodeAdd();
  EXPECT_EQ(Shape(t.Nodes()), "First(New)");
  EXPECT_EQ(TNodeTree::ImageIndex(t.ItemAt(1)), TNodeTree::kImageNewChild);
  QTreeWidgetItem* root = t.NodeRootAdd();
  EXPECT_EQ(Shape(t.Nodes()), "First(New) New");
  EXPECT_EQ(TNodeTree::ImageIndex(root), TNodeTree::kImageNewRoot);
  EXPECT_EQ(TNodeTree::Level(t.ItemAt(1)), 1);

  // Three items come back expanded with the first selected, four collapsed.
  t.LoadRows(PlanTreeRows({Node("A", "1", "", 1, false, {Node("A1", "2", "", 2, false, {Node("x")})})}));
  EXPECT_TRUE(t.ItemAt(0)->isExpanded());
  EXPECT_TRUE(t.ItemAt(1)->isExpanded());
  EXPECT_EQ(t.currentItem(), t.ItemAt(0));
  EXPECT_EQ(TNodeTree::Identifier(t.ItemAt(1)), "2");
  EXPECT_EQ(TNodeTree::ImageIndex(t.ItemAt(1)), 2);
  t.LoadRows(PlanTreeRows(Sample()));
  EXPECT_EQ(t.Count(), 6);
  EXPECT_FALSE(t.ItemAt(0)->isExpanded());
  // A damaged saved tree leaves nothing behind.
  std::vector<TTreeRow> rows = PlanTreeRows(Sample());
  rows[3].ParentID = 40;
  EXPECT_THROW(t.LoadRows(rows), ETreeIndexError);
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(TNodeTree::ImageForType("Pictures"), TNodeTree::kImagePictures);
}

}  // namespace
}  // namespace kv::ui::tree
