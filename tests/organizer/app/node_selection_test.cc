// The main window shows the view of the selected node's type, whether the
// node was clicked or reached with the keyboard, and the tab strip shows the
// other views of the same node; a root shows none and hides the strip; an
// item without a node's row leaves nothing of another node on screen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTabBar>
#include <QTest>
#include <QToolBar>

#include "organizer/app/MainStatusBar.h"
#include "organizer/app/MainViews.h"
#include "organizer/app/NodeSelection.h"
#include "engine/sql/query/ZYRQuery.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/sheet/SheetView.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "organizer/views/pictures/PicturesView.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer {
namespace {

using testing::TMainWindow;

// A new collection whose tree holds one item per node type (and one item
// without a node), each typed node with its NodeData row.
struct TTypedNodes : TMainWindow {
  std::map<QString, QTreeWidgetItem*> Items;  // by type; "" the item without a node

  TTypedNodes() {
    Window->show();
    QApplication::setActiveWindow(Window.get());
    (void)QTest::qWaitForWindowActive(Window.get());
    Dialogs.AnswerSaveFile(Path("nodes.adb"));
    Window->NewCommand();
    Tree().clear();
    for (const char* key : {"Files", "SpreadSheet", "Document", "Pictures", "Root", "", "SpreadSheet2"}) {
      const std::string type = std::string(key).substr(0, std::string(key).find('2'));
      QTreeWidgetItem* item = Tree().AddItem(nullptr, QString::fromUtf8(*key ? key : "loose"));
      if (!type.empty()) {
        auto& nodes = Data->TblNodeData;
        nodes.Append();
        nodes.FieldByName("Nodetype").SetAsString(type);
        nodes.Post();
        ui::tree::TNodeTree::SetIdentifier(item, QString::number(nodes.FieldByName("NodeID").GetAsLargeInt()));
      }
      Items[QString::fromUtf8(key)] = item;
    }
  }
  TNodeSelection& Selection() { return Window->Views().Selection(); }
  int64_t NodeOf(const char* Type) { return ui::tree::TNodeTree::Identifier(Items[Type]).toLongLong(); }
  void Click(const char* Type) {
    QTreeWidgetItem* item = Items[Type];
    const QRect r = Tree().visualItemRect(item);
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  void KeyTo(const char* Type) {
    Tree().setFocus();
    const int target = Tree().indexOfTopLevelItem(Items[Type]);
    while (Tree().indexOfTopLevelItem(Tree().currentItem()) != target)
      QTest::keyClick(&Tree(), Tree().indexOfTopLevelItem(Tree().currentItem()) < target ? Qt::Key_Down : Qt::Key_Up);
  }
  // The kinds of the visible views.
  std::vector<TViewKind> Shown() const {
    std::vector<TViewKind> kinds;
    for (int k = 0; k < kViewCount; ++k)
      if (Window->View(TViewKind(k))->isVisible()) kinds.push_back(TViewKind(k));
    return kinds;
  }
};

TEST(NodeSelection, ClickAndKeyboardShowTheViewOfTheNodesType) {
  TTypedNodes M;
  TFrmMain& W = *M.Window;
  const struct {
    const char* Type;
    std::optional<TViewKind> View;
  } cases[] = {{"Files", TViewKind::Files},         {"Pictures", TViewKind::Pictures},
               {"Root", std::nullopt},              {"SpreadSheet", TViewKind::Sheet},
               {"Document", TViewKind::Document},   {"Files", TViewKind::Files},
               {"", std::nullopt},                  {"SpreadSheet2", TViewKind::Sheet},
               {"Pictures", TViewKind::Pictures}};
  for (bool keyboard : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(keyboard ? "keys to " : "click on ") + c.Type);
      keyboard ? M.KeyTo(c.Type) : M.Click(c.Type);
      if (c.View) {
        EXPECT_EQ(M.Shown(), std::vector<TViewKind>{*c.View});
        EXPECT_EQ(W.TabControl()->currentIndex(), int(*c.View));
        EXPECT_TRUE(W.TabControl()->isVisible());
        EXPECT_EQ(M.Selection().ShownNode(), M.NodeOf(c.Type));
        EXPECT_TRUE(W.StatusBar()->NodeDataCheck()->isChecked());
      } else {
        EXPECT_TRUE(M.Shown().empty());
        EXPECT_FALSE(M.Selection().ShownNode());
      }
      if (std::string(c.Type) == "Root") EXPECT_FALSE(W.TabControl()->isVisible());
      if (!*c.Type) {
        EXPECT_FALSE(W.StatusBar()->NodeDataCheck()->isChecked());
        EXPECT_EQ(W.StatusBar()->PanelText(0), "");
      }
      // The node tool bar shows, the views' own do not (but a sheet's on a click).
      EXPECT_TRUE(W.NodeToolBar->isVisible());
      EXPECT_FALSE(W.Views().Files()->ToolBar()->isVisible());
      EXPECT_EQ(W.MenuSheet->isEnabled(), c.View == TViewKind::Sheet);
      EXPECT_EQ(W.MenuDocument->isEnabled(), c.View == TViewKind::Document);
    }
  }
  // Ctrl+Alt+I adds a file while the files view is shown.
  M.KeyTo("Files");
  const QString file = M.Path("hot.txt");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hot key");
  }
  M.Dialogs.AnswerOpenFile(file);
  QTest::keyClick(&M.Tree(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(W.Views().Files()->Count(), 1);
  // What the shown views hold belongs to the node selected.
  M.KeyTo("Files");
  EXPECT_EQ(W.Views().Files()->NodeID(), M.NodeOf("Files"));
  M.KeyTo("Pictures");
  EXPECT_EQ(W.Views().Pictures()->NodeID(), M.NodeOf("Pictures"));
}

TEST(NodeSelection, TheTabStripShowsAnyViewOfTheNodeButNotOfARoot) {
  TTypedNodes M;
  TFrmMain& W = *M.Window;
  M.Click("Files");
  QTest::mouseClick(W.TabControl(), Qt::LeftButton, Qt::NoModifier, W.TabControl()->tabRect(3).center());
  EXPECT_EQ(M.Shown(), std::vector<TViewKind>{TViewKind::Pictures});
  EXPECT_EQ(W.Views().Pictures()->NodeID(), M.NodeOf("Files"));
  W.TabControl()->setCurrentIndex(2);
  EXPECT_EQ(M.Shown(), std::vector<TViewKind>{TViewKind::Files});
  EXPECT_EQ(W.Views().Files()->NodeID(), M.NodeOf("Files"));
  W.TabControl()->setCurrentIndex(4);
  EXPECT_EQ(M.Shown(), std::vector<TViewKind>{TViewKind::Diagram});
  EXPECT_EQ(W.Views().Diagram()->LoadedNode(), M.NodeOf("Files"));
  W.TabControl()->setCurrentIndex(1);
  EXPECT_EQ(M.Shown(), std::vector<TViewKind>{TViewKind::Sheet});
  EXPECT_EQ(W.Views().Sheet()->LoadedNode(), M.NodeOf("Files"));
  EXPECT_TRUE(W.MenuSheet->isEnabled());
  W.TabControl()->setCurrentIndex(0);
  EXPECT_EQ(M.Shown(), std::vector<TViewKind>{TViewKind::Document});
  EXPECT_TRUE(W.MenuDocument->isEnabled());
  EXPECT_FALSE(W.MenuSheet->isEnabled());
  EXPECT_EQ(M.Dialogs.Unanswered(), 0);
  // A root: the strip is hidden and cannot show a view.
  M.Click("Root");
  W.TabControl()->setCurrentIndex(0);
  EXPECT_TRUE(M.Shown().empty());
  // Closing the collection empties the views.
  M.Click("Files");
  W.CloseCommand();
  EXPECT_TRUE(M.Shown().empty());
  EXPECT_EQ(W.Views().Files()->Count(), 0);
}

// The stored sheet of a node.
kv::ui::grid::TSheetData StoredSheet(TTypedNodes& M, const char* Key) {
  engine::sql::TZYRQuery q(*M.Engine);
  q.SetDatabaseName(TDataForm::kDatabaseName);
  q.SetSQLText("SELECT Sheet FROM NodeData WHERE NodeID = " + std::to_string(M.NodeOf(Key)));
  q.Open();
  const std::string bytes = q.FieldByName("Sheet").GetAsString();
  if (bytes.empty()) return {};
  return kv::ui::grid::LoadSheet(QByteArray::fromStdString(bytes), "stored");
}

// Types into the current cell's editor of the shown sheet and presses Enter.
void TypeIntoGrid(TTypedNodes& M, int Col, int Row, const QString& Text) {
  auto* grid = M.Window->Views().Sheet()->Grid();
  grid->setFocus();
  grid->SetCurrentCell(Col, Row);
  QApplication::processEvents();
  QWidget* editor = nullptr;
  for (QWidget* w : grid->viewport()->findChildren<QWidget*>())
    if (w->objectName().startsWith("Cell") && w->isVisible()) editor = w;
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, Text);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

TEST(NodeSelection, TypingAfterAKeyboardSwitchChangesOnlyTheShownSheet) {
  TTypedNodes M;
  M.Click("SpreadSheet");
  TypeIntoGrid(M, 1, 1, "first sheet");
  // By keyboard to the other sheet: it is shown, and typing goes to it.
  M.KeyTo("SpreadSheet2");
  EXPECT_EQ(M.Window->Views().Sheet()->LoadedNode(), M.NodeOf("SpreadSheet2"));
  EXPECT_EQ(M.Window->Views().Sheet()->Grid()->Cells(1, 1), "");
  TypeIntoGrid(M, 2, 2, "second sheet");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet").Cell(1, 1), "first sheet");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet").Cell(2, 2), "");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet2").Cell(2, 2), "second sheet");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet2").Cell(1, 1), "");
  // Through another view and back by keyboard.
  M.KeyTo("Files");
  M.KeyTo("SpreadSheet");
  EXPECT_EQ(M.Window->Views().Sheet()->Grid()->Cells(1, 1), "first sheet");
  TypeIntoGrid(M, 3, 3, "again");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet").Cell(3, 3), "again");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet2").Cell(3, 3), "");
  EXPECT_EQ(StoredSheet(M, "SpreadSheet2").Cell(2, 2), "second sheet");
}

}  // namespace
}  // namespace kv::organizer
