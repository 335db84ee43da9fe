// The grid's find, replace and HTML settings dialogs on real widgets, with
// their messages answered by the scripted dialog service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/sheetgrid/grid/GridHTMLSettingsDialog.h"
#include "platform/ui/sheetgrid/grid/GridSearchDialog.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::ui::grid {
namespace {

// A shown 5 by 5 grid with known matches for "apple". Cells are given as column, row, so in
// reading order the matches are (2, 1), (1, 3) and (3, 3). They differ on purpose: a whole cell, a
// part of a cell and a different case. Tests declare the fixture before their dialog, so that the
// grid and the service outlive it.
struct DialogFixture {
  DialogFixture() {
    Grid.SetSheet(TSheetData(5, 5));
    Grid.SetCells(2, 1, "apple");
    Grid.SetCells(1, 3, "green apple");
    Grid.SetCells(3, 3, "Apple");
    Grid.SetCells(2, 0, "apple");  // fixed row: never found
    Grid.resize(500, 300);
    Grid.show();
  }
  QPushButton* Button(QDialog& D, const QString& Text) {
    for (QPushButton* B : D.findChildren<QPushButton*>())
      if (B->text() == Text) return B;
    return nullptr;
  }
  static QStringList Labels(QDialog& D) {
    QStringList Out;
    for (QLabel* L : D.findChildren<QLabel*>()) Out << L->text();
    return Out;
  }
  QStringList Messages() const {
    QStringList Out;
    for (const TDialogRecord& R : Dialogs.Shown()) Out << R.Text;
    return Out;
  }
  // Must stay ahead of Grid: members are initialized in this order, and a widget needs an existing
  // QApplication.
  QApplication& App = kv::testing::TestApp();
  TSheetGrid Grid;
  TScriptedDialogService Dialogs;
};

// Find next walks the matching cells from the current one; at the end it
// says there are no more, and a text found nowhere is reported as such.
TEST(SheetGridDialogsTest, FindWalksMatchesAndReports) {
  DialogFixture F;
  TGridFindDialog Find(&F.Grid, F.Dialogs);
  EXPECT_EQ(Find.windowTitle(), "Find text");
  EXPECT_TRUE(F.Labels(Find).contains("Text to find"));
  F.Grid.SetCurrentCell(1, 1);
  QTest::keyClicks(Find.FindEdit(), "apple");
  std::vector<QPoint> Visited;
  // Three matches and four clicks, so the last one runs past the end.
  for (int I = 0; I < 4; I++) {
    // The answer is queued before the click, because the message is shown and answered inside it.
    if (I == 3) F.Dialogs.AnswerMessage(TModalResult::mrOk);
    Find.FindButton()->click();
    Visited.push_back(F.Grid.CurrentCell());
  }
  // The search goes row by row, and the failed fourth step leaves the current cell at (3, 3).
  EXPECT_EQ(Visited, (std::vector<QPoint>{{2, 1}, {1, 3}, {3, 3}, {3, 3}}));
  EXPECT_EQ(F.Messages(), QStringList({"No more occurences of text apple"}));
  // Backward with matching case from the last cell.
  Find.BackwardButton()->setChecked(true);
  Find.MatchCaseBox()->setChecked(true);
  // The step back from (3, 3) lands on "green apple", which holds the lower-case text as part of
  // the cell.
  EXPECT_TRUE(Find.FindNext());
  EXPECT_EQ(F.Grid.CurrentCell(), QPoint(1, 3));
  Find.FindEdit()->setText("pear");
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_FALSE(Find.FindNext());
  EXPECT_EQ(F.Messages().last(), "Could not find text");
  // Two answers were queued and two messages shown, so none is left over and no message went
  // without one.
  EXPECT_EQ(F.Dialogs.Pending(), 0u);
  EXPECT_EQ(F.Dialogs.Unanswered(), 0);
}

// Replace asks per occurrence; Yes replaces and signals an edit, No skips.
TEST(SheetGridDialogsTest, ReplaceAsksPerOccurrence) {
  DialogFixture F;
  TGridReplaceDialog Replace(&F.Grid, F.Dialogs);
  EXPECT_EQ(Replace.windowTitle(), "Replace text");
  EXPECT_TRUE(F.Labels(Replace).contains("Text to replace"));
  // The spy counts signals from here on, so it has to exist before the first replacement.
  QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
  F.Grid.SetCurrentCell(1, 1);
  Replace.FindEdit()->setText("apple");
  Replace.ReplaceEdit()->setText("pear");
  Replace.Replace();  // the current cell does not match: only finds
  EXPECT_EQ(F.Grid.CurrentCell(), QPoint(2, 1));
  EXPECT_TRUE(F.Dialogs.Shown().empty());
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  // The current cell (2, 1) matches now, so this call asks, replaces and then moves on to the next
  // match.
  Replace.Replace();
  EXPECT_EQ(F.Grid.Cells(2, 1), "pear");
  EXPECT_EQ(F.Grid.CurrentCell(), QPoint(1, 3));
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  Replace.Replace();
  EXPECT_EQ(F.Grid.Cells(1, 3), "green apple");
  EXPECT_EQ(F.Grid.CurrentCell(), QPoint(3, 3));
  EXPECT_EQ(F.Messages(), QStringList({"Replace this occurence ?", "Replace this occurence ?"}));
  // One Yes gives one signal; the step that just searched and the No give none.
  EXPECT_EQ(Done.count(), 1);
  EXPECT_EQ(F.Grid.Cells(2, 0), "apple");
}

TEST(SheetGridDialogsTest, ReplaceAllWithAndWithoutPrompt) {
  {
    DialogFixture F;
    TGridReplaceDialog Replace(&F.Grid, F.Dialogs);
    QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
    // Upper case on purpose: without the match case box, "APPLE" matches all three data cells.
    Replace.FindEdit()->setText("APPLE");
    Replace.ReplaceEdit()->setText("kiwi");
    Replace.PromptBox()->setChecked(false);
    EXPECT_EQ(Replace.ReplaceAll(), 3);
    // The matching part is replaced and the rest of the cell stays.
    EXPECT_EQ(F.Grid.Cells(1, 3), "green kiwi");
    EXPECT_EQ(F.Grid.Cells(2, 0), "apple");
    // Three replacements in one run are signalled as a single edit.
    EXPECT_EQ(Done.count(), 1);
    // The data cells hold no "apple" any more and the one in the fixed row does not count, so the
    // second run finds nothing and its message needs an answer.
    F.Dialogs.AnswerMessage(TModalResult::mrOk);
    EXPECT_EQ(Replace.ReplaceAll(), 0);
    EXPECT_EQ(F.Messages(), QStringList({"Could not find text"}));
  }
  {
    // Prompting: No for the first, All for the rest.
    DialogFixture F;
    // The prompt box is left alone here: asking is the default.
    TGridReplaceDialog Replace(&F.Grid, F.Dialogs);
    Replace.FindEdit()->setText("apple");
    Replace.ReplaceEdit()->setText("kiwi");
    F.Dialogs.AnswerMessage(TModalResult::mrNo);
    F.Dialogs.AnswerMessage(TModalResult::mrAll);
    // The No skips (2, 1). The All replaces (1, 3) and then (3, 3) without another question, hence
    // two replacements and two messages for three matches.
    EXPECT_EQ(Replace.ReplaceAll(), 2);
    EXPECT_EQ(F.Grid.Cells(2, 1), "apple");
    EXPECT_EQ(F.Grid.Cells(1, 3), "green kiwi");
    EXPECT_EQ(F.Grid.Cells(3, 3), "kiwi");
    EXPECT_EQ(F.Dialogs.Shown().size(), 2u);
  }
}

// OK writes the fields into the settings; Cancel leaves them.
TEST(SheetGridDialogsTest, HtmlSettingsChangeOnlyOnOk) {
  // There is no fixture in this test, so the application is created here, before the first dialog.
  kv::testing::TestApp();
  TGridHTMLSettings Settings;
  // Cancel has to come first: both passes share one Settings object, and after OK the defaults
  // would no longer be there to compare with.
  for (bool Ok : {false, true}) {
    TGridHTMLSettingsDialog Dialog(Settings);
    EXPECT_EQ(Dialog.windowTitle(), "HTML settings");
    Dialog.BorderSpin()->setValue(3);
    Dialog.TitleEdit()->setText("My sheet");
    Dialog.FixedCellsBox()->setChecked(false);
    auto* Box = Dialog.findChild<QDialogButtonBox*>();
    // Clicking the real button tests its connection to the dialog as well as the saving of the
    // fields.
    Box->button(Ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(Settings.BorderSize, Ok ? 3 : 1);
    EXPECT_EQ(Settings.Title, Ok ? "My sheet" : "");
    // The setting starts as true and the box was unchecked, so it turns false after OK and stays
    // true after Cancel.
    EXPECT_EQ(Settings.ExportFixedCells, !Ok);
  }
}

}  // namespace
}  // namespace kv::ui::grid
