// The sheet view over NodeData rows: every finished cell edit (Enter, Tab)
// stores the whole sheet in Sheet at once; the sheet is read back after the
// collection is reopened; "New sheet", "Load Excel file" (an .xlsx
// workbook), find and replace through their dialogs, and Clear (asked
// first) store at once; a save goes to the node the view loaded whatever row
// is current; a damaged stored sheet is refused with the grid's message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "organizer/views/sheet/SheetView.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/grid/GridHTMLSettingsDialog.h"
#include "platform/ui/sheetgrid/grid/GridSearchDialog.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "tests/organizer/views/ViewTestSupport.h"

namespace kv::organizer::views::test {
namespace {

using kv::ui::TModalResult;
using kv::ui::grid::TSheetData;
using kv::ui::grid::TSheetGrid;

// Exercises a sheet view the way a user would, with key strokes, triggered actions and scripted
// dialog answers, then decodes the bytes of the node's Sheet field to see what was really stored.
// A typical test builds the fixture, adds a node, shows a view over the fixture's form and calls
// GridLoad before it edits. Comparing with the stored bytes and not just with the grid is what
// proves that an edit reached the table. Dialog answers must be queued before the call that opens
// the dialog, and the fixture must outlive the view, which works on its form and dialogs.
struct TShownSheet {
  TSheetView View;
  explicit TShownSheet(TViewFixture& F) : View(*F.C->Form, F.Dialogs) {
    View.resize(700, 500);
    View.show();
    // Keyboard focus needs an active window: without this, QApplication::focusWidget() could be
    // null when a test sends keys to it.
    QApplication::setActiveWindow(&View);
  }
  TSheetGrid& Grid() { return *View.Grid(); }
  // Types into the current cell's editor and presses Key.
  void Type(const QString& Text, Qt::Key Key) {
    // Lets pending events run first, so that the editor of a cell that has just become current is
    // there to be found.
    QApplication::processEvents();
    QWidget* Editor = nullptr;
    for (QWidget* W : Grid().viewport()->findChildren<QWidget*>())
      if (W->objectName().startsWith("Cell") && W->isVisible()) Editor = W;
    // A failed ASSERT leaves only Type, not the calling test, which goes on to its own
    // expectations.
    ASSERT_NE(Editor, nullptr);
    QTest::keyClicks(Editor, Text);
    QTest::keyClick(Editor, Key);
    QApplication::processEvents();
  }
};

// The sheet stored for Node.
TSheetData StoredSheet(TViewFixture& F, int64_t Node) {
  // Needs a node that has a sheet: for a null field Stored gives the text "<null>", which would go
  // to the decoder as if it were a sheet.
  const std::string Bytes = F.C->Stored(Node, "Sheet");
  return kv::ui::grid::LoadSheet(QByteArray::fromStdString(Bytes), "stored");
}

TEST(SheetView, EveryFinishedEditStoresTheSheetAndItReadsBack) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("SpreadSheet");
  {
    // The inner scope destroys this view before the collection is reopened, so the second half
    // reads everything through a new view.
    TShownSheet S(F);
    ASSERT_TRUE(S.View.GridLoad(Node));
    EXPECT_EQ(S.Grid().ColCount(), 150) << "a node without a sheet keeps the grid's size, cleared";
    S.Grid().setFocus();
    S.Grid().SetCurrentCell(1, 1);
    // No SetCurrentCell stands between the three edits: Enter and Tab each move one column to the
    // right, so the texts land in columns 1, 2 and 3 of row 1.
    S.Type("first", Qt::Key_Return);
    EXPECT_EQ(StoredSheet(F, Node).Cell(1, 1), "first") << "stored at the first Enter";
    S.Type("second", Qt::Key_Tab);
    EXPECT_EQ(StoredSheet(F, Node).Cell(2, 1), "second") << "and at Tab";
    S.Type("third", Qt::Key_Return);
    EXPECT_EQ(StoredSheet(F, Node).Cell(3, 1), "third");
    // The save button stores what is being typed too.
    S.Grid().SetCurrentCell(1, 2);
    QApplication::processEvents();
    // No finishing key follows, so the text is still only in the open editor when the save action
    // is triggered.
    QTest::keyClicks(QApplication::focusWidget(), "typing");
    S.View.ActSave->trigger();
    EXPECT_EQ(StoredSheet(F, Node).Cell(1, 2), "typing");
  }
  F.Reopen();
  TShownSheet S(F);
  ASSERT_TRUE(S.View.GridLoad(Node));
  EXPECT_EQ(S.Grid().Cells(1, 1), "first");
  EXPECT_EQ(S.Grid().Cells(2, 1), "second");
  EXPECT_EQ(S.Grid().Cells(3, 1), "third");
  EXPECT_EQ(S.Grid().Cells(1, 2), "typing");
  // Compares the whole sheet, so a difference in size or in a cell not named above fails too.
  EXPECT_EQ(S.Grid().Sheet(), StoredSheet(F, Node));
  // A node without a NodeData row loads nothing.
  EXPECT_FALSE(S.View.GridLoad(Node + 100));
  EXPECT_EQ(S.Grid().Cells(1, 1), "") << "the grid is cleared";
}

TEST(SheetView, ASaveGoesToTheNodeLoadedAndOnlyWhileShown) {
  TViewFixture F;
  const int64_t Sheet = F.C->AddNode("SpreadSheet");
  const int64_t Doc = F.C->AddNode("Document");
  TShownSheet S(F);
  ASSERT_TRUE(S.View.GridLoad(Sheet));
  S.Grid().SetCells(1, 1, "mine");
  // From here the current row and the loaded node differ. A save that wrote to the current row
  // would put the sheet into the document's row, which the null check below would show.
  ASSERT_TRUE(F.C->Locate(Doc));  // a keyboard selection moved on
  ASSERT_TRUE(S.View.GridSave());
  EXPECT_EQ(StoredSheet(F, Sheet).Cell(1, 1), "mine");
  EXPECT_EQ(F.C->Stored(Doc, "Sheet"), "<null>");
  // Located again so that the check after the next save tells whether saving puts the current row
  // back after writing to another node.
  ASSERT_TRUE(F.C->Locate(Doc));
  S.Grid().SetCells(1, 1, "again");
  ASSERT_TRUE(S.View.GridSave());
  EXPECT_EQ(F.C->TblNodeData->FieldByName("NodeID").GetAsLargeInt(), Doc) << "the current row stays current";
  S.View.hide();
  S.Grid().SetCells(1, 1, "hidden");
  // A hidden view refuses to save and returns false; the stored cell keeps "again" although the
  // grid already holds "hidden".
  EXPECT_FALSE(S.View.GridSave());
  EXPECT_EQ(StoredSheet(F, Sheet).Cell(1, 1), "again");
}

TEST(SheetView, NewSheetExcelImportAndClearStoreAtOnce) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("SpreadSheet");
  TShownSheet S(F);
  ASSERT_TRUE(S.View.GridLoad(Node));
  // No GridSave follows, so the 50 by 500 sheet read back can only have been stored by NewSheet
  // itself.
  S.View.NewSheet();
  TSheetData Stored = StoredSheet(F, Node);
  EXPECT_EQ(Stored.ColCount(), 50);
  EXPECT_EQ(Stored.RowCount(), 500);

