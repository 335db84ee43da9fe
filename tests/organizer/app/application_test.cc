// The application object's handler: an engine, archive or component error
// raised in an event handler (a button's command, a queued call) is shown
// once as an error box, and the program goes on.
#include <gtest/gtest.h>

#include "tests/support/Sanitizers.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "archive/KBXException.h"
#include "engine/base/runtime/ZYRException.h"
#include "organizer/app/Application.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"

namespace kv::organizer {
namespace {

TApplication& Application() {
  static int Argc = 1;
  static char Name[] = "organizer_app_test";
  static char* Argv[] = {Name, nullptr};
  static TApplication* A = new TApplication(Argc, Argv);  // kept: Qt's globals may go first
  return *A;
}

TEST(ApplicationTest, ExceptionsOfHandlersAreShown) {
  kv::ui::TScriptedDialogService Dialogs;
  Application().SetDialogs(&Dialogs);
  const std::function<void()> Raises[] = {
      [] { throw kv::engine::EZYRException(8501, "Table is read only"); },
      [] { throw kv::archive::EKBXException("TParcelon.OpenFile - file not found"); },
      [] { throw kv::ui::grid::ESheetError("Sheet file damaged"); },
      [] { throw 42; },
  };
  QPushButton Button;
  size_t Next = 0;
  QObject::connect(&Button, &QPushButton::clicked, [&] { Raises[Next++](); });
  {
#if KV_ASAN
    // Qt's widget code is built without unwinding clean-up: an exception that
    // crosses it leaves the few bytes of those frames behind. Not ours to free.
    __lsan::ScopedDisabler QtFrames;
#endif
    for (size_t I = 0; I < std::size(Raises); I++) QTest::mouseClick(&Button, Qt::LeftButton);
    // A queued call raising: shown the same way.
    QTimer::singleShot(0, [] { throw kv::archive::EKBXException("queued"); });
    QCoreApplication::processEvents();
  }

  const auto& Shown = Dialogs.Shown();
  ASSERT_EQ(Shown.size(), 5u);
  EXPECT_EQ(Shown[0].Text, "Table is read only - Native error: 08501");
  EXPECT_EQ(Shown[1].Text, "TParcelon.OpenFile - file not found");
  EXPECT_EQ(Shown[2].Text, "Sheet file damaged");
  EXPECT_EQ(Shown[3].Text, "Unknown exception");
  EXPECT_EQ(Shown[4].Text, "queued");
  for (const auto& R : Shown) {
    EXPECT_EQ(R.DlgType, kv::ui::TMsgDlgType::mtError);
    EXPECT_EQ(R.Buttons, kv::ui::mbOK);
  }
  Application().SetDialogs(nullptr);
}

// A box that runs the loop while it shows, as a real one does, and counts
// how many are open at once.
class LoopingDialogs : public kv::ui::TScriptedDialogService {
 public:
  int Open = 0, MostOpen = 0, Shown = 0;
  kv::ui::TModalResult MessageDlg(const QString& Msg, kv::ui::TMsgDlgType DlgType,
                                  kv::ui::TMsgDlgButtons Buttons) override {
    Shown++;
    MostOpen = std::max(MostOpen, ++Open);
    for (int I = 0; I < 20 && Shown < 200; I++) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Open--;
    return TScriptedDialogService::MessageDlg(Msg, DlgType, Buttons);
  }
};

// A handler that raises each time it runs (a timer's, a paint's) while its
// error box shows must not open a box inside the box, and so on until the
// stack runs out: errors while a box shows go to the error output.
TEST(ApplicationTest, AnErrorWhileTheErrorBoxShowsOpensNoSecondBox) {
  LoopingDialogs Dialogs;
  Application().SetDialogs(&Dialogs);
  // Each event raises and brings the next, as a view whose painting fails
  // is painted again while the box shows.
  int Events = 0;
  std::function<void()> Next = [&] {
    if (++Events >= 50) return;
    QTimer::singleShot(0, Next);
    throw kv::archive::EKBXException("paint failed");
  };
  {
#if KV_ASAN
    __lsan::ScopedDisabler QtFrames;
#endif
    QTimer::singleShot(0, Next);
    while (Events < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_EQ(Dialogs.MostOpen, 1);
  EXPECT_GE(Dialogs.Shown, 1);
  Application().SetDialogs(nullptr);
}

}  // namespace
}  // namespace kv::organizer
