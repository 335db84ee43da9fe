// "Set Password" in the main window (and the data module's password-change
// action it runs): the password set, changed and removed,
// each followed by the collection opening again with the password it now
// has; the new password asked twice; an empty one with "Use Password"
// refused; the collection's page size kept.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "organizer/password/PasswordCommand.h"
#include "tests/organizer/app/MainWindowSamples.h"

namespace kv::organizer::password {
namespace {

using organizer::testing::TMainWindow;
using ui::TModalResult;

struct TWindow : TMainWindow {
  QString File = Path("notes.adb");

  TWindow() {
    EXPECT_TRUE(Collection().NewDB(File)) << Messages().join('\n').toStdString();
  }
  // The Change password window answered: Password typed, the box set, OK.
  void AnswerChange(const QString& Password, bool Use) {
    Dialogs.AnswerWindow([=](QDialog& W) {
      auto& P = static_cast<TfrmPassword&>(W);
      EXPECT_EQ(P.windowTitle(), "Change password");
      EXPECT_TRUE(P.FlatCheckBox1->isVisibleTo(&P));
      P.Edit1->setText(Password);
      P.FlatCheckBox1->setChecked(Use);
      P.BitBtn1->click();
    });
  }
  bool Protected() { return Data->ZYRDatabase1.GetCryptoParams().GetCryptoAlgorithm() != engine::craNone; }
};

TEST(PasswordCommand, SetChangedAndRemovedEachReopensWithTheNewPassword) {
  TWindow w;
  ASSERT_TRUE(w.Collection().IsOpen());
  const int32_t pageSize = w.Data->ZYRDatabase1.GetOptions().GetPageSize();
  // The menu entry and the data module's action run the same command.
  QAction* menu = w.Window->FileSetPassword;
  QAction* action = w.Data->ActChangePassword;
  struct Step {
    const char* Password;  // "" removes it
    QAction* Command;
  } steps[] = {{"first", menu}, {"s\xC3\xA9" "cond", action}, {"", menu}};
  for (const Step& s : steps) {
    const QString password = QString::fromUtf8(s.Password);
    SCOPED_TRACE(s.Password);
    w.AnswerChange(password, !password.isEmpty());
    if (!password.isEmpty()) w.Dialogs.AnswerInput(password);  // asked again
    w.Dialogs.AnswerMessage(TModalResult::mrOk);
    if (!password.isEmpty()) w.AnswerPassword(password);  // the opening asks it
    const size_t before = w.Dialogs.Shown().size();
    s.Command->trigger();
    EXPECT_EQ(w.Dialogs.Unanswered(), 0);
    EXPECT_EQ(w.Dialogs.Pending(), 0u);
    ASSERT_GT(w.Dialogs.Shown().size(), before + 1);
    EXPECT_EQ(w.Messages().last(), kChangedMessage);
    for (const auto& r : w.Dialogs.Shown()) EXPECT_TRUE(password.isEmpty() || !r.Text.contains(password));
    ASSERT_TRUE(w.Collection().IsOpen()) << w.Messages().join('\n').toStdString();
    EXPECT_EQ(w.Protected(), !password.isEmpty());
    EXPECT_EQ(w.Collection().Archive()->IsEncrypted(), !password.isEmpty());
    EXPECT_EQ(w.Data->ZYRDatabase1.GetOptions().GetPageSize(), pageSize) << "the collection's own page size";
    EXPECT_EQ(w.Data->tblType.GetRecordCount(), 5);
  }
}

TEST(PasswordCommand, RefusedAndCancelledChangesLeaveTheCollectionOpenAsItWas) {
  TWindow w;
  struct Case {
    const char* Name;
    std::function<void()> Answers;
    const char* Message;  // nullptr: none
  } cases[] = {
      {"empty with Use Password", [&] { w.AnswerChange("", true); }, kEmptyPasswordMessage},
      {"typed differently", [&] {
         w.AnswerChange("one", true);
         w.Dialogs.AnswerInput("One");
       }, kMismatchMessage},
      {"second question cancelled", [&] {
         w.AnswerChange("one", true);
         w.Dialogs.CancelInput();
       }, nullptr},
      {"window cancelled", [&] { w.Dialogs.AnswerWindow([](QDialog& W) { W.reject(); }); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const qsizetype messages = w.Messages().size();
    c.Answers();
    w.Window->FileSetPassword->trigger();
    EXPECT_EQ(w.Dialogs.Pending(), 0u);
    if (c.Message) {
      ASSERT_EQ(w.Messages().size(), messages + 1);
      EXPECT_EQ(w.Messages().last(), c.Message);
    } else {
      EXPECT_EQ(w.Messages().size(), messages);
    }
    EXPECT_TRUE(w.Collection().IsOpen());
    EXPECT_FALSE(w.Protected());
    EXPECT_FALSE(w.Collection().Archive()->IsEncrypted());
  }
}

}  // namespace
}  // namespace kv::organizer::password
