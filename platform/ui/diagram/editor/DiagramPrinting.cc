/*
 * Paints the scene's items onto paper, into a PDF or into an image. All routes end in
 * RenderDiagram, which measures the area the items cover and has the scene draw that area into a
 * target rectangle. Printer, preview and PDF output get there through PaintPage, which chooses the
 * size on paper, while PNG goes through DiagramImage, which chooses the pixel size. An empty scene
 * is no error: the page stays blank and the image plain white.
 */
#include "platform/ui/diagram/editor/DiagramPrinting.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <cmath>

#include "platform/ui/diagram/editor/DiagramScene.h"

namespace kv::ui::diagram {
namespace {

constexpr qreal kMargin = 8;
constexpr qreal kMaxImageSide = 16384;  // keeps a PNG export within memory

// Hides selection marks and link points for as long as it lives.
class TPrintingScope {
 public:
  explicit TPrintingScope(TDiagramScene& Scene) : FScene(Scene) { Scene.SetPrinting(true); }
  // Sets the flag to false rather than back to its earlier value, so scopes on one scene must not
  // nest.
  ~TPrintingScope() { FScene.SetPrinting(false); }

 private:
  TDiagramScene& FScene;
};

// Scene units are 1/96 inch: on paper a diagram keeps its size unless it
// does not fit, then it shrinks to the page's printable area.
void PaintPage(TDiagramScene& Scene, QPainter& Painter, const QPageLayout& Layout, int Resolution) {
  const QRectF Area = DiagramArea(Scene);
  if (Area.isEmpty()) return;
  const QSizeF Page = Layout.paintRectPixels(Resolution).size();
  // At 300 dpi a 96 x 96 area is held to 300 x 300 dots, though the page has room for more; one
  // too large for the page takes the scaled size. Both sizes share the area's proportions, so
  // boundedTo cannot distort it. 96.0 keeps the division from truncating 3.125 to 3.
  const QSizeF Size = Area.size().scaled(Page, Qt::KeepAspectRatio).boundedTo(Area.size() * (Resolution / 96.0));
  RenderDiagram(Scene, Painter, QRectF(QPointF(0, 0), Size));
}

}  // namespace

QRectF DiagramArea(const TDiagramScene& Scene) {
  const QRectF R = Scene.itemsBoundingRect();
  if (R.isEmpty()) return {};
  return R.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void RenderDiagram(TDiagramScene& Scene, QPainter& Painter, const QRectF& Target) {
  const QRectF Source = DiagramArea(Scene);
  if (Source.isEmpty() || Target.isEmpty()) return;
  TPrintingScope Scope(Scene);
  Scene.render(&Painter, Target, Source, Qt::KeepAspectRatio);
}

QImage DiagramImage(TDiagramScene& Scene, qreal Scale) {
  const QRectF Area = DiagramArea(Scene);
  QSizeF Size = (Area.isEmpty() ? QSizeF(1, 1) : Area.size()) * Scale;
  // Each side is clamped on its own: 20000 x 1000 becomes 16384 x 1000, the drawing shrinks to fit
  // the width and the rest stays white. The lower bound avoids a null image.
  Size = Size.boundedTo(QSizeF(kMaxImageSide, kMaxImageSide)).expandedTo(QSizeF(1, 1));
  QImage Image(Size.toSize(), QImage::Format_ARGB32_Premultiplied);
  Image.fill(Qt::white);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  RenderDiagram(Scene, P, QRectF(QPointF(0, 0), Size));
  return Image;
}

void PrintDiagram(TDiagramScene& Scene, QPrinter& Printer) {
  QPainter P(&Printer);
  if (P.isActive()) PaintPage(Scene, P, Printer.pageLayout(), Printer.resolution());
}

void PreviewDiagram(TDiagramScene& Scene, QWidget* Parent) {
  QPrinter Printer(QPrinter::HighResolution);
  QPrintPreviewDialog Dialog(&Printer, Parent);
  QObject::connect(&Dialog, &QPrintPreviewDialog::paintRequested,
                   [&Scene](QPrinter* P) { PrintDiagram(Scene, *P); });
  Dialog.exec();
}

bool ExportDiagramPdf(TDiagramScene& Scene, const QString& Path, const QString& Title) {
  QPdfWriter Writer(Path);
  Writer.setTitle(Title);
  Writer.setCreator("Kelvorin");
  Writer.setResolution(300);
  Writer.setPageSize(QPageSize(QPageSize::A4));
  Writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  QPainter P;
  if (!P.begin(&Writer)) return false;
  PaintPage(Scene, P, Writer.pageLayout(), Writer.resolution());
  // Ends the painter explicitly so that a failure to finish the file reaches the caller.
  return P.end();
}

bool ExportDiagramPng(TDiagramScene& Scene, const QString& Path, qreal Scale) {
  return DiagramImage(Scene, Scale).save(Path, "PNG");
}

}  // namespace kv::ui::diagram
