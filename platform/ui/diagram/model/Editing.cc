/*
 * Copies, merges, removes and reorders parts of a diagram, and does the geometry for picking link
 * points and snapping. SubDiagram yields a part that still has its old ids, and MergeInto gives
 * such a part fresh ids and rewires its links, so the two together duplicate a selection. Drawing
 * order is the order of the Blocks vector, so restacking is just moving elements.
 */
#include "platform/ui/diagram/model/Editing.h"

#include <QHash>
#include <QLineF>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::ui::diagram {

TDiagram SubDiagram(const TDiagram& Diagram, const TIdSet& Ids) {
  TDiagram R;
  TIdSet Blocks;
  for (const TDiagramBlock& B : Diagram.Blocks)
    if (Ids.contains(B.Id)) {
      R.Blocks.push_back(B);
      Blocks.insert(B.Id);
    }
  // Links are chosen by their ends alone; their own ids in Ids play no role.
  for (const TDiagramLink& L : Diagram.Links)
    if (Blocks.contains(L.Source.Block) && Blocks.contains(L.Target.Block)) R.Links.push_back(L);
  return R;
}

// Part must not be the same object as Diagram, because the loops append to Diagram while walking
// Part.
TIdSet MergeInto(TDiagram& Diagram, const TDiagram& Part, QPointF Offset) {
  // Fresh ids count up from the next one and go round to 1 past the highest
  // possible id, skipping those in use.
  TIdSet Used;
  for (const TDiagramBlock& B : Diagram.Blocks) Used.insert(B.Id);
  for (const TDiagramLink& L : Diagram.Links) Used.insert(L.Id);
  TItemId Next = Diagram.NextId();
  auto Take = [&] {
    // Wraps before adding, as going past the highest id would overflow a signed integer.
    auto Step = [](TItemId Id) { return Id == std::numeric_limits<TItemId>::max() ? 1 : Id + 1; };
    while (Used.contains(Next)) Next = Step(Next);
    const TItemId Id = Next;
    Used.insert(Id);
    Next = Step(Id);
    return Id;
  };
  // Maps old block ids to new ones; it must be filled before the links are copied.
  QHash<TItemId, TItemId> NewId;
  TIdSet Added;
  for (TDiagramBlock B : Part.Blocks) {
    const TItemId Id = Take();
    NewId.insert(B.Id, Id);
    B.Id = Id;
    B.Rect.translate(Offset);
    Added.insert(B.Id);
    Diagram.Blocks.push_back(std::move(B));
  }
  for (TDiagramLink L : Part.Links) {
    // A link with an end outside Part has nothing to attach to and is dropped.
    if (!NewId.contains(L.Source.Block) || !NewId.contains(L.Target.Block)) continue;
    L.Id = Take();
    L.Source.Block = NewId.value(L.Source.Block);
    L.Target.Block = NewId.value(L.Target.Block);
    Added.insert(L.Id);
    Diagram.Links.push_back(std::move(L));
  }
  return Added;
}

void RemoveItems(TDiagram& Diagram, const TIdSet& Ids) {
  std::erase_if(Diagram.Blocks, [&](const TDiagramBlock& B) { return Ids.contains(B.Id); });
  std::erase_if(Diagram.Links, [&](const TDiagramLink& L) {
    return Ids.contains(L.Id) || Ids.contains(L.Source.Block) || Ids.contains(L.Target.Block);
  });
}

void BringToFront(TDiagram& Diagram, const TIdSet& Ids) {
  // The partition must be stable, or blocks would change order within each group.
  std::stable_partition(Diagram.Blocks.begin(), Diagram.Blocks.end(),
                        [&](const TDiagramBlock& B) { return !Ids.contains(B.Id); });
}

void SendToBack(TDiagram& Diagram, const TIdSet& Ids) {
  std::stable_partition(Diagram.Blocks.begin(), Diagram.Blocks.end(),
                        [&](const TDiagramBlock& B) { return Ids.contains(B.Id); });
}

int NearestLinkPoint(TBlockShape Shape, const QRectF& Rect, QPointF Pos) {
  const auto Pts = ShapeLinkPoints(Shape);
  int Best = 0;
  qreal BestDist = -1;
  for (size_t I = 0; I < Pts.size(); ++I) {
    const QPointF P(Rect.left() + Pts[I].x() * Rect.width(), Rect.top() + Pts[I].y() * Rect.height());
    const qreal D = QLineF(P, Pos).length();
    // The strict comparison lets the lower index win a tie; the negative start value means no
    // point measured yet.
    if (BestDist < 0 || D < BestDist) {
      BestDist = D;
      Best = int(I);
    }
  }
  return Best;
}

QPointF SnapToGrid(QPointF P, qreal Grid) {
  // A grid of zero or less turns snapping off and avoids dividing by zero.
  if (Grid <= 0) return P;
  return {std::round(P.x() / Grid) * Grid, std::round(P.y() / Grid) * Grid};
}

}  // namespace kv::ui::diagram
