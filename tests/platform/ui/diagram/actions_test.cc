// The control's standard actions, pop-up menu, block tool bar, rulers and
// zoom on real widgets (offscreen), with the user's answers scripted.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QToolBar>
#include <QUndoStack>

#include "platform/ui/diagram/editor/DiagramActions.h"
#include "platform/ui/diagram/editor/DiagramToolBar.h"
#include "platform/ui/diagram/editor/Ruler.h"
#include "tests/platform/ui/diagram/DiagramTestSupport.h"

namespace kv::ui::diagram {
namespace {

using namespace testing;

// Separators come out as "|", so comparing the list checks the grouping of a menu as well as its
// order.
QStringList Texts(const QList<QAction*>& Actions) {
  QStringList R;
  for (QAction* A : Actions) R << (A->isSeparator() ? "|" : A->text());
  return R;
}

TEST(DiagramActionsTest, PopupMenuHoldsItsItemsInOrder) {
  TShownControl W;
  TDiagramActions Actions(W.Control);
  // Constructing TDiagramActions is enough to give the control its pop-up menu; no separate call
  // installs it.
  ASSERT_EQ(W.Control->PopupMenu(), Actions.PopupMenu());
  EXPECT_EQ(Texts(Actions.PopupMenu()->actions()),
            (QStringList{"Diagram Line Colour", "Shape Colour", "Picture", "|", "Font", "EditText",
                         "|", "Source Arrow", "Target Arrow"}));
  // Both arrow menus share this order. The styling test below picks entries by index, 3 for
  // "Diamond" and 5 for the last one, so a new entry in the middle breaks it too.
  const QStringList Arrows{"None", "Line Arrow", "Solid Arrow", "Diamond", "Ellipse", "Rectange"};
  EXPECT_EQ(Texts(Actions.SourceArrowMenu->actions()), Arrows);
  EXPECT_EQ(Texts(Actions.TargetArrowMenu->actions()), Arrows);
}

// A right click on a block selects it alone and opens the pop-up menu there.
TEST(DiagramActionsTest, RightClickOpensThePopupOnTheBlock) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagramActions Actions(&C);
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}),
              MakeBlock(2, TBlockShape::Process, {300, 50, 100, 60})};
  C.SetDiagram(D);
  // Block 1 starts out selected, so finding only block 2 selected later shows that the right click
  // replaces the selection and does not add to it.
  C.SelectIds({1});
  // The centre of block 2: 300 + 100 / 2 = 350 and 50 + 60 / 2 = 80.
  const QPoint At = W.ToView({350, 80});
  QContextMenuEvent Event(QContextMenuEvent::Mouse, At, W.Viewport()->mapToGlobal(At));
  QApplication::sendEvent(W.Viewport(), &Event);
  EXPECT_EQ(C.SelectedIds(), TIdSet{2});
  EXPECT_TRUE(Actions.PopupMenu()->isVisible());
  EXPECT_TRUE(Actions.ActShapeColor->isEnabled());
  // The event handler returns with the menu still open, so the test has to close it before the
  // widgets are destroyed.
  Actions.PopupMenu()->close();
}

