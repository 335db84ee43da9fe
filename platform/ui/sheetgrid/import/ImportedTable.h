// TImportedTable: the cells an importer read, row by row, before they are
// placed in a sheet. Add() refuses positions past the sheet's bounds, so no
// importer can be made to allocate more than a sheet may hold.
#pragma once

#include <optional>

#include <QString>
#include <vector>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

class TImportedTable {
 public:
  // Throws ESheetError ("Too many rows or columns in <Name>") past the bounds
  // a sheet with one fixed row and column can take.
  void Set(int Row, int Col, QString Text, const QString& Name);
  // Appends a whole row of fields.
  void AddRow(std::vector<QString> Fields, const QString& Name);

  int RowCount() const { return FRowCount; }
  int ColCount() const { return FColCount; }
  const QString& Cell(int Row, int Col) const { return FCells.Cell(Col, Row); }

  // A sheet holding the table from cell (FixedCols, FixedRows) on, as large
  // as the table plus the fixed row and column (at least 2 by 2).
  TSheetData ToSheet(int FixedCols = 1, int FixedRows = 1) const;

 private:
  static void CheckBounds(int Row, int Col, const QString& Name);
  void Grow(int Row, int Col);
  TSheetData FCells{1, 1};  // the cells from (0, 0), grown as they come
  int FRowCount = 0;        // rows read
  int FColCount = 0;        // widest row
};

// A number as an importer shows it: integers without a decimal point,
// other values with up to 15 significant digits.
QString FormatImportedNumber(double Value);

// What kind of date or time a spreadsheet date serial stands for.
enum class TDateKind { dkDate, dkTime, dkDateTime };
// A spreadsheet date serial as "dd/mm/yyyy", "hh:mm:ss" or both (days from
// 1899-12-30 with the 1900 leap-year day kept, or from 1904-01-01).
QString FormatDateSerial(double Serial, TDateKind Kind, bool Date1904);

// The date kind of a built-in number format (14 to 22, 27 to 36, 45 to 47,
// 50 to 58), none for the others.
std::optional<TDateKind> BuiltinDateKind(int Id);
// A custom format code's date kind: its letters outside quotes, brackets and
// escapes decide (d, y or a lone m mean a date; h or s a time).
std::optional<TDateKind> CustomDateKind(const QString& Code);

}  // namespace kv::ui::grid
