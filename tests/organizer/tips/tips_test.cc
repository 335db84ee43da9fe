// The tip of the day: the nine tips from the first, the title, the check
// box as the show-at-start switch, and the tips at start only when it is on.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "organizer/tips/FrmTips.h"
#include "organizer/tips/TipsCommand.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer::tips {
namespace {

using organizer::testing::TMainWindow;

TEST(Tips, NineTipsFromTheFirstAndTheShowAtStartSwitch) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  TTipsCommand* tips = W.findChild<TTipsCommand*>();
  ASSERT_TRUE(tips);
  EXPECT_EQ(Tips()[0],
            "If you do not want to view the tips, click on \"Show tips on every Start\" to uncheck the checkbox");
  EXPECT_EQ(Tips()[8], "Insert extended characters in your text using the charmap button.");
  QStringList seen;
  M.Dialogs.AnswerWindow([&](QDialog& D) {
    auto& t = static_cast<TfrmTips&>(D);
    EXPECT_EQ(t.windowTitle(), "Tips & Tricks");
    EXPECT_TRUE(t.ShowOnStart->isChecked());
    for (int i = 0; i <= kTipCount; ++i) {
      seen << t.TipText->text();
      t.bnNext->click();
    }
    t.ShowOnStart->setChecked(false);
    t.bnClose->click();
  });
  W.HelpTip->trigger();
  ASSERT_EQ(seen.size(), kTipCount + 1);
  EXPECT_EQ(seen.front(), Tips()[0]);
  EXPECT_EQ(seen[4], Tips()[4]);
  EXPECT_EQ(seen.back(), Tips()[0]) << "after the last, the first again";
  EXPECT_FALSE(W.ShowTipsAtStart());

  // Off: nothing at start; on: the tips, from the first.
  const size_t shown = M.Dialogs.Shown().size();
  tips->ShowAtStart();
  EXPECT_EQ(M.Dialogs.Shown().size(), shown);
  W.SetShowTipsAtStart(true);
  M.Dialogs.AnswerWindow([](QDialog& D) {
    EXPECT_EQ(static_cast<TfrmTips&>(D).TipText->text(), Tips()[0]);
    D.accept();
  });
  tips->ShowAtStart();
  EXPECT_EQ(M.Dialogs.Shown().size(), shown + 1);
  EXPECT_TRUE(W.ShowTipsAtStart());
}

}  // namespace
}  // namespace kv::organizer::tips