// Each styling action changes the selected items as the user answered, in
// one undo step; a cancelled answer changes nothing.
TEST(DiagramActionsTest, StyleActionsApplyTheAnswerToTheSelection) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagramActions A(&C);
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}),
              MakeBlock(2, TBlockShape::Ellipse, {300, 50, 100, 60}),
              MakeBlock(3, TBlockShape::Star, {50, 300, 100, 60})};
  D.Links = {MakeLink(4, {1, 1, {}}, {2, 3, {}})};
  QImage Picture(4, 4, QImage::Format_RGB32);
  Picture.fill(Qt::red);
  const TDiagramFont Font{"DejaVu Serif", 14, true, false, true, QColor(0, 128, 0)};
  // Answer fills the scripted choices, Trigger fires the action, and Expect applies the same
  // change by hand to a copy of the diagram from before.
  struct Case {
    const char* Name;
    TIdSet Selected;
    std::function<void()> Answer;
    std::function<void()> Trigger;
    std::function<void(TDiagram&)> Expect;  // nullptr: nothing may change
  };
  auto& Ch = *W.Choices;
  // The cases run in order on one diagram and build on each other. "gradient off" needs the colour
  // set by "gradient on", and it scripts no answer: the queue is empty, so a colour question would
  // count as cancelled, and the action must remove the gradient without asking.
  const Case Cases[] = {
      {"shape colour", {1, 2}, [&] { Ch.Colors = {QColor(Qt::yellow)}; }, [&] { A.ActShapeColor->trigger(); },
       [](TDiagram& E) { E.Blocks[0].Style.ShapeColor = E.Blocks[1].Style.ShapeColor = Qt::yellow; }},
      {"shape colour cancelled", {1}, [&] { Ch.Colors = {std::nullopt}; }, [&] { A.ActShapeColor->trigger(); }, nullptr},
      {"line colour on block and link", {2, 4}, [&] { Ch.Colors = {QColor(Qt::blue)}; },
       [&] { A.ActLineColor->trigger(); },
       [](TDiagram& E) { E.Blocks[1].Style.LineColor = E.Links[0].LineColor = Qt::blue; }},
      {"gradient on", {3}, [&] { Ch.Colors = {QColor(Qt::cyan)}; }, [&] { A.ActGradient->trigger(); },
       [](TDiagram& E) { E.Blocks[2].Style.GradientColor = QColor(Qt::cyan); }},
      {"gradient off", {3}, [] {}, [&] { A.ActGradient->trigger(); },
       [](TDiagram& E) { E.Blocks[2].Style.GradientColor.reset(); }},
      {"shadow", {1, 3}, [] {}, [&] { A.ActShadow->trigger(); },
       [](TDiagram& E) { E.Blocks[0].Style.Shadow = E.Blocks[2].Style.Shadow = true; }},
      {"font", {2}, [&] { Ch.Font = Font; }, [&] { A.ActFont->trigger(); },
       [&](TDiagram& E) { E.Blocks[1].Style.Font = Font; }},
      {"edit text", {1}, [&] { Ch.Text = "new\ntext"; }, [&] { A.ActEditText->trigger(); },
       [](TDiagram& E) { E.Blocks[0].Text = "new\ntext"; }},
      {"edit text cancelled", {1}, [&] { Ch.Text.reset(); }, [&] { A.ActEditText->trigger(); }, nullptr},
      {"picture", {2}, [&] { Ch.Picture = Picture; }, [&] { A.ActBlockPicture->trigger(); },
       [&](TDiagram& E) { E.Blocks[1].Picture = C.Diagram().Blocks[1].Picture; }},
      {"source arrow", {4}, [] {}, [&] { A.SourceArrowMenu->actions()[3]->trigger(); },
       [](TDiagram& E) { E.Links[0].Source.Arrow = TArrowShape::Diamond; }},
      {"target arrow", {4}, [] {}, [&] { A.TargetArrowMenu->actions()[5]->trigger(); },
       [](TDiagram& E) { E.Links[0].Target.Arrow = TArrowShape::Rectangle; }},
      {"send to back", {3}, [] {}, [&] { A.ActSendToBack->trigger(); },
       [](TDiagram& E) { std::rotate(E.Blocks.begin(), E.Blocks.begin() + 2, E.Blocks.end()); }},
  };
  C.SetDiagram(D);
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    C.SelectIds(K.Selected);
    // Taken anew for every case, so Expect describes one change and not the sum of all earlier
    // ones.
    const TDiagram Before = C.Diagram();
    const int Steps = C.UndoStack()->count();
    K.Answer();
    K.Trigger();
    // For "picture" the expected bytes are copied from the control itself, so this round checks
    // only that nothing else changed; the content of the picture is compared after the loop.
    TDiagram Expected = Before;
    if (K.Expect) K.Expect(Expected);
    ExpectSceneShows(C, Expected);
    // One step however many items are selected: "shape colour" changes two blocks and still adds
    // 1, while a cancelled answer adds 0.
    EXPECT_EQ(C.UndoStack()->count(), Steps + (K.Expect ? 1 : 0));
    EXPECT_EQ(C.SelectedIds(), K.Selected);  // the selection survives the change
  }
  // A picture larger than a block may hold is kept at 4096 a side.
  C.SelectIds({1});
  // The longer side becomes 4096 and the other follows the proportions: 100 * 4096 / 5000 gives 81
  // in whole numbers.
  C.SetPicture(QImage(5000, 100, QImage::Format_RGB32));
  EXPECT_EQ(QImage::fromData(C.Diagram().FindBlock(1)->Picture, "PNG").size(), QSize(5000, 100).scaled(4096, 4096, Qt::KeepAspectRatio));
  C.UndoStack()->undo();
  // The picture went in as a PNG that decodes to what was chosen.
  const QImage Stored = QImage::fromData(C.Diagram().FindBlock(2)->Picture, "PNG");
  // Images of different formats do not compare equal, and a decoded PNG need not come back as
  // RGB32, hence the conversion.
  EXPECT_EQ(Stored.convertToFormat(QImage::Format_RGB32), Picture);
  // Undo takes every step back to the start.
  while (C.UndoStack()->canUndo()) C.UndoStack()->undo();
  // The history runs out at D and not at an empty diagram, so SetDiagram itself is not an undo
  // step.
  ExpectSceneShows(C, D);
}

