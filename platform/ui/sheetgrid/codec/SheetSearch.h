// Finding and replacing text in a sheet's cells, without widgets; the find
// and replace dialogs drive it. Cells are visited row by row, and within a
// row column by column (backward: the other way round), starting after the
// given cell and never wrapping.
#pragma once

#include <QString>
#include <optional>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

struct TCellPos {
  int Col = -1;
  int Row = -1;
  bool operator==(const TCellPos&) const = default;
};

struct TSearchOptions {
  bool MatchCase = false;
  bool WholeCell = false;    // the cell's whole text, not a part of it
  bool Backward = false;
  bool IncludeFixed = false; // search the fixed row and column as well
  int FixedCols = 1;
  int FixedRows = 1;
};

// Whether Cell holds Text under Options.
bool CellMatches(const QString& Cell, const QString& Text, const TSearchOptions& Options);

// The next cell after From holding Text. From (-1,-1) starts before the first
// searched cell (backward: after the last).
std::optional<TCellPos> FindNextCell(const TSheetData& Sheet, const QString& Text, TCellPos From,
                                     const TSearchOptions& Options);

// Cell with every occurrence of Text replaced (the whole text when WholeCell).
QString ReplaceInCell(const QString& Cell, const QString& Text, const QString& With,
                      const TSearchOptions& Options);

// Replaces in every searched cell; the number of cells changed.
int ReplaceAllCells(TSheetData& Sheet, const QString& Text, const QString& With,
                    const TSearchOptions& Options);

}  // namespace kv::ui::grid
