// Editing a diagram on real widgets (offscreen): inserting, linking, moving
// with links following, undo and redo, clipboard, order, loading.
#include <QClipboard>
#include <QMimeData>
#include <QToolBar>
#include <QUndoStack>

#include "platform/ui/diagram/editor/DiagramToolBar.h"
#include "platform/ui/diagram/model/TextForm.h"
#include "tests/platform/ui/diagram/DiagramTestSupport.h"

namespace kv::ui::diagram {
namespace {

using namespace testing;

// A run of edits, each checked against the scene it must leave; then undo
// walks back through every state and redo forward again.
TEST(DiagramEditorTest, UndoAndRedoRetraceEveryState) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  // States[0] is the empty diagram and States[N] the one after step N, which is what the undo and
  // redo loops index by.
  std::vector<TDiagram> States{C.Diagram()};
  struct Step {
    const char* Name;
    std::function<void()> Do;
    std::function<void(TDiagram&)> Expect;  // from the state before
  };
  // InsertBlock is given only the top left corner, so the 100 by 60 here must match the size the
  // control gives new blocks of these two shapes.
  const QRectF RA(40, 40, 100, 60), RB(400, 200, 100, 60);
  // Ids come from one sequence shared by blocks and links: the blocks get 1 and 2, the link 3.
  // Deleting B must take the link along, because a link cannot stay without one of its ends.
  const Step Steps[] = {
      {"insert A", [&] { C.InsertBlock(TBlockShape::Process, RA.topLeft()); },
       [&](TDiagram& D) { D.Blocks.push_back(MakeBlock(1, TBlockShape::Process, RA)); }},
      {"insert B", [&] { C.InsertBlock(TBlockShape::Decision, RB.topLeft()); },
       [&](TDiagram& D) { D.Blocks.push_back(MakeBlock(2, TBlockShape::Decision, RB)); }},
      {"link A to B", [&] { C.LinkBlocks({1, 1, TArrowShape::None}, {2, 3, TArrowShape::SolidArrow}); },
       [&](TDiagram& D) { D.Links.push_back(MakeLink(3, {1, 1, TArrowShape::None}, {2, 3, TArrowShape::SolidArrow})); }},
      {"drag A", [&] { W.Drag(RA.center(), RA.center() + QPointF(30, 120)); },
       [&](TDiagram& D) { D.Blocks[0].Rect.translate(30, 120); }},
      {"move B by keys", [&] { C.SelectIds({2}); C.MoveSelection({-50, 10}); },
       [&](TDiagram& D) { D.Blocks[1].Rect.translate(-50, 10); }},
      {"text on A", [&] { C.SetBlockText(1, "Start\nhere"); },
       [&](TDiagram& D) { D.Blocks[0].Text = "Start\nhere"; }},
      {"delete B", [&] { C.SelectIds({2}); C.DeleteSelection(); },
       [&](TDiagram& D) { D.Blocks.pop_back(); D.Links.clear(); }},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    S.Do();
    // The expectation grows from the previous expected state and not from the control, so an error
    // in one step cannot slip into the next.
    TDiagram Expected = States.back();
    S.Expect(Expected);
    ExpectSceneShows(C, Expected);
    States.push_back(Expected);
  }
  // Each step must have added exactly one entry. Selecting blocks, as two of the steps do first,
  // adds none.
  ASSERT_EQ(C.UndoStack()->count(), int(std::size(Steps)));
  // The decrement happens in the test, so with 8 states the body runs for 6 down to 0: seven undos
  // for seven steps.
  for (size_t I = States.size() - 1; I-- > 0;) {
    SCOPED_TRACE("undo to state " + std::to_string(I));
    C.UndoStack()->undo();
    ExpectSceneShows(C, States[I]);
  }
  for (size_t I = 1; I < States.size(); ++I) {
    SCOPED_TRACE("redo to state " + std::to_string(I));
    C.UndoStack()->redo();
    ExpectSceneShows(C, States[I]);
  }
}

// Links re-route while a block is dragged, not only when the drag ends.
TEST(DiagramEditorTest, LinksFollowABlockDuringTheDrag) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Rectangle, {50, 50, 100, 50}),
              MakeBlock(2, TBlockShape::Ellipse, {300, 50, 100, 50})};
  D.Links = {MakeLink(3, {1, 1, {}}, {2, 3, {}}, TLinkKind::Side),
             MakeLink(4, {2, 2, {}}, {1, 2, {}}, TLinkKind::Curve)};
  C.SetDiagram(D);
  // Pressing at the centre of block 1 and moving by (40, 100) puts its corner at (90, 150). Link
  // point 1, the middle of the right side, is then at (190, 175), and point 2, the middle of the
  // bottom, at (140, 200).
  W.Send(QEvent::MouseButtonPress, {100, 75}, Qt::LeftButton, Qt::LeftButton);
  W.Send(QEvent::MouseMove, {140, 175}, Qt::NoButton, Qt::LeftButton);
  // Mid-drag: the scene moved, the diagram did not yet.
  EXPECT_EQ(C.Scene()->LinkItem(3)->SourcePoint(), QPointF(190, 175));
  EXPECT_EQ(C.Scene()->LinkItem(4)->TargetPoint(), QPointF(140, 200));
  EXPECT_EQ(C.Diagram(), D);
  // Only the release writes the move into the diagram, so the whole drag is a single undo step.
  W.Send(QEvent::MouseButtonRelease, {140, 175}, Qt::LeftButton, Qt::NoButton);
  D.Blocks[0].Rect.translate(40, 100);
  ExpectSceneShows(C, D);
  EXPECT_EQ(C.UndoStack()->count(), 1);
}

