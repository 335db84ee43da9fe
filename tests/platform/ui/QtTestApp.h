// The one QApplication of a GUI test program, made on first use, a stand-in
// for the window manager's activation, and a way to act on the modal dialog
// that a call is about to show.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kv::testing {

inline QApplication& TestApp() {
  static int Argc = 1;
  static char Name[] = "kv_gui_test";
  static char* Argv[] = {Name, nullptr};
  // Never destroyed: Qt's own globals may go first at exit.
  static QApplication* App = new QApplication(Argc, Argv);
  return *App;
}

// The offscreen platform has no window manager: when the active window
// hides (a dialog closed, a progress window done), no window is active
// afterwards, and keys reach no shortcut. A desktop's window manager hands
// activation back to the window the hidden one belongs to; tests that go on
// working the program after a dialog call this once to get the same.
inline void HandBackActivationOnHide() {
  class TStandIn : public QObject {
   protected:
    bool eventFilter(QObject* Target, QEvent* Event) override {
      if (!Target->isWidgetType()) return false;
      auto* Window = static_cast<QWidget*>(Target);
      if (!Window->isWindow()) return false;
      // Deactivated while being hidden: it was the active window.
      if (Event->type() == QEvent::WindowDeactivate && Window->isHidden()) FHidden = Window;
      if (Event->type() == QEvent::Hide && FHidden == Window) {
        FHidden = nullptr;
        QWidget* Owner = Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
        if (Owner && Owner->isVisible() && !QApplication::activeWindow()) QApplication::setActiveWindow(Owner);
      }
      return false;
    }

   private:
    QWidget* FHidden = nullptr;  // the active window being hidden
  };
  static QObject* StandIn = [] {
    auto* S = new TStandIn;
    TestApp().installEventFilter(S);
    return S;
  }();
  (void)StandIn;
}

// Runs Act on the next modal dialog once it is shown (Act must close it).
// Call before the code that shows the dialog.
inline void OnNextModal(std::function<void(QWidget*)> Act) {
  TestApp();
  auto Poll = std::make_shared<std::function<void()>>();
  auto Started = std::make_shared<QElapsedTimer>();
  Started->start();
  *Poll = [Act, Poll, Started] {
    if (QWidget* W = QApplication::activeModalWidget(); W && W->isVisible()) {
      Act(W);
      *Poll = nullptr;  // break the cycle once done
    } else if (Started->elapsed() < 10000) {
      QTimer::singleShot(5, *Poll);
    } else {
      *Poll = nullptr;  // no dialog came: give up
    }
  };
  QTimer::singleShot(0, *Poll);
}

}  // namespace kv::testing