TEST(DiagramActionsTest, ActionsFollowSelectionAndHistory) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagramActions A(&C);
  // A fresh control has no history and no selection, so both actions must start out disabled.
  EXPECT_FALSE(A.ActUndo->isEnabled());
  EXPECT_FALSE(A.ActDelete->isEnabled());
  C.InsertBlock(TBlockShape::Process, {10, 10});  // inserted block is selected
  EXPECT_TRUE(A.ActUndo->isEnabled());
  EXPECT_TRUE(A.ActDelete->isEnabled());
  EXPECT_TRUE(A.ActFont->isEnabled());
  EXPECT_FALSE(A.SourceArrowMenu->isEnabled());  // no link selected
  A.ActDelete->trigger();
  EXPECT_TRUE(C.Diagram().IsEmpty());
  // Undo and redo here act on the deletion: undo brings the block back, and redo deletes it again.
  A.ActUndo->trigger();
  EXPECT_EQ(C.Diagram().Blocks.size(), 1u);
  EXPECT_TRUE(A.ActRedo->isEnabled());
  A.ActRedo->trigger();
  EXPECT_TRUE(C.Diagram().IsEmpty());
  C.StartInsert(TBlockShape::Star);
  EXPECT_TRUE(A.ActCancelInsert->isEnabled());
  A.ActCancelInsert->trigger();
  EXPECT_FALSE(C.InInsertMode());
  // The keys of the actions work while the diagram has the focus.
  W.Window.activateWindow();
  // Qt delivers shortcuts only in the active window, so the key presses below would do nothing if
  // sent before activation has arrived.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W.Window));
  C.View()->setFocus();
  C.InsertBlock(TBlockShape::Process, {10, 10});
  QTest::keyClick(C.View()->viewport(), Qt::Key_Delete);
  EXPECT_TRUE(C.Diagram().IsEmpty());
  // Takes back the deletion made by the key just before, so one block is there again.
  QTest::keyClick(C.View()->viewport(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(C.Diagram().Blocks.size(), 1u);
  // The ruler and grid actions are checkable, and changing their state is what drives the control.
  // Hiding the top ruler must leave the left one alone.
  A.ActTopRuler->setChecked(false);
  EXPECT_FALSE(C.TopRulerVisible());
  EXPECT_TRUE(C.LeftRulerVisible());
  A.ActGrid->setChecked(true);
  EXPECT_TRUE(C.GridOn());
  EXPECT_EQ(C.Scene()->SnapGrid(), 8);
}

TEST(DiagramToolBarTest, CategoriesOfferTheirShapes) {
  TShownControl W;
  TDiagramToolBar Bar(W.Control);
  QStringList Tabs;
  for (int I = 0; I < Bar.Tabs()->count(); ++I) Tabs << Bar.Tabs()->tabText(I);
  EXPECT_EQ(Tabs, (QStringList{"Lines", "Flowchart", "Arrows", "Electric", "Live Diagram", "All"}));
  EXPECT_EQ(Bar.Category(), "Live Diagram");
  QStringList Seen;
  // Connected after the tool bar is built, so Seen holds only the changes made by the loop below.
  QObject::connect(&Bar, &TDiagramToolBar::CategoryChanged, [&](const QString& C) { Seen << C; });
  struct Case {
    int Tab;
    QString Category;
    int Buttons;
    const char* First;
  };
  const int Links = int(AllLinkKinds().size()), Shapes = int(AllShapes().size());
  // The bar starts on tab 4, so beginning with tab 0 makes each call a real change that sends one
  // signal. Starting with tab 4 would send none and leave Seen one short. The "All" tab reports an
  // empty category.
  for (const Case& K : {Case{0, "Lines", Links, "Straight Line"}, Case{1, "Flowchart", 13, "Process"},
                        Case{2, "Arrows", 8, "Right Arrow"}, Case{3, "Electric", 8, "Resistor"},
                        Case{4, "Live Diagram", 7, "Rectangle"}, Case{5, "", Links + Shapes, "Straight Line"}}) {
    SCOPED_TRACE(K.Tab);
    Bar.Tabs()->setCurrentIndex(K.Tab);
    EXPECT_EQ(Bar.Category(), K.Category);
    // Must stop the test on a mismatch, since the next line reads the first button.
    ASSERT_EQ(Bar.Buttons()->actions().size(), K.Buttons);
    EXPECT_EQ(Bar.Buttons()->actions()[0]->text(), K.First);
  }
  EXPECT_EQ(Seen, (QStringList{"Lines", "Flowchart", "Arrows", "Electric", "Live Diagram", ""}));
}

TEST(DiagramRulerTest, TicksMarkCentimetresInFiveDivisions) {
  const double Cm = kSceneUnitsPerCm;
  // First is the scene position at pixel 0, Scale the pixels per scene unit and Length the ruler's
  // length in pixels.
  struct Case {
    const char* Name;
    double First, Scale;
    int Length;
    std::vector<TRulerTick> Expected;
  };
  // A tick lies at (position - First) * Scale. Scrolled by half a centimetre, the first fifth in
  // view is 0.6 cm, at Cm / 10, then 0.8 cm at 3 * Cm / 10, and the mark for 1 cm at Cm / 2. At
  // scale 0.05 a fifth would be less than a pixel wide, so only whole centimetres remain.
  const Case Cases[] = {
      {"from zero at 100 %", 0, 1, 40,
       {{0, true, 0}, {Cm / 5, false, 0}, {2 * Cm / 5, false, 0}, {3 * Cm / 5, false, 0},
        {4 * Cm / 5, false, 0}, {Cm, true, 1}}},
      {"scrolled half a centimetre", Cm / 2, 1, 20,
       {{Cm / 10, false, 0}, {3 * Cm / 10, false, 0}, {Cm / 2, true, 1}}},
      {"200 %", 0, 2, 80, {{0, true, 0}, {2 * Cm / 5, false, 0}, {4 * Cm / 5, false, 0},
                           {6 * Cm / 5, false, 0}, {8 * Cm / 5, false, 0}, {2 * Cm, true, 1}}},
      {"too small for divisions", -Cm, 0.05, 3, {{0, true, -1}, {Cm * 0.05, true, 0}}},
      {"empty", 0, 1, 0, {}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const auto Got = RulerTicks(K.First, K.Scale, K.Length);
    ASSERT_EQ(Got.size(), K.Expected.size());
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_NEAR(Got[I].Pixel, K.Expected[I].Pixel, 1e-6) << I;
      EXPECT_EQ(Got[I].Major, K.Expected[I].Major) << I;
      EXPECT_EQ(Got[I].Cm, K.Expected[I].Cm) << I;
    }
  }
}

// The rulers follow the view's zoom and scrolling; Zoom 100% goes back.
TEST(DiagramRulerTest, RulersFollowZoomAndScroll) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  // Skips the mark at the very edge, allowing half a pixel for rounding. If no mark qualifies, a
  // default tick comes back and the checks on it fail.
  auto FirstMajorAfterZero = [](const TDiagramRuler* R) {
    for (const TRulerTick& T : R->Ticks())
      if (T.Major && T.Pixel > 0.5) return T;
    return TRulerTick{};
  };
  EXPECT_NEAR(FirstMajorAfterZero(C.TopRuler()).Pixel, kSceneUnitsPerCm, 1e-6);
  C.SetZoom(250);
  EXPECT_NEAR(FirstMajorAfterZero(C.TopRuler()).Pixel, 2.5 * kSceneUnitsPerCm, 1e-6);
  EXPECT_NEAR(FirstMajorAfterZero(C.LeftRuler()).Pixel, 2.5 * kSceneUnitsPerCm, 1e-6);
  // At 250 % a centimetre takes 2.5 * kSceneUnitsPerCm pixels. Cutting the value to whole pixels
  // leaves mark 3 at most a fraction of a pixel inside the ruler, which the helper skips, so 4 is
  // the first one found.
  C.View()->verticalScrollBar()->setValue(int(2.5 * kSceneUnitsPerCm * 3));  // three cm down
  const TRulerTick Left = FirstMajorAfterZero(C.LeftRuler());
  EXPECT_EQ(Left.Cm, 4);
  TDiagramActions A(&C);
  A.ActZoom100->trigger();
  EXPECT_EQ(C.Zoom(), 100);
  // Compared exactly: going back to 100 % must give a scale of 1, not a product of zoom factors
  // that comes close.
  EXPECT_EQ(C.View()->transform().m11(), 1.0);
}

}  // namespace
}  // namespace kv::ui::diagram
