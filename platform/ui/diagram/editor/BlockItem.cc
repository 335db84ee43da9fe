/*
 * Draws one diagram block and keeps its item in step with both the stored block and the user's
 * drag. SetBlock stores a copy, decodes its picture and places the item; from then on pos() holds
 * the position and FBlock the rest, so CurrentBlock and LinkPoint combine the two. paint works in
 * local coordinates with the block's top left corner at (0, 0). itemChange snaps a dragged
 * position to the grid, then reports the move to the scene.
 */
#include "platform/ui/diagram/editor/BlockItem.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "platform/ui/diagram/editor/DiagramScene.h"
#include "platform/ui/diagram/model/Editing.h"

namespace kv::ui::diagram {
namespace {
// Used by paint and by boundingRect, so a larger shadow widens the repainted area too and leaves
// no trails.
constexpr qreal kShadowOffset = 4;
constexpr qreal kHandle = 3;  // half size of a shown link point
}  // namespace

TBlockItem::TBlockItem(const TDiagramBlock& Block) {
  // Without ItemSendsGeometryChanges Qt would not call itemChange for moves, and neither snapping
  // nor BlockMoved would work.
  setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
  SetBlock(Block);
}

void TBlockItem::SetBlock(const TDiagramBlock& Block) {
  prepareGeometryChange();
  // Decodes only when the bytes differ or the decoded image disagrees with them about being empty.
  // Bytes that fail to decode leave FPicture null, so they are tried again on each call.
  if (Block.Picture != FBlock.Picture || FPicture.isNull() != Block.Picture.isEmpty())
    FPicture = Block.Picture.isEmpty() ? QImage() : QImage::fromData(Block.Picture, "PNG");
  FBlock = Block;
  // Held only around setPos, so that itemChange leaves a stored position off the grid exactly
  // where it is.
  FApplying = true;
  setPos(Block.Rect.topLeft());
  FApplying = false;
  update();
}

TDiagramBlock TBlockItem::CurrentBlock() const {
  TDiagramBlock B = FBlock;
  B.Rect.moveTopLeft(pos());
  return B;
}

QPointF TBlockItem::LinkPoint(int Index) const {
  const auto Pts = ShapeLinkPoints(FBlock.Shape);
  // An index out of range is clamped: -1 gives the first point, one past the end gives the last.
  // Points are fractions of the block: (0.5, 1) on a 100 by 40 block at (10, 20) gives (60, 60).
  const QPointF U = Pts[std::clamp<size_t>(size_t(std::max(Index, 0)), 0, Pts.size() - 1)];
  return pos() + QPointF(U.x() * FBlock.Rect.width(), U.y() * FBlock.Rect.height());
}

QRectF TBlockItem::boundingRect() const {
  // Covers half the outline, which straddles the edge, and the link point crosses. A line width of
  // 2 gives 1 + 3 + 1 = 5 units on the left and top, and 9 on the right and bottom with the
  // shadow.
  const qreal M = FBlock.Style.LineWidth / 2 + kHandle + 1;
  return LocalRect().adjusted(-M, -M, M + kShadowOffset, M + kShadowOffset);
}

QPainterPath TBlockItem::shape() const {
  QPainterPath P;
  // The whole rectangle takes clicks, also the corners outside a round outline and the inside of
  // an unfilled shape.
  P.addRect(LocalRect());
  return P;
}

void TBlockItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const TBlockStyle& S = FBlock.Style;
  const TShapeInfo& Info = ShapeInfo(FBlock.Shape);
  const QRectF R = LocalRect();
  const QPainterPath Outline = ShapeOutline(FBlock.Shape, R);
  Painter->setRenderHint(QPainter::Antialiasing);
  if (S.Shadow && Info.Filled)
    Painter->fillPath(Outline.translated(kShadowOffset, kShadowOffset), QColor(0, 0, 0, 80));
  if (Info.Filled) {
    if (S.GradientColor) {
      QLinearGradient G(R.topLeft(), R.bottomLeft());
      G.setColorAt(0, S.ShapeColor);
      G.setColorAt(1, *S.GradientColor);
      Painter->fillPath(Outline, G);
    } else {
      Painter->fillPath(Outline, S.ShapeColor);
    }
  }
  if (!FPicture.isNull()) {
    // Fits the picture inside the block without distortion: 200 by 100 in a 100 by 100 block
    // becomes 100 by 50, centred below.
    QSizeF Size = FPicture.size().scaled(R.size().toSize(), Qt::KeepAspectRatio);
    QRectF Target(QPointF(0, 0), Size);
    Target.moveCenter(R.center());
    Painter->drawImage(Target, FPicture);
  }
  // The width is tested because Qt draws a pen of width 0 as a one pixel line, not as nothing.
  if (FBlock.Shape != TBlockShape::Text && S.LineWidth > 0) {
    QPen Pen(S.LineColor, S.LineWidth);
    Pen.setCosmetic(false);
    Painter->strokePath(Outline, Pen);
  }
  if (!FBlock.Text.isEmpty()) {
    QFont F = Painter->font();
    if (!S.Font.Family.isEmpty()) F.setFamily(S.Font.Family);
    // Point sizes are taken at 96 dots per inch, the scene's own unit, so text
    // keeps its place in the block on every screen, printer and PDF.
    const int Dpi = Painter->device() ? Painter->device()->logicalDpiY() : 96;
    // At 192 dots per inch 12 points become 6, which is 16 device pixels, the same count as 12
    // points at 96.
    F.setPointSizeF(S.Font.PointSize * 96.0 / (Dpi > 0 ? Dpi : 96));
    F.setBold(S.Font.Bold);
    F.setItalic(S.Font.Italic);
    F.setUnderline(S.Font.Underline);
    Painter->setFont(F);
    Painter->setPen(S.Font.Color);
    Painter->drawText(R.adjusted(3, 3, -3, -3), Qt::AlignCenter | Qt::TextWordWrap, FBlock.Text);
  }
  auto* Scene = qobject_cast<TDiagramScene*>(scene());
  if (isSelected() && !(Scene && Scene->IsPrinting())) {
    // Width 0 makes the pen cosmetic: the frame stays one pixel wide at any zoom.
    Painter->setPen(QPen(QColor(0, 0, 200), 0, Qt::DashLine));
    Painter->setBrush(Qt::NoBrush);
    Painter->drawRect(R);
  }
  if (Scene && Scene->LinkPointsShown() && !Scene->IsPrinting()) {
    Painter->setPen(QPen(QColor(0, 0, 200), 0));
    for (QPointF U : ShapeLinkPoints(FBlock.Shape)) {
      const QPointF P(U.x() * R.width(), U.y() * R.height());
      Painter->drawLine(P + QPointF(-kHandle, -kHandle), P + QPointF(kHandle, kHandle));
      Painter->drawLine(P + QPointF(-kHandle, kHandle), P + QPointF(kHandle, -kHandle));
    }
  }
}

QVariant TBlockItem::itemChange(GraphicsItemChange Change, const QVariant& Value) {
  auto* Scene = qobject_cast<TDiagramScene*>(scene());
  // The value returned for ItemPositionChange replaces the proposed position, so the item itself
  // only ever lands on the snapped point.
  if (Scene && Change == ItemPositionChange && !FApplying && Scene->SnapGrid() > 0)
    return SnapToGrid(Value.toPointF(), Scene->SnapGrid());
  // Also sent when SetBlock moves an item already on the scene, as FApplying holds back only the
  // snapping.
  if (Scene && Change == ItemPositionHasChanged) Scene->BlockMoved(FBlock.Id);
  return QGraphicsItem::itemChange(Change, Value);
}

}  // namespace kv::ui::diagram
