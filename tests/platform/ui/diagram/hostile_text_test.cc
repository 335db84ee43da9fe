// Diagrams whose stored ids reach the top of their range, and hostile
// clipboard contents, on real widgets (offscreen).
#include <QClipboard>
#include <QMimeData>
#include <QUndoStack>
#include <limits>

#include "platform/ui/diagram/model/Editing.h"
#include "platform/ui/diagram/model/TextForm.h"
#include "tests/platform/ui/diagram/DiagramTestSupport.h"

namespace kv::ui::diagram {
namespace {

using namespace testing;

constexpr TItemId kTop = std::numeric_limits<TItemId>::max();

// A stored diagram may use the highest id the text form allows; new blocks,
// links and pasted copies then take free ids and every edit still applies.
TEST(DiagramHostileTest, EditsFindFreeIdsWhenTheHighestIsTaken) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  TDiagram D;
  D.Blocks = {MakeBlock(1, TBlockShape::Process, {50, 50, 100, 60}),
              MakeBlock(2, TBlockShape::Process, {300, 50, 100, 60}),
              MakeBlock(kTop, TBlockShape::Decision, {50, 300, 100, 60})};
  D.Links = {MakeLink(4, {1, 1, TArrowShape::None}, {kTop, 3, TArrowShape::SolidArrow})};
  C.LoadFromText(WriteDiagramText(D));

  const TItemId Inserted = C.InsertBlock(TBlockShape::Ellipse, {500, 500});
  EXPECT_EQ(Inserted, 3);
  const TItemId Linked = C.LinkBlocks({2, 1, TArrowShape::None}, {Inserted, 3, TArrowShape::None});
  EXPECT_EQ(Linked, 5);

  C.SelectIds({1, 2, kTop, 4, Inserted, Linked});
  C.Copy();
  ASSERT_TRUE(C.Paste());
  const TDiagram After = C.Diagram();
  EXPECT_EQ(After.Blocks.size(), 8u);
  EXPECT_EQ(After.Links.size(), 4u);
  EXPECT_NO_THROW(After.Validate());  // ids unique and positive, links whole
  ExpectSceneShows(C, After);

  // The fresh ids go round past the top, never onto one in use.
  TDiagram Part;
  Part.Blocks = {MakeBlock(1, TBlockShape::Process, {0, 0, 10, 10}),
                 MakeBlock(2, TBlockShape::Process, {0, 0, 10, 10})};
  TDiagram Near;
  Near.Blocks = {MakeBlock(kTop - 1, TBlockShape::Process, {0, 0, 10, 10}),
                 MakeBlock(1, TBlockShape::Process, {0, 0, 10, 10})};
  const TIdSet Added = MergeInto(Near, Part, {});
  EXPECT_EQ(Added, (TIdSet{kTop, 2}));
  EXPECT_NO_THROW(Near.Validate());

  C.UndoStack()->undo();
  C.UndoStack()->undo();
  C.UndoStack()->undo();
  ExpectSceneShows(C, D);
}

// A clipboard text nested past the reader's depth, or one that reads but
// would pass a limit once pasted, pastes nothing and leaves the diagram and
// its history as they were.
TEST(DiagramHostileTest, HostileClipboardPastesNothing) {
  TShownControl W;
  TDiagramControl& C = *W.Control;
  C.InsertBlock(TBlockShape::Process, {40, 40});
  const TDiagram Before = C.Diagram();
  const QByteArray Good = WriteDiagramText(Before);
  QByteArray Nested = "KelvorinDiagram 2\n{\"blocks\":";
  Nested += QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
  QByteArray Far = Good;
  Far.replace("\"x\": 40", "\"x\": 999999");
  ASSERT_NE(Far, Good);
  const struct {
    const char* Name;
    QByteArray Text;
  } Cases[] = {
      {"deep nesting", Nested},
      {"beyond the corner limit once moved", Far},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto* Mime = new QMimeData;
    Mime->setData(QString::fromLatin1(kDiagramMimeType), Case.Text);
    QGuiApplication::clipboard()->setMimeData(Mime);
    EXPECT_FALSE(C.Paste());
    ExpectSceneShows(C, Before);
    EXPECT_EQ(C.UndoStack()->count(), 1);
  }
}

}  // namespace
}  // namespace kv::ui::diagram