TEST(DiagramEditorTest, ToolBarInsertsOneBlockThenLeavesInsertMode) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagramToolBar Bar(&C);
  Bar.SetCategory("Flowchart");
  QAction* Decision = nullptr;
  for (QAction* A : Bar.Buttons()->actions())
    if (A->text() == "Decision") Decision = A;
  ASSERT_NE(Decision, nullptr);
  Decision->trigger();
  EXPECT_TRUE(C.InInsertMode());
  // With the grid off, the clicked position becomes the block's top left corner unchanged.
  W.Click({123, 77});
  EXPECT_FALSE(C.InInsertMode());
  ASSERT_EQ(C.Diagram().Blocks.size(), 1u);
  EXPECT_EQ(C.Diagram().Blocks[0].Shape, TBlockShape::Decision);
  EXPECT_EQ(C.Diagram().Blocks[0].Rect.topLeft(), QPointF(123, 77));
  W.Click({400, 400});  // a second click only selects
  EXPECT_EQ(C.Diagram().Blocks.size(), 1u);

  // With the grid on, inserts and drags land on it (size 8).
  C.SetGridOn(true);
  C.StartInsert(TBlockShape::Ellipse);
  // Each coordinate goes to the nearest multiple of 8: 203 to 200 and 301 to 304.
  W.Click({203, 301});
  ASSERT_EQ(C.Diagram().Blocks.size(), 2u);
  EXPECT_EQ(C.Diagram().Blocks[1].Rect.topLeft(), QPointF(200, 304));
  // Moves by (13, 11). The corner would reach (213, 315) and snaps to (216, 312), so it is the
  // resulting position that is rounded and not the distance.
  W.Drag({250, 330}, {263, 341});
  EXPECT_EQ(C.Diagram().Blocks[1].Rect.topLeft(), QPointF(216, 312));
}

