// The shapes a link can show at its source and target ends.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QStringList>
#include <span>

namespace kv::ui::diagram {

enum class TArrowShape { None, LineArrow, SolidArrow, Diamond, Ellipse, Rectangle };

struct TArrowInfo {
  TArrowShape Shape;
  const char* Key;      // name in the text form
  const char* Caption;  // menu text
};

std::span<const TArrowInfo> AllArrowShapes();
const TArrowInfo& ArrowInfo(TArrowShape Shape);
const TArrowInfo* ArrowByKey(const QString& Key);

// The head drawn at Tip for a line arriving from From; Size is its length.
// Open heads (line arrow) are strokes only; IsArrowFilled tells which.
QPainterPath ArrowPath(TArrowShape Shape, QPointF Tip, QPointF From, qreal Size);
bool IsArrowFilled(TArrowShape Shape);

}  // namespace kv::ui::diagram
