/*
 * Looks up items in a diagram, hands out ids, places link ends and checks the diagram against its
 * limits. Blocks and links share one id space, which NextId and Validate both rely on. The lookups
 * scan the vectors in order and return pointers into them, so a result is lost once the vector
 * grows or is reordered. Validate stops at the first broken rule by throwing.
 */
#include "platform/ui/diagram/model/Diagram.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::ui::diagram {
namespace {

// Being noreturn, it lets callers use a pointer straight after the check that would have failed on
// null.
[[noreturn]] void Fail(const QString& Text) { throw EDiagramError(Text.toStdString()); }

// Both bounds are allowed; NaN and infinities are refused.
bool InRange(qreal V, qreal Lo, qreal Hi) { return std::isfinite(V) && V >= Lo && V <= Hi; }

void CheckColor(const QColor& C, const QString& What) {
  if (!C.isValid()) Fail(What + " is not a valid colour");
}

}  // namespace

const TDiagramBlock* TDiagram::FindBlock(TItemId Id) const {
  auto It = std::find_if(Blocks.begin(), Blocks.end(), [&](const auto& B) { return B.Id == Id; });
  return It == Blocks.end() ? nullptr : &*It;
}

TDiagramBlock* TDiagram::FindBlock(TItemId Id) {
  return const_cast<TDiagramBlock*>(std::as_const(*this).FindBlock(Id));
}

const TDiagramLink* TDiagram::FindLink(TItemId Id) const {
  auto It = std::find_if(Links.begin(), Links.end(), [&](const auto& L) { return L.Id == Id; });
  return It == Links.end() ? nullptr : &*It;
}

// Ids 1, 2 and 7 give 8, and an empty diagram gives 1. Gaps are filled only when the highest id is
// taken.
TItemId TDiagram::NextId() const {
  TItemId Max = 0;
  for (const auto& B : Blocks) Max = std::max(Max, B.Id);
  for (const auto& L : Links) Max = std::max(Max, L.Id);
  if (Max < std::numeric_limits<TItemId>::max()) return Max + 1;
  // A stored diagram may hold the highest id: then the lowest free one (the
  // limits on blocks and links leave most ids free).
  QSet<TItemId> Used;
  for (const auto& B : Blocks) Used.insert(B.Id);
  for (const auto& L : Links) Used.insert(L.Id);
  TItemId Id = 1;
  while (Used.contains(Id)) ++Id;
  return Id;
}

// Link points are fractions of the block's rectangle: point (1, 0.5) on a block at (10, 20) sized
// 100 by 60 lands at (110, 50). An unknown block gives (0, 0), and an index past the last point
// uses the last one.
QPointF TDiagram::EndPoint(const TLinkEnd& End) const {
  const TDiagramBlock* B = FindBlock(End.Block);
  if (!B) return {};
  auto Pts = ShapeLinkPoints(B->Shape);
  const QPointF U = Pts[std::clamp<size_t>(End.Point, 0, Pts.size() - 1)];
  return {B->Rect.left() + U.x() * B->Rect.width(), B->Rect.top() + U.y() * B->Rect.height()};
}

// Counts are checked before the loops so that an oversized diagram fails at once. Blocks go first
// because the link checks need the complete ById table.
void TDiagram::Validate() const {
  using namespace limits;
  if (Blocks.size() > size_t(kMaxBlocks)) Fail(QString("more than %1 blocks").arg(kMaxBlocks));
  if (Links.size() > size_t(kMaxLinks)) Fail(QString("more than %1 links").arg(kMaxLinks));
  QSet<TItemId> Ids;
  // Spares a scan of all blocks for each link end. The pointers stay valid because nothing changes
  // Blocks here.
  QHash<TItemId, const TDiagramBlock*> ById;
  ById.reserve(qsizetype(Blocks.size()));
  for (const TDiagramBlock& B : Blocks) {
    const QString What = QString("block %1").arg(B.Id);
    if (B.Id <= 0) Fail(What + ": identifier must be positive");
    if (Ids.contains(B.Id)) Fail(What + ": identifier used twice");
    Ids.insert(B.Id);
    ById.insert(B.Id, &B);
    const QRectF& R = B.Rect;
    if (!InRange(R.left(), -kMaxCoordinate, kMaxCoordinate) ||
        !InRange(R.top(), -kMaxCoordinate, kMaxCoordinate) ||
        !InRange(R.width(), 1, kMaxExtent) || !InRange(R.height(), 1, kMaxExtent))
      Fail(What + ": position or size out of range");
    if (B.Text.size() > kMaxTextLength) Fail(What + ": text too long");
    if (B.Picture.size() > kMaxPictureBytes) Fail(What + ": picture too large");
    const TBlockStyle& St = B.Style;
    CheckColor(St.LineColor, What + ": line colour");
    CheckColor(St.ShapeColor, What + ": shape colour");
    if (St.GradientColor) CheckColor(*St.GradientColor, What + ": gradient colour");
    CheckColor(St.Font.Color, What + ": font colour");
    if (!InRange(St.LineWidth, 0, kMaxLineWidth)) Fail(What + ": line width out of range");
    if (!InRange(St.Font.PointSize, 1, kMaxFontSize)) Fail(What + ": font size out of range");
    if (St.Font.Family.size() > 256) Fail(What + ": font family too long");
  }
  for (const TDiagramLink& L : Links) {
    const QString What = QString("link %1").arg(L.Id);
    if (L.Id <= 0) Fail(What + ": identifier must be positive");
    if (Ids.contains(L.Id)) Fail(What + ": identifier used twice");
    Ids.insert(L.Id);
    for (const TLinkEnd* E : {&L.Source, &L.Target}) {
      const TDiagramBlock* B = ById.value(E->Block, nullptr);
      if (!B) Fail(What + QString(": no block %1").arg(E->Block));
      // The allowed range depends on the block's shape: a Ground has one link point, so only index
      // 0 passes.
      if (E->Point < 0 || size_t(E->Point) >= ShapeLinkPoints(B->Shape).size())
        Fail(What + QString(": block %1 has no link point %2").arg(E->Block).arg(E->Point));
    }
    CheckColor(L.LineColor, What + ": line colour");
    if (!InRange(L.LineWidth, 0, kMaxLineWidth)) Fail(What + ": line width out of range");
  }
}

}  // namespace kv::ui::diagram
