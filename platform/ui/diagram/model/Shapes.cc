/*
 * Describes the block shapes and link kinds, and turns a shape plus a rectangle into a painter
 * path. The tables at the top give names, categories and whether a shape is filled, and the
 * lookups index or search them. Link points and outlines are both written in unit-box fractions,
 * (0, 0) being top left and (1, 1) bottom right, so they stretch together with the block. Changing
 * an outline may therefore call for a change to its link points too.
 */
#include "platform/ui/diagram/model/Shapes.h"

#include "platform/ui/diagram/model/KeyTable.h"

#include <QPolygonF>
#include <array>
#include <cmath>
#include <initializer_list>

namespace kv::ui::diagram {
namespace {

using S = TBlockShape;

// ShapeInfo uses the enum value as index, so the rows must follow the order of TBlockShape. The
// size is written out and has to grow with each new row.
constexpr std::array<TShapeInfo, 36> kShapes{{
    {S::Rectangle, "rectangle", "Rectangle", "Live Diagram", true},
    {S::RoundRect, "roundRect", "Rounded Rectangle", "Live Diagram", true},
    {S::Ellipse, "ellipse", "Ellipse", "Live Diagram", true},
    {S::Triangle, "triangle", "Triangle", "Live Diagram", true},
    {S::Hexagon, "hexagon", "Hexagon", "Live Diagram", true},
    {S::Star, "star", "Star", "Live Diagram", true},
    {S::Text, "text", "Text", "Live Diagram", false},
    {S::Process, "process", "Process", "Flowchart", true},
    {S::Terminator, "terminator", "Terminator", "Flowchart", true},
    {S::Decision, "decision", "Decision", "Flowchart", true},
    {S::Data, "data", "Data", "Flowchart", true},
    {S::Document, "document", "Document", "Flowchart", true},
    {S::PredefinedProcess, "predefinedProcess", "Predefined Process", "Flowchart", true},
    {S::ManualInput, "manualInput", "Manual Input", "Flowchart", true},
    {S::Preparation, "preparation", "Preparation", "Flowchart", true},
    {S::Connector, "connector", "Connector", "Flowchart", true},
    {S::OffPageConnector, "offPageConnector", "Off-page Connector", "Flowchart", true},
    {S::Database, "database", "Database", "Flowchart", true},
    {S::Delay, "delay", "Delay", "Flowchart", true},
    {S::ManualOperation, "manualOperation", "Manual Operation", "Flowchart", true},
    {S::RightArrow, "rightArrow", "Right Arrow", "Arrows", true},
    {S::LeftArrow, "leftArrow", "Left Arrow", "Arrows", true},
    {S::UpArrow, "upArrow", "Up Arrow", "Arrows", true},
    {S::DownArrow, "downArrow", "Down Arrow", "Arrows", true},
    {S::LeftRightArrow, "leftRightArrow", "Left-Right Arrow", "Arrows", true},
    {S::UpDownArrow, "upDownArrow", "Up-Down Arrow", "Arrows", true},
    {S::Chevron, "chevron", "Chevron", "Arrows", true},
    {S::Pentagon, "pentagon", "Pentagon Arrow", "Arrows", true},
    {S::Resistor, "resistor", "Resistor", "Electric", false},
    {S::Capacitor, "capacitor", "Capacitor", "Electric", false},
    {S::Inductor, "inductor", "Inductor", "Electric", false},
    {S::Diode, "diode", "Diode", "Electric", false},
    {S::Battery, "battery", "Battery", "Electric", false},
    {S::Ground, "ground", "Ground", "Electric", false},
    {S::Switch, "switch", "Switch", "Electric", false},
    {S::Lamp, "lamp", "Lamp", "Electric", false},
}};

// In the order of TLinkKind, since LinkKindInfo indexes it by value.
constexpr std::array<TLinkKindInfo, 3> kLinkKinds{{
    {TLinkKind::Straight, "straight", "Straight Line"},
    {TLinkKind::Side, "side", "Side Line"},
    {TLinkKind::Curve, "curve", "Curve"},
}};

// Link points: the middles of the four sides suit most shapes; symbols with
// two terminals link at their ends only.
const std::array<QPointF, 4> kSides{{{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}};
const std::array<QPointF, 2> kTerminals{{{0, 0.5}, {1, 0.5}}};
// Matches the upper end of the Ground symbol's lead.
const std::array<QPointF, 1> kTop{{{0.5, 0}}};
// The slanted edges are halfway between centre and corner at mid height, so the side points sit at
// 0.25 and 0.75 instead of on the box.
const std::array<QPointF, 4> kTriangleSides{{{0.5, 0}, {0.75, 0.5}, {0.5, 1}, {0.25, 0.5}}};

// Maps unit-box points into Box.
struct TUnit {
  QRectF Box;
  QPointF operator()(qreal U, qreal V) const {
    return {Box.left() + U * Box.width(), Box.top() + V * Box.height()};
  }
  // Repeats the first point at the end to close the outline; Pts must not be empty.
  QPolygonF Poly(std::initializer_list<QPointF> Pts) const {
    QPolygonF P;
    for (QPointF Q : Pts) P << (*this)(Q.x(), Q.y());
    P << P.first();
    return P;
  }
};

}  // namespace

// No row of kShapes has the category "Lines", so ShapesOfCategory returns an empty list for it.
QStringList DiagramCategories() {
  return {"Lines", "Flowchart", "Arrows", "Electric", "Live Diagram", kAllCategory};
}

std::span<const TShapeInfo> AllShapes() { return kShapes; }

// Shape must be one of the table's values, as the index is not checked.
const TShapeInfo& ShapeInfo(TBlockShape Shape) { return kShapes[static_cast<size_t>(Shape)]; }

const TShapeInfo* ShapeByKey(const QString& Key) { return FindByKey(AllShapes(), Key); }

// An empty category counts as the one for everything. The result keeps table order.
std::vector<TBlockShape> ShapesOfCategory(const QString& Category) {
  std::vector<TBlockShape> R;
  const bool All = Category.isEmpty() || Category == QLatin1String(kAllCategory);
  for (const TShapeInfo& I : kShapes)
    if (All || Category == QLatin1String(I.Category)) R.push_back(I.Shape);
  return R;
}

std::span<const TLinkKindInfo> AllLinkKinds() { return kLinkKinds; }

const TLinkKindInfo& LinkKindInfo(TLinkKind Kind) { return kLinkKinds[static_cast<size_t>(Kind)]; }

const TLinkKindInfo* LinkKindByKey(const QString& Key) { return FindByKey(AllLinkKinds(), Key); }

// The spans refer to constant arrays that last as long as the program, so callers may keep them.
// Link ends store an index into this list, so reordering the points of a shape would move the
// links of existing diagrams.
std::span<const QPointF> ShapeLinkPoints(TBlockShape Shape) {
  switch (Shape) {
    case S::Resistor: case S::Capacitor: case S::Inductor: case S::Diode:
    case S::Battery: case S::Switch: case S::Lamp:
      return kTerminals;
    case S::Ground:
      return kTop;
    case S::Triangle:
      return kTriangleSides;
    case S::LeftArrow: case S::RightArrow: case S::LeftRightArrow:
      return kTerminals;
    default:
      return kSides;
  }
}

QSizeF DefaultShapeSize(TBlockShape Shape) {
  switch (Shape) {
    // Square boxes, so that the ellipse drawn for Connector and Lamp comes out as a circle.
    case S::Connector: case S::Ground: case S::Lamp:
      return {40, 40};
    case S::Text:
      return {100, 30};
    default:
      // Filled shapes start at 100 by 60 and line symbols at 80 by 40. Text is not filled either,
      // but has been handled above.
      return ShapeInfo(Shape).Filled ? QSizeF(100, 60) : QSizeF(80, 40);
  }
}

// Builds the path in the coordinates of Box. Symbols made of separate strokes use moveTo between
// them, so they have open subpaths and no single closed outline. A shape without a case would give
// an empty path.
QPainterPath ShapeOutline(TBlockShape Shape, const QRectF& Box) {
  const TUnit U{Box};
  const qreal W = Box.width(), H = Box.height();
  QPainterPath P;
  switch (Shape) {
    case S::Rectangle: case S::Process: case S::Text:
      P.addRect(Box);
      break;
    case S::RoundRect:
      // Based on the shorter side so that the corners stay circular: a 100 by 60 box gets a radius
      // of 9.
      P.addRoundedRect(Box, std::min(W, H) * 0.15, std::min(W, H) * 0.15);
      break;
    case S::Terminator:
      // Half the shorter side makes the two short ends full half circles.
      P.addRoundedRect(Box, std::min(W, H) / 2, std::min(W, H) / 2);
      break;
    case S::Ellipse: case S::Connector: case S::Lamp:
      P.addEllipse(Box);
      if (Shape == S::Lamp) {  // a cross inside the circle
        // K is about 0.146, the place where the diagonal meets the circle, so the cross ends
        // exactly on the rim.
        const qreal K = 0.5 - 0.5 / std::sqrt(2.0);
        P.moveTo(U(K, K)); P.lineTo(U(1 - K, 1 - K));
        P.moveTo(U(1 - K, K)); P.lineTo(U(K, 1 - K));
      }
      break;
    case S::Triangle:
      P.addPolygon(U.Poly({{0.5, 0}, {1, 1}, {0, 1}}));
      break;
    case S::Hexagon: case S::Preparation:
      P.addPolygon(U.Poly({{0.2, 0}, {0.8, 0}, {1, 0.5}, {0.8, 1}, {0.2, 1}, {0, 0.5}}));
      break;
    case S::Star: {
      QPolygonF Poly;
      for (int I = 0; I < 10; ++I) {
        // Ten corners 36 degrees apart, starting at the top, alternate between the outer radius
        // 0.5 and the inner 0.2. I = 0 gives (0.5, 0), the upper tip.
        const qreal A = -M_PI / 2 + I * M_PI / 5, R = (I % 2) ? 0.2 : 0.5;
        Poly << U(0.5 + R * std::cos(A), 0.5 + R * std::sin(A));
      }
      Poly << Poly.first();
      P.addPolygon(Poly);
      break;
    }
    case S::Decision:
      P.addPolygon(U.Poly({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}));
      break;
    case S::Data:
      P.addPolygon(U.Poly({{0.2, 0}, {1, 0}, {0.8, 1}, {0, 1}}));
      break;
    case S::Document:
      P.moveTo(U(0, 0));
      P.lineTo(U(1, 0));
      P.lineTo(U(1, 0.85));
      // The wavy lower edge, drawn from right to left. The control point at 1.1 lies below the
      // box, but the curve itself only reaches about 0.98 and stays inside.
      P.cubicTo(U(0.75, 0.7), U(0.5, 1.1), U(0.25, 0.95));
      P.cubicTo(U(0.15, 0.9), U(0.05, 0.9), U(0, 0.95));
      P.closeSubpath();
      break;
    case S::PredefinedProcess:
      P.addRect(Box);
      P.moveTo(U(0.1, 0)); P.lineTo(U(0.1, 1));
      P.moveTo(U(0.9, 0)); P.lineTo(U(0.9, 1));
      break;
    case S::ManualInput:
      P.addPolygon(U.Poly({{0, 0.3}, {1, 0}, {1, 1}, {0, 1}}));
      break;
    case S::OffPageConnector:
      P.addPolygon(U.Poly({{0, 0}, {1, 0}, {1, 0.7}, {0.5, 1}, {0, 0.7}}));
      break;
    case S::Database:
      P.moveTo(U(0, 0.1));
      P.lineTo(U(0, 0.9));
      // Qt arc angles start at three o'clock and grow counter-clockwise. From 180 a sweep of +180
      // runs from the left through the bottom to the right, giving the rounded base.
      P.arcTo(QRectF(U(0, 0.8), U(1, 1)), 180, 180);
      P.lineTo(U(1, 0.1));
      // From 0 a sweep of +180 goes over the top and back to the left, the far rim of the lid.
      P.arcTo(QRectF(U(0, 0), U(1, 0.2)), 0, 180);
      P.closeSubpath();
      // The near rim is a subpath of its own after the body is closed; its negative sweep passes
      // through the bottom of the lid's ellipse.
      P.moveTo(U(1, 0.1));
      P.arcTo(QRectF(U(0, 0), U(1, 0.2)), 0, -180);
      break;
    case S::Delay:
      P.moveTo(U(0, 0));
      P.lineTo(U(0.5, 0));
      // The arc starts at the top of the full-box ellipse, where the previous line ended, and goes
      // clockwise through the right side to the bottom. Another start angle would make arcTo add a
      // joining line.
      P.arcTo(QRectF(U(0, 0), U(1, 1)), 90, -180);
      P.lineTo(U(0, 1));
      P.closeSubpath();
      break;
    case S::ManualOperation:
      P.addPolygon(U.Poly({{0, 0}, {1, 0}, {0.8, 1}, {0.2, 1}}));
      break;
    case S::RightArrow:
      // The shaft takes the middle half of the height and the head the last 0.4 of the width.
      // LeftArrow is the same list with each x replaced by 1 - x.
      P.addPolygon(U.Poly({{0, 0.25}, {0.6, 0.25}, {0.6, 0}, {1, 0.5}, {0.6, 1}, {0.6, 0.75}, {0, 0.75}}));
      break;
    case S::LeftArrow:
      P.addPolygon(U.Poly({{1, 0.25}, {0.4, 0.25}, {0.4, 0}, {0, 0.5}, {0.4, 1}, {0.4, 0.75}, {1, 0.75}}));
      break;
    case S::UpArrow:
      P.addPolygon(U.Poly({{0.25, 1}, {0.25, 0.4}, {0, 0.4}, {0.5, 0}, {1, 0.4}, {0.75, 0.4}, {0.75, 1}}));
      break;
    case S::DownArrow:
      P.addPolygon(U.Poly({{0.25, 0}, {0.25, 0.6}, {0, 0.6}, {0.5, 1}, {1, 0.6}, {0.75, 0.6}, {0.75, 0}}));
      break;
    case S::LeftRightArrow:
      P.addPolygon(U.Poly({{0, 0.5}, {0.25, 0}, {0.25, 0.25}, {0.75, 0.25}, {0.75, 0}, {1, 0.5},
                           {0.75, 1}, {0.75, 0.75}, {0.25, 0.75}, {0.25, 1}}));
      break;
    case S::UpDownArrow:
      P.addPolygon(U.Poly({{0.5, 0}, {1, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {1, 0.75}, {0.5, 1},
                           {0, 0.75}, {0.25, 0.75}, {0.25, 0.25}, {0, 0.25}}));
      break;
    case S::Chevron:
      P.addPolygon(U.Poly({{0, 0}, {0.7, 0}, {1, 0.5}, {0.7, 1}, {0, 1}, {0.3, 0.5}}));
      break;
    case S::Pentagon:
      P.addPolygon(U.Poly({{0, 0}, {0.7, 0}, {1, 0.5}, {0.7, 1}, {0, 1}}));
      break;
    case S::Resistor:
      P.moveTo(U(0, 0.5));
      P.lineTo(U(0.2, 0.5));
      // Six corners from x = 0.25 to 0.75, alternating between 0.2 and 0.8 in height, form the
      // zigzag between the two leads.
      for (int I = 0; I < 6; ++I) P.lineTo(U(0.25 + I * 0.1, (I % 2) ? 0.8 : 0.2));
      P.lineTo(U(0.8, 0.5));
      P.lineTo(U(1, 0.5));
      break;
    case S::Capacitor:
      P.moveTo(U(0, 0.5)); P.lineTo(U(0.45, 0.5));
      P.moveTo(U(0.45, 0.1)); P.lineTo(U(0.45, 0.9));
      P.moveTo(U(0.55, 0.1)); P.lineTo(U(0.55, 0.9));
      P.moveTo(U(0.55, 0.5)); P.lineTo(U(1, 0.5));
      break;
    case S::Inductor:
      P.moveTo(U(0, 0.5));
      P.lineTo(U(0.2, 0.5));
      // Four humps, each 0.15 wide, fill 0.2 to 0.8. Each arc begins at its left end, where the
      // last one stopped, and the negative sweep takes it over the top, so the coil is one
      // unbroken line.
      for (int I = 0; I < 4; ++I) P.arcTo(QRectF(U(0.2 + I * 0.15, 0.3), U(0.35 + I * 0.15, 0.7)), 180, -180);
      P.lineTo(U(1, 0.5));
      break;
    case S::Diode:
      P.moveTo(U(0, 0.5)); P.lineTo(U(0.3, 0.5));
      // addPolygon starts a new subpath, so the triangle is not joined to the lead drawn before
      // it.
      P.addPolygon(U.Poly({{0.3, 0.15}, {0.7, 0.5}, {0.3, 0.85}}));
      P.moveTo(U(0.7, 0.15)); P.lineTo(U(0.7, 0.85));
      P.moveTo(U(0.7, 0.5)); P.lineTo(U(1, 0.5));
      break;
    case S::Battery:
      P.moveTo(U(0, 0.5)); P.lineTo(U(0.42, 0.5));
      // The long plate spans 0.9 of the height and the short one 0.4; the gap between them is left
      // open.
      P.moveTo(U(0.42, 0.05)); P.lineTo(U(0.42, 0.95));
      P.moveTo(U(0.58, 0.3)); P.lineTo(U(0.58, 0.7));
      P.moveTo(U(0.58, 0.5)); P.lineTo(U(1, 0.5));
      break;
    case S::Ground:
      P.moveTo(U(0.5, 0)); P.lineTo(U(0.5, 0.45));
      // Three bars, 0.8, 0.5 and 0.2 of the width, each centred under the lead.
      P.moveTo(U(0.1, 0.45)); P.lineTo(U(0.9, 0.45));
      P.moveTo(U(0.25, 0.65)); P.lineTo(U(0.75, 0.65));
      P.moveTo(U(0.4, 0.85)); P.lineTo(U(0.6, 0.85));
      break;
    case S::Switch:
      P.moveTo(U(0, 0.5)); P.lineTo(U(0.3, 0.5));
      // Continues from the end of the left lead without a moveTo, so the lever stays attached
      // there. Its free end stops above the right contact at (0.7, 0.5), showing the switch open.
      P.lineTo(U(0.7, 0.15));
      P.moveTo(U(0.7, 0.5)); P.lineTo(U(1, 0.5));
      break;
  }
  return P;
}

}  // namespace kv::ui::diagram
