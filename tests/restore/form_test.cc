// The restore window on real widgets (offscreen): its controls, the proposed
// destination, the folder dialog, and how Extract and Exit end it.
#include <gtest/gtest.h>

#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include "platform/ui/ScriptedDialogService.h"
#include "restore/Form1.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/restore/FakeRestoreArchive.h"


namespace kv::restore {
namespace {

using kv::restore::test::TFakeRestoreArchive;
using kv::ui::TScriptedDialogService;

struct Window {
  QApplication& App = kv::testing::TestApp();  // before any widget
  TScriptedDialogService Dialogs;
  TFakeRestoreArchive Archive;
  TForm1 Form{Dialogs, Archive, "/media/backup/Backup.exe"};
};

// Every control shows its whole text, inside the window, in the design's
// order: the label over the path, "..." beside it, the check box below, then
// Extract left of Exit.
void ExpectLaidOutWhole(TForm1& F) {
  F.layout()->activate();
  QWidget* const Texts[] = {F.Label1, F.edPath, F.bnSelectDestPath, F.cboverwrite, F.bnExtract, F.bnExit};
  for (QWidget* W : Texts) {
    SCOPED_TRACE(W->metaObject()->className());
    EXPECT_GE(W->width(), W->sizeHint().width());
    EXPECT_GE(W->height(), W->sizeHint().height());
    EXPECT_TRUE(F.rect().contains(W->geometry()));
  }
  EXPECT_GE(F.edPath->width(), 425);
  EXPECT_LE(F.Label1->geometry().bottom(), F.edPath->geometry().top());
  EXPECT_LE(F.edPath->geometry().right(), F.bnSelectDestPath->geometry().left());
  EXPECT_LE(F.edPath->geometry().bottom(), F.cboverwrite->geometry().top());
  EXPECT_LE(F.cboverwrite->geometry().bottom(), F.bnExtract->geometry().top());
  EXPECT_LE(F.bnExtract->geometry().right(), F.bnExit->geometry().left());
  EXPECT_EQ(F.bnExtract->geometry().top(), F.bnExit->geometry().top());
}

TEST(RestoreFormTest, TextsShowWholeWhateverTheFont) {
  for (int Points : {8, 12, 20}) {
    SCOPED_TRACE(Points);
    Window W;
    QFont Font = W.Form.font();
    Font.setPointSize(Points);
    W.Form.setFont(Font);
    ExpectLaidOutWhole(W.Form);
  }
}

TEST(RestoreFormTest, ControlsTextsAndTabOrder) {
  Window W;
  TForm1& F = W.Form;
  EXPECT_EQ(F.windowTitle(), "Parcelon self-extractable archive.");
  EXPECT_EQ(F.minimumSize(), F.maximumSize());
  ExpectLaidOutWhole(F);
  EXPECT_EQ(F.Label1->text(), "Select destination folder");
  EXPECT_EQ(F.bnSelectDestPath->text(), "...");
  EXPECT_EQ(F.cboverwrite->text(), "Overwrite existing files");
  EXPECT_FALSE(F.cboverwrite->isChecked());
  EXPECT_EQ(F.bnExtract->text(), "Extract");
  EXPECT_EQ(F.bnExit->text(), "Exit");
  EXPECT_TRUE(F.bnExtract->isDefault());
  EXPECT_FALSE(F.bnExtract->icon().isNull());
  EXPECT_FALSE(F.bnExit->icon().isNull());

  // The destination proposed is the program's own folder with its separator.
  EXPECT_EQ(F.edPath->text(), "/media/backup/");

  // Tab walks Extract, Exit, the path, "..." and the check box, then round again.
  F.show();
  F.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&F));
  F.bnExtract->setFocus();
  const QWidget* Order[] = {F.bnExit, F.edPath, F.bnSelectDestPath, F.cboverwrite, F.bnExtract};
  for (const QWidget* Next : Order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Next) << Next->metaObject()->className();
  }
}

TEST(RestoreFormTest, FolderDialogReplacesDestinationOnlyWhenChosen) {
  Window W;
  W.Dialogs.AnswerFolder("/home/u/restored");
  W.Dialogs.CancelFolder();
  QTest::mouseClick(W.Form.bnSelectDestPath, Qt::LeftButton);
  EXPECT_EQ(W.Form.edPath->text(), "/home/u/restored");
  QTest::mouseClick(W.Form.bnSelectDestPath, Qt::LeftButton);
  EXPECT_EQ(W.Form.edPath->text(), "/home/u/restored");
  ASSERT_EQ(W.Dialogs.Shown().size(), 2u);
  EXPECT_EQ(W.Dialogs.Shown()[0].Caption, "Select destination folder ...");
  EXPECT_EQ(W.Dialogs.Shown()[0].Value, "/media/backup/");
  EXPECT_TRUE(W.Archive.Calls.empty());
}

// A successful extraction closes the window; a failed or cancelled one leaves
// it open for another try; Exit closes it.
TEST(RestoreFormTest, ExtractAndExitEndTheWindow) {
  {
    Window W;
    QSignalSpy Finished(&W.Form, &QDialog::finished);  // the program block quits on it
    W.Form.show();
    W.Form.edPath->setText("/tmp/x");
    QTest::mouseClick(W.Form.cboverwrite, Qt::LeftButton);
    QTest::mouseClick(W.Form.bnExtract, Qt::LeftButton);
    EXPECT_FALSE(W.Form.isVisible());
    EXPECT_EQ(Finished.count(), 1);
    EXPECT_EQ(W.Form.LastOutcome(), TExtractOutcome::eoExtracted);
    EXPECT_EQ(W.Archive.Calls[2], "export /tmp/x 0");
  }
  {
    Window W;
    QSignalSpy Finished(&W.Form, &QDialog::finished);
    W.Archive.Encrypted = true;
    W.Dialogs.CancelInput();
    W.Form.show();
    QTest::mouseClick(W.Form.bnExtract, Qt::LeftButton);
    EXPECT_TRUE(W.Form.isVisible());
    EXPECT_EQ(W.Form.LastOutcome(), TExtractOutcome::eoCancelled);
    W.Archive.FailOpen = "damaged";
    W.Archive.Encrypted = false;
    W.Dialogs.AnswerMessage(kv::ui::TModalResult::mrOk);
    QTest::keyClick(&W.Form, Qt::Key_Return);  // Extract is the default button
    EXPECT_TRUE(W.Form.isVisible());
    EXPECT_EQ(W.Form.LastOutcome(), TExtractOutcome::eoFailed);
    EXPECT_EQ(Finished.count(), 0);
    QTest::mouseClick(W.Form.bnExit, Qt::LeftButton);
    EXPECT_FALSE(W.Form.isVisible());
    EXPECT_EQ(Finished.count(), 1);
    EXPECT_EQ(W.Dialogs.Unanswered(), 0);
  }
}

}  // namespace
}  // namespace kv::restore
