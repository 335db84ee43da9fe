/*
 * Stores a sheet sparsely: each row is a vector of its non-empty cells, sorted by column with no
 * column twice, and edits have to keep it so. FindCol locates a cell by binary search on that
 * order, and reads outside the sheet give shared empty values. Column edits renumber the entries
 * row by row, while row edits move whole row vectors. The counts, the width list and the row list
 * have to change together.
 */
#include "platform/ui/sheetgrid/codec/SheetData.h"

#include <algorithm>

namespace kv::ui::grid {

namespace {
const QString kEmpty;
const TSheetRow kEmptyRow;

auto FindCol(const TSheetRow& R, int Col) {
  return std::lower_bound(R.begin(), R.end(), Col, [](const TCellEntry& E, int C) { return E.Col < C; });
}
auto FindCol(TSheetRow& R, int Col) {
  return std::lower_bound(R.begin(), R.end(), Col, [](const TCellEntry& E, int C) { return E.Col < C; });
}
}  // namespace

// The vectors take their sizes from the clamped counts, which works because the header declares
// the counts first.
TSheetData::TSheetData(int ColCount, int RowCount)
    : FColCount(std::clamp(ColCount, 1, kMaxColCount)),
      FRowCount(std::clamp(RowCount, 1, kMaxRowCount)),
      FColWidths(FColCount, kDefaultColWidth),
      FRows(FRowCount) {}

void TSheetData::SetSize(int ColCount, int RowCount) {
  ColCount = std::clamp(ColCount, 1, kMaxColCount);
  RowCount = std::clamp(RowCount, 1, kMaxRowCount);
  FColWidths.resize(ColCount, kDefaultColWidth);
  FRows.resize(RowCount);
  // Cells beyond the new last column have to go, or they would reappear if the sheet grew again.
  if (ColCount < FColCount)
    for (auto& R : FRows) R.erase(FindCol(R, ColCount), R.end());
  FColCount = ColCount;
  FRowCount = RowCount;
}

const QString& TSheetData::Cell(int Col, int Row) const {
  if (Row < 0 || Row >= FRowCount) return kEmpty;
  const TSheetRow& R = FRows[Row];
  if (R.empty()) return kEmpty;
  if (R.back().Col == Col) return R.back().Text;
  const auto It = FindCol(R, Col);
  return It != R.end() && It->Col == Col ? It->Text : kEmpty;
}

void TSheetData::SetCell(int Col, int Row, const QString& Text) {
  if (Col < 0 || Col >= FColCount || Row < 0 || Row >= FRowCount) return;
  TSheetRow& R = FRows[Row];
  if (R.empty() || R.back().Col < Col) {  // the common case while loading
    if (!Text.isEmpty()) R.push_back({Col, Text});
    return;
  }
  const auto It = FindCol(R, Col);
  if (It != R.end() && It->Col == Col) {
    // Setting empty text removes the entry, since rows hold only non-empty cells; RowIsEmpty and
    // operator== depend on it.
    if (Text.isEmpty()) R.erase(It);
    else It->Text = Text;
  } else if (!Text.isEmpty()) {
    R.insert(It, {Col, Text});
  }
}

bool TSheetData::RowIsEmpty(int Row) const { return RowCells(Row).empty(); }

const TSheetRow& TSheetData::RowCells(int Row) const {
  return Row >= 0 && Row < FRowCount ? FRows[Row] : kEmptyRow;
}

int TSheetData::ColWidth(int Col) const {
  return Col >= 0 && Col < FColCount ? FColWidths[Col] : kDefaultColWidth;
}

void TSheetData::SetColWidth(int Col, int Width) {
  if (Col >= 0 && Col < FColCount) FColWidths[Col] = std::clamp(Width, 0, kMaxColWidth);
}

void TSheetData::ClearCells() {
  // Swapping with a fresh vector releases the row's memory, where clear() would keep its capacity.
  for (auto& R : FRows) TSheetRow().swap(R);
}

bool TSheetData::InsertRows(int Row, int Count) {
  if (Count <= 0 || Count > kMaxRowCount - FRowCount) return false;
  Row = std::clamp(Row, 0, FRowCount);
  FRows.insert(FRows.begin() + Row, Count, TSheetRow());
  FRowCount += Count;
  return true;
}

bool TSheetData::RemoveRows(int Row, int Count) {
  if (Row < 0 || Row >= FRowCount || Count <= 0) return false;
  // Cuts the count to the rows that exist: in a sheet of 5 rows, Row 3 and Count 10 removes 2.
  Count = std::min(Count, FRowCount - Row);
  if (Count >= FRowCount) return false;  // a sheet keeps one row
  FRows.erase(FRows.begin() + Row, FRows.begin() + Row + Count);
  FRowCount -= Count;
  return true;
}

bool TSheetData::InsertCols(int Col, int Count) {
  // Compared by subtraction, because FColCount + Count could overflow for a large Count.
  if (Count <= 0 || Count > kMaxColCount - FColCount) return false;
  Col = std::clamp(Col, 0, FColCount);
  FColWidths.insert(FColWidths.begin() + Col, Count, kDefaultColWidth);
  for (auto& R : FRows)
    for (auto It = FindCol(R, Col); It != R.end(); ++It) It->Col += Count;
  FColCount += Count;
  return true;
}

bool TSheetData::RemoveCols(int Col, int Count) {
  if (Col < 0 || Col >= FColCount || Count <= 0) return false;
  Count = std::min(Count, FColCount - Col);
  if (Count >= FColCount) return false;  // a sheet keeps one column
  FColWidths.erase(FColWidths.begin() + Col, FColWidths.begin() + Col + Count);
  for (auto& R : FRows) {
    const auto First = FindCol(R, Col);
    const auto Last = FindCol(R, Col + Count);
    // Renumbers before erasing, because the erase invalidates Last. Removing 2 columns at 3 from
    // cells in 2, 3, 5 and 6 turns 5 and 6 into 3 and 4, and the old 3 is erased.
    for (auto It = Last; It != R.end(); ++It) It->Col -= Count;
    R.erase(First, Last);
  }
  FColCount -= Count;
  return true;
}

void TSheetData::MoveRow(int From, int To) {
  if (From < 0 || From >= FRowCount || To < 0 || To >= FRowCount) return;
  // To is the row's index after the move: taking 1 to 3 turns A B C D into A C D B.
  if (From < To)
    std::rotate(FRows.begin() + From, FRows.begin() + From + 1, FRows.begin() + To + 1);
  else if (From > To)
    std::rotate(FRows.begin() + To, FRows.begin() + From, FRows.begin() + From + 1);
}

void TSheetData::MoveCol(int From, int To) {
  if (From < 0 || From >= FColCount || To < 0 || To >= FColCount || From == To) return;
  const int W = FColWidths[From];
  FColWidths.erase(FColWidths.begin() + From);
  FColWidths.insert(FColWidths.begin() + To, W);
  const int Lo = std::min(From, To), Hi = std::max(From, To);
  for (auto& R : FRows) {
    bool Touched = false;
    // The moved column takes To and those between shift by one: for 1 to 3, 1 becomes 3, 2 becomes
    // 1 and 3 becomes 2. This can leave the entries out of order, hence the sort.
    for (auto It = FindCol(R, Lo); It != R.end() && It->Col <= Hi; ++It) {
      Touched = true;
      if (It->Col == From) It->Col = To;
      else It->Col += From < To ? -1 : 1;
    }
    if (Touched)
      std::sort(R.begin(), R.end(), [](const TCellEntry& A, const TCellEntry& B) { return A.Col < B.Col; });
  }
}

bool TSheetData::operator==(const TSheetData& Other) const {
  if (FColCount != Other.FColCount || FRowCount != Other.FRowCount || FColWidths != Other.FColWidths)
    return false;
  for (int R = 0; R < FRowCount; R++) {
    // Comparing entry by entry is enough: with sorted rows and no empty cells stored, equal sheets
    // have equal vectors.
    const TSheetRow &A = FRows[R], &B = Other.FRows[R];
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); I++)
      if (A[I].Col != B[I].Col || A[I].Text != B[I].Text) return false;
  }
  return true;
}

}  // namespace kv::ui::grid
