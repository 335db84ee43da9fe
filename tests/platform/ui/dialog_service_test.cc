// The dialog service on real Qt widgets (offscreen) and its scripted stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "platform/ui/QtDialogService.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::ui {
namespace {

using kv::testing::OnNextModal;

QPushButton* ButtonWithText(QMessageBox* Box, const QString& Text) {
  for (QAbstractButton* B : Box->buttons())
    if (B->text() == Text) return qobject_cast<QPushButton*>(B);
  return nullptr;
}

// Each button of a Yes/No/All box answers with its own result; Escape means No.
TEST(QtDialogServiceTest, MessageBoxButtonsGiveTheirResults) {
  struct Case {
    const char* Press;  // button text, or "Escape"
    TModalResult Want;
  };
  const Case Cases[] = {{"&Yes", TModalResult::mrYes},
                        {"&No", TModalResult::mrNo},
                        {"&All", TModalResult::mrAll},
                        {"Escape", TModalResult::mrNo}};
  TQtDialogService Dialogs;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Press);
    QStringList Texts;
    QString Title, Body;
    OnNextModal([&](QWidget* W) {
      auto* Box = qobject_cast<QMessageBox*>(W);
      ASSERT_NE(Box, nullptr);
      Title = Box->windowTitle();
      Body = Box->text();
      for (QAbstractButton* B : Box->buttons()) Texts << B->text();
      if (QString(C.Press) == "Escape") QTest::keyClick(Box, Qt::Key_Escape);
      else ButtonWithText(Box, C.Press)->click();
    });
    const TModalResult R =
        Dialogs.MessageDlg("Overwrite a\r\nWith file b", TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAll);
    EXPECT_EQ(R, C.Want);
    EXPECT_EQ(Title, "Confirm");
    EXPECT_EQ(Body, "Overwrite a\r\nWith file b");
    Texts.sort();
    EXPECT_EQ(Texts, QStringList({"&All", "&No", "&Yes"}));
  }
}

TEST(QtDialogServiceTest, ErrorBoxWithOkButton) {
  TQtDialogService Dialogs;
  QString Title;
  OnNextModal([&](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    ASSERT_NE(Box, nullptr);
    Title = Box->windowTitle();
    ASSERT_EQ(Box->buttons().size(), 1);
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
    Box->buttons().front()->click();
  });
  EXPECT_EQ(Dialogs.MessageDlg("Cannot open file 'x'", TMsgDlgType::mtError, mbOK), TModalResult::mrOk);
  EXPECT_EQ(Title, "Error");
}

// A masked input box hides the typed text, starts from the given value and
// hands back what was typed; cancelling leaves the value alone.
TEST(QtDialogServiceTest, InputBoxMaskedAndCancelled) {
  TQtDialogService Dialogs;
  for (bool Masked : {true, false}) {
    SCOPED_TRACE(Masked);
    QLineEdit::EchoMode Mode = QLineEdit::Normal;
    QString Shown, Caption, Prompt;
    OnNextModal([&](QWidget* W) {
      auto* Dlg = qobject_cast<QInputDialog*>(W);
      ASSERT_NE(Dlg, nullptr);
      Caption = Dlg->windowTitle();
      Prompt = Dlg->labelText();
      auto* Edit = Dlg->findChild<QLineEdit*>();
      ASSERT_NE(Edit, nullptr);
      Mode = Edit->echoMode();
      Shown = Edit->text();
      Edit->selectAll();
      QTest::keyClicks(Edit, "s3cret");
      QTest::keyClick(Edit, Qt::Key_Return);
    });
    QString Value = "typed before";
    ASSERT_TRUE(Dialogs.InputQuery("Enter password", "Password: ", Value, Masked));
    EXPECT_EQ(Value, "s3cret");
    EXPECT_EQ(Shown, "typed before");
    EXPECT_EQ(Caption, "Enter password");
    EXPECT_EQ(Prompt, "Password: ");
    EXPECT_EQ(Mode, Masked ? QLineEdit::Password : QLineEdit::Normal);
  }
  OnNextModal([](QWidget* W) { static_cast<QDialog*>(W)->reject(); });
  QString Value = "kept";
  EXPECT_FALSE(Dialogs.InputQuery("Enter password", "Password: ", Value, true));
  EXPECT_EQ(Value, "kept");
}

