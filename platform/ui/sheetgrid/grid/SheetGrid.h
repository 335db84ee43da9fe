// TSheetGrid: the editable string grid of a sheet, on QTableView over a
// TSheetModel. The fixed row and column are shown as the headers (so they
// stay in place while scrolling); dragging their edges sizes columns and
// rows, dragging their sections moves columns and rows with their cells.
// The grid is always in edit mode: the current cell's editor is open, Enter
// finishes the edit and advances (appending a row after the last cell), Tab
// moves between cells. Insert adds a row above the current one, Ctrl+Delete
// removes it; pasting tab-separated text fills cells from the current one.
// EditingDone is emitted after every finished change of the sheet's text or
// layout by the user (a column width once the drag ends), so the owner can
// store the sheet at once.
#pragma once

#include <QTableView>

#include "platform/ui/DialogService.h"
#include "platform/ui/sheetgrid/codec/SheetData.h"
#include "platform/ui/sheetgrid/codec/SheetHtml.h"
#include "platform/ui/sheetgrid/grid/SheetModel.h"

namespace kv::ui::grid {

enum class TAdvanceDirection { adLeftRight, adTopBottom };

class TSheetGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TSheetGrid(QWidget* Parent = nullptr);

  // Cells by sheet column and row, fixed cells included.
  QString Cells(int ACol, int ARow) const { return FModel->Cell(ACol, ARow); }
  void SetCells(int ACol, int ARow, const QString& Text);
  int ColCount() const { return FModel->Sheet().ColCount(); }
  int RowCount() const { return FModel->Sheet().RowCount(); }
  void SetColCount(int Count);
  void SetRowCount(int Count);
  int ColWidths(int ACol) const { return FModel->Sheet().ColWidth(ACol); }
  void SetColWidths(int ACol, int Width);
  int FixedCols() const { return FModel->FixedCols(); }
  int FixedRows() const { return FModel->FixedRows(); }
  void SetFixedCols(int Count);
  void SetFixedRows(int Count);

  const TSheetData& Sheet() const { return FModel->Sheet(); }
  void SetSheet(TSheetData Sheet);
  // Empties every cell; size and widths stay.
  void Clear();

  // The sheet file format, in memory and in files (SheetCodec.h). A sheet
  // that cannot be read raises ESheetError and leaves the grid as it was.
  QByteArray SaveToBytes() const;
  void LoadFromBytes(const QByteArray& Bytes, const QString& Name);
  void SaveToFile(const QString& Path) const;
  void LoadFromFile(const QString& Path);

  // Imports a workbook or delimited text file (SheetImport.h) with one fixed
  // row and one fixed column; ESheetError leaves the grid as it was.
  void ImportFile(const QString& Path);

  // HTML export with the grid's HTML settings. An existing file is replaced
  // only when the user agrees; false when not written.
  TGridHTMLSettings& HTMLSettings() { return FHTMLSettings; }
  bool SaveToHTML(const QString& Path, TDialogService& Dialogs);

  // The current cell in sheet coordinates ((-1, -1) when none).
  QPoint CurrentCell() const;
  // The cells the selection spans (sheet columns x, rows y); empty when none.
  QRect SelectionRect() const;
  void SetCurrentCell(int ACol, int ARow);

  // Row editing by the user (EditingDone follows); false when refused.
  bool InsertRowAt(int ARow);
  bool DeleteRowAt(int ARow);
  // Fills cells from the current one with tab-separated text (quoted fields
  // may hold line breaks), growing the sheet as needed.
  void PasteText(const QString& Text);
  // Enter's move to the next cell; after the last cell a row is appended
  // when AdvanceInsert is on.
  void AdvanceOnEnter();

  TAdvanceDirection AdvanceDirection = TAdvanceDirection::adLeftRight;
  bool AdvanceInsert = true;

  TSheetModel* Model() const { return FModel; }
  // Closes the open editor, keeping what it holds.
  void CommitEditor();
  // Opens the current cell's editor once control is back in the event loop
  // (after the closing editor is gone).
  void ReopenEditor();

 signals:
  void EditingDone();
  // The grid (or its editor) received the focus.
  void Entered();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  // Ends a width drag on the column header: the new widths are an edit.
  bool eventFilter(QObject* Object, QEvent* Event) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

 private:
  // Keys of the grid itself (rows, paste, clearing); true when handled.
  bool HandleGridKey(QKeyEvent* Key);
  // Widens the fixed column's header to its text, the stored width at least.
  void FitFixedColumn();
  // Puts the sheet's column widths and the fixed cells' sizes on the headers.
  void ApplyWidths();
  void OnColumnMoved(int Logical, int OldVisual, int NewVisual);
  void OnRowMoved(int Logical, int OldVisual, int NewVisual);
  void OnColumnResized(int Logical, int OldSize, int NewSize);
  void OpenMemo(int CursorPos, const QString& Text);

  TSheetModel* FModel;             // owned by the grid (Qt parent)
  TGridHTMLSettings FHTMLSettings;
  bool FApplyingWidths = false;    // header sizes are being set from the sheet
  bool FWidthsDragged = false;     // the user changed a width since the last signal
};

}  // namespace kv::ui::grid
