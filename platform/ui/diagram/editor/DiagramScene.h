// The scene that shows a TDiagram: one item per block and link, kept in step
// with the diagram by ApplyDiagram (items are reused by id, so selection and
// scroll position survive undo and redo). Mouse input here only reports what
// the user did (insert here, link these, moved these); the control turns
// reports into undoable changes.
#pragma once

#include <QGraphicsScene>
#include <QHash>
#include <QMultiHash>
#include <optional>

#include "platform/ui/diagram/model/Diagram.h"
#include "platform/ui/diagram/model/Editing.h"

class QGraphicsLineItem;

namespace kv::ui::diagram {

class TBlockItem;
class TLinkItem;

class TDiagramScene : public QGraphicsScene {
  Q_OBJECT
 public:
  explicit TDiagramScene(QObject* Parent = nullptr);
  ~TDiagramScene() override;

  // Makes the items show Diagram, reusing the items of ids that stay.
  void ApplyDiagram(const TDiagram& Diagram);
  // The diagram as last applied.
  const TDiagram& Diagram() const { return FDiagram; }
  // The diagram with the blocks where they stand now (after a drag).
  TDiagram CurrentDiagram() const;

  TBlockItem* BlockItem(TItemId Id) const { return FBlocks.value(Id, nullptr); }
  TLinkItem* LinkItem(TItemId Id) const { return FLinks.value(Id, nullptr); }
  TIdSet SelectedIds() const;
  void SelectIds(const TIdSet& Ids);

  // Insert mode: the next press inserts Shape, or drags a link of Kind.
  void StartInsert(TBlockShape Shape);
  void StartLink(TLinkKind Kind);
  void CancelInsert();
  bool InInsertMode() const { return FPendingShape || FPendingLink; }

  qreal SnapGrid() const { return FSnapGrid; }
  void SetSnapGrid(qreal Grid) { FSnapGrid = Grid; }
  bool LinkPointsShown() const { return FLinkPointsShown; }
  void SetLinkPointsShown(bool On);
  bool IsPrinting() const { return FPrinting; }
  void SetPrinting(bool On) { FPrinting = On; }

  // Called by a block item whose position changed.
  void BlockMoved(TItemId Id);

 signals:
  void InsertRequested(kv::ui::diagram::TBlockShape Shape, QPointF At);
  void LinkRequested(kv::ui::diagram::TLinkKind Kind, kv::ui::diagram::TLinkEnd Source,
                     kv::ui::diagram::TLinkEnd Target);
  void BlocksMoved();
  void EditTextRequested(kv::ui::diagram::TItemId Id);
  void InsertModeChanged(bool On);
  void Clicked();

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* Event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* Event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* Event) override;

 private:
  TBlockItem* BlockAt(QPointF Pos) const;
  void UpdateZ();

  TDiagram FDiagram;                          // as last applied
  QHash<TItemId, TBlockItem*> FBlocks;        // items owned by the scene
  QHash<TItemId, TLinkItem*> FLinks;
  QMultiHash<TItemId, TLinkItem*> FLinksOf;  // block id -> links touching it
  std::optional<TBlockShape> FPendingShape;
  std::optional<TLinkKind> FPendingLink;
  std::optional<TLinkEnd> FLinkStart;         // link being dragged from here
  QGraphicsLineItem* FRubberLink = nullptr;   // shows the link being dragged
  qreal FSnapGrid = 0;                        // 0: no snapping
  bool FLinkPointsShown = true;
  bool FPrinting = false;                     // hide selection marks while rendering
  bool FApplying = false;
};

}  // namespace kv::ui::diagram
