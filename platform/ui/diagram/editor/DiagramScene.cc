/*
 * Keeps one graphics item per block and link in step with a diagram value, and turns mouse input
 * into signals. Content enters through ApplyDiagram, which matches items to the diagram by id. A
 * drag moves the items but leaves FDiagram alone, so the two differ until a diagram is applied
 * again; CurrentDiagram combines them. The pending shape or link kind, the link start and the
 * rubber line form one state, which CancelInsert clears as a whole.
 */
#include "platform/ui/diagram/editor/DiagramScene.h"

#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>

#include "platform/ui/diagram/editor/BlockItem.h"
#include "platform/ui/diagram/editor/LinkItem.h"

namespace kv::ui::diagram {
namespace {

// Deletes the items whose ids Keep lacks.
template <class TItem>
void DeleteMissing(QHash<TItemId, TItem*>& Items, const TIdSet& Keep) {
  for (auto It = Items.begin(); It != Items.end();) {
    if (Keep.contains(It.key())) {
      ++It;
    } else {
      // Deleting a graphics item also takes it out of its scene; erase returns the next entry, so
      // the loop goes on from there.
      delete It.value();
      It = Items.erase(It);
    }
  }
}

}  // namespace

TDiagramScene::TDiagramScene(QObject* Parent) : QGraphicsScene(Parent) {
  // Links follow moving blocks; a static index would be rebuilt on every move.
  setItemIndexMethod(NoIndex);
}

TDiagramScene::~TDiagramScene() = default;

void TDiagramScene::ApplyDiagram(const TDiagram& Diagram) {
  // Makes BlockMoved return at once while items change: until FLinksOf is rebuilt below, it may
  // still point to link items that were just deleted.
  FApplying = true;
  // Blocks and links share this one set, so an id must be unique across both.
  TIdSet Keep;
  for (const TDiagramBlock& B : Diagram.Blocks) Keep.insert(B.Id);
  for (const TDiagramLink& L : Diagram.Links) Keep.insert(L.Id);
  // Links first: a link item must not outlive the blocks it points to.
  DeleteMissing(FLinks, Keep);
  DeleteMissing(FBlocks, Keep);
  for (const TDiagramBlock& B : Diagram.Blocks) {
    if (TBlockItem* Item = FBlocks.value(B.Id)) {
      // The item is left alone only when both its current and its stored block equal B; after a
      // drag one can match without the other.
      if (!(Item->CurrentBlock() == B) || !(Item->Block() == B)) Item->SetBlock(B);
    } else {
      auto* New = new TBlockItem(B);
      addItem(New);
      FBlocks.insert(B.Id, New);
    }
  }
  FLinksOf.clear();
  for (const TDiagramLink& L : Diagram.Links) {
    TBlockItem* From = FBlocks.value(L.Source.Block);
    TBlockItem* To = FBlocks.value(L.Target.Block);
    if (!From || !To) continue;  // Validate keeps this from happening
    TLinkItem* Item = FLinks.value(L.Id);
    if (Item) {
      // Done for every link, changed or not, because its blocks may have moved while BlockMoved
      // was muted.
      Item->SetLink(L, From, To);
    } else {
      Item = new TLinkItem(L, From, To);
      addItem(Item);
      FLinks.insert(L.Id, Item);
    }
    FLinksOf.insert(L.Source.Block, Item);
    // A link from a block to itself is entered once, or each move would route it twice.
    if (L.Target.Block != L.Source.Block) FLinksOf.insert(L.Target.Block, Item);
  }
  FDiagram = Diagram;
  // Reads FDiagram, so it has to follow the assignment.
  UpdateZ();
  FApplying = false;
}

void TDiagramScene::UpdateZ() {
  // Blocks in drawing order, links above every block.
  qreal Z = 0;
  // With three blocks and two links, the blocks get 0, 1 and 2 and the links 3 and 4. The block
  // lookup needs no null check, since ApplyDiagram has made an item for each block.
  for (const TDiagramBlock& B : FDiagram.Blocks) FBlocks.value(B.Id)->setZValue(Z++);
  for (const TDiagramLink& L : FDiagram.Links)
    if (TLinkItem* Item = FLinks.value(L.Id)) Item->setZValue(Z++);
}

TDiagram TDiagramScene::CurrentDiagram() const {
  TDiagram D = FDiagram;
  // Only the position comes from the item; the size stays as applied.
  for (TDiagramBlock& B : D.Blocks) B.Rect.moveTopLeft(FBlocks.value(B.Id)->pos());
  return D;
}

TIdSet TDiagramScene::SelectedIds() const {
  TIdSet Ids;
  for (QGraphicsItem* I : selectedItems()) {
    if (auto* B = qgraphicsitem_cast<TBlockItem*>(I)) Ids.insert(B->Block().Id);
    if (auto* L = qgraphicsitem_cast<TLinkItem*>(I)) Ids.insert(L->Link().Id);
  }
  return Ids;
}

void TDiagramScene::SelectIds(const TIdSet& Ids) {
  clearSelection();
  for (TItemId Id : Ids) {
    // Ids that have no item are skipped, so a set naming deleted blocks does no harm.
    if (TBlockItem* B = FBlocks.value(Id)) B->setSelected(true);
    if (TLinkItem* L = FLinks.value(Id)) L->setSelected(true);
  }
}

void TDiagramScene::StartInsert(TBlockShape Shape) {
  FPendingLink.reset();
  FPendingShape = Shape;
  emit InsertModeChanged(true);
}

void TDiagramScene::StartLink(TLinkKind Kind) {
  FPendingShape.reset();
  FPendingLink = Kind;
  emit InsertModeChanged(true);
}

void TDiagramScene::CancelInsert() {
  // Remembered before the reset, so that cancelling outside insert mode emits nothing.
  const bool Was = InInsertMode();
  FPendingShape.reset();
  FPendingLink.reset();
  FLinkStart.reset();
  delete FRubberLink;
  FRubberLink = nullptr;
  if (Was) emit InsertModeChanged(false);
}

void TDiagramScene::SetLinkPointsShown(bool On) {
  FLinkPointsShown = On;
  update();
}

void TDiagramScene::BlockMoved(TItemId Id) {
  if (FApplying) return;
  // A multi-hash keeps entries of equal key side by side, so the walk can stop at the first other
  // key.
  for (auto It = FLinksOf.find(Id); It != FLinksOf.end() && It.key() == Id; ++It)
    It.value()->UpdateRoute();
}

TBlockItem* TDiagramScene::BlockAt(QPointF Pos) const {
  for (QGraphicsItem* I : items(Pos))  // topmost first
    if (auto* B = qgraphicsitem_cast<TBlockItem*>(I)) return B;
  return nullptr;
}

void TDiagramScene::mousePressEvent(QGraphicsSceneMouseEvent* Event) {
  emit Clicked();
  if (Event->button() == Qt::LeftButton && FPendingShape) {
    // Copied because CancelInsert empties the optional. Cancelling before the signal means its
    // receivers already find insert mode off.
    const TBlockShape Shape = *FPendingShape;
    CancelInsert();  // the insert mode is never kept
    emit InsertRequested(Shape, Event->scenePos());
    Event->accept();
    return;
  }
  if (Event->button() == Qt::LeftButton && FPendingLink) {
    if (TBlockItem* B = BlockAt(Event->scenePos())) {
      const int Point = NearestLinkPoint(B->Block().Shape, B->CurrentBlock().Rect, Event->scenePos());
      // The mode stays on until the release, which needs FPendingLink for the kind. A press beside
      // every block ends it instead.
      FLinkStart = TLinkEnd{B->Block().Id, Point, TArrowShape::None};
      FRubberLink = addLine(QLineF(B->LinkPoint(Point), Event->scenePos()), QPen(Qt::gray, 0, Qt::DashLine));
      FRubberLink->setZValue(1e9);
    } else {
      CancelInsert();
    }
    Event->accept();
    return;
  }
  QGraphicsScene::mousePressEvent(Event);
}

void TDiagramScene::mouseMoveEvent(QGraphicsSceneMouseEvent* Event) {
  if (FRubberLink) {
    FRubberLink->setLine(QLineF(FRubberLink->line().p1(), Event->scenePos()));
    return;
  }
  QGraphicsScene::mouseMoveEvent(Event);
}

void TDiagramScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) {
  if (FLinkStart) {
    // Start and kind are copied before CancelInsert clears them. A release over no block drops the
    // link without a signal; one over the starting block requests a link to itself.
    const TLinkEnd Start = *FLinkStart;
    const TLinkKind Kind = FPendingLink.value_or(TLinkKind::Straight);
    TBlockItem* B = BlockAt(Event->scenePos());
    CancelInsert();
    if (B) {
      const int Point = NearestLinkPoint(B->Block().Shape, B->CurrentBlock().Rect, Event->scenePos());
      emit LinkRequested(Kind, Start, TLinkEnd{B->Block().Id, Point, TArrowShape::SolidArrow});
    }
    return;
  }
  // The base class goes first, so the check below sees the final positions. One signal covers the
  // whole drag, however many blocks moved.
  QGraphicsScene::mouseReleaseEvent(Event);
  for (const TDiagramBlock& B : FDiagram.Blocks)
    if (FBlocks.value(B.Id)->pos() != B.Rect.topLeft()) {
      emit BlocksMoved();
      break;
    }
}

void TDiagramScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* Event) {
  if (TBlockItem* B = BlockAt(Event->scenePos())) {
    emit EditTextRequested(B->Block().Id);
    Event->accept();
    return;
  }
  QGraphicsScene::mouseDoubleClickEvent(Event);
}

}  // namespace kv::ui::diagram
