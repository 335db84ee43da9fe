// The one QApplication of a GUI test program, made on first use, and a way to
// act on the modal dialog that a call is about to show.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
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