TEST(QtDialogServiceTest, FolderBrowseChoosesOrCancels) {
  QTemporaryDir Tmp;
  ASSERT_TRUE(QDir(Tmp.path()).mkdir("chosen"));
  const QString Chosen = QDir(Tmp.path()).filePath("chosen");
  TQtDialogService Dialogs;
  QString Caption;
  OnNextModal([&](QWidget* W) {
    auto* Dlg = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(Dlg, nullptr);
    Caption = Dlg->windowTitle();
    Dlg->selectFile(Chosen);
    static_cast<QDialog*>(Dlg)->accept();  // QFileDialog::accept checks the choice
  });
  QString Dir = Tmp.path();
  ASSERT_TRUE(Dialogs.SelectDirectory("Select destination folder ...", Dir));
  EXPECT_EQ(QDir(Dir).canonicalPath(), QDir(Chosen).canonicalPath());
  EXPECT_EQ(Caption, "Select destination folder ...");

  OnNextModal([](QWidget* W) { static_cast<QDialog*>(W)->reject(); });
  QString Kept = Tmp.path();
  EXPECT_FALSE(Dialogs.SelectDirectory("Select destination folder ...", Kept));
  EXPECT_EQ(Kept, Tmp.path());
}

// The scripted service answers in order, records every dialog, and treats a
// dialog whose answer is missing or of another kind as closed without choice.
TEST(ScriptedDialogServiceTest, AnswersInOrderAndRecords) {
  TScriptedDialogService S;
  for (const char* Line : {"message All", "input  two words ", "input-cancel", "folder /tmp/x", "folder-cancel"})
    ASSERT_TRUE(S.AddAnswer(Line)) << Line;
  for (const char* Bad : {"message Maybe", "message yes", "input", "folder", "input-cancel x", "press Yes", ""})
    EXPECT_FALSE(S.AddAnswer(Bad)) << Bad;

  std::vector<QString> Logged;
  S.OnShow = [&](const TDialogRecord& R) { Logged.push_back(R.ToText()); };

  EXPECT_EQ(S.MessageDlg("Overwrite a\r\nWith file b", TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAll),
            TModalResult::mrAll);
  QString V = "old";
  EXPECT_TRUE(S.InputQuery("Enter password", "Password: ", V, true));
  EXPECT_EQ(V, " two words ");  // spaces of a password stay
  EXPECT_FALSE(S.InputQuery("Enter password", "Password: ", V, true));
  EXPECT_EQ(V, " two words ");
  QString D = "/start";
  EXPECT_TRUE(S.SelectDirectory("Select destination folder ...", D));
  EXPECT_EQ(D, "/tmp/x");
  EXPECT_FALSE(S.SelectDirectory("Select destination folder ...", D));
  EXPECT_EQ(S.Pending(), 0u);
  EXPECT_EQ(S.Unanswered(), 0);

  // Nothing queued: a message box counts as closed, an input box as cancelled.
  S.AnswerFolder("/y");
  EXPECT_EQ(S.MessageDlg("x", TMsgDlgType::mtError, mbOK), TModalResult::mrCancel);
  EXPECT_FALSE(S.InputQuery("c", "p", V));
  EXPECT_EQ(S.Unanswered(), 2);
  EXPECT_EQ(S.Pending(), 1u);

  ASSERT_EQ(S.Shown().size(), 7u);
  EXPECT_EQ(S.Shown()[1].Value, "old");
  EXPECT_TRUE(S.Shown()[1].Masked);
  EXPECT_EQ(Logged.front(), "message [Confirm] Overwrite a\\nWith file b");
  EXPECT_EQ(Logged[1], "input [Enter password] Password:  (masked)");
  EXPECT_EQ(Logged[5], "message [Error] x (unanswered)");
}

}  // namespace
}  // namespace kv::ui