TEST(DiagramEditorTest, LinkDraggedBetweenBlocksUsesTheNearestLinkPoints) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}),
              MakeBlock(2, TBlockShape::Resistor, {300, 200, 80, 40})};
  C.SetDiagram(D);
  TDiagramToolBar Bar(&C);
  Bar.SetCategory("Lines");
  ASSERT_EQ(Bar.Buttons()->actions().size(), 3);
  Bar.Buttons()->actions()[1]->trigger();  // "Side Line"
  // Block 1 has its right link point at (150, 80), about 22 units from the press, while the bottom
  // one at (100, 110) is about 41 away. The release is nearest to the left end of block 2 at (300,
  // 220), its point 0.
  W.Drag({140, 100}, {305, 215});          // from near A's right side to B's left end
  ASSERT_EQ(C.Diagram().Links.size(), 1u);
  const TDiagramLink& L = C.Diagram().Links[0];
  EXPECT_EQ(L.Kind, TLinkKind::Side);
  EXPECT_EQ(L.Source, (TLinkEnd{1, 1, TArrowShape::None}));
  // A new link gets a solid arrow at its target and none at its source.
  EXPECT_EQ(L.Target, (TLinkEnd{2, 0, TArrowShape::SolidArrow}));
  EXPECT_FALSE(C.InInsertMode());
  // Ending a link drag on empty space makes no link.
  C.StartLink(TLinkKind::Straight);
  // Starts on block 1 and ends where there is no block.
  W.Drag({100, 80}, {700, 600});
  EXPECT_EQ(C.Diagram().Links.size(), 1u);
}

TEST(DiagramEditorTest, CopyPasteAddsFreshCopiesWithTheirLinks) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}, "one"),
              MakeBlock(2, TBlockShape::Star, {300, 50, 60, 60}, "two"),
              MakeBlock(5, TBlockShape::Text, {50, 300, 60, 20}, "left out")};
  D.Links = {MakeLink(3, {1, 1, TArrowShape::Diamond}, {2, 3, TArrowShape::LineArrow}),
             MakeLink(4, {2, 2, {}}, {5, 0, {}})};  // leaves the copied set: not copied
  C.SetDiagram(D);
  C.SelectIds({1, 2});
  C.Copy();
  ASSERT_TRUE(C.Paste());
  ASSERT_TRUE(C.Paste());
  TDiagram Expected = D;
  for (int Round = 1; Round <= 2; ++Round) {
    // The highest id in D is 5, so the first paste takes 6 and 7 for the blocks and 8 for the
    // link, and the second takes 9 to 11. Each paste also lands 16 units further right and down
    // than the one before.
    const TItemId Base = 6 + (Round - 1) * 3;
    for (int I = 0; I < 2; ++I) {
      TDiagramBlock B = D.Blocks[size_t(I)];
      B.Id = Base + I;
      B.Rect.translate(16 * Round, 16 * Round);
      Expected.Blocks.push_back(B);
    }
    TDiagramLink L = D.Links[0];
    L.Id = Base + 2;
    // The copied link must join the copies and not the original blocks; its link points and arrows
    // stay as they were.
    L.Source.Block = Base;
    L.Target.Block = Base + 1;
    Expected.Links.push_back(L);
  }
  ExpectSceneShows(C, Expected);
  // Only the items of the latest paste are selected, the link included.
  EXPECT_EQ(C.SelectedIds(), (TIdSet{9, 10, 11}));
  C.UndoStack()->undo();
  C.UndoStack()->undo();
  ExpectSceneShows(C, D);

  // Cut takes the blocks and every link touching them; paste brings back copies.
  C.SelectIds({2});
  // Block 2 is an end of both links, so cutting it leaves two blocks and no link.
  C.Cut();
  EXPECT_EQ(C.Diagram().Blocks.size(), 2u);
  EXPECT_TRUE(C.Diagram().Links.empty());
  ASSERT_TRUE(C.Paste());
  EXPECT_EQ(C.Diagram().Blocks.back().Text, "two");

  // Whatever another program put under our format is read as outside input.
  const TDiagram Before = C.Diagram();
  // A block that has nothing but an id, text that is no diagram, and empty data must each make
  // Paste return false and leave the diagram as it was.
  for (const QByteArray& Bad : {QByteArray("KelvorinDiagram 2\n{\"blocks\": [{\"id\": 1}]}"),
                                QByteArray("garbage"), QByteArray()}) {
    auto* Data = new QMimeData;
    Data->setData(kDiagramMimeType, Bad);
    // The clipboard takes ownership of the data, so each round needs a new object and must not
    // delete it.
    QGuiApplication::clipboard()->setMimeData(Data);
    EXPECT_FALSE(C.Paste());
    EXPECT_EQ(C.Diagram(), Before);
  }
}

