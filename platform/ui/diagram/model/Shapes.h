// The catalogue of block shapes and link kinds the editor offers, by tool bar
// category, with each shape's outline and link points in a unit box.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <span>
#include <vector>

namespace kv::ui::diagram {

// The tool bar's categories in their order; the last offers everything.
QStringList DiagramCategories();
inline constexpr const char* kAllCategory = "All";
inline constexpr const char* kLinesCategory = "Lines";

enum class TBlockShape {
  // Live Diagram
  Rectangle, RoundRect, Ellipse, Triangle, Hexagon, Star, Text,
  // Flowchart
  Process, Terminator, Decision, Data, Document, PredefinedProcess, ManualInput,
  Preparation, Connector, OffPageConnector, Database, Delay, ManualOperation,
  // Arrows
  RightArrow, LeftArrow, UpArrow, DownArrow, LeftRightArrow, UpDownArrow, Chevron, Pentagon,
  // Electric
  Resistor, Capacitor, Inductor, Diode, Battery, Ground, Switch, Lamp,
};

// How a link runs between its two ends; offered by the "Lines" category.
enum class TLinkKind { Straight, Side, Curve };

struct TShapeInfo {
  TBlockShape Shape;
  const char* Key;       // name in the text form; never changes
  const char* Caption;   // tool bar text
  const char* Category;  // tool bar category
  bool Filled;           // false: a symbol drawn with lines only
};

struct TLinkKindInfo {
  TLinkKind Kind;
  const char* Key;
  const char* Caption;
};

std::span<const TShapeInfo> AllShapes();
const TShapeInfo& ShapeInfo(TBlockShape Shape);
// nullptr for an unknown key.
const TShapeInfo* ShapeByKey(const QString& Key);
// The shapes a category offers; "" or "All" gives every shape.
std::vector<TBlockShape> ShapesOfCategory(const QString& Category);

std::span<const TLinkKindInfo> AllLinkKinds();
const TLinkKindInfo& LinkKindInfo(TLinkKind Kind);
const TLinkKindInfo* LinkKindByKey(const QString& Key);

// The size a newly inserted block of Shape gets, in scene units.
QSizeF DefaultShapeSize(TBlockShape Shape);
// The outline of a shape drawn into Box.
QPainterPath ShapeOutline(TBlockShape Shape, const QRectF& Box);
// The points where links attach, in unit coordinates of the block's box.
std::span<const QPointF> ShapeLinkPoints(TBlockShape Shape);

}  // namespace kv::ui::diagram
