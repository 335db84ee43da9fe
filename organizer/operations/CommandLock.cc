#include "organizer/operations/CommandLock.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

namespace kv::organizer {

namespace {

bool IsUserInput(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

// The window of the widget that owns O (an action or shortcut belongs to the
// window of its nearest widget parent); null when no widget owns it.
QWidget* OwnerWindow(QObject* O) {
  while (O && !O->isWidgetType()) O = O->parent();
  return O ? static_cast<QWidget*>(O)->window() : nullptr;
}

}  // namespace

TCommandLock::TCommandLock(QWidget* LiveWindow) : FLive(LiveWindow) {
  // The live window may be a child of another window: its own commands stay.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == FLive) continue;
    for (QAction* a : top->findChildren<QAction*>())
      if (a->isEnabled() && OwnerWindow(a) != FLive) {
        a->setEnabled(false);
        FActions.emplace_back(a);
      }
    for (QShortcut* s : top->findChildren<QShortcut*>())
      if (s->isEnabled() && OwnerWindow(s) != FLive) {
        s->setEnabled(false);
        FShortcuts.emplace_back(s);
      }
  }
  qApp->installEventFilter(this);
}

TCommandLock::~TCommandLock() {
  qApp->removeEventFilter(this);
  for (const auto& a : FActions)
    if (a) a->setEnabled(true);
  for (const auto& s : FShortcuts)
    if (s) s->setEnabled(true);
}

bool TCommandLock::Blocks(QObject* Target, QEvent* Event) const {
  if (!IsUserInput(Event->type())) return false;
  // Only the window manager's close is the user's; the program closes its own boxes.
  if (Event->type() == QEvent::Close && !Event->spontaneous()) return false;
  const QWidget* window = OwnerWindow(Target);
  if (!window) return Event->type() == QEvent::Shortcut;
  // A question the operation itself asks (a modal box over everything) is answered.
  return window != FLive.data() && window != QApplication::activeModalWidget();
}

bool TCommandLock::eventFilter(QObject* Target, QEvent* Event) {
  if (!Blocks(Target, Event)) return false;
  Event->ignore();
  return true;
}

}  // namespace kv::organizer
