// The sheet grid widget driven offscreen through its editors, keys and
// headers, as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::ui::grid {
namespace {

// A shown grid of Cols x Rows with one fixed row and column.
struct GridFixture {
  explicit GridFixture(int Cols = 4, int Rows = 4) {
    Grid.SetSheet(TSheetData(Cols, Rows));
    Grid.resize(600, 400);
    Grid.show();
    QApplication::setActiveWindow(&Grid);
    Grid.setFocus();
  }
  // The open editor of the current cell.
  QWidget* Editor() {
    QApplication::processEvents();
    for (QWidget* W : Grid.viewport()->findChildren<QWidget*>())
      if (W->objectName().startsWith("Cell") && W->isVisible()) return W;
    return nullptr;
  }
  QLineEdit* Line() { return qobject_cast<QLineEdit*>(Editor()); }
  QPlainTextEdit* Memo() { return qobject_cast<QPlainTextEdit*>(Editor()); }
  // Types into the current cell's editor and presses Key.
  void Type(const QString& Text, Qt::Key Key = Qt::Key_Return, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    QWidget* E = Editor();
    ASSERT_NE(E, nullptr);
    QTest::keyClicks(E, Text);
    QTest::keyClick(E, Key, Mods);
    QApplication::processEvents();
  }
  QPoint At() const { return Grid.CurrentCell(); }
  QApplication& App = kv::testing::TestApp();  // made before the grid
  TSheetGrid Grid;
};

// Enter stores the typed text, signals one finished edit and moves on; the
// next cell's editor is open at once. An unchanged cell signals nothing.
TEST(SheetGridWidgetTest, TypingAndEnterStoreAndAdvance) {
  GridFixture F;
  QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
  F.Grid.SetCurrentCell(1, 1);
  ASSERT_NE(F.Line(), nullptr);
  F.Type("hello");
  EXPECT_EQ(F.Grid.Cells(1, 1), "hello");
  EXPECT_EQ(Done.count(), 1);
  EXPECT_EQ(F.At(), QPoint(2, 1));
  ASSERT_NE(F.Line(), nullptr);
  F.Type("");  // nothing typed
  EXPECT_EQ(Done.count(), 1);
  EXPECT_EQ(F.At(), QPoint(3, 1));
  F.Type("tab", Qt::Key_Tab);
  EXPECT_EQ(F.Grid.Cells(3, 1), "tab");
  EXPECT_EQ(Done.count(), 2);
  F.Grid.SetCurrentCell(1, 1);
  ASSERT_NE(F.Line(), nullptr);
  EXPECT_EQ(F.Line()->text(), "hello");
  F.Type("!", Qt::Key_Escape);  // Escape drops the edit
  EXPECT_EQ(F.Grid.Cells(1, 1), "hello");
  EXPECT_EQ(Done.count(), 2);
}

// Enter after the last cell appends a row (unless switched off), in both
// directions.
TEST(SheetGridWidgetTest, EnterAtTheEndAppendsARow) {
  struct Case {
    TAdvanceDirection Direction;
    bool Insert;
    QPoint Start;
    QPoint Want;
    int Rows;
  };
  const Case Cases[] = {
      {TAdvanceDirection::adLeftRight, true, {2, 1}, {1, 2}, 3},
      {TAdvanceDirection::adLeftRight, true, {2, 2}, {1, 3}, 4},
      {TAdvanceDirection::adLeftRight, false, {2, 2}, {2, 2}, 3},
      {TAdvanceDirection::adTopBottom, true, {1, 1}, {1, 2}, 3},
      {TAdvanceDirection::adTopBottom, true, {2, 2}, {2, 3}, 4},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.Start.x() << "," << C.Start.y() << " insert " << C.Insert);
    GridFixture F(3, 3);
    F.Grid.AdvanceDirection = C.Direction;
    F.Grid.AdvanceInsert = C.Insert;
    QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
    F.Grid.SetCurrentCell(C.Start.x(), C.Start.y());
    F.Type("x");
    EXPECT_EQ(F.Grid.Cells(C.Start.x(), C.Start.y()), "x");
    EXPECT_EQ(F.At(), C.Want);
    EXPECT_EQ(F.Grid.RowCount(), C.Rows);
    EXPECT_GE(Done.count(), 1);
    EXPECT_NE(F.Editor(), nullptr);
  }
}

