// The dialog service on real Qt widgets (offscreen) and its scripted stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Puts the same kinds of dialog to two services, one that opens real Qt widgets and one that
// answers from a queue. With real widgets, a callback is set up first with OnNextModal; it
// inspects the dialog, acts on it and closes it, and only then does the blocking call return for
// its result to be checked. The scripted test queues answers, makes the calls in a fixed order and
// then reads the records by index, so adding a call in the middle shifts the later indexes.
QPushButton* ButtonWithText(QMessageBox* Box, const QString& Text) {
  // Qt keeps the mnemonic ampersand in a button's text, so the text to look for is "&Yes", not
  // "Yes".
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
    // Set up before MessageDlg, which does not return until the box closes. The callback copies
    // out what is checked later and presses the button last.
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
    // Sorting makes the check independent of the order in which the buttons were added.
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
      // Selecting all makes the typed text replace "typed before" instead of joining it. The echo
      // mode and the start value have to be read before this.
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
    // QFileDialog::accept is protected, while QDialog::accept is public and virtual, so the call
    // through the base still reaches the file dialog's own version.
    static_cast<QDialog*>(Dlg)->accept();  // QFileDialog::accept checks the choice
  });
  QString Dir = Tmp.path();
  ASSERT_TRUE(Dialogs.SelectDirectory("Select destination folder ...", Dir));
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(QDir(Dir).canonicalPath(), QDir(Chosen).canonicalPath());
  EXPECT_EQ(Caption, "Select destination folder ...");

  OnNextModal([](QWidget* W) { static_cast<QDialog*>(W)->reject(); });
  QString Kept = Tmp.path();
  EXPECT_FALSE(Dialogs.SelectDirectory("Select destination folder ...", Kept));
  EXPECT_EQ(Kept, Tmp.path());
}

// Open and save dialogs take the program's filter form, start where asked,
// add the default extension to a typed name, and leave the name on cancel.
TEST(QtDialogServiceTest, OpenAndSaveFileDialogs) {
  // The program's form is a row of name|patterns pairs. Semicolons between patterns become spaces,
  // and the pairs are joined by ";;".
  EXPECT_EQ(TDialogService::QtFilter("Wrenlow|*.adb"), "Wrenlow (*.adb)");
  EXPECT_EQ(TDialogService::QtFilter("Pictures|*.png;*.jpg|All|*.*"), "Pictures (*.png *.jpg);;All (*.*)");
  QTemporaryDir Tmp;
  const QString Existing = QDir(Tmp.path()).filePath("notes.adb");
  {
    // Opening for writing creates the empty file that the open dialog has to find; the inner block
    // closes it before the dialog runs.
    QFile F(Existing);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  }
  TQtDialogService Dialogs;
  const TFileDialogOptions Options{"Open collection", "Wrenlow|*.adb", "adb", Tmp.path()};
  QStringList Filters;
  QString Shown;
  OnNextModal([&](QWidget* W) {
    auto* Dlg = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(Dlg, nullptr);
    Filters = Dlg->nameFilters();
    Shown = Dlg->directory().canonicalPath();
    EXPECT_EQ(Dlg->acceptMode(), QFileDialog::AcceptOpen);
    Dlg->selectFile(Existing);
    // accept is protected in QFileDialog, but as a slot it can be called by name.
    QMetaObject::invokeMethod(Dlg, "accept");  // QFileDialog::accept checks the choice
  });
  QString Name;
  ASSERT_TRUE(Dialogs.OpenFileDialog(Options, Name));
  EXPECT_EQ(QFileInfo(Name).canonicalFilePath(), QFileInfo(Existing).canonicalFilePath());
  EXPECT_EQ(Filters, QStringList({"Wrenlow (*.adb)"}));
  EXPECT_EQ(Shown, QDir(Tmp.path()).canonicalPath());

  OnNextModal([&](QWidget* W) {
    auto* Dlg = qobject_cast<QFileDialog*>(W);
    ASSERT_NE(Dlg, nullptr);
    EXPECT_EQ(Dlg->acceptMode(), QFileDialog::AcceptSave);
    // The name has no extension, so accepting it adds adb and yields fresh.adb. No such file
    // exists yet, so no overwrite question comes up.
    Dlg->selectFile(QDir(Tmp.path()).filePath("fresh"));
    QMetaObject::invokeMethod(Dlg, "accept");  // QFileDialog::accept checks the choice
  });
  QString Saved;
  ASSERT_TRUE(Dialogs.SaveFileDialog(Options, Saved));
  EXPECT_EQ(QFileInfo(Saved).fileName(), "fresh.adb");

  OnNextModal([](QWidget* W) { static_cast<QDialog*>(W)->reject(); });
  QString Kept = "kept.adb";
  EXPECT_FALSE(Dialogs.OpenFileDialog(Options, Kept));
  EXPECT_EQ(Kept, "kept.adb");
}

