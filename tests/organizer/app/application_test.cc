// The application object's handler: an engine, archive or component error
// raised in an event handler (a button's command, a queued call) is shown
// once as an error box, and the program goes on.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

TApplication& App() {
  static int Argc = 1;
  static char Name[] = "organizer_app_test";
  static char* Argv[] = {Name, nullptr};
  static TApplication* A = new TApplication(Argc, Argv);  // kept: Qt's globals may go first
  return *A;
}

TEST(ApplicationTest, ExceptionsOfHandlersAreShown) {
  kv::ui::TScriptedDialogService Dialogs;
  App().SetDialogs(&Dialogs);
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
#if defined(__SANITIZE_ADDRESS__)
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
  App().SetDialogs(nullptr);
}

}  // namespace
}  // namespace kv::organizer
