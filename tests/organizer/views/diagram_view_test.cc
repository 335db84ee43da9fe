// The diagram view over NodeData rows: blocks of every category put in with
// tool-bar clicks and linked are stored by ActSave and read back by Actread
// after the collection is reopened; a node without a diagram shows an empty
// one, one without a row leaves the diagram alone, a damaged one is
// reported; leaving a changed diagram asks whether to store it; the
// category tabs drive the status bar and Act_mode's message.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include "organizer/views/diagram/DiagramView.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/DiagramToolBar.h"
#include "platform/ui/diagram/editor/DiagramView.h"
#include "platform/ui/diagram/model/TextForm.h"
#include "tests/organizer/views/ViewTestSupport.h"

namespace kv::organizer::views::test {
namespace {

using kv::ui::TModalResult;
using namespace kv::ui::diagram;

struct TShownDiagram {
  TDiagramView View;
  explicit TShownDiagram(TViewFixture& F) : View(*F.C->Form, F.Dialogs) {
    View.resize(1000, 800);
    View.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
  }
  TDiagramControl& Control() { return *View.Diagram(); }
  void Mouse(QEvent::Type Type, QPointF Scene, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
    QWidget* Port = Control().View()->viewport();
    const QPoint Local = Control().View()->mapFromScene(Scene);
    QMouseEvent E(Type, Local, Port->mapToGlobal(Local), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Port, &E);
  }
  void Click(QPointF Scene) {
    Mouse(QEvent::MouseButtonPress, Scene, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Scene, Qt::LeftButton, Qt::NoButton);
  }
  void Drag(QPointF From, QPointF To) {
    Mouse(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
  }
  // Picks the category's tab and clicks its tool button Index.
  void ClickTool(const QString& Category, int Index) {
    QTabBar* Tabs = View.BlockToolBar()->Tabs();
    for (int I = 0; I < Tabs->count(); ++I)
      if (Tabs->tabText(I) == Category) QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(I).center());
    QToolBar* Buttons = View.BlockToolBar()->Buttons();
    ASSERT_LT(Index, Buttons->actions().size());
    QTest::mouseClick(Buttons->widgetForAction(Buttons->actions()[Index]), Qt::LeftButton);
  }
};

TEST(DiagramView, BlocksOfEveryCategoryLinkedAreStoredAndReadBack) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("Document");
  QByteArray Saved;
  {
    TShownDiagram S(F);
    ASSERT_TRUE(S.View.ActreadExecute(Node));
    EXPECT_TRUE(S.Control().Diagram().IsEmpty()) << "a node without a diagram shows an empty one";
    // One block of each category, by clicking its first tool button, then
    // the diagram.
    QStringList Categories = DiagramCategories();
    Categories.removeAll(kLinesCategory);
    std::vector<QPointF> Centres;
    for (const QString& Category : Categories) {
      SCOPED_TRACE(Category.toStdString());
      S.ClickTool(Category, Category == kAllCategory ? 2 + 7 : 0);  // "All" starts with the link kinds
      ASSERT_TRUE(S.Control().InInsertMode());
      const QPointF At(80 + 160 * Centres.size(), 120 + 60 * (Centres.size() % 2));
      S.Click(At);
      EXPECT_FALSE(S.Control().InInsertMode()) << "the insert mode is never kept";
      ASSERT_EQ(S.Control().Diagram().Blocks.size(), Centres.size() + 1);
      Centres.push_back(S.Control().Diagram().Blocks.back().Rect.center());
    }
    std::set<QString> Seen;
    for (const TDiagramBlock& B : S.Control().Diagram().Blocks) Seen.insert(ShapeInfo(B.Shape).Category);
    EXPECT_EQ(Seen.size(), 4u) << "a block from each of the four block categories";
    // Links between neighbours, one of each kind of the "Lines" category.
    for (int K = 0; K < 3; ++K) {
      S.ClickTool(kLinesCategory, K);
      S.Drag(Centres[K], Centres[K + 1]);
    }
    ASSERT_EQ(S.Control().Diagram().Links.size(), 3u);
    EXPECT_TRUE(S.View.Modified());
    ASSERT_TRUE(S.View.ActSaveExecute());
    EXPECT_FALSE(S.View.Modified());
    Saved = S.Control().SaveToText();
  }
  F.Reopen();
  EXPECT_EQ(QByteArray::fromStdString(F.C->Stored(Node, "DiagramS")), Saved);
  TShownDiagram S(F);
  ASSERT_TRUE(S.View.ActreadExecute(Node));
  EXPECT_EQ(S.Control().SaveToText(), Saved);
  EXPECT_EQ(S.Control().Diagram(), ReadDiagramText(Saved));
  EXPECT_FALSE(S.View.Modified());
}

TEST(DiagramView, ReadingNodesWithoutDiagramRowOrReadableText) {
  TViewFixture F;
  const int64_t Drawn = F.C->AddNode("Document");
  const int64_t Plain = F.C->AddNode("Document");
  const int64_t Damaged = F.C->AddNode("Document");
  F.C->TblNodeData->Edit();
  F.C->TblNodeData->WriteBLOB(F.C->TblNodeData->FieldByName("DiagramS"), "KelvorinDiagram 2\n{\"blocks\": [");
  F.C->TblNodeData->Post();
  TShownDiagram S(F);
  ASSERT_TRUE(S.View.ActreadExecute(Drawn));
  S.Control().InsertBlock(TBlockShape::Ellipse, {50, 50});
  ASSERT_TRUE(S.View.ActSaveExecute());
  // A node without a row leaves the diagram shown, but it belongs to no
  // node any more: a save stores nothing.
  EXPECT_FALSE(S.View.ActreadExecute(Plain + 1000));
  EXPECT_EQ(S.Control().Diagram().Blocks.size(), 1u);
  EXPECT_EQ(S.View.LoadedNode(), std::nullopt);
  EXPECT_FALSE(S.View.ActSaveExecute());
  ASSERT_TRUE(S.View.ActreadExecute(Plain));
  EXPECT_TRUE(S.Control().Diagram().IsEmpty());
  // A damaged text is reported and shows an empty diagram.
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  ASSERT_TRUE(S.View.ActreadExecute(Damaged));
  EXPECT_TRUE(S.Control().Diagram().IsEmpty());
  ASSERT_EQ(F.Dialogs.Shown().size(), 1u);
  EXPECT_EQ(F.Dialogs.Shown()[0].DlgType, kv::ui::TMsgDlgType::mtError);
  EXPECT_EQ(F.C->Stored(Damaged, "DiagramS"), "KelvorinDiagram 2\n{\"blocks\": [") << "nothing stored over it";
}

TEST(DiagramView, LeavingAChangedDiagramAsks) {
  TViewFixture F;
  const int64_t A = F.C->AddNode("Document");
  const int64_t B = F.C->AddNode("Document");
  TShownDiagram S(F);
  ASSERT_TRUE(S.View.ActreadExecute(A));
  EXPECT_TRUE(S.View.ConfirmLeave()) << "nothing changed: nothing asked";
  EXPECT_TRUE(F.Dialogs.Shown().empty());
  S.Control().InsertBlock(TBlockShape::Rectangle, {40, 40});
  // Cancel stays on the changed diagram.
  F.Dialogs.AnswerMessage(TModalResult::mrCancel);
  EXPECT_FALSE(S.View.ActreadExecute(B));
  EXPECT_EQ(S.View.LoadedNode(), A);
  EXPECT_TRUE(S.View.Modified());
  EXPECT_EQ(F.Dialogs.Shown().back().Text, "The diagram has changed. Save the changes?");
  // No drops the change.
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_TRUE(S.View.ActreadExecute(B));
  EXPECT_EQ(S.View.LoadedNode(), B);
  EXPECT_EQ(F.C->Stored(A, "DiagramS"), "<null>");
  // Yes stores it into its own node, whichever row is current.
  S.Control().InsertBlock(TBlockShape::Hexagon, {40, 40});
  const QByteArray Changed = S.Control().SaveToText();
  ASSERT_TRUE(F.C->Locate(A));
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(S.View.ConfirmLeave());
  EXPECT_EQ(QByteArray::fromStdString(F.C->Stored(B, "DiagramS")), Changed);
  EXPECT_EQ(F.C->Stored(A, "DiagramS"), "<null>");
  EXPECT_FALSE(S.View.Modified());
  EXPECT_EQ(F.Dialogs.Unanswered(), 0);
}

TEST(DiagramView, CategoryTabsDriveTheStatusBarAndTheModeMessage) {
  TViewFixture F;
  TShownDiagram S(F);
  QLabel* Panel = S.View.StatusBar()->findChild<QLabel*>();
  ASSERT_NE(Panel, nullptr);
  EXPECT_EQ(Panel->text(), "None");
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  S.View.Act_modeExecute();
  EXPECT_EQ(F.Dialogs.Shown().back().Text, "Mode is Live Diagram");
  S.View.BlockToolBar()->Tabs()->setCurrentIndex(1);
  EXPECT_EQ(Panel->text(), "Flowchart");
  S.View.BlockToolBar()->Tabs()->setCurrentIndex(5);  // "All": no category
  EXPECT_EQ(Panel->text(), "");
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  S.View.Act_modeExecute();
  EXPECT_EQ(F.Dialogs.Shown().back().Text, "Mode is ");
}

}  // namespace
}  // namespace kv::organizer::views::test
