// libs: kv_diagram_editor
// The diagram component on a large diagram (2,000 blocks, 3,000 links):
// reading and writing its text form, loading it into the editor's scene,
// drawing it, and saving from the scene.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "platform/ui/diagram/editor/BlockItem.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/DiagramPrinting.h"
#include "platform/ui/diagram/editor/DiagramScene.h"
#include "platform/ui/diagram/model/TextForm.h"

using namespace kv::ui::diagram;

namespace {

// Times the text form, the control and its scene on one shared diagram. Large and LargeText each
// build their value on first use and keep it for the run. The text benchmarks work without an
// application; those that make a TDiagramControl call App first, so that the single QApplication
// exists before the control. App chooses the offscreen platform unless the environment names one,
// so no display is needed.
QApplication& App() {
  // QApplication keeps referring to the argument count and array, so they are static and live as
  // long as it does.
  static int Argc = 1;
  static char Name[] = "diagram_bench";
  static char* Argv[] = {Name, nullptr};
  // Has to come before the QApplication is constructed, which is when Qt chooses its platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* A = new QApplication(Argc, Argv);  // lives until exit
  return *A;
}

// Blocks on a 50 x 40 grid cycling through every shape; each links to its
// right-hand neighbour, and every second one to the block below.
TDiagram LargeDiagram() {
  constexpr int Cols = 50, Blocks = 2000, Links = 3000;
  const auto Shapes = AllShapes();
  TDiagram D;
  for (int I = 0; I < Blocks; ++I) {
    TDiagramBlock B;
    B.Id = I + 1;
    B.Shape = Shapes[size_t(I) % Shapes.size()].Shape;
    // Index 51 is column 1 of row 1 and lands at (140, 100). Blocks of 100 x 60 leave gaps of 40
    // both ways.
    B.Rect = QRectF((I % Cols) * 140.0, (I / Cols) * 100.0, 100, 60);
    B.Text = QString("Block %1").arg(I + 1);
    B.Style.Shadow = I % 3 == 0;
    if (I % 4 == 0) B.Style.GradientColor = QColor(200, 220, 255);
    D.Blocks.push_back(B);
  }
  // Links are numbered on from the blocks, from 2001, so no ID is used twice.
  TItemId Id = Blocks + 1;
  for (int I = 0; I < Blocks && int(D.Links.size()) < Links; ++I) {
    auto Link = [&](int From, int To, TLinkKind Kind) {
      // Drops links below the last row. The grid yields 1,960 links to the right and 975
      // downwards, 2,935 in all, so Links acts as an upper bound.
      if (To >= Blocks || int(D.Links.size()) >= Links) return;
      TDiagramLink L;
      L.Id = Id++;
      L.Kind = Kind;
      L.Source = {From + 1, int(ShapeLinkPoints(D.Blocks[size_t(From)].Shape).size()) - 1, TArrowShape::None};
      L.Target = {To + 1, 0, TArrowShape::SolidArrow};
      D.Links.push_back(L);
    };
    if (I % Cols != Cols - 1) Link(I, I + 1, TLinkKind::Straight);
    // Only even indexes get here: 0 and 4 make a curve, 2 and 6 a side link.
    if (I % 2 == 0) Link(I, I + Cols, I % 4 ? TLinkKind::Side : TLinkKind::Curve);
  }
  return D;
}

const TDiagram& Large() {
  static const TDiagram D = LargeDiagram();
  return D;
}

const QByteArray& LargeText() {
  static const QByteArray T = WriteDiagramText(Large());
  return T;
}

void BM_DiagramWriteText(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(WriteDiagramText(Large()));
  State.SetBytesProcessed(State.iterations() * LargeText().size());
}
BENCHMARK(BM_DiagramWriteText)->Unit(benchmark::kMillisecond);

void BM_DiagramReadText(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(ReadDiagramText(LargeText()));
  State.SetBytesProcessed(State.iterations() * LargeText().size());
}
BENCHMARK(BM_DiagramReadText)->Unit(benchmark::kMillisecond);

void BM_DiagramLoadIntoEditor(benchmark::State& State) {
  App();
  for (auto _ : State) {
    // A new control for each pass, so its construction and destruction are timed with the load.
    TDiagramControl Control;
    Control.LoadFromText(LargeText());
    benchmark::DoNotOptimize(Control.Diagram().Blocks.size());
  }
}
BENCHMARK(BM_DiagramLoadIntoEditor)->Unit(benchmark::kMillisecond);

void BM_DiagramDraw(benchmark::State& State) {
  App();
  TDiagramControl Control;
  Control.SetDiagram(Large());
  QImage Image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    // The painter ends with each pass, which releases the image for the next one.
    QPainter P(&Image);
    RenderDiagram(*Control.Scene(), P, Image.rect());
  }
}
BENCHMARK(BM_DiagramDraw)->Unit(benchmark::kMillisecond);

void BM_DiagramSaveFromEditor(benchmark::State& State) {
  App();
  TDiagramControl Control;
  Control.SetDiagram(Large());
  for (auto _ : State) benchmark::DoNotOptimize(Control.SaveToText());
}
BENCHMARK(BM_DiagramSaveFromEditor)->Unit(benchmark::kMillisecond);

// One drag step of a block with links: the links re-route as it moves.
void BM_DiagramDragLinkedBlock(benchmark::State& State) {
  App();
  TDiagramControl Control;
  Control.SetDiagram(Large());
  // ID 1026 is index 1025, column 25 of row 20, at (3500, 2000), where the drag below starts. It
  // has two links, one to each horizontal neighbour.
  TBlockItem* Item = Control.Scene()->BlockItem(1026);
  qreal X = 0;
  for (auto _ : State) {
    // X climbs to 101 and returns to 0, so each pass really changes the position.
    X = X > 100 ? 0 : X + 1;
    Item->setPos(3500 + X, 2000);
  }
}
BENCHMARK(BM_DiagramDragLinkedBlock);

}  // namespace
