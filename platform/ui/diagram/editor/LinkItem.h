// A link on the scene: the line between two blocks' link points, drawn by its
// kind, with its end shapes; it re-routes whenever one of its blocks moves.
#pragma once

#include <QGraphicsItem>

#include "platform/ui/diagram/model/Diagram.h"

namespace kv::ui::diagram {

class TBlockItem;

class TLinkItem : public QGraphicsItem {
 public:
  enum { Type = UserType + 2 };
  TLinkItem(const TDiagramLink& Link, TBlockItem* Source, TBlockItem* Target);

  const TDiagramLink& Link() const { return FLink; }
  void SetLink(const TDiagramLink& Link, TBlockItem* Source, TBlockItem* Target);
  // Recomputes the route from the blocks' current places.
  void UpdateRoute();
  QPointF SourcePoint() const { return FRoute.elementAt(0); }
  QPointF TargetPoint() const { return FRoute.currentPosition(); }

  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;

 private:
  TDiagramLink FLink;
  TBlockItem* FSource;  // owned by the scene
  TBlockItem* FTarget;
  QPainterPath FRoute;  // the line in scene coordinates (the item stays at 0,0)
  QPainterPath FHeads;  // both end shapes
  QPainterPath FFilledHeads;
};

// The route of a link of Kind from From to To, leaving and entering the blocks
// in the directions given (unit vectors pointing out of each block).
QPainterPath LinkRoute(TLinkKind Kind, QPointF From, QPointF FromDir, QPointF To, QPointF ToDir);

}  // namespace kv::ui::diagram
