// Attacks on the operation guard from outside: operations started from
// inside one (progress callback, timer, queued signal), failures, Cancel
// pressed twice, the windows closed by the user and by the window manager,
// and the progress windows used again for the next operation.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>

#include "organizer/operations/OperationCancelled.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/ProgressCancel.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::organizer {
namespace {

// A close as the window manager asks for it: a spontaneous close event
// delivered as the platform delivers it. True when the window takes it (and
// would go).
bool WindowManagerClose(QWidget& W) {
  QCloseEvent e;
  QSpontaneKeyEvent::setSpontaneous(&e);
  QApplication::instance()->notify(&W, &e);
  return e.isAccepted();
}

class GuardOutside : public ::testing::Test {
 protected:
  GuardOutside() {
    Command = Main.addAction(QStringLiteral("Compact"));
    Off = Main.addAction(QStringLiteral("Recover node"));
    Off->setEnabled(false);
    Key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+I")), &Main);
    QObject::connect(Key, &QShortcut::activated, [this] { ++Shortcuts; });
    OffKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")), &Main);
    OffKey->setEnabled(false);
    Main.show();
    Guard.Throttle().SetClock([this] { return Now += 50; });  // every Tick is due
  }

  bool App = (kv::testing::TestApp(), true);
  TOperationGuard Guard;
  QMainWindow Main;
  QAction* Command;
  QAction* Off;
  QShortcut* Key;
  QShortcut* OffKey;
  int Shortcuts = 0;
  int64_t Now = 0;
};

TEST_F(GuardOutside, NothingStartsFromInsideAnOperation) {
  TFormProgressCancel progress(Guard, &Main);
  int nested = 0;
  auto tryNested = [&] {
    if (Guard.Run(progress, [&] { ++nested; })) ADD_FAILURE() << "a second operation ran";
  };
  struct Case {
    const char* Name;
    std::function<void()> Start;  // arranges a nested start, then ticks
  };
  const Case cases[] = {
      {"from a progress callback", [&] { tryNested(); }},
      {"from a timer", [&] { QTimer::singleShot(0, &Main, tryNested); }},
      {"from a queued call", [&] { QMetaObject::invokeMethod(&Main, tryNested, Qt::QueuedConnection); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    bool ran = false;
    ASSERT_TRUE(Guard.Run(progress, [&] {
      c.Start();
      for (int i = 0; i < 3; ++i) Guard.Tick(nullptr);
      // The refused start took nothing away from the running one.
      EXPECT_TRUE(Guard.Busy());
      EXPECT_FALSE(Command->isEnabled());
      EXPECT_FALSE(Key->isEnabled());
      QTest::keyClick(&Main, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
      ran = true;
    }));
    EXPECT_TRUE(ran);
  }
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(Shortcuts, 0);
  // Everything is back exactly as before: on what was on, off what was off.
  EXPECT_TRUE(Command->isEnabled());
  EXPECT_FALSE(Off->isEnabled());
  EXPECT_TRUE(Key->isEnabled());
  EXPECT_FALSE(OffKey->isEnabled());
  // A timer left from inside an operation runs after it, and may start one.
  bool later = false;
  Guard.Run(progress, [&] { QTimer::singleShot(0, &Main, [&] { later = Guard.Run(progress, [] {}); }); });
  QTRY_VERIFY(later);
}

TEST_F(GuardOutside, FailuresAndClosesGiveEverythingBack) {
  TFormProgressCancel progress(Guard, &Main);
  struct Case {
    const char* Name;
    std::function<void()> Operation;
  };
  const Case cases[] = {
      {"runtime error", [] { throw std::runtime_error("disk full"); }},
      {"cancelled", [] { throw EOperationCancelled(); }},
      {"not a std exception", [] { throw 42; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_ANY_THROW(Guard.Run(progress, c.Operation));
    EXPECT_FALSE(Guard.Busy());
    EXPECT_TRUE(Command->isEnabled());
    EXPECT_TRUE(Key->isEnabled());
    EXPECT_FALSE(Off->isEnabled());
  }
  ASSERT_TRUE(Guard.Run(progress, [&] {
    // Cancel pressed twice is one cancel, heard by the next reports.
    QTest::mouseClick(progress.bnCancel, Qt::LeftButton);
    QTest::mouseClick(progress.bnCancel, Qt::LeftButton);
    EXPECT_TRUE(Guard.Tick(nullptr));
    EXPECT_TRUE(progress.DatabaseProgress(50, QStringLiteral("T"), 50));
    EXPECT_TRUE(progress.DatabaseProgress(60, QStringLiteral("T"), 60));
    // The window manager's close is a Cancel, the window stays; the main
    // window's close is refused meanwhile.
    progress.SetCancelled(false);
    EXPECT_FALSE(WindowManagerClose(progress));
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(WindowManagerClose(Main));
  }));
  // After the operation the main window closes as usual.
  EXPECT_TRUE(WindowManagerClose(Main));
}

TEST_F(GuardOutside, AProgressWindowUsedAgainAtOnceStaysUpAndStartsUncancelled) {
  TFormProgressCancel progress(Guard, &Main);
  progress.SetLinger(20);
  ASSERT_TRUE(Guard.Run(progress, [&] { QTest::mouseClick(progress.bnCancel, Qt::LeftButton); }));
  progress.CloseProgress();  // finished: it lingers before it hides
  ASSERT_TRUE(progress.isVisible());
  // The next operation starts while it lingers: the window stays up for the
  // whole of it and the old Cancel is not heard.
  bool cancelled = false;
  bool hidden = false;
  ASSERT_TRUE(Guard.Run(progress, [&] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) {
      cancelled |= progress.DatabaseProgress(10, QStringLiteral("T"), 10);
      hidden |= !progress.isVisible();
    }
  }));
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(hidden);
}

TEST_F(GuardOutside, TheFileAddWindowStartsEachCopyUncancelled) {
  TfrmAdding adding(Guard, &Main);
  auto stream = adding.StreamCallback();
  adding.ShowOperation(QStringLiteral("Importing file"), QStringLiteral("/tmp/a.bin"));
  EXPECT_THROW(Guard.Run(adding,
                         [&] {
                           QTest::mouseClick(adding.bnCancel, Qt::LeftButton);
                           stream(10);
                         }),
               EOperationCancelled);
  // The caller leaves the window up and starts the next copy.
  ASSERT_TRUE(adding.isVisible());
  adding.ShowOperation(QStringLiteral("Exporting file"), QStringLiteral("/tmp/b.bin"));
  EXPECT_NO_THROW(Guard.Run(adding, [&] {
    stream(10);
    stream(100);
  }));
  EXPECT_EQ(adding.Indicator->value(), 100);
  // Escape in the window is Cancel as well.
  EXPECT_THROW(Guard.Run(adding,
                         [&] {
                           QTest::keyClick(&adding, Qt::Key_Escape);
                           stream(20);
                         }),
               EOperationCancelled);
  EXPECT_TRUE(adding.isVisible());
}

// An operation started from a modal window (the change-password window's
// OK, say): its progress window still takes the user's Cancel click, as the
// window system delivers it.
TEST_F(GuardOutside, CancelReachesAnOperationStartedFromAModalWindow) {
  TFormProgressCancel progress(Guard, &Main);
  QDialog modal(&Main);
  bool cancelled = false;
  bool ran = false;
  kv::testing::OnNextModal([&](QWidget*) {
    ran = Guard.Run(progress, [&] {
      QApplication::processEvents();
      (void)QTest::qWaitForWindowExposed(&progress);
      const QPoint at = progress.bnCancel->mapTo(&progress, progress.bnCancel->rect().center());
      QTest::mouseClick(progress.windowHandle(), Qt::LeftButton, {}, at);
      cancelled = Guard.Tick(nullptr);
    });
    modal.reject();
  });
  modal.exec();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(Guard.Busy());
  // Once its caller hides it, nothing is left modal; shown again without a
  // modal window under it, it is the plain window it was.
  progress.hide();
  EXPECT_EQ(progress.windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(Guard.Run(progress, [&] { EXPECT_EQ(progress.windowModality(), Qt::NonModal); }));
}

// The progress window's own commands stay usable: the lock takes the
// commands of every other window, also when the progress window is a child
// of the main window.
TEST_F(GuardOutside, TheProgressWindowKeepsItsOwnShortcuts) {
  TFormProgressCancel progress(Guard, &Main);
  auto* stop = new QAction(QStringLiteral("Stop"), &progress);
  stop->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
  progress.addAction(stop);
  auto* key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+X")), &progress);
  ASSERT_TRUE(Guard.Run(progress, [&] {
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(key->isEnabled());
    EXPECT_FALSE(Command->isEnabled());
  }));
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(key->isEnabled());
}

}  // namespace
}  // namespace kv::organizer
