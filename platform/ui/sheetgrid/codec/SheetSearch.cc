/*
 * Finds and replaces text in the sheet's stored cells, with CellMatches as the one test for a hit.
 * The row lists hold only non-empty cells by column, so a scan skips the empty ones and meets the
 * rest in order. FindNextCell returns one hit at a time and leaves the sheet unchanged, while
 * ReplaceAllCells rewrites the searched area in one pass.
 */
#include "platform/ui/sheetgrid/codec/SheetSearch.h"

#include <algorithm>

namespace kv::ui::grid {

namespace {
Qt::CaseSensitivity Sensitivity(const TSearchOptions& O) {
  return O.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
}
int FirstCol(const TSearchOptions& O) { return O.IncludeFixed ? 0 : std::max(0, O.FixedCols); }
int FirstRow(const TSearchOptions& O) { return O.IncludeFixed ? 0 : std::max(0, O.FixedRows); }
}  // namespace

bool CellMatches(const QString& Cell, const QString& Text, const TSearchOptions& Options) {
  // Every cell contains the empty text, so without this test an empty search would hit them all.
  if (Text.isEmpty()) return false;
  if (Options.WholeCell) return Cell.compare(Text, Sensitivity(Options)) == 0;
  return Cell.contains(Text, Sensitivity(Options));
}

std::optional<TCellPos> FindNextCell(const TSheetData& Sheet, const QString& Text, TCellPos From,
                                     const TSearchOptions& Options) {
  if (Text.isEmpty()) return std::nullopt;
  const int C0 = FirstCol(Options), R0 = FirstRow(Options);
  const int Rows = Sheet.RowCount();
  if (!Options.Backward) {
    // Start after From; a position before the searched area starts at its top.
    int R = From.Row, After = From.Col;
    if (R < R0) R = R0, After = -1;
    // Only the first row is limited by After; in later rows C0 alone decides. From column 2, row 3
    // the search looks at row 3 from column 3 on, then at row 4 from C0 on.
    for (; R < Rows; R++, After = -1) {
      for (const TCellEntry& E : Sheet.RowCells(R))
        if (E.Col > After && E.Col >= C0 && CellMatches(E.Text, Text, Options)) return TCellPos{E.Col, R};
    }
  } else {
    int R = From.Row, Before = From.Col;
    // A row outside the sheet means starting at the end, which is how (-1,-1) works. A row inside
    // the sheet but above R0 finds nothing.
    if (R < 0 || R >= Rows) R = Rows - 1, Before = Sheet.ColCount();
    for (; R >= R0; R--, Before = Sheet.ColCount()) {
      const TSheetRow& Cells = Sheet.RowCells(R);
      for (auto It = Cells.rbegin(); It != Cells.rend(); ++It)
        if (It->Col < Before && It->Col >= C0 && CellMatches(It->Text, Text, Options))
          return TCellPos{It->Col, R};
    }
  }
  return std::nullopt;
}

QString ReplaceInCell(const QString& Cell, const QString& Text, const QString& With,
                      const TSearchOptions& Options) {
  if (!CellMatches(Cell, Text, Options)) return Cell;
  if (Options.WholeCell) return With;
  QString Out = Cell;
  return Out.replace(Text, With, Sensitivity(Options));
}

int ReplaceAllCells(TSheetData& Sheet, const QString& Text, const QString& With,
                    const TSearchOptions& Options) {
  int Changed = 0;
  for (int R = FirstRow(Options); R < Sheet.RowCount(); R++) {
    // New texts are gathered first, because SetCell erases an entry when the replacement leaves no
    // text, which would invalidate the loop over the row.
    std::vector<TCellEntry> Hits;
    for (const TCellEntry& E : Sheet.RowCells(R))
      if (E.Col >= FirstCol(Options) && CellMatches(E.Text, Text, Options))
        Hits.push_back({E.Col, ReplaceInCell(E.Text, Text, With, Options)});
    for (const TCellEntry& H : Hits) Sheet.SetCell(H.Col, R, H.Text);
    Changed += static_cast<int>(Hits.size());
  }
  return Changed;
}

}  // namespace kv::ui::grid