// Ctrl+Enter turns the cell into a memo; the memo pops out taller than the
// row, keeps its lines, and Enter finishes it.
TEST(SheetGridWidgetTest, MemoEditorForMultiLineCells) {
  GridFixture F;
  F.Grid.SetCurrentCell(1, 1);
  F.Type("first", Qt::Key_Return, Qt::ControlModifier);
  QPlainTextEdit* Memo = F.Memo();
  ASSERT_NE(Memo, nullptr);
  EXPECT_GT(Memo->height(), F.Grid.rowHeight(0));
  F.Type("second", Qt::Key_Return, Qt::ShiftModifier);
  F.Type("third");
  EXPECT_EQ(F.Grid.Cells(1, 1), "first\nsecond\nthird");
  EXPECT_EQ(F.At(), QPoint(2, 1));
  // Back on the cell, the memo opens with its text; the file keeps the lines.
  F.Grid.SetCurrentCell(1, 1);
  ASSERT_NE(F.Memo(), nullptr);
  EXPECT_EQ(F.Memo()->toPlainText(), "first\nsecond\nthird");
  EXPECT_EQ(LoadSheet(F.Grid.SaveToBytes(), "x").Cell(1, 1), "first\nsecond\nthird");
}

// Insert and Ctrl+Delete add and remove rows at the current cell, each a
// finished edit; the last editable row stays.
TEST(SheetGridWidgetTest, InsertAndDeleteRowsFromTheKeyboard) {
  GridFixture F(3, 3);
  F.Grid.SetCells(1, 1, "a");
  F.Grid.SetCells(1, 2, "b");
  QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
  F.Grid.SetCurrentCell(1, 2);
  QTest::keyClick(F.Editor(), Qt::Key_Insert);
  EXPECT_EQ(F.Grid.RowCount(), 4);
  EXPECT_EQ(F.Grid.Cells(1, 2), "");
  EXPECT_EQ(F.Grid.Cells(1, 3), "b");
  EXPECT_EQ(F.At(), QPoint(1, 2));
  QTest::keyClick(F.Editor(), Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(F.Editor(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(F.Grid.RowCount(), 2);
  EXPECT_EQ(F.Grid.Cells(1, 1), "a");
  QTest::keyClick(F.Editor(), Qt::Key_Delete, Qt::ControlModifier);  // refused: one row left
  EXPECT_EQ(F.Grid.RowCount(), 2);
  EXPECT_EQ(Done.count(), 3);
}

// Tab-separated text from the clipboard fills cells from the current one and
// grows the sheet; one line of text is the editor's own paste.
TEST(SheetGridWidgetTest, PasteFillsCells) {
  GridFixture F(3, 3);
  QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
  F.Grid.SetCurrentCell(2, 1);
  QApplication::clipboard()->setText("a\tb\n\"two\nlines\"\t3.5\n");
  QTest::keyClick(F.Editor(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(F.Grid.Cells(2, 1), "a");
  EXPECT_EQ(F.Grid.Cells(3, 1), "b");
  EXPECT_EQ(F.Grid.Cells(2, 2), "two\nlines");
  EXPECT_EQ(F.Grid.Cells(3, 2), "3.5");
  EXPECT_EQ(F.Grid.ColCount(), 4);
  EXPECT_EQ(Done.count(), 1);
  QApplication::clipboard()->setText("word");
  F.Grid.SetCurrentCell(1, 1);
  QTest::keyClick(F.Editor(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(F.Line()->text(), "word");
  EXPECT_EQ(F.Grid.Cells(1, 1), "");  // not stored before the edit ends
}

TEST(SheetGridWidgetTest, NumbersWithAFractionShowTwoDecimals) {
  const std::pair<const char*, const char*> Cases[] = {
      {"3.14159", "3.14"}, {"-0.5", "-0.50"}, {"1e3", "1000.00"}, {"2", "2"},         {"007", "007"},
      {"abc", "abc"},      {"1.2.3", "1.2.3"}, {"", ""},          {"2.005", "2.00"},  {"12 kg", "12 kg"}};
  for (const auto& [Text, Shown] : Cases) EXPECT_EQ(TSheetModel::DisplayText(Text), Shown) << Text;
  GridFixture F;
  F.Grid.SetCells(1, 1, "2.5");
  F.Grid.SetCells(2, 0, "0.125");
  EXPECT_EQ(F.Grid.model()->index(0, 0).data(Qt::DisplayRole).toString(), "2.50");
  EXPECT_EQ(F.Grid.model()->index(0, 0).data(Qt::EditRole).toString(), "2.5");
  EXPECT_EQ(F.Grid.model()->headerData(1, Qt::Horizontal).toString(), "0.13");
}

// Moving and sizing through the headers moves cells and widths in the sheet,
// which is what the file keeps.
TEST(SheetGridWidgetTest, HeadersMoveAndSizeTheSheet) {
  GridFixture F(4, 4);
  for (int C = 0; C < 4; C++) F.Grid.SetCells(C, 0, QString("h%1").arg(C));
  for (int R = 1; R < 4; R++) F.Grid.SetCells(0, R, QString("r%1").arg(R));
  F.Grid.SetCells(1, 1, "x");
  F.Grid.SetColWidths(1, 80);
  QSignalSpy Done(&F.Grid, &TSheetGrid::EditingDone);
  EXPECT_EQ(F.Grid.model()->headerData(0, Qt::Horizontal).toString(), "h1");
  EXPECT_EQ(F.Grid.model()->headerData(2, Qt::Vertical).toString(), "r3");
  F.Grid.horizontalHeader()->moveSection(0, 2);  // column 1 after column 3
  EXPECT_EQ(F.Grid.Cells(3, 0), "h1");
  EXPECT_EQ(F.Grid.Cells(3, 1), "x");
  EXPECT_EQ(F.Grid.ColWidths(3), 80);
  EXPECT_EQ(F.Grid.horizontalHeader()->visualIndex(0), 0);
  EXPECT_EQ(F.Grid.horizontalHeader()->sectionSize(2), 80);
  F.Grid.verticalHeader()->moveSection(0, 1);  // row 1 after row 2
  EXPECT_EQ(F.Grid.Cells(0, 2), "r1");
  EXPECT_EQ(F.Grid.Cells(3, 2), "x");
  EXPECT_EQ(Done.count(), 2);
  F.Grid.setCurrentIndex(F.Grid.model()->index(0, 1));
  F.Grid.selectionModel()->select(QItemSelection(F.Grid.model()->index(0, 1), F.Grid.model()->index(1, 2)),
                                  QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(F.Grid.SelectionRect(), QRect(QPoint(2, 1), QPoint(3, 2)));
  F.Grid.horizontalHeader()->resizeSection(0, 150);
  EXPECT_EQ(F.Grid.ColWidths(1), 150);
  EXPECT_EQ(Done.count(), 2);  // the drag is still going on
  QTest::mouseRelease(F.Grid.horizontalHeader()->viewport(), Qt::LeftButton);
  EXPECT_EQ(Done.count(), 3);
  QTest::mouseRelease(F.Grid.horizontalHeader()->viewport(), Qt::LeftButton);
  EXPECT_EQ(Done.count(), 3);
  EXPECT_TRUE(F.Grid.SaveToBytes().contains("\r\ncw 1,150\r\n"));
}

// A sheet that cannot be read leaves the grid as it was; a good one replaces
// it with its widths.
TEST(SheetGridWidgetTest, LoadingKeepsTheGridOnDamage) {
  GridFixture F(3, 3);
  F.Grid.SetCells(1, 1, "keep");
  EXPECT_THROW(F.Grid.LoadFromBytes("0,0\r\n", "sheet.grid"), ESheetError);
  EXPECT_EQ(F.Grid.Cells(1, 1), "keep");
  F.Grid.LoadFromBytes("3,2\r\ncw 0,25\r\ncw 1,90\r\ncw 2,64\r\n2,1,new\r\n", "sheet.grid");
  EXPECT_EQ(F.Grid.Cells(1, 1), "");
  EXPECT_EQ(F.Grid.Cells(2, 1), "new");
  EXPECT_EQ(F.Grid.horizontalHeader()->sectionSize(0), 90);
  EXPECT_EQ(F.Grid.verticalHeader()->width(), 25);
  EXPECT_EQ(F.Grid.model()->rowCount(), 1);
}

// The HTML export replaces an existing file only when the user agrees.
// The fixed column keeps its stored width as its least and widens to show its
// text whole, whether loaded or typed; the stored width is not changed.
TEST(SheetGridWidgetTest, FixedColumnWidensToItsText) {
  GridFixture F(2, 2);
  const int Margin = 2 * F.Grid.style()->pixelMetric(QStyle::PM_HeaderMargin);
  for (const char* Last : {"", "7", "123", "100000", "a long row label"}) {
    SCOPED_TRACE(Last);
    TSheetData Sheet(3, 1000);
    Sheet.SetColWidth(0, 25);
    for (int R = 1; R < 1000; R++) Sheet.SetCell(0, R, QString::number(R));
    Sheet.SetCell(0, 999, Last);
    F.Grid.SetSheet(Sheet);
    const int Width = F.Grid.verticalHeader()->width();
    const int Text = std::max(F.Grid.fontMetrics().horizontalAdvance(Last),
                              F.Grid.fontMetrics().horizontalAdvance("998"));
    EXPECT_GE(Width, 25);
    EXPECT_GE(Width, Text + Margin);
    EXPECT_EQ(F.Grid.ColWidths(0), 25);
  }
  F.Grid.SetSheet(TSheetData(3, 3));
  F.Grid.SetColWidths(0, 25);
  EXPECT_EQ(F.Grid.verticalHeader()->width(), 25);
  F.Grid.SetCells(0, 2, "a row label wider than 25 pixels");
  EXPECT_GT(F.Grid.verticalHeader()->width(), 100);
}

TEST(SheetGridWidgetTest, HtmlExportAsksBeforeOverwriting) {
  GridFixture F(3, 3);
  F.Grid.SetCells(1, 1, "<cell>");
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("sheet.html");
  TScriptedDialogService Dialogs;
  ASSERT_TRUE(F.Grid.SaveToHTML(Path, Dialogs));
  EXPECT_TRUE(Dialogs.Shown().empty());
  QFile::resize(Path, 0);
  Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(F.Grid.SaveToHTML(Path, Dialogs));
  EXPECT_EQ(QFileInfo(Path).size(), 0);
  ASSERT_EQ(Dialogs.Shown().size(), 1u);
  EXPECT_EQ(Dialogs.Shown()[0].Text, "File " + Path + " already exists\rOk to overwrite ?");
  Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(F.Grid.SaveToHTML(Path, Dialogs));
  QFile Html(Path);
  ASSERT_TRUE(Html.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Html.readAll().contains("<td>&lt;cell&gt;</td>"));
}

TEST(SheetGridWidgetTest, ImportSetsOneFixedRowAndColumn) {
  GridFixture F(3, 3);
  F.Grid.SetFixedCols(0);
  F.Grid.SetCells(1, 1, "old");
  // Damaged workbooks of both kinds import nothing.
  for (const char* Bad : {"bad_xml.xlsx", "crafted_bad.xls"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(F.Grid.ImportFile(DataPath(Bad)), ESheetError);
    EXPECT_EQ(F.Grid.Cells(1, 1), "old");
    EXPECT_EQ(F.Grid.ColCount(), 3);
    EXPECT_EQ(F.Grid.FixedCols(), 0);
  }
  F.Grid.ImportFile(DataPath("comma.csv"));
  EXPECT_EQ(F.Grid.FixedCols(), 1);
  EXPECT_EQ(F.Grid.FixedRows(), 1);
  EXPECT_EQ(F.Grid.Cells(1, 1), "Name");
  EXPECT_EQ(F.Grid.model()->index(0, 0).data().toString(), "Name");
}

}  // namespace
}  // namespace kv::ui::grid
