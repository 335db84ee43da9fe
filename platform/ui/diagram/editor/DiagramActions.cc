/*
 * Builds the actions and the pop-up menu once, wires them to the control's methods and keeps their
 * enabled state current. Make creates an action and connects it when a plain method is enough; the
 * rest are connected by hand in the constructor. Selection, content and insert mode signals from
 * the control all lead to UpdateEnabled, which recomputes the state from scratch. The actions hold
 * no diagram data: what they act on is read from the control when they run.
 */
#include "platform/ui/diagram/editor/DiagramActions.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QUndoStack>

#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/DiagramScene.h"

namespace kv::ui::diagram {

// The control becomes the parent and so deletes this object. The order inside matters: All and
// UpdateEnabled read the action and menu pointers, so they may run only after every one of them is
// set.
TDiagramActions::TDiagramActions(TDiagramControl* Control) : QObject(Control), FControl(Control) {
  using C = TDiagramControl;
  ActDelete = Make("ActDelete", tr("Delete"), &C::DeleteSelection);
  ActDelete->setShortcut(QKeySequence::Delete);
  ActSelectAll = Make("ActSelectAll", tr("Select All"), &C::SelectAll);
  ActSelectAll->setShortcut(QKeySequence::SelectAll);
  ActInsertBlock = Make("ActInsertBlock", tr("Insert Block"), nullptr);
  connect(ActInsertBlock, &QAction::triggered, this,
          [this] { FControl->StartInsert(TBlockShape::Rectangle); });
  ActCancelInsert = Make("ActCancelInsert", tr("Cancel Insert"), &C::CancelInsert);
  ActEditText = Make("ActEditText", tr("EditText"), &C::EditText);
  ActCopy = Make("ActCopy", tr("Copy"), &C::Copy);
  ActCopy->setShortcut(QKeySequence::Copy);
  ActCut = Make("ActCut", tr("Cut"), &C::Cut);
  ActCut->setShortcut(QKeySequence::Cut);
  // Paste returns a bool and does not fit the type Make takes, hence the null slot and the lambda.
  ActPaste = Make("ActPaste", tr("Paste"), nullptr);
  ActPaste->setShortcut(QKeySequence::Paste);
  connect(ActPaste, &QAction::triggered, FControl, [this] { FControl->Paste(); });
  ActLeftRuler = Make("ActLeftRuler", tr("Left Ruler"), nullptr);
  ActLeftRuler->setCheckable(true);
  // The check mark is set before toggled is connected, so taking over the control's present state
  // does not call its setter. The top ruler and the grid follow the same order.
  ActLeftRuler->setChecked(Control->LeftRulerVisible());
  connect(ActLeftRuler, &QAction::toggled, FControl, &C::SetLeftRulerVisible);
  ActTopRuler = Make("ActTopRuler", tr("Top Ruler"), nullptr);
  ActTopRuler->setCheckable(true);
  ActTopRuler->setChecked(Control->TopRulerVisible());
  connect(ActTopRuler, &QAction::toggled, FControl, &C::SetTopRulerVisible);
  ActZoom100 = Make("ActZoom100", tr("Zoom 100%"), nullptr);
  connect(ActZoom100, &QAction::triggered, FControl, [this] { FControl->SetZoom(100); });
  ActGrid = Make("ActGrid", tr("Grid"), nullptr);
  ActGrid->setCheckable(true);
  ActGrid->setChecked(Control->GridOn());
  connect(ActGrid, &QAction::toggled, FControl, &C::SetGridOn);
  ActShapeColor = Make("ActShapeColor", tr("Shape Colour"), &C::ChooseShapeColor);
  ActLineColor = Make("ActLineColor", tr("Diagram Line Colour"), &C::ChooseLineColor);
  ActBlockPicture = Make("ActBlockPicture", tr("Picture"), &C::ChoosePicture);
  ActSendToBack = Make("ActSendToBack", tr("Send to Back"), &C::SendToBack);
  ActBringToFront = Make("ActBringToFront", tr("Bring to Front"), &C::BringToFront);
  ActFont = Make("ActFont", tr("Font"), &C::ChooseFont);
  ActGradient = Make("ActGradient", tr("Gradient"), &C::ToggleGradient);
  ActShadow = Make("ActShadow", tr("Shadow"), &C::ToggleShadow);
  ActUndo = Make("ActUndo", tr("Undo"), nullptr);
  ActUndo->setShortcut(QKeySequence::Undo);
  // Connected straight to the stack, which ignores the call when there is nothing to undo.
  connect(ActUndo, &QAction::triggered, Control->UndoStack(), &QUndoStack::undo);
  ActRedo = Make("ActRedo", tr("Redo"), nullptr);
  ActRedo->setShortcut(QKeySequence::Redo);
  connect(ActRedo, &QAction::triggered, Control->UndoStack(), &QUndoStack::redo);

  // Must exist before the two MakeArrowMenu calls, which use it as the parent of their menus.
  FPopupMenu = new QMenu(Control);
  FPopupMenu->setObjectName("PopupMenu1");
  SourceArrowMenu = MakeArrowMenu(tr("Source Arrow"), true);
  TargetArrowMenu = MakeArrowMenu(tr("Target Arrow"), false);
  FPopupMenu->addAction(ActLineColor);
  FPopupMenu->addAction(ActShapeColor);
  FPopupMenu->addAction(ActBlockPicture);
  FPopupMenu->addSeparator();
  FPopupMenu->addAction(ActFont);
  FPopupMenu->addAction(ActEditText);
  FPopupMenu->addSeparator();
  FPopupMenu->addMenu(SourceArrowMenu);
  FPopupMenu->addMenu(TargetArrowMenu);
  Control->SetPopupMenu(FPopupMenu);

  // Keys work while the diagram has the focus, whatever tool bar shows the actions.
  for (QAction* Act : All())
    if (!Act->shortcut().isEmpty()) {
      // A shortcut with this context works through the widgets the action was added to, so
      // addAction on the control is needed as well. Actions without a shortcut are not added.
      Act->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      Control->addAction(Act);
    }

  connect(Control, &C::SelectionChanged, this, &TDiagramActions::UpdateEnabled);
  // Changed follows each move of the undo stack's index, which is what keeps ActUndo and ActRedo
  // up to date.
  connect(Control, &C::Changed, this, &TDiagramActions::UpdateEnabled);
  connect(Control, &C::InsertModeChanged, this, &TDiagramActions::UpdateEnabled);
  UpdateEnabled();
}

// A null Slot leaves the connection to the caller. The object name lets the action be found with
// findChild, and this object owns it.
QAction* TDiagramActions::Make(const QString& Name, const QString& Text, void (TDiagramControl::*Slot)()) {
  auto* A = new QAction(Text, this);
  A->setObjectName(Name);
  if (Slot) connect(A, &QAction::triggered, FControl, Slot);
  return A;
}

QMenu* TDiagramActions::MakeArrowMenu(const QString& Title, bool Source) {
  auto* Menu = new QMenu(Title, FPopupMenu);
  // An action group is exclusive by default, so checking one arrow shape unchecks the one before
  // it.
  auto* Group = new QActionGroup(Menu);
  for (const TArrowInfo& Info : AllArrowShapes()) {
    QAction* A = Menu->addAction(QString::fromUtf8(Info.Caption));
    A->setCheckable(true);
    Group->addAction(A);
    // Copied for the lambda, which runs long after the loop's Info reference has gone.
    const TArrowShape Shape = Info.Shape;
    connect(A, &QAction::triggered, FControl, [this, Shape, Source] {
      if (Source)
        FControl->SetSourceArrow(Shape);
      else
        FControl->SetTargetArrow(Shape);
    });
  }
  // Shows the shape of the first selected link when the menu opens.
  connect(Menu, &QMenu::aboutToShow, Menu, [this, Menu, Source] {
    // The first link is the first in the diagram's own order, not the one clicked first.
    const TIdSet Ids = FControl->SelectedIds();
    for (const TDiagramLink& L : FControl->Diagram().Links)
      if (Ids.contains(L.Id)) {
        // The enum value serves as the menu index, so AllArrowShapes must list the shapes in enum
        // order starting at 0. setChecked emits toggled but not triggered, so opening the menu
        // does not edit the link.
        Menu->actions()[int((Source ? L.Source : L.Target).Arrow)]->setChecked(true);
        break;
      }
  });
  return Menu;
}

// The constructor finds the shortcuts through this list: a new action left out of it would keep
// the default shortcut context and not be added to the control. The items of the arrow menus are
// not included.
QList<QAction*> TDiagramActions::All() const {
  return {ActDelete, ActSelectAll, ActInsertBlock, ActCancelInsert, ActEditText, ActCopy, ActCut,
          ActPaste, ActLeftRuler, ActTopRuler, ActZoom100, ActGrid, ActShapeColor, ActLineColor,
          ActBlockPicture, ActSendToBack, ActBringToFront, ActFont, ActGradient, ActShadow,
          ActUndo, ActRedo};
}

void TDiagramActions::UpdateEnabled() {
  const TIdSet Ids = FControl->SelectedIds();
  bool Blocks = false, Links = false;
  // An id is looked up among both blocks and links, so a mixed selection sets both flags and
  // enables both groups.
  for (TItemId Id : Ids) {
    if (FControl->Scene()->BlockItem(Id)) Blocks = true;
    if (FControl->Scene()->LinkItem(Id)) Links = true;
  }
  // Copy and Cut need a block because TDiagramControl::Copy puts nothing on the clipboard for a
  // selection of links alone.
  for (QAction* A : {ActEditText, ActShapeColor, ActBlockPicture, ActSendToBack, ActBringToFront,
                     ActFont, ActGradient, ActShadow, ActCopy, ActCut})
    A->setEnabled(Blocks);
  ActDelete->setEnabled(Blocks || Links);
  ActLineColor->setEnabled(Blocks || Links);
  SourceArrowMenu->setEnabled(Links);
  TargetArrowMenu->setEnabled(Links);
  // ActPaste is not switched here: TDiagramControl::Paste looks at the clipboard itself when it
  // runs.
  ActCancelInsert->setEnabled(FControl->InInsertMode());
  ActUndo->setEnabled(FControl->UndoStack()->canUndo());
  ActRedo->setEnabled(FControl->UndoStack()->canRedo());
}

}  // namespace kv::ui::diagram
