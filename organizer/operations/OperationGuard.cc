#include "organizer/operations/OperationGuard.h"

#include <QCoreApplication>
#include <QWidget>

#include "organizer/operations/CommandLock.h"

namespace kv::organizer {

TOperationGuard::TOperationGuard() = default;
TOperationGuard::~TOperationGuard() = default;

bool TOperationGuard::Run(IOperationWindow& Window, const std::function<void()>& Operation) {
  if (Busy()) return false;
  struct TEnd {
    TOperationGuard& G;
    ~TEnd() {
      G.FLock.reset();
      G.FWindow = nullptr;
    }
  } end{*this};
  FWindow = &Window;
  QWidget* w = Window.OperationWindow();
  FLock = std::make_unique<TCommandLock>(w);
  if (w) {
    w->show();
    w->raise();
  }
  FThrottle.Restart();
  Operation();
  return true;
}

bool TOperationGuard::Tick(const std::function<void()>& Show) {
  if (!Busy()) {
    if (Show) Show();
    return false;
  }
  if (FThrottle.Due()) {
    if (Show) Show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return Cancelled();
}

bool TOperationGuard::Cancelled() const { return FWindow && FWindow->Cancelled(); }

}  // namespace kv::organizer