  F.Dialogs.AnswerOpenFile(KV_SHEET_DATA "/workbook.xlsx");
  ASSERT_TRUE(S.View.LoadExcelFile());
  // One fixed column and one fixed row put the first data cell at column 1, row 1, where the
  // workbook's "Name" is expected.
  EXPECT_EQ(S.Grid().FixedCols(), 1);
  EXPECT_EQ(S.Grid().FixedRows(), 1);
  // Kept as the reference for the steps below: the refused file and the declined Clear must both
  // leave exactly this sheet stored.
  Stored = StoredSheet(F, Node);
  EXPECT_EQ(Stored.Cell(1, 1), "Name");
  EXPECT_EQ(Stored.Cell(2, 1), "Amount");
  EXPECT_EQ(Stored.Cell(1, 2), "Ann");
  EXPECT_EQ(Stored.Cell(2, 2), "12");
  EXPECT_EQ(Stored, S.Grid().Sheet());
  // A file that is no workbook is refused with the importer's message; the
  // sheet stays.
  F.Dialogs.AnswerOpenFile(KV_SHEET_DATA "/bad_xml.xlsx");
  // The failed import shows an error box, which needs its own answer besides the file name.
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  S.View.ActLoadExcel->trigger();
  EXPECT_EQ(F.Dialogs.Shown().back().DlgType, kv::ui::TMsgDlgType::mtError);
  EXPECT_EQ(StoredSheet(F, Node), Stored);

  // Clear asks; No keeps everything.
  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(S.View.Clear());
  EXPECT_EQ(StoredSheet(F, Node), Stored);
  // Yes while shown leaves the empty grid stored, not null.
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(S.View.Clear());
  EXPECT_EQ(S.Grid().Cells(1, 1), "");
  // The expected sheet is the imported one with its cells cleared, so the comparison covers its
  // dimensions as well as the empty cells.
  TSheetData Empty = Stored;
  Empty.ClearCells();
  EXPECT_EQ(StoredSheet(F, Node), Empty);
  // Hidden, the sheet is cleared to null.
  S.View.hide();
  // The same Yes as before now ends in a null field, because the view is hidden and no empty grid
  // is stored.
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(S.View.Clear());
  EXPECT_EQ(F.C->Stored(Node, "Sheet"), "<null>");
  // No queued answer is left over, so each dialog the test prepared for did open.
  EXPECT_EQ(F.Dialogs.Unanswered(), 0);
}

