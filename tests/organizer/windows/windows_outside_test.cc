// Attacks on the four small windows from outside: long texts given while
// they show, at the scale the test runs with (100 %, and 200 % through
// QT_SCALE_FACTOR), and the password and compression-level windows closed
// with Escape or opened with positions out of range.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "platform/ui/QtDialogService.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/windows/WindowSamples.h"
#include "tests/support/Screenshot.h"

namespace kv::organizer {
namespace {

using ui::TScriptedDialogService;

TEST(SmallWindowsOutside, LongTextsGivenWhileShowingStayReadable) {
  testing::TWindows w;
  w.Main.show();
  const QString path = QStringLiteral("/home/user/") + QString(12, QChar('d')) + QStringLiteral("/") +
                       QString::fromUtf8("\xC3\x9C" "bersicht der Jahresabschl\xC3\xBC" "sse 2025.xlsx");
  const QString table = QStringLiteral("NodePicturesOfTheWholeCollection");
  struct Case {
    const char* Name;
    QDialog* Window;
    std::function<void()> Fill;  // given once the window shows
  };
  const Case cases[] = {
      {"progress", w.Progress,
       [&] {
         w.Progress->InitProgressForm(QStringLiteral("Restore"), QStringLiteral("Restoring the collection from ") + path);
         w.Progress->SetIndicator22(table, 35);
         w.Progress->DatabaseProgress(40, table + table, 80);
       }},
      {"file add", w.Adding, [&] { w.Adding->ShowOperation(QStringLiteral("Exporting file"), path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.Window));
    c.Fill();
    QApplication::processEvents();  // the layouts settle
    for (const std::string& clipped : kv::test::ClippedTexts(c.Window)) ADD_FAILURE() << clipped;
    c.Window->hide();
  }
}

TEST(SmallWindowsOutside, EscapeCancelsAndOutOfRangePositionsFallBack) {
  testing::TWindows w;
  TScriptedDialogService dialogs;
  auto escape = [&](QWidget* Focus) {
    dialogs.AnswerWindow([Focus](QDialog&) { QTest::keyClick(Focus, Qt::Key_Escape); });
  };
  // The password window: Escape is Cancel in both modes, and changes nothing.
  int changes = 0;
  w.Password->OnChangePassword = [&](const QString&, bool) { ++changes; };
  escape(w.Password->Edit1);
  EXPECT_EQ(w.Password->GetPassword(dialogs), std::nullopt);
  escape(w.Password->Edit1);
  EXPECT_FALSE(w.Password->ChangePassword(dialogs, true));
  EXPECT_EQ(changes, 0);
  // Typed, then cancelled: the next use starts empty, without the check box.
  dialogs.AnswerWindow([&](QDialog&) {
    w.Password->Edit1->insert(QString::fromUtf8("p\xC3\xA4ss w\xC3\xB6rd"));  // typed through an input method
    QTest::mouseClick(w.Password->BitBtn2, Qt::LeftButton);
  });
  EXPECT_FALSE(w.Password->ChangePassword(dialogs, false));
  dialogs.AnswerWindow([&](QDialog&) {
    EXPECT_TRUE(w.Password->Edit1->text().isEmpty());
    EXPECT_TRUE(w.Password->FlatCheckBox1->isHidden());
    w.Password->Edit1->insert(QString::fromUtf8("p\xC3\xA4ss"));
    QTest::mouseClick(w.Password->BitBtn1, Qt::LeftButton);
  });
  EXPECT_EQ(w.Password->GetPassword(dialogs), QString::fromUtf8("p\xC3\xA4ss"));

  // The compression-level window: a position it does not hold shows the
  // first level and its description; Escape writes no setting.
  for (int position : {-1, 10, 1000}) {
    SCOPED_TRACE(position);
    escape(w.CompLevel->CompLevel);
    EXPECT_EQ(w.CompLevel->Choose(dialogs, position), std::nullopt);
    EXPECT_EQ(w.CompLevel->CompLevel->currentIndex(), 0);
    EXPECT_EQ(w.CompLevel->Info->toPlainText(), "There is no compression.");
  }
  EXPECT_TRUE(w.Written.empty());
  EXPECT_EQ(dialogs.Unanswered(), 0);
}

// A second request for a password while the window already asks for one
// (a collection opened from outside while Set Password shows) leaves the
// window as it is: the change still runs when its OK is clicked.
TEST(SmallWindowsOutside, APasswordRequestWhileTheWindowShowsLeavesItAlone) {
  testing::TWindows w;
  w.Main.show();
  ui::TQtDialogService dialogs(&w.Main);
  std::vector<std::pair<QString, bool>> changes;
  w.Password->OnChangePassword = [&](const QString& Pw, bool Use) { changes.emplace_back(Pw, Use); };
  std::optional<QString> nested = QStringLiteral("?");
  kv::testing::OnNextModal([&](QWidget*) {
    QTest::keyClicks(w.Password->Edit1, "n3w");
    nested = w.Password->GetPassword(dialogs);
    EXPECT_EQ(w.Password->windowTitle(), "Change password");
    EXPECT_EQ(w.Password->Edit1->text(), "n3w");
    EXPECT_FALSE(w.Password->FlatCheckBox1->isHidden());
    QTest::mouseClick(w.Password->BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(w.Password->ChangePassword(dialogs, true));
  EXPECT_EQ(nested, std::nullopt);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(QString("n3w"), true));
}

}  // namespace
}  // namespace kv::organizer
