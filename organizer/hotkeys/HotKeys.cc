/*
 * Installs one event filter on ten of the main window's actions and connects four of them to
 * handlers. A handler asks first for the pictures view, then for the files view, and calls the
 * matching entry of Targets. With neither view shown, delete and insert go to the tree, while save
 * and run do nothing. MayAct is asked in the filter and again in each handler, because a handler
 * is also reached when its action is triggered without a shortcut event or the method is called
 * directly.
 */
#include "organizer/hotkeys/HotKeys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>

#include "organizer/app/FrmMain.h"
#include "organizer/operations/OperationGuard.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer::hotkeys {

THotKeys::THotKeys(TFrmMain& Main) : QObject(&Main), FMain(Main) {
  for (QAction* a : {Main.HkDelete, Main.HkInsert, Main.HkSave, Main.HkRun, Main.HkQuit, Main.HkClose, Main.HkFind,
                     Main.HkAutoExpand, Main.FileNew, Main.FileOpen})
    a->installEventFilter(this);
  connect(Main.HkDelete, &QAction::triggered, this, &THotKeys::Delete);
  connect(Main.HkInsert, &QAction::triggered, this, &THotKeys::Insert);
  connect(Main.HkSave, &QAction::triggered, this, &THotKeys::Save);
  connect(Main.HkRun, &QAction::triggered, this, &THotKeys::Run);
}

bool THotKeys::MayAct() const {
  return QApplication::activeWindow() != nullptr && QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr && !FMain.Guard().Busy();
}

// Returning true ends the event before the action sees it, so triggered is not emitted. For the
// six actions without a handler here this is the only check in this class.
bool THotKeys::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Shortcut && !MayAct()) return true;
  return QObject::eventFilter(Watched, Event);
}

// A question that is set decides alone, even when it answers false; a view that does not exist
// counts as hidden.
bool THotKeys::Shown(const std::function<bool()>& Question, int View) const {
  if (Question) return Question();
  const QWidget* v = FMain.View(TViewKind(View));
  return v && v->isVisible();
}

void THotKeys::Delete() {
  if (!MayAct()) return;
  if (Shown(Targets.PicturesShown, int(TViewKind::Pictures))) {
    Call(Targets.DeletePicture);
  } else if (Shown(Targets.FilesShown, int(TViewKind::Files))) {
    // With the files view shown but nothing selected the key does nothing; it must not fall
    // through to deleting the tree's node.
    if (Targets.FileSelected && Targets.FileSelected()) Call(Targets.DeleteFile);
  } else {
    FMain.NodeDelete->trigger();
    FMain.HideContentViews();
    FMain.Tree()->setFocus();
  }
}

void THotKeys::Insert() {
  if (!MayAct()) return;
  if (Shown(Targets.PicturesShown, int(TViewKind::Pictures))) {
    Call(Targets.AddPicture);
  } else if (Shown(Targets.FilesShown, int(TViewKind::Files))) {
    Call(Targets.AddFile);
  } else {
    FMain.NodeNewChild->trigger();
  }
}

void THotKeys::Save() {
  if (!MayAct()) return;
  if (Shown(Targets.PicturesShown, int(TViewKind::Pictures))) {
    Call(Targets.SavePicture);
  } else if (Shown(Targets.FilesShown, int(TViewKind::Files)) && Targets.FileSelected && Targets.FileSelected()) {
    Call(Targets.ExportFile);
  }
}

void THotKeys::Run() {
  if (!MayAct()) return;
  if (Shown(Targets.PicturesShown, int(TViewKind::Pictures))) {
    Call(Targets.ShowBigPicture);
  } else if (Shown(Targets.FilesShown, int(TViewKind::Files)) && Targets.FileSelected && Targets.FileSelected()) {
    Call(Targets.OpenFile);
  }
}

}  // namespace kv::organizer::hotkeys
