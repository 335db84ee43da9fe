/*
 * Shows the scene on white from the top left corner, with an optional dot grid, and emits
 * ViewMoved after scrolling or resizing. The grid belongs to the view's background, so rendering
 * the scene itself leaves it out.
 */
#include "platform/ui/diagram/editor/DiagramView.h"

#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace kv::ui::diagram {

TDiagramView::TDiagramView(QGraphicsScene* Scene, QWidget* Parent) : QGraphicsView(Scene, Parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setDragMode(RubberBandDrag);
  setRenderHint(QPainter::Antialiasing);
  setBackgroundBrush(Qt::white);
}

void TDiagramView::SetGrid(qreal Size) {
  FGrid = Size;
  viewport()->update();
}

void TDiagramView::drawBackground(QPainter* Painter, const QRectF& Rect) {
  QGraphicsView::drawBackground(Painter, Rect);
  // A grid of 8 at 40 % zoom would put dots 3.2 pixels apart, so none are drawn.
  if (FGrid <= 0 || FGrid * transform().m11() < 4) return;  // too dense to help
  Painter->setPen(QPen(QColor(200, 200, 200), 0));
  // Starts at a multiple of the grid, 16 for a left edge of 21, so partial repaints hit the same
  // dots.
  const qreal X0 = std::floor(Rect.left() / FGrid) * FGrid;
  const qreal Y0 = std::floor(Rect.top() / FGrid) * FGrid;
  QVector<QPointF> Dots;
  for (qreal X = X0; X <= Rect.right(); X += FGrid)
    for (qreal Y = Y0; Y <= Rect.bottom(); Y += FGrid) Dots.append({X, Y});
  Painter->drawPoints(Dots.data(), int(Dots.size()));
}

void TDiagramView::scrollContentsBy(int Dx, int Dy) {
  QGraphicsView::scrollContentsBy(Dx, Dy);
  emit ViewMoved();
}

void TDiagramView::resizeEvent(QResizeEvent* Event) {
  QGraphicsView::resizeEvent(Event);
  emit ViewMoved();
}

void TDiagramView::wheelEvent(QWheelEvent* Event) {
  // The wheel neither zooms nor scrolls the diagram.
  Event->ignore();
}

}  // namespace kv::ui::diagram
