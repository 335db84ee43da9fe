// TSheetData: the cells and column widths of one sheet, without widgets.
// Cells are addressed (column, row) from 0, fixed cells included. Rows are
// kept apart and hold storage only once a cell in them has text, so a large
// empty sheet costs one small entry per row; counts never exceed the bounds
// of SheetGridFormat.h.
#pragma once

#include <QString>
#include <vector>

#include "platform/ui/sheetgrid/codec/SheetGridFormat.h"

namespace kv::ui::grid {

// One non-empty cell of a row.
struct TCellEntry {
  int Col;
  QString Text;
};
using TSheetRow = std::vector<TCellEntry>;

class TSheetData {
 public:
  TSheetData() : TSheetData(5, 5) {}
  // A sheet of the given size, every cell empty, default widths. Counts are
  // clamped to 1 .. the bounds.
  TSheetData(int ColCount, int RowCount);

  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }
  // New size: cells inside stay, new columns get the default width.
  void SetSize(int ColCount, int RowCount);

  // Empty for a cell outside the sheet.
  const QString& Cell(int Col, int Row) const;
  // Ignored outside the sheet.
  void SetCell(int Col, int Row, const QString& Text);
  bool RowIsEmpty(int Row) const;
  // The non-empty cells of Row by column; empty outside the sheet.
  const TSheetRow& RowCells(int Row) const;

  int ColWidth(int Col) const;
  // Clamped to 0 .. kMaxColWidth; ignored outside the sheet.
  void SetColWidth(int Col, int Width);

  // Empties every cell; size and widths stay.
  void ClearCells();

  // Row and column editing. Counts past the bounds are refused (false);
  // positions are clamped into the sheet.
  bool InsertRows(int Row, int Count);
  bool RemoveRows(int Row, int Count);
  bool InsertCols(int Col, int Count);
  bool RemoveCols(int Col, int Count);
  void MoveRow(int From, int To);
  void MoveCol(int From, int To);

  bool operator==(const TSheetData& Other) const;

 private:
  int FColCount;                            // columns, fixed ones included
  int FRowCount;                            // rows, fixed ones included
  std::vector<int> FColWidths;              // pixels, one per column
  std::vector<TSheetRow> FRows;             // per row: its non-empty cells by column
};

}  // namespace kv::ui::grid
