/*
 * Draws a link as a route between two block items with an arrow head at each end. SetLink stores
 * the link and its ends, and UpdateRoute works out the paths in scene coordinates; boundingRect,
 * shape and paint just read them. The route must therefore be updated whenever either block moves,
 * which the scene sees to. The block items are borrowed and have to outlive their use here.
 */
#include "platform/ui/diagram/editor/LinkItem.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <cmath>

#include "platform/ui/diagram/editor/BlockItem.h"
#include "platform/ui/diagram/editor/DiagramScene.h"

namespace kv::ui::diagram {
namespace {

constexpr qreal kHeadSize = 12;

// The direction a link leaves a block through link point Index: away from
// the block's centre along the dominant axis.
QPointF OutDirection(const TBlockItem* B, int Index) {
  const QPointF D = B->LinkPoint(Index) - B->mapToScene(B->Block().Rect.size().width() / 2,
                                                         B->Block().Rect.size().height() / 2);
  // An offset of (50, 30) from the centre gives right, (0, 30) gives down; a tie goes to the
  // horizontal.
  if (std::abs(D.x()) >= std::abs(D.y())) return {D.x() < 0 ? -1.0 : 1.0, 0};
  return {0, D.y() < 0 ? -1.0 : 1.0};
}

}  // namespace

QPainterPath LinkRoute(TLinkKind Kind, QPointF From, QPointF FromDir, QPointF To, QPointF ToDir) {
  QPainterPath P(From);
  switch (Kind) {
    case TLinkKind::Straight:
      P.lineTo(To);
      break;
    case TLinkKind::Side:
      // Leaves along its own axis, turns once or twice at right angles.
      if (FromDir.y() == 0) {
        // From (0, 0) to (100, 40) with both ends horizontal, the route turns at x = 50, through
        // (50, 0) and (50, 40). With a vertical target end it has the single corner (100, 0).
        const qreal MidX = ToDir.y() == 0 ? (From.x() + To.x()) / 2 : To.x();
        P.lineTo(MidX, From.y());
        if (ToDir.y() == 0) P.lineTo(MidX, To.y());
      } else {
        const qreal MidY = ToDir.x() == 0 ? (From.y() + To.y()) / 2 : To.y();
        P.lineTo(From.x(), MidY);
        if (ToDir.x() == 0) P.lineTo(To.x(), MidY);
      }
      P.lineTo(To);
      break;
    case TLinkKind::Curve: {
      // The control points lie a third of the distance out, 100 for a link 300 long, but at least
      // 30 so that short links still bend.
      const qreal Reach = std::max<qreal>(30, QLineF(From, To).length() / 3);
      P.cubicTo(From + FromDir * Reach, To + ToDir * Reach, To);
      break;
    }
  }
  return P;
}

TLinkItem::TLinkItem(const TDiagramLink& Link, TBlockItem* Source, TBlockItem* Target) {
  // Selectable but not movable: the route follows from the blocks alone.
  setFlags(ItemIsSelectable);
  SetLink(Link, Source, Target);
}

void TLinkItem::SetLink(const TDiagramLink& Link, TBlockItem* Source, TBlockItem* Target) {
  FLink = Link;
  FSource = Source;
  FTarget = Target;
  UpdateRoute();
}

void TLinkItem::UpdateRoute() {
  // Has to come before the paths change, since boundingRect is derived from them and the scene
  // must learn of the old area first.
  prepareGeometryChange();
  const QPointF From = FSource->LinkPoint(FLink.Source.Point);
  const QPointF To = FTarget->LinkPoint(FLink.Target.Point);
  FRoute = LinkRoute(FLink.Kind, From, OutDirection(FSource, FLink.Source.Point), To,
                     OutDirection(FTarget, FLink.Target.Point));
  // Each head points along the route's last (first) stretch.
  const QPointF NearTo = FRoute.pointAtPercent(FRoute.percentAtLength(std::max<qreal>(0, FRoute.length() - 1)));
  const QPointF NearFrom = FRoute.pointAtPercent(FRoute.percentAtLength(std::min<qreal>(1, FRoute.length())));
  FHeads = QPainterPath();
  FFilledHeads = QPainterPath();
  for (auto [Arrow, Tip, Back] : {std::tuple{FLink.Source.Arrow, From, NearFrom},
                                  std::tuple{FLink.Target.Arrow, To, NearTo}}) {
    const QPainterPath Head = ArrowPath(Arrow, Tip, Back, kHeadSize);
    (IsArrowFilled(Arrow) ? FFilledHeads : FHeads).addPath(Head);
  }
  update();
}

QRectF TLinkItem::boundingRect() const {
  const qreal M = FLink.LineWidth / 2 + 2;
  return FRoute.boundingRect().united(FHeads.boundingRect()).united(FFilledHeads.boundingRect())
      .adjusted(-M, -M, M, M);
}

QPainterPath TLinkItem::shape() const {
  QPainterPathStroker Stroker;
  // Makes thin links easier to click: width 1 gets a strip 6 wide, width 4 one of 8.
  Stroker.setWidth(std::max<qreal>(6, FLink.LineWidth + 4));
  return Stroker.createStroke(FRoute).united(FFilledHeads);
}

void TLinkItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem*, QWidget*) {
  Painter->setRenderHint(QPainter::Antialiasing);
  auto* Scene = qobject_cast<TDiagramScene*>(scene());
  const bool Marked = isSelected() && !(Scene && Scene->IsPrinting());
  QPen Pen(Marked ? QColor(0, 0, 200) : FLink.LineColor, FLink.LineWidth);
  if (Marked) Pen.setStyle(Qt::DashLine);
  Painter->setPen(Pen);
  Painter->setBrush(Qt::NoBrush);
  Painter->drawPath(FRoute);
  // A fresh solid pen, so the heads of a selected link are not dashed like its route.
  Painter->setPen(QPen(Pen.color(), FLink.LineWidth));
  Painter->drawPath(FHeads);
  Painter->setBrush(Pen.color());
  Painter->drawPath(FFilledHeads);
}

}  // namespace kv::ui::diagram
