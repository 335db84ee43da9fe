/*
 * Holds the table of link end shapes and builds the outline of a head at the end of a line.
 * Lookups by shape index the table directly, while lookups by key search it. ArrowPath draws each
 * head in one fixed pose and then maps it onto the line's direction, so a new shape only needs
 * drawing once.
 */
#include "platform/ui/diagram/model/Arrows.h"

#include "platform/ui/diagram/model/KeyTable.h"

#include <QLineF>
#include <QTransform>
#include <array>
#include <cmath>

namespace kv::ui::diagram {
namespace {

// Captions are the pop-up menu's texts, kept as the menu has always shown them.
constexpr std::array<TArrowInfo, 6> kArrows{{
    {TArrowShape::None, "none", "None"},
    {TArrowShape::LineArrow, "lineArrow", "Line Arrow"},
    {TArrowShape::SolidArrow, "solidArrow", "Solid Arrow"},
    {TArrowShape::Diamond, "diamond", "Diamond"},
    {TArrowShape::Ellipse, "ellipse", "Ellipse"},
    {TArrowShape::Rectangle, "rectangle", "Rectange"},
}};

}  // namespace

std::span<const TArrowInfo> AllArrowShapes() { return kArrows; }

// The enum value is the index, so the rows of kArrows must stay in the order of TArrowShape.
const TArrowInfo& ArrowInfo(TArrowShape Shape) { return kArrows[static_cast<size_t>(Shape)]; }

const TArrowInfo* ArrowByKey(const QString& Key) { return FindByKey(AllArrowShapes(), Key); }

bool IsArrowFilled(TArrowShape Shape) {
  return Shape != TArrowShape::None && Shape != TArrowShape::LineArrow;
}

QPainterPath ArrowPath(TArrowShape Shape, QPointF Tip, QPointF From, qreal Size) {
  QPainterPath P;
  if (Shape == TArrowShape::None) return P;
  // Drawn pointing along +x with the tip at the origin, then turned onto the line.
  const qreal H = Size / 2.5;
  switch (Shape) {
    case TArrowShape::None:
      break;
    case TArrowShape::LineArrow:
      P.moveTo(-Size, -H);
      P.lineTo(0, 0);
      P.lineTo(-Size, H);
      break;
    case TArrowShape::SolidArrow:
      P.moveTo(0, 0);
      P.lineTo(-Size, -H);
      P.lineTo(-Size, H);
      P.closeSubpath();
      break;
    case TArrowShape::Diamond:
      P.moveTo(0, 0);
      P.lineTo(-Size / 2, -H);
      P.lineTo(-Size, 0);
      P.lineTo(-Size / 2, H);
      P.closeSubpath();
      break;
    case TArrowShape::Ellipse:
      P.addEllipse(QRectF(-Size * 0.7, -H, Size * 0.7, 2 * H));
      break;
    case TArrowShape::Rectangle:
      P.addRect(QRectF(-Size * 0.7, -H, Size * 0.7, 2 * H));
      break;
  }
  QLineF Line(From, Tip);
  // A line of no length has no direction, so the head falls back to pointing along +x.
  if (Line.length() <= 0) Line = QLineF(Tip - QPointF(1, 0), Tip);
  QTransform T;
  T.translate(Tip.x(), Tip.y());
  // QLineF measures angles counter-clockwise, but rotate turns clockwise on a y-down scene, hence
  // the minus. A line going straight down has angle 270, and rotating by -270 turns +x to +y.
  T.rotate(-Line.angle());
  return T.map(P);
}

}  // namespace kv::ui::diagram
