// A diagram as data: blocks in drawing order (first is at the back) and the
// links between their link points. Copies are cheap (pictures are shared).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/ui/diagram/model/Arrows.h"
#include "platform/ui/diagram/model/Shapes.h"

namespace kv::ui::diagram {

using TItemId = std::int32_t;

struct TDiagramFont {
  QString Family;  // empty: the application's default family
  qreal PointSize = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  QColor Color = Qt::black;
  bool operator==(const TDiagramFont&) const = default;
};

struct TBlockStyle {
  QColor LineColor = Qt::black;
  QColor ShapeColor = Qt::white;
  std::optional<QColor> GradientColor;  // set: the fill runs from ShapeColor to it, top to bottom
  bool Shadow = false;
  qreal LineWidth = 1;
  TDiagramFont Font;
  bool operator==(const TBlockStyle&) const = default;
};

struct TDiagramBlock {
  TItemId Id = 0;
  TBlockShape Shape = TBlockShape::Rectangle;
  QRectF Rect;      // in scene units (1/96 inch)
  QString Text;     // may hold several lines
  TBlockStyle Style;
  QByteArray Picture;  // PNG bytes, empty when the block has none
  bool operator==(const TDiagramBlock&) const = default;
};

struct TLinkEnd {
  TItemId Block = 0;
  int Point = 0;  // index into the block shape's link points
  TArrowShape Arrow = TArrowShape::None;
  bool operator==(const TLinkEnd&) const = default;
};

struct TDiagramLink {
  TItemId Id = 0;
  TLinkKind Kind = TLinkKind::Straight;
  TLinkEnd Source;
  TLinkEnd Target;
  QColor LineColor = Qt::black;
  qreal LineWidth = 1;
  bool operator==(const TDiagramLink&) const = default;
};

// Raised for a diagram that breaks its own rules or a text form that cannot be read.
class EDiagramError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TDiagram {
  std::vector<TDiagramBlock> Blocks;
  std::vector<TDiagramLink> Links;

  bool operator==(const TDiagram&) const = default;
  bool IsEmpty() const { return Blocks.empty() && Links.empty(); }

  const TDiagramBlock* FindBlock(TItemId Id) const;
  TDiagramBlock* FindBlock(TItemId Id);
  const TDiagramLink* FindLink(TItemId Id) const;
  // One more than the highest id of any block or link; the lowest free id
  // once the highest possible id is taken.
  TItemId NextId() const;
  // The scene position of a link end (the block's link point).
  QPointF EndPoint(const TLinkEnd& End) const;

  // Raises EDiagramError when ids repeat, a link names a missing block or
  // link point, or a geometry or style value is out of range.
  void Validate() const;
};

// Limits every diagram keeps, so that a damaged or hostile text cannot make
// the editor allocate or draw without bound.
namespace limits {
inline constexpr int kMaxBlocks = 100000;
inline constexpr int kMaxLinks = 200000;
inline constexpr qreal kMaxCoordinate = 1e6;  // |x|, |y| of any corner
inline constexpr qreal kMaxExtent = 1e5;      // width and height
inline constexpr int kMaxTextLength = 1 << 20;
inline constexpr qreal kMaxFontSize = 500;
inline constexpr qreal kMaxLineWidth = 100;
inline constexpr int kMaxPictureBytes = 16 << 20;
inline constexpr int kMaxPictureSide = 4096;
}  // namespace limits

}  // namespace kv::ui::diagram
