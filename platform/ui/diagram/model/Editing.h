// Edits of a diagram as data, shared by the editor's commands and the
// clipboard: each takes a diagram and returns or changes it without a screen.
#pragma once

#include <QSet>

#include "platform/ui/diagram/model/Diagram.h"

namespace kv::ui::diagram {

using TIdSet = QSet<TItemId>;

// The given blocks with the links among them, plus given links whose both
// ends are among the blocks; drawing order kept.
TDiagram SubDiagram(const TDiagram& Diagram, const TIdSet& Ids);

// Adds Part to Diagram under fresh ids, moved by Offset; returns the new ids.
TIdSet MergeInto(TDiagram& Diagram, const TDiagram& Part, QPointF Offset);

// Removes the given blocks and links, and every link that touches a removed block.
void RemoveItems(TDiagram& Diagram, const TIdSet& Ids);

// Moves the given blocks to the front (end of the drawing order) or the back,
// keeping their order among themselves.
void BringToFront(TDiagram& Diagram, const TIdSet& Ids);
void SendToBack(TDiagram& Diagram, const TIdSet& Ids);

// The index of Shape's link point nearest to Pos for a block at Rect.
int NearestLinkPoint(TBlockShape Shape, const QRectF& Rect, QPointF Pos);

// Point P rounded to the nearest multiple of Grid in both axes.
QPointF SnapToGrid(QPointF P, qreal Grid);

}  // namespace kv::ui::diagram
