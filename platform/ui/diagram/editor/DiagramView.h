// The view of the diagram scene: zoom, the optional snap grid behind the
// blocks, and a signal whenever what it shows moves (for the rulers).
#pragma once

#include <QGraphicsView>

namespace kv::ui::diagram {

class TDiagramView : public QGraphicsView {
  Q_OBJECT
 public:
  explicit TDiagramView(QGraphicsScene* Scene, QWidget* Parent = nullptr);
  void SetGrid(qreal Size);  // 0 hides it
  qreal Grid() const { return FGrid; }

 signals:
  void ViewMoved();

 protected:
  void drawBackground(QPainter* Painter, const QRectF& Rect) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  qreal FGrid = 0;
};

}  // namespace kv::ui::diagram
