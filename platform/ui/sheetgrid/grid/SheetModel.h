// TSheetModel: the item model of the sheet grid over a TSheetData. The fixed
// row and column (0 or 1 of each) are the views' headers: their cells are
// the header texts, so model row r is sheet row r + FixedRows and model
// column c is sheet column c + FixedCols.
#pragma once

#include <QAbstractTableModel>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

class TSheetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TSheetModel(QObject* Parent = nullptr);

  const TSheetData& Sheet() const { return FSheet; }
  // Replaces the whole sheet (views are reset).
  void SetSheet(TSheetData Sheet);

  int FixedCols() const { return FFixedCols; }
  int FixedRows() const { return FFixedRows; }
  // 0 or 1 each; more would not fit the headers.
  void SetFixed(int FixedCols, int FixedRows);

  QString Cell(int Col, int Row) const { return FSheet.Cell(Col, Row); }
  // Sets a sheet cell (fixed ones included) with normalised text; true when
  // its text changed.
  bool SetCell(int Col, int Row, const QString& Text);
  void SetSize(int ColCount, int RowCount);
  void SetColWidth(int Col, int Width) { FSheet.SetColWidth(Col, Width); }

  // Sheet rows and columns; false when refused (bounds, last row).
  bool InsertSheetRows(int Row, int Count);
  bool RemoveSheetRows(int Row, int Count);
  bool MoveSheetRow(int From, int To);
  bool MoveSheetCol(int From, int To);
  // Replaces every cell (not the fixed ones) for which Edit gives new text;
  // one reset instead of a signal per cell. The number of cells changed.
  template <typename F>
  int EditCells(F&& Edit) {
    beginResetModel();
    const int N = Edit(FSheet);
    endResetModel();
    return N;
  }

  // Model index of a sheet cell, invalid for fixed cells.
  QModelIndex IndexOf(int Col, int Row) const;
  int SheetCol(const QModelIndex& I) const { return I.column() + FFixedCols; }
  int SheetRow(const QModelIndex& I) const { return I.row() + FFixedRows; }

  // The text shown for a cell: numbers with a fraction as "%.2f", line breaks
  // kept.
  static QString DisplayText(const QString& Text);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;

 signals:
  // A cell's text was changed through setData (an editor or a paste).
  void CellChanged(int Col, int Row);

 private:
  TSheetData FSheet{5, 5};  // every cell, fixed ones included
  int FFixedCols = 1;
  int FFixedRows = 1;
};

}  // namespace kv::ui::grid