TEST(DiagramEditorTest, ArrowKeysMoveTheSelection) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}),
              MakeBlock(2, TBlockShape::Process, {300, 50, 100, 60})};
  C.SetDiagram(D);
  C.SelectIds({2});
  QWidget* View = C.View();
  QTest::keyClick(View, Qt::Key_Right);
  QTest::keyClick(View, Qt::Key_Up, Qt::ShiftModifier);
  C.SetGridOn(true);
  QTest::keyClick(View, Qt::Key_Left);  // onto the grid, one step left
  // The end position lies on the grid in both directions: 296 is 37 * 8 and 40 is 5 * 8.
  D.Blocks[1].Rect.moveTopLeft({296, 40});
  ExpectSceneShows(C, D);
  // Presses are not merged: each of the three keys is an undo step of its own.
  EXPECT_EQ(C.UndoStack()->count(), 3);
  // Blocks may not leave the area a diagram may use.
  C.SelectIds({1});
  // The move is refused as a whole and not cut short at the border, so the block stays put and no
  // undo step is added.
  C.MoveSelection({2e6, 0});
  ExpectSceneShows(C, D);
  EXPECT_EQ(C.UndoStack()->count(), 3);
}

TEST(DiagramEditorTest, OrderChangesMoveBlocksInDrawingOrder) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  for (TItemId Id = 1; Id <= 4; ++Id)
    D.Blocks.push_back(MakeBlock(Id, TBlockShape::Rectangle, {Id * 20.0, Id * 20.0, 80, 80}));
  C.SetDiagram(D);
  auto Order = [&] {
    std::vector<TItemId> Ids;
    for (const auto& B : C.Diagram().Blocks) Ids.push_back(B.Id);
    return Ids;
  };
  C.SelectIds({1, 3});
  C.BringToFront();
  // The list runs from bottom to top. Blocks 1 and 3 go to the end together and keep their order
  // among themselves.
  EXPECT_EQ(Order(), (std::vector<TItemId>{2, 4, 1, 3}));
  EXPECT_GT(C.Scene()->BlockItem(3)->zValue(), C.Scene()->BlockItem(4)->zValue());
  C.SelectIds({3});
  C.SendToBack();
  // All four squares cover the point (85, 85) used next, so only the order decides which is hit,
  // and block 1 is now last.
  EXPECT_EQ(Order(), (std::vector<TItemId>{3, 2, 4, 1}));
  // The topmost block is the one a click finds.
  EXPECT_EQ(C.Scene()->itemAt(QPointF(85, 85), QTransform()), C.Scene()->BlockItem(1));
  C.UndoStack()->undo();
  C.UndoStack()->undo();
  EXPECT_EQ(Order(), (std::vector<TItemId>{1, 2, 3, 4}));
  C.SelectAll();
  EXPECT_EQ(C.SelectedIds(), (TIdSet{1, 2, 3, 4}));
}

TEST(DiagramEditorTest, LoadingKeepsTheShownDiagramWhenTheTextIsDamaged) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}, "kept")};
  C.SetDiagram(D);
  // Puts one entry in the history, so that losing it in the failed load would show.
  C.InsertBlock(TBlockShape::Ellipse, {200, 200});
  const TDiagram Shown = C.Diagram();
  QByteArray Text = WriteDiagramText(Shown);
  // The text stays well formed but names a shape that does not exist, so the reader has to reject
  // it by its content.
  Text.replace("\"ellipse\"", "\"nonsense\"");
  EXPECT_THROW(C.LoadFromText(Text), EDiagramError);
  ExpectSceneShows(C, Shown);
  EXPECT_EQ(C.UndoStack()->count(), 1);  // nor was the history lost

  // A load that succeeds replaces the diagram and empties the history, so it cannot be undone.
  C.LoadFromText(WriteDiagramText(D));
  ExpectSceneShows(C, D);
  EXPECT_EQ(C.UndoStack()->count(), 0);
  EXPECT_EQ(ReadDiagramText(C.SaveToText()), D);
  C.Clear();
  EXPECT_TRUE(C.Diagram().IsEmpty());
}

}  // namespace
}  // namespace kv::ui::diagram
