// The password and compression-level windows answered as a user would, and
// the window rules the four share.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "platform/ui/QtDialogService.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/windows/WindowSamples.h"

namespace kv::organizer {
namespace {

using ui::TScriptedDialogService;

TEST(PasswordWindow, EmptiesItsBoxEachTimeAndCancelCancels) {
  testing::TWindows w;
  TfrmPassword& p = *w.Password;
  TScriptedDialogService dialogs;
  QString shownWith = "?";
  auto type = [&](const char* Text, QPushButton* Button) {
    dialogs.AnswerWindow([&, Text, Button](QDialog&) {
      shownWith = p.Edit1->text();
      QTest::keyClicks(p.Edit1, Text);
      QTest::mouseClick(Button, Qt::LeftButton);
    });
  };
  // "Get Password": no check box; OK gives the text, Cancel gives nothing,
  // and the next time the box is empty again.
  type("s3cret", p.BitBtn1);
  EXPECT_EQ(p.GetPassword(dialogs), QString("s3cret"));
  EXPECT_EQ(p.windowTitle(), "Get Password");
  EXPECT_TRUE(p.FlatCheckBox1->isHidden());
  type("typo", p.BitBtn2);
  EXPECT_EQ(p.GetPassword(dialogs), std::nullopt);
  EXPECT_EQ(shownWith, "");
  // Typed characters are masked with "#".
  EXPECT_EQ(p.Edit1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(p.Edit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, p.Edit1), '#');

  // "Change password": the box tells whether the collection is protected; OK
  // runs the change with the typed text, Cancel changes nothing.
  std::vector<std::pair<QString, bool>> changes;
  p.OnChangePassword = [&](const QString& Pw, bool Use) { changes.emplace_back(Pw, Use); };
  dialogs.AnswerWindow([&](QDialog&) {
    shownWith = p.Edit1->text();
    EXPECT_FALSE(p.FlatCheckBox1->isHidden());
    EXPECT_TRUE(p.FlatCheckBox1->isChecked());
    QTest::keyClicks(p.Edit1, "n3w");
    QTest::mouseClick(p.BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(p.ChangePassword(dialogs, true));
  EXPECT_EQ(p.windowTitle(), "Change password");
  EXPECT_EQ(shownWith, "");
  type("other", p.BitBtn2);
  EXPECT_FALSE(p.ChangePassword(dialogs, false));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(QString("n3w"), true));
  // "Get Password" never runs the change.
  type("x", p.BitBtn1);
  p.GetPassword(dialogs);
  EXPECT_EQ(changes.size(), 1u);
}

TEST(PasswordWindow, RunsModallyOverTheMainWindow) {
  testing::TWindows w;
  w.Main.show();
  ui::TQtDialogService dialogs(&w.Main);
  kv::testing::OnNextModal([&](QWidget* Modal) {
    EXPECT_EQ(Modal, w.Password);
    QTest::keyClicks(w.Password->Edit1, "pw");
    QTest::keyClick(w.Password->Edit1, Qt::Key_Return);  // OK is the default button
  });
  EXPECT_EQ(w.Password->GetPassword(dialogs), QString("pw"));
}

TEST(CompressionLevelWindow, ShowsTheCurrentLevelAndWritesTheBackupSetting) {
  testing::TWindows w;
  TFormCompLevel& c = *w.CompLevel;
  ASSERT_EQ(c.CompLevel->count(), 10);
  EXPECT_EQ(c.CompLevel->itemText(0), "kbxNone");
  EXPECT_EQ(c.CompLevel->itemText(9), "ppmMax");
  EXPECT_FALSE(c.CompLevel->isEditable());
  EXPECT_TRUE(c.ComboBox1->isEditable());
  EXPECT_EQ(c.ComboBox1->currentText(), "Fast");
  // The level table of the archive's ids, and an id it lacks.
  const uint8_t ids[] = {0, 1, 2, 5, 7, 8, 9, 6, 3, 4};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(TFormCompLevel::LevelIdAt(i), ids[i]);
    EXPECT_EQ(TFormCompLevel::PositionOfLevel(ids[i]), i);
  }
  EXPECT_EQ(TFormCompLevel::PositionOfLevel(77), 0);

  TScriptedDialogService dialogs;
  QString infoAtOpen;
  dialogs.AnswerWindow([&](QDialog&) {
    infoAtOpen = c.Info->toPlainText();
    c.CompLevel->setCurrentIndex(8);  // only the archive level changes
    EXPECT_EQ(c.Info->toPlainText(), "PPM algorithm, normal compresssion");
    QTest::mouseClick(c.bnOk, Qt::LeftButton);
  });
  EXPECT_EQ(c.Choose(dialogs, TFormCompLevel::PositionOfLevel(5)), 8);
  EXPECT_EQ(infoAtOpen, "ZLIB algorithm, max compresssion");
  ASSERT_EQ(w.Written.size(), 1u);
  EXPECT_EQ(w.Written[0], std::make_pair(QString("Backup/Compression"), QString("Fast")));
  // Typed text is written as it stands; Cancel writes nothing.
  dialogs.AnswerWindow([&](QDialog&) {
    c.ComboBox1->setEditText("High");
    QTest::mouseClick(c.bnOk, Qt::LeftButton);
  });
  EXPECT_EQ(c.Choose(dialogs, 0), 0);
  EXPECT_EQ(w.Written.back().second, "High");
  dialogs.AnswerWindow([&](QDialog&) { QTest::mouseClick(c.bnCancel, Qt::LeftButton); });
  EXPECT_EQ(c.Choose(dialogs, 3), std::nullopt);
  EXPECT_EQ(w.Written.size(), 2u);
}

TEST(WindowPlacement, SmallWindowsStayOverTheMainWindowOnlyAndKeepTheirSizes) {
  testing::TWindows w;
  struct Size {
    QDialog* Window;
    QSize Min;
  };
  const Size sizes[] = {{w.Password, {396, 185}}, {w.CompLevel, {387, 208}}, {w.Progress, {273, 161}}};
  for (const Size& s : sizes) EXPECT_EQ(s.Window->minimumSize(), s.Min) << s.Window->objectName().toStdString();
  for (QDialog* d : w.All()) {
    SCOPED_TRACE(d->objectName().toStdString());
    EXPECT_EQ(d->parentWidget(), &w.Main);
    EXPECT_TRUE(d->isWindow());
    EXPECT_FALSE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  }
  // The progress windows have no title-bar buttons.
  for (QDialog* d : {static_cast<QDialog*>(w.Progress), static_cast<QDialog*>(w.Adding)})
    EXPECT_FALSE(d->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
  // Texts the windows start with and take from their callers.
  EXPECT_EQ(w.Progress->lbTableName->text(), "table name");
  EXPECT_EQ(w.Progress->lbCaption->text(), "Copying files...");
  w.Progress->Indicator->setValue(70);
  w.Progress->InitProgressForm("Compact database file \"a.adb\"", "Compacting database ...");
  EXPECT_EQ(w.Progress->windowTitle(), "Compact database file \"a.adb\"");
  EXPECT_EQ(w.Progress->lbTableName->text(), "");
  EXPECT_EQ(w.Progress->Indicator->value(), 0);
  w.Progress->SetIndicator22("Compression: High", 41.6);
  EXPECT_EQ(w.Progress->lbTableName->text(), "Compression: High");
  EXPECT_EQ(w.Progress->Indicator->value(), 42);
  w.Adding->ShowOperation("Exporting file", "/home/user/a rather long folder name/and a file.pdf");
  EXPECT_EQ(w.Adding->windowTitle(), "Exporting file");
  EXPECT_GE(w.Adding->width(), w.Adding->Label2->sizeHint().width());
}

}  // namespace
}  // namespace kv::organizer
