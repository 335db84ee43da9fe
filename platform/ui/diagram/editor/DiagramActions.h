// The diagram control's standard actions, for tool bars and menus, and the
// control's pop-up menu built from them. Actions enable themselves by what is
// selected and what the undo stack holds.
#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace kv::ui::diagram {

class TDiagramControl;

class TDiagramActions : public QObject {
  Q_OBJECT
 public:
  explicit TDiagramActions(TDiagramControl* Control);

  QAction* ActDelete;
  QAction* ActSelectAll;
  QAction* ActInsertBlock;  // inserts a block of the last shape picked
  QAction* ActCancelInsert;
  QAction* ActEditText;
  QAction* ActCopy;
  QAction* ActCut;
  QAction* ActPaste;
  QAction* ActLeftRuler;
  QAction* ActTopRuler;
  QAction* ActZoom100;
  QAction* ActGrid;
  QAction* ActShapeColor;
  QAction* ActLineColor;
  QAction* ActBlockPicture;
  QAction* ActSendToBack;
  QAction* ActBringToFront;
  QAction* ActFont;
  QAction* ActGradient;
  QAction* ActShadow;
  QAction* ActUndo;
  QAction* ActRedo;
  QMenu* SourceArrowMenu;  // one checkable item per arrow shape
  QMenu* TargetArrowMenu;

  // "PopupMenu1": line colour, shape colour, picture, font, edit text and
  // the two arrow menus; set as the control's pop-up menu.
  QMenu* PopupMenu() const { return FPopupMenu; }
  QList<QAction*> All() const;

 private:
  QAction* Make(const QString& Name, const QString& Text, void (TDiagramControl::*Slot)());
  QMenu* MakeArrowMenu(const QString& Title, bool Source);
  void UpdateEnabled();

  TDiagramControl* FControl;  // owns this object
  QMenu* FPopupMenu;  // a child of the control
};

}  // namespace kv::ui::diagram
