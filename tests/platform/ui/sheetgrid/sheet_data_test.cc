// Row and column editing of the sheet's data: cells and widths move together.
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/ui/sheetgrid/SheetTestSupport.h"
#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {
namespace {

// A 4 x 3 sheet whose cell (c, r) holds "c,r", widths 10, 11, 12, 13.
TSheetData Labelled() {
  // Each label records the position the cell started from, so after an edit it still shows where
  // the cell came from. The four widths differ from each other and from 64, the width a new column
  // is expected to get.
  TSheetData S(4, 3);
  for (int R = 0; R < 3; R++)
    for (int C = 0; C < 4; C++) S.SetCell(C, R, QString("%1,%2").arg(C).arg(R));
  for (int C = 0; C < 4; C++) S.SetColWidth(C, 10 + C);
  return S;
}

// The sheet as text: rows separated by "|", cells by " ", empty as ".";
// then the widths.
std::string Dump(const TSheetData& S) {
  QString Out;
  for (int R = 0; R < S.RowCount(); R++) {
    if (R) Out += "|";
    for (int C = 0; C < S.ColCount(); C++) {
      if (C) Out += " ";
      // A visible mark for empty cells keeps the positions countable, so a new empty row in a
      // 4-column sheet dumps as ". . . .".
      Out += S.Cell(C, R).isEmpty() ? "." : S.Cell(C, R);
    }
  }
  Out += " w";
  for (int C = 0; C < S.ColCount(); C++) Out += QString(" %1").arg(S.ColWidth(C));
  return Out.toStdString();
}

TEST(SheetGridDataTest, RowAndColumnEditsMoveCellsAndWidths) {
  struct Case {
    const char* Name;
    // Returns whether the edit was carried out. Where the sheet's method gives no result to pass
    // on, the lambda returns true and only the dump tests the edit.
    std::function<bool(TSheetData&)> Edit;
    bool Done;
    const char* Want;
  };
  // The target of a move is the index the row or column has afterwards: MoveCol(0, 2) turns
  // columns 0 1 2 3 into 1 2 0 3, and the widths follow. An insert position past the end appends,
  // as 99 does with three rows. Removing all three rows, or adding kMaxColCount columns to the
  // four present, is refused.
  const Case Cases[] = {
      {"insert row", [](TSheetData& S) { return S.InsertRows(1, 1); }, true,
       "0,0 1,0 2,0 3,0|. . . .|0,1 1,1 2,1 3,1|0,2 1,2 2,2 3,2 w 10 11 12 13"},
      {"append row", [](TSheetData& S) { return S.InsertRows(99, 1); }, true,
       "0,0 1,0 2,0 3,0|0,1 1,1 2,1 3,1|0,2 1,2 2,2 3,2|. . . . w 10 11 12 13"},
      {"remove rows", [](TSheetData& S) { return S.RemoveRows(0, 2); }, true, "0,2 1,2 2,2 3,2 w 10 11 12 13"},
      {"remove every row", [](TSheetData& S) { return S.RemoveRows(0, 3); }, false,
       "0,0 1,0 2,0 3,0|0,1 1,1 2,1 3,1|0,2 1,2 2,2 3,2 w 10 11 12 13"},
      {"insert column", [](TSheetData& S) { return S.InsertCols(2, 1); }, true,
       "0,0 1,0 . 2,0 3,0|0,1 1,1 . 2,1 3,1|0,2 1,2 . 2,2 3,2 w 10 11 64 12 13"},
      {"remove columns", [](TSheetData& S) { return S.RemoveCols(1, 2); }, true,
       "0,0 3,0|0,1 3,1|0,2 3,2 w 10 13"},
      {"move column right", [](TSheetData& S) { S.MoveCol(0, 2); return true; }, true,
       "1,0 2,0 0,0 3,0|1,1 2,1 0,1 3,1|1,2 2,2 0,2 3,2 w 11 12 10 13"},
      {"move column left", [](TSheetData& S) { S.MoveCol(3, 1); return true; }, true,
       "0,0 3,0 1,0 2,0|0,1 3,1 1,1 2,1|0,2 3,2 1,2 2,2 w 10 13 11 12"},
      {"move row", [](TSheetData& S) { S.MoveRow(2, 0); return true; }, true,
       "0,2 1,2 2,2 3,2|0,0 1,0 2,0 3,0|0,1 1,1 2,1 3,1 w 10 11 12 13"},
      {"shrink", [](TSheetData& S) { S.SetSize(2, 2); return true; }, true, "0,0 1,0|0,1 1,1 w 10 11"},
      {"grow", [](TSheetData& S) { S.SetSize(5, 3); return true; }, true,
       "0,0 1,0 2,0 3,0 .|0,1 1,1 2,1 3,1 .|0,2 1,2 2,2 3,2 . w 10 11 12 13 64"},
      {"clear", [](TSheetData& S) { S.ClearCells(); return true; }, true, ". . . .|. . . .|. . . . w 10 11 12 13"},
      {"past the bounds", [](TSheetData& S) { return S.InsertCols(0, kMaxColCount); }, false,
       "0,0 1,0 2,0 3,0|0,1 1,1 2,1 3,1|0,2 1,2 2,2 3,2 w 10 11 12 13"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Edits change the sheet in place, so each case needs a fresh one.
    TSheetData S = Labelled();
    EXPECT_EQ(C.Edit(S), C.Done);
    // Compared for refused edits too: a refusal must leave cells and widths as they were, not half
    // changed.
    EXPECT_EQ(Dump(S), C.Want);
  }
}

TEST(SheetGridDataTest, CellsOutsideAndEmptyTextsStoreNothing) {
  TSheetData S(3, 3);
  S.SetCell(3, 0, "x");
  S.SetCell(-1, 0, "x");
  S.SetCell(0, 3, "x");
  // Filled out of column order, so the row has to take a cell at its end, before an existing one
  // and between two.
  S.SetCell(2, 2, "late");
  S.SetCell(0, 2, "early");  // before an existing cell of the row
  S.SetCell(1, 2, "mid");
  EXPECT_EQ(S.RowCells(2).size(), 3u);
  // Setting an empty text removes the stored entry instead of keeping an empty one, so the count
  // falls from 3 to 2 and the neighbours stay.
  S.SetCell(1, 2, "");
  EXPECT_EQ(S.RowCells(2).size(), 2u);
  EXPECT_EQ(S.Cell(0, 2), "early");
  EXPECT_EQ(S.Cell(2, 2), "late");
  // Row 0 was the target of the writes at columns 3 and -1, so this shows that neither landed in
  // another cell of the row.
  EXPECT_TRUE(S.RowIsEmpty(0));
  EXPECT_TRUE(S.Cell(3, 0).isEmpty());
}

}  // namespace
}  // namespace kv::ui::grid
