// A block on the scene: draws one TDiagramBlock (shape, fill, shadow, picture,
// text) and tells the scene when the user moves it, so its links follow.
#pragma once

#include <QGraphicsItem>
#include <QImage>

#include "platform/ui/diagram/model/Diagram.h"

namespace kv::ui::diagram {

class TBlockItem : public QGraphicsItem {
 public:
  enum { Type = UserType + 1 };
  explicit TBlockItem(const TDiagramBlock& Block);

  const TDiagramBlock& Block() const { return FBlock; }
  // The block as it is now on the scene (its rectangle follows a drag).
  TDiagramBlock CurrentBlock() const;
  void SetBlock(const TDiagramBlock& Block);
  // The scene position of link point Index as the block stands now.
  QPointF LinkPoint(int Index) const;

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;

 protected:
  QVariant itemChange(GraphicsItemChange Change, const QVariant& Value) override;

 private:
  QRectF LocalRect() const { return {QPointF(0, 0), FBlock.Rect.size()}; }
  TDiagramBlock FBlock;  // as last applied; the position may differ during a drag
  QImage FPicture;       // FBlock.Picture decoded once
  bool FApplying = false;  // SetBlock is placing the item: no snapping
};

}  // namespace kv::ui::diagram