TEST(SheetView, FindAndReplaceThroughTheirDialogsStore) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("SpreadSheet");
  TShownSheet S(F);
  ASSERT_TRUE(S.View.GridLoad(Node));
  S.Grid().SetCells(2, 2, "red apple");
  S.Grid().SetCells(3, 4, "green apple");
  S.Grid().SetCurrentCell(1, 1);
  // The handler runs inside the call to Find below, while the dialog is open, and closes it with
  // reject() once the search is done.
  F.Dialogs.AnswerWindow([](QDialog& D) {
    auto& Find = static_cast<kv::ui::grid::TGridFindDialog&>(D);
    EXPECT_EQ(D.windowTitle(), "Find text");
    QTest::keyClicks(Find.FindEdit(), "apple");
    Find.FindButton()->click();
    D.reject();
  });
  S.View.Find();
  // The search starts at column 1, row 1, so the match in row 2 comes before the one in row 4, and
  // it stays current after the dialog closes.
  EXPECT_EQ(S.Grid().CurrentCell(), QPoint(2, 2));
  F.Dialogs.AnswerWindow([](QDialog& D) {
    auto& Replace = static_cast<kv::ui::grid::TGridReplaceDialog&>(D);
    EXPECT_EQ(D.windowTitle(), "Replace text");
    QTest::keyClicks(Replace.FindEdit(), "apple");
    QTest::keyClicks(Replace.ReplaceEdit(), "pear");
    // With prompting off, ReplaceAll goes through both matches in one call, one in each of the two
    // cells, and needs no further answers.
    Replace.PromptBox()->setChecked(false);
    EXPECT_EQ(Replace.ReplaceAll(), 2);
    D.reject();
  });
  S.View.Replace();
  // The cells were set from code and GridSave is never called, so finding the new texts here shows
  // that the replacement stored the sheet.
  const TSheetData Stored = StoredSheet(F, Node);
  EXPECT_EQ(Stored.Cell(2, 2), "red pear");
  EXPECT_EQ(Stored.Cell(3, 4), "green pear");
}

TEST(SheetView, HtmlSettingsComeWithSaveAsHtml) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("SpreadSheet");
  TShownSheet S(F);
  ASSERT_TRUE(S.View.GridLoad(Node));
  // The cell holds markup so that the page can be checked for escaped text in place of real tags.
  S.Grid().SetCells(1, 1, "<b>cell</b>");
  F.Dialogs.AnswerWindow([](QDialog& D) {
    static_cast<kv::ui::grid::TGridHTMLSettingsDialog&>(D).TitleEdit()->setText("My sheet");
    D.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  const QString Html = QString::fromStdString(F.Dir.File("sheet.html"));
  // Settings and file name are two separate dialogs in one SaveAsHtml call, so both answers are
  // queued before it.
  F.Dialogs.AnswerSaveFile(Html);
  ASSERT_TRUE(S.View.SaveAsHtml());
  QFile File(Html);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QString Page = QString::fromUtf8(File.readAll());
  EXPECT_TRUE(Page.contains("<title>My sheet</title>"));
  EXPECT_TRUE(Page.contains("&lt;b&gt;cell&lt;/b&gt;"));
  // Cancelled settings write nothing.
  F.Dialogs.AnswerWindow([](QDialog& D) { D.reject(); });
  // Only the settings window has an answer queued: cancelling it must end the call before a file
  // name is asked for.
  EXPECT_FALSE(S.View.SaveAsHtml());
}

TEST(SheetView, ADamagedStoredSheetIsRefusedAndLeavesTheGridCleared) {
  TViewFixture F;
  const int64_t Node = F.C->AddNode("SpreadSheet");
  // Writes to the row AddNode left current, going round the view to plant bytes that the view
  // would not store itself.
  F.C->TblNodeData->Edit();
  F.C->TblNodeData->WriteBLOB(F.C->TblNodeData->FieldByName("Sheet"), "0,0\r\n");
  F.C->TblNodeData->Post();
  TShownSheet S(F);
  // Gives the grid visible content, so that the empty cell checked at the end proves the failed
  // load cleared it.
  S.Grid().SetCells(1, 1, "before");
  try {
    S.View.GridLoad(Node);
    // Reached only when GridLoad returns without throwing; an exception of another type is not
    // caught here and fails the test as well.
    ADD_FAILURE() << "no error";
  } catch (const kv::ui::grid::ESheetError& E) {
    EXPECT_TRUE(E.Message().startsWith("File contains no data or corrupt file ")) << E.Message().toStdString();
  }
  EXPECT_EQ(S.Grid().Cells(1, 1), "");
  EXPECT_EQ(F.C->Stored(Node, "Sheet"), "0,0\r\n") << "nothing stored over it";
}

}  // namespace
}  // namespace kv::organizer::views::test
