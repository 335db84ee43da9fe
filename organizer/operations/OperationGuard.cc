#include "organizer/operations/OperationGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "organizer/operations/CommandLock.h"

namespace kv::organizer {

namespace {

// An operation started from a modal window (the password window's OK, say)
// shows its window modal above that one, else the modal window keeps every
// click from its Cancel button. It turns non-modal again once hidden: the
// modality of a showing window cannot change without leaving the program
// blocked.
class TModalUntilHidden : public QObject {
 public:
  explicit TModalUntilHidden(QWidget* Window) : QObject(Window) {
    Window->setWindowModality(Qt::ApplicationModal);
    Window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Target, QEvent* Event) override {
    if (Event->type() == QEvent::Hide) {
      static_cast<QWidget*>(Target)->setWindowModality(Qt::NonModal);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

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
    if (!w->isVisible() && w->windowModality() == Qt::NonModal && QApplication::activeModalWidget())
      new TModalUntilHidden(w);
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
