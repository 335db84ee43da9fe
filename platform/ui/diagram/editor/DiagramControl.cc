/*
 * Joins scene, view, rulers and undo stack into one widget and turns user actions into undoable
 * edits. An edit goes through Change, which alters a copy of the diagram, validates it and pushes
 * a command that gives the result to the scene. The stack's indexChanged then resizes the scene
 * and emits Changed. SetDiagram goes round the stack and empties it, so a loaded diagram starts
 * without history. The Choose and Toggle methods ask through FChoices and hand the answer to the
 * Set methods, which act on the selection.
 */
#include "platform/ui/diagram/editor/DiagramControl.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGraphicsItem>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUndoStack>

#include "platform/ui/diagram/editor/DiagramChange.h"
#include "platform/ui/diagram/editor/DiagramChoices.h"
#include "platform/ui/diagram/editor/DiagramPrinting.h"
#include "platform/ui/diagram/editor/DiagramScene.h"
#include "platform/ui/diagram/editor/DiagramView.h"
#include "platform/ui/diagram/editor/Ruler.h"
#include "platform/ui/diagram/model/TextForm.h"

namespace kv::ui::diagram {

// FView takes FScene as an argument, so FScene must be declared before it in the class: members
// are initialised in the order of their declaration.
TDiagramControl::TDiagramControl(QWidget* Parent)
    : QWidget(Parent),
      FScene(new TDiagramScene(this)),
      FView(new TDiagramView(FScene, this)),
      FLeftRuler(new TDiagramRuler(Qt::Vertical, this)),
      FTopRuler(new TDiagramRuler(Qt::Horizontal, this)),
      FCorner(new QWidget(this)),
      FUndo(new QUndoStack(this)),
      FChoices(std::make_shared<TQtDiagramChoices>()) {
  setObjectName("atDiagram1");
  auto* Grid = new QGridLayout(this);
  Grid->setContentsMargins(0, 0, 0, 0);
  Grid->setSpacing(0);
  Grid->addWidget(FCorner, 0, 0);
  Grid->addWidget(FTopRuler, 0, 1);
  Grid->addWidget(FLeftRuler, 1, 0);
  Grid->addWidget(FView, 1, 1);
  // As wide as the left ruler and as high as the top one, so both rulers start level with the
  // view's edges.
  FCorner->setFixedSize(FLeftRuler->sizeHint().width(), FTopRuler->sizeHint().height());
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter sees arrow keys before the view does, which would otherwise scroll with them.
  FView->installEventFilter(this);
  FScene->setSceneRect(0, 0, 2000, 1400);

  connect(FView, &TDiagramView::ViewMoved, this, &TDiagramControl::UpdateRulers);
  connect(FView, &QWidget::customContextMenuRequested, this, &TDiagramControl::ShowPopup);
  connect(FScene, &TDiagramScene::InsertRequested, this,
          [this](TBlockShape Shape, QPointF At) { InsertBlock(Shape, At); });
  connect(FScene, &TDiagramScene::LinkRequested, this,
          [this](TLinkKind Kind, TLinkEnd S, TLinkEnd T) { LinkBlocks(S, T, Kind); });
  connect(FScene, &TDiagramScene::BlocksMoved, this, &TDiagramControl::OnBlocksMoved);
  connect(FScene, &TDiagramScene::EditTextRequested, this, [this](TItemId Id) {
    // EditText works on the first selected block, so the requested one has to be the whole
    // selection.
    SelectIds({Id});
    EditText();
  });
  connect(FScene, &TDiagramScene::Clicked, this, &TDiagramControl::Clicked);
  connect(FScene, &TDiagramScene::InsertModeChanged, this, &TDiagramControl::InsertModeChanged);
  connect(FScene, &QGraphicsScene::selectionChanged, this, &TDiagramControl::SelectionChanged);
  // Push, undo and redo emit this after the command has run, so the scene already holds the new
  // diagram. With items reaching to (2500, 900) the scene becomes 2900 wide and stays 1400 high.
  connect(FUndo, &QUndoStack::indexChanged, this, [this] {
    // The scene grows with the diagram but never loses its starting area.
    FScene->setSceneRect(FScene->itemsBoundingRect().adjusted(0, 0, 400, 400).united(QRectF(0, 0, 2000, 1400)));
    emit Changed();
  });
  UpdateRulers();
}

TDiagramControl::~TDiagramControl() {
  // The children outlive this part of the object: their signals must not
  // reach it while QWidget tears them down.
  FScene->disconnect(this);
  FView->disconnect(this);
  // Must come before clear, whose indexChanged would otherwise emit Changed from a control that is
  // being destroyed.
  FUndo->disconnect(this);
  // Commands refer to the scene: drop them while it still exists.
  FUndo->clear();
}

// ---- content ----

const TDiagram& TDiagramControl::Diagram() const { return FScene->Diagram(); }

// Replaces the diagram without an undo step. Validate throws before anything is touched, so a
// refused diagram leaves the current one and its history in place. The old commands are dropped
// because undoing one would bring back the previous diagram.
void TDiagramControl::SetDiagram(const TDiagram& Diagram) {
  Diagram.Validate();
  CancelInsert();
  FUndo->clear();
  FScene->clearSelection();
  FScene->ApplyDiagram(Diagram);
  FScene->setSceneRect(FScene->itemsBoundingRect().adjusted(0, 0, 400, 400).united(QRectF(0, 0, 2000, 1400)));
  // Applying the diagram directly does not move the undo index, so the signal has to be sent here.
  emit Changed();
}

void TDiagramControl::Clear() { SetDiagram({}); }

// The text is read in full before SetDiagram begins, so an EDiagramError from either step reaches
// the caller with the old diagram still shown.
void TDiagramControl::LoadFromText(QByteArrayView Text) { SetDiagram(ReadDiagramText(Text)); }

QByteArray TDiagramControl::SaveToText() const { return WriteDiagramText(FScene->CurrentDiagram()); }

// ---- edits ----

bool TDiagramControl::Change(const QString& Text, const std::function<void(TDiagram&)>& Edit) {
  // CurrentDiagram has the positions as they are on the scene now, while Diagram() is the one last
  // applied. The two differ after a drag.
  const TDiagram Before = FScene->CurrentDiagram();
  TDiagram After = Before;
  Edit(After);
  // The second test catches a finished drag. If a block went from x 10 to 30 and Edit does
  // nothing, After equals Before, but Diagram() still says 10, so the move is recorded.
  if (After == Before && Before == FScene->Diagram()) return false;
  try {
    After.Validate();
  } catch (const EDiagramError&) {
    // Past a limit (say, pasted beyond the block count or dragged too far):
    // the edit is refused and the scene shows the diagram as it was.
    FScene->ApplyDiagram(FScene->Diagram());
    // False stands for a refused edit as well as for one that changed nothing.
    return false;
  }
  // The state to undo to is Diagram(), not Before: for a drag, Before already has the new
  // positions and undo would do nothing. The push runs redo, so the scene shows After when this
  // returns.
  FUndo->push(new TDiagramChange(Text, FScene, FScene->Diagram(), std::move(After)));
  return true;
}

TItemId TDiagramControl::InsertBlock(TBlockShape Shape, QPointF At) {
  TDiagramBlock B;
  B.Shape = Shape;
  // At becomes the top left corner of the block, not its centre.
  B.Rect = QRectF(FGridOn ? SnapToGrid(At, FGridSize) : At, DefaultShapeSize(Shape));
  if (Shape == TBlockShape::Text) B.Style.ShapeColor = Qt::transparent;
  TItemId Id = 0;
  if (!Change(tr("Insert block"), [&](TDiagram& D) {
        // The id is taken from the copy being edited, so it is free in the diagram the block
        // joins.
        B.Id = Id = D.NextId();
        D.Blocks.push_back(B);
      }))
    return 0;
  // Possible only now: the item for the new id exists once Change has applied the diagram.
  SelectIds({Id});
  return Id;
}

TItemId TDiagramControl::LinkBlocks(TLinkEnd Source, TLinkEnd Target, TLinkKind Kind) {
  TItemId Id = 0;
  const bool Done = Change(tr("Link blocks"), [&](TDiagram& D) {
    TDiagramLink L;
    L.Id = Id = D.NextId();
    L.Kind = Kind;
    L.Source = Source;
    L.Target = Target;
    D.Links.push_back(L);
  });
  // Id is set inside the edit even if the result is refused, so Done decides what is returned.
  return Done ? Id : 0;
}

// The scene already shows the new positions, so the edit is empty and Change finds the difference
// by itself.
void TDiagramControl::OnBlocksMoved() { Change(tr("Move"), [](TDiagram&) {}); }

void TDiagramControl::MoveSelection(QPointF Delta) {
  const TIdSet Ids = SelectedIds();
  Change(tr("Move"), [&](TDiagram& D) {
    for (TDiagramBlock& B : D.Blocks)
      if (Ids.contains(B.Id)) {
        QPointF P = B.Rect.topLeft() + Delta;
        // Each block is snapped by itself, so blocks that stood off the grid can shift a little
        // against each other.
        if (FGridOn) P = SnapToGrid(P, FGridSize);
        B.Rect.moveTopLeft(P);
      }
  });
}

void TDiagramControl::DeleteSelection() {
  const TIdSet Ids = SelectedIds();
  if (!Ids.isEmpty()) Change(tr("Delete"), [&](TDiagram& D) { RemoveItems(D, Ids); });
}

void TDiagramControl::SelectAll() {
  // Every item that becomes selected makes the scene emit selectionChanged, so listeners run once
  // per item.
  for (QGraphicsItem* I : FScene->items()) I->setSelected(true);
}

void TDiagramControl::Copy() {
  const TDiagram Part = SubDiagram(FScene->CurrentDiagram(), SelectedIds());
  // Without a selected block the clipboard keeps what it had.
  if (Part.Blocks.empty()) return;
  auto* Data = new QMimeData;
  Data->setData(kDiagramMimeType, WriteDiagramText(Part));
  // The clipboard takes ownership of Data.
  QGuiApplication::clipboard()->setMimeData(Data);
  // The next paste starts again at the smallest offset.
  FPasteCount = 0;
}

void TDiagramControl::Cut() {
  // Has to come first, as it reads the selection that DeleteSelection removes.
  Copy();
  DeleteSelection();
}

bool TDiagramControl::Paste() {
  const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
  if (!Data || !Data->hasFormat(kDiagramMimeType)) return false;
  TDiagram Part;
  try {
    Part = ReadDiagramText(Data->data(kDiagramMimeType));  // from any program: checked
  } catch (const EDiagramError&) {
    return false;
  }
  if (Part.Blocks.empty()) return false;
  ++FPasteCount;
  // Repeated pastes step away from the original instead of covering each other: 16 units for the
  // first, 32 for the second.
  const qreal Off = 16 * FPasteCount;
  TIdSet Added;
  if (!Change(tr("Paste"), [&](TDiagram& D) { Added = MergeInto(D, Part, QPointF(Off, Off)); }))
    return false;  // would pass a limit: nothing was pasted
  // Selects the pasted copies in place of the originals, so they can be moved straight away.
  SelectIds(Added);
  return true;
}

void TDiagramControl::BringToFront() {
  const TIdSet Ids = SelectedIds();
  // The namespace is needed: inside the class the plain name finds this method, which hides the
  // free function.
  Change(tr("Bring to front"), [&](TDiagram& D) { diagram::BringToFront(D, Ids); });
}

void TDiagramControl::SendToBack() {
  const TIdSet Ids = SelectedIds();
  Change(tr("Send to back"), [&](TDiagram& D) { diagram::SendToBack(D, Ids); });
}

// Edits all selected blocks within one Change, so a single undo restores them together. Selected
// links are skipped, and if no block ends up different no command is pushed.
void TDiagramControl::ApplyToSelectedBlocks(const QString& Text,
                                            const std::function<void(TDiagramBlock&)>& Edit) {
  const TIdSet Ids = SelectedIds();
  Change(Text, [&](TDiagram& D) {
    for (TDiagramBlock& B : D.Blocks)
      if (Ids.contains(B.Id)) Edit(B);
  });
}

void TDiagramControl::ApplyToSelectedLinks(const QString& Text,
                                           const std::function<void(TDiagramLink&)>& Edit) {
  const TIdSet Ids = SelectedIds();
  Change(Text, [&](TDiagram& D) {
    for (TDiagramLink& L : D.Links)
      if (Ids.contains(L.Id)) Edit(L);
  });
}

void TDiagramControl::SetShapeColor(const QColor& Color) {
  ApplyToSelectedBlocks(tr("Shape colour"), [&](TDiagramBlock& B) { B.Style.ShapeColor = Color; });
}

void TDiagramControl::SetLineColor(const QColor& Color) {
  const TIdSet Ids = SelectedIds();
  // Blocks and links are changed in one edit, unlike the other setters, so one undo restores both.
  Change(tr("Line colour"), [&](TDiagram& D) {
    for (TDiagramBlock& B : D.Blocks)
      if (Ids.contains(B.Id)) B.Style.LineColor = Color;
    for (TDiagramLink& L : D.Links)
      if (Ids.contains(L.Id)) L.LineColor = Color;
  });
}

// An empty optional removes the gradient, and paint falls back to the plain shape colour.
void TDiagramControl::SetGradient(std::optional<QColor> Color) {
  ApplyToSelectedBlocks(tr("Gradient"), [&](TDiagramBlock& B) { B.Style.GradientColor = Color; });
}

void TDiagramControl::SetShadow(bool On) {
  ApplyToSelectedBlocks(tr("Shadow"), [&](TDiagramBlock& B) { B.Style.Shadow = On; });
}

void TDiagramControl::SetTextFont(const TDiagramFont& Font) {
  ApplyToSelectedBlocks(tr("Font"), [&](TDiagramBlock& B) { B.Style.Font = Font; });
}

void TDiagramControl::SetPicture(const QImage& Picture) {
  // Stays empty for a null image, which removes the picture from the blocks.
  QByteArray Png;
  if (!Picture.isNull()) {
    const int Side = limits::kMaxPictureSide;
    // Only shrinks, never enlarges: a picture of twice Side by Side becomes Side by half of Side.
    const QImage Fitted = Picture.width() > Side || Picture.height() > Side
                              ? Picture.scaled(Side, Side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : Picture;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    Fitted.save(&Buffer, "PNG");
    if (Png.size() > limits::kMaxPictureBytes) return;  // noise that PNG cannot pack
  }
  // Encoded once; the selected blocks share the same bytes, as QByteArray copies only on write.
  ApplyToSelectedBlocks(tr("Picture"), [&](TDiagramBlock& B) { B.Picture = Png; });
}

void TDiagramControl::SetBlockText(TItemId Id, const QString& Text) {
  Change(tr("Edit text"), [&](TDiagram& D) {
    // If the block no longer exists the copy stays as it was and the edit adds nothing. Longer
    // text is cut to the limit.
    if (TDiagramBlock* B = D.FindBlock(Id)) B->Text = Text.left(limits::kMaxTextLength);
  });
}

void TDiagramControl::SetSourceArrow(TArrowShape Arrow) {
  ApplyToSelectedLinks(tr("Source arrow"), [&](TDiagramLink& L) { L.Source.Arrow = Arrow; });
}

void TDiagramControl::SetTargetArrow(TArrowShape Arrow) {
  ApplyToSelectedLinks(tr("Target arrow"), [&](TDiagramLink& L) { L.Target.Arrow = Arrow; });
}

TIdSet TDiagramControl::SelectedIds() const { return FScene->SelectedIds(); }

void TDiagramControl::SelectIds(const TIdSet& Ids) { FScene->SelectIds(Ids); }

// ---- asking the user ----

TDiagramBlock* TDiagramControl::FirstSelectedBlock(TDiagram& D) const {
  // The result points into D, so it is valid only while the caller's diagram lives and its block
  // list is unchanged. First means first in the diagram's order, not in the order of clicks.
  const TIdSet Ids = SelectedIds();
  for (TDiagramBlock& B : D.Blocks)
    if (Ids.contains(B.Id)) return &B;
  return nullptr;
}

void TDiagramControl::ChooseShapeColor() {
  // A local copy keeps B valid while the dialog is open. The first selected block only supplies
  // the starting colour; the answer goes to all selected blocks.
  TDiagram D = Diagram();
  const TDiagramBlock* B = FirstSelectedBlock(D);
  if (!B) return;
  if (auto C = FChoices->ChooseColor(this, tr("Shape Colour"), B->Style.ShapeColor)) SetShapeColor(*C);
}

void TDiagramControl::ChooseLineColor() {
  if (SelectedIds().isEmpty()) return;
  TDiagram D = Diagram();
  const TDiagramBlock* B = FirstSelectedBlock(D);
  // With only links selected B is null and the dialog starts at black.
  if (auto C = FChoices->ChooseColor(this, tr("Diagram Line Colour"), B ? B->Style.LineColor : QColor(Qt::black)))
    SetLineColor(*C);
}

void TDiagramControl::ChooseFont() {
  TDiagram D = Diagram();
  const TDiagramBlock* B = FirstSelectedBlock(D);
  if (!B) return;
  if (auto F = FChoices->ChooseFont(this, B->Style.Font)) SetTextFont(*F);
}

void TDiagramControl::ChoosePicture() {
  TDiagram D = Diagram();
  if (!FirstSelectedBlock(D)) return;
  if (auto P = FChoices->ChoosePicture(this)) SetPicture(*P);
}

void TDiagramControl::EditText() {
  TDiagram D = Diagram();
  const TDiagramBlock* B = FirstSelectedBlock(D);
  if (!B) return;
  // The new text goes to this one block, however many are selected.
  const TItemId Id = B->Id;
  if (auto T = FChoices->EditText(this, B->Text)) SetBlockText(Id, *T);
}

void TDiagramControl::ToggleGradient() {
  TDiagram D = Diagram();
  const TDiagramBlock* B = FirstSelectedBlock(D);
  if (!B) return;
  // The first selected block decides for all. If it has a gradient, the gradient is removed from
  // every selected block; if not, they all get the chosen colour.
  if (B->Style.GradientColor)
    SetGradient(std::nullopt);
  else if (auto C = FChoices->ChooseColor(this, tr("Gradient"), Qt::white))
    SetGradient(*C);
}

void TDiagramControl::ToggleShadow() {
  TDiagram D = Diagram();
  // The new state is the opposite of the first block's: with the first off and the second on, both
  // end up on.
  if (const TDiagramBlock* B = FirstSelectedBlock(D)) SetShadow(!B->Style.Shadow);
}

// Must not be null, since the Choose methods call it without a check.
void TDiagramControl::SetChoices(std::shared_ptr<TDiagramChoices> Choices) {
  FChoices = std::move(Choices);
}

// ---- view ----

void TDiagramControl::SetZoom(int Percent) {
  // Out of range values are pulled in: 5 becomes 10, and 5000 becomes 1000.
  FZoom = std::clamp(Percent, 10, 1000);
  // Replaces the transform instead of multiplying it, so zooms do not add up: 250 always means a
  // scale of 2.5.
  FView->setTransform(QTransform::fromScale(FZoom / 100.0, FZoom / 100.0));
  UpdateRulers();
}

void TDiagramControl::SetGridOn(bool On) {
  FGridOn = On;
  // A step of 0 means no grid; TBlockItem snaps only when the step is above 0. Blocks already
  // placed are not moved by the switch.
  FScene->SetSnapGrid(On ? FGridSize : 0);
  FView->SetGrid(On ? FGridSize : 0);
}

// isHidden is used because isVisible is also false while the parent window is not shown yet, and
// ActLeftRuler would then start unchecked.
bool TDiagramControl::LeftRulerVisible() const { return !FLeftRuler->isHidden(); }

void TDiagramControl::SetLeftRulerVisible(bool On) {
  FLeftRuler->setVisible(On);
  // The corner is needed only where two rulers meet; left visible it would hold open the row or
  // column of a hidden one.
  FCorner->setVisible(On && TopRulerVisible());
}

bool TDiagramControl::TopRulerVisible() const { return !FTopRuler->isHidden(); }

void TDiagramControl::SetTopRulerVisible(bool On) {
  FTopRuler->setVisible(On);
  FCorner->setVisible(On && LeftRulerVisible());
}

void TDiagramControl::StartInsert(TBlockShape Shape) { FScene->StartInsert(Shape); }

void TDiagramControl::StartLink(TLinkKind Kind) { FScene->StartLink(Kind); }

void TDiagramControl::CancelInsert() { FScene->CancelInsert(); }

bool TDiagramControl::InInsertMode() const { return FScene->InInsertMode(); }

bool TDiagramControl::eventFilter(QObject* Watched, QEvent* Event) {
  // Arrow keys move the selected blocks: one unit, ten with Shift, a grid step with the grid on.
  if (Watched == FView && Event->type() == QEvent::KeyPress) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    // With the grid on Shift makes no difference, as the step is then the grid size.
    const qreal Step = FGridOn ? FGridSize : (Key->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QPointF Delta;
    switch (Key->key()) {
      case Qt::Key_Left: Delta = {-Step, 0}; break;
      case Qt::Key_Right: Delta = {Step, 0}; break;
      case Qt::Key_Up: Delta = {0, -Step}; break;
      case Qt::Key_Down: Delta = {0, Step}; break;
      // Other keys go on to the view as usual.
      default: return QWidget::eventFilter(Watched, Event);
    }
    // Each key press that moves something is an undo step of its own, since TDiagramChange does
    // not merge with the one before.
    MoveSelection(Delta);
    // Stops the key here, so the view does not scroll as well.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TDiagramControl::UpdateRulers() {
  // The scene point at the view's top left corner is where the rulers start. With scene x 50 at
  // the left edge and a zoom of 200, the top ruler gets 50 and a scale of 2.
  const QPointF Origin = FView->mapToScene(0, 0);
  // One factor serves both rulers because SetZoom scales both directions alike.
  const double Scale = FView->transform().m11();
  FTopRuler->SetOrigin(Origin.x(), Scale);
  FLeftRuler->SetOrigin(Origin.y(), Scale);
}

void TDiagramControl::ShowPopup(const QPoint& At) {
  if (!FPopupMenu) return;
  // A right click on an unselected item selects it alone first.
  if (QGraphicsItem* Item = FView->itemAt(At); Item && !Item->isSelected()) {
    // Done before the popup opens, so that SelectionChanged has already enabled the right actions.
    // A right click on a selected item keeps the whole selection, and one on empty ground leaves
    // it alone.
    FScene->clearSelection();
    Item->setSelected(true);
  }
  // At is in viewport coordinates, hence the mapping through the viewport and not through the
  // view.
  FPopupMenu->popup(FView->viewport()->mapToGlobal(At));
}

// ---- output ----

void TDiagramControl::Print(QPrinter& Printer) { PrintDiagram(*FScene, Printer); }

void TDiagramControl::PrintPreview() { PreviewDiagram(*FScene, this); }

bool TDiagramControl::ExportPdf(const QString& Path) { return ExportDiagramPdf(*FScene, Path); }

bool TDiagramControl::ExportPng(const QString& Path) { return ExportDiagramPng(*FScene, Path); }

// Works on the live scene, as the other output methods do, and not on the stored diagram.
QImage TDiagramControl::ToImage(qreal Scale) { return DiagramImage(*FScene, Scale); }

}  // namespace kv::ui::diagram