// The program's own windows: their result is the button that closed them,
// or the result they were done with.
TEST(QtDialogServiceTest, ModalWindowResults) {
  TQtDialogService Dialogs;
  // One window serves all three cases, so the service must be able to show it again after it was
  // closed.
  QDialog Window;
  // accept and reject set Qt's own codes, which must come out as mrOk and mrCancel, while a result
  // given to done comes back as it was.
  const std::pair<std::function<void(QDialog*)>, TModalResult> Cases[] = {
      {[](QDialog* D) { D->accept(); }, TModalResult::mrOk},
      {[](QDialog* D) { D->reject(); }, TModalResult::mrCancel},
      {[](QDialog* D) { D->done(int(TModalResult::mrYes)); }, TModalResult::mrYes},
  };
  for (const auto& [Act, Want] : Cases) {
    // &Act = Act gives the lambda an ordinary reference, since C++17 does not let it capture a
    // structured binding by name.
    OnNextModal([&, &Act = Act](QWidget* W) {
      EXPECT_EQ(W, &Window);
      Act(static_cast<QDialog*>(W));
    });
    EXPECT_EQ(Dialogs.ShowModal(Window), Want);
  }
}

// The scripted service answers in order, records every dialog, and treats a
// dialog whose answer is missing or of another kind as closed without choice.
TEST(ScriptedDialogServiceTest, AnswersInOrderAndRecords) {
  TScriptedDialogService S;
  // Only the first space after the word parts it from the value, so "input  two words " answers
  // with " two words ", both outer spaces kept.
  for (const char* Line : {"message All", "input  two words ", "input-cancel", "folder /tmp/x", "folder-cancel"})
    ASSERT_TRUE(S.AddAnswer(Line)) << Line;
  // Refused lines must queue nothing, or Pending would not be 0 after the five dialogs below.
  // Result names depend on case, input and folder need a value, and input-cancel takes none.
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
  // The folder answer just queued fits neither this call nor the next. Both go unanswered and
  // leave it in place, so Unanswered rises to 2 while Pending stays at 1.
  EXPECT_EQ(S.MessageDlg("x", TMsgDlgType::mtError, mbOK), TModalResult::mrCancel);
  EXPECT_FALSE(S.InputQuery("c", "p", V));
  EXPECT_EQ(S.Unanswered(), 2);
  EXPECT_EQ(S.Pending(), 1u);

  // File dialogs and the program's own windows.
  for (const char* Line : {"open /tmp/a.adb", "open-cancel", "save /tmp/b.adb", "save-cancel"})
    ASSERT_TRUE(S.AddAnswer(Line)) << Line;
  // A window answer is a function run on the window itself, so it can fill in fields before it
  // closes the window.
  S.AnswerWindow([](QDialog& W) {
    W.findChild<QLineEdit*>()->setText("typed");
    W.accept();
  });
  S.AnswerWindow([](QDialog&) {});  // closed without a choice
  S.Pending();  // the queued folder answer is still at the head
  // Takes "/y", which was queued before the file answers and stands in front of them.
  EXPECT_TRUE(S.SelectDirectory("f", D));
  const TFileDialogOptions O{"Open", "Wrenlow|*.adb", "adb", "/"};
  QString F = "start.adb";
  EXPECT_TRUE(S.OpenFileDialog(O, F));
  EXPECT_EQ(F, "/tmp/a.adb");
  EXPECT_FALSE(S.OpenFileDialog(O, F));
  EXPECT_TRUE(S.SaveFileDialog(O, F));
  EXPECT_EQ(F, "/tmp/b.adb");
  EXPECT_FALSE(S.SaveFileDialog(O, F));
  QDialog W;
  W.setObjectName("frmPassword");
  W.setWindowTitle("Password");
  // The window owns this edit through its parent, and the first window answer looks it up by type.
  new QLineEdit(&W);
  EXPECT_EQ(S.ShowModal(W), TModalResult::mrOk);
  EXPECT_EQ(W.findChild<QLineEdit*>()->text(), "typed");
  EXPECT_EQ(S.ShowModal(W), TModalResult::mrCancel);
  EXPECT_EQ(S.ShowModal(W), TModalResult::mrCancel);  // nothing queued
  EXPECT_FALSE(W.isVisible());
  EXPECT_EQ(S.Shown().back().ToText(), "window [Password] frmPassword (unanswered)");
  EXPECT_EQ(S.Shown()[8].ToText(), "open [Open] Wrenlow|*.adb");

  // Unanswered dialogs are recorded too: five at first, two that found no fitting answer, one
  // folder, four file dialogs and three windows make 15. The first open dialog is therefore index
  // 8.
  ASSERT_EQ(S.Shown().size(), 15u);
  // The record holds the value the box was opened with, not the answer that V received.
  EXPECT_EQ(S.Shown()[1].Value, "old");
  EXPECT_TRUE(S.Shown()[1].Masked);
  // The line break is written as a backslash and an n, so this record stays on one line.
  EXPECT_EQ(Logged.front(), "message [Confirm] Overwrite a\\nWith file b");
  // Two spaces stand before "(masked)": one ends the prompt, the other parts it from the mark.
  EXPECT_EQ(Logged[1], "input [Enter password] Password:  (masked)");
  EXPECT_EQ(Logged[5], "message [Error] x (unanswered)");
}

}  // namespace
}  // namespace kv::ui
