/*
 * Presents a sheet as a Qt table model, with the fixed row and column served as header data and
 * left out of the row and column counts. Public methods take sheet coordinates, and model indexes
 * are those minus the fixed counts. Each structural change checks its arguments first and then
 * brackets the sheet operation with Qt's begin and end calls, so views stay in step. SetCell
 * stores silently for code, while setData adds CellChanged for user edits.
 */
#include "platform/ui/sheetgrid/grid/SheetModel.h"

#include <algorithm>

#include "platform/ui/sheetgrid/codec/CellText.h"

namespace kv::ui::grid {

TSheetModel::TSheetModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TSheetModel::SetSheet(TSheetData Sheet) {
  beginResetModel();
  FSheet = std::move(Sheet);
  endResetModel();
}

void TSheetModel::SetFixed(int FixedCols, int FixedRows) {
  beginResetModel();
  // At most one row and one column can be fixed, because headerData reads only row 0 and column 0
  // of the sheet.
  FFixedCols = std::clamp(FixedCols, 0, 1);
  FFixedRows = std::clamp(FixedRows, 0, 1);
  endResetModel();
}

bool TSheetModel::SetCell(int Col, int Row, const QString& Text) {
  if (Col < 0 || Col >= FSheet.ColCount() || Row < 0 || Row >= FSheet.RowCount()) return false;
  const QString Clean = NormalizeCellText(Text);
  // Compared after normalizing, so input that differs only in what normalizing removes counts as
  // no change. False thus means either unchanged or out of range.
  if (FSheet.Cell(Col, Row) == Clean) return false;
  FSheet.SetCell(Col, Row, Clean);
  // A fixed cell has no model index, so its change is announced for a header section: row 3 with
  // one fixed row is section 2.
  if (Col < FFixedCols) emit headerDataChanged(Qt::Vertical, Row - FFixedRows, Row - FFixedRows);
  else if (Row < FFixedRows) emit headerDataChanged(Qt::Horizontal, Col - FFixedCols, Col - FFixedCols);
  else {
    const QModelIndex I = IndexOf(Col, Row);
    emit dataChanged(I, I);
  }
  return true;
}

void TSheetModel::SetSize(int ColCount, int RowCount) {
  beginResetModel();
  FSheet.SetSize(ColCount, RowCount);
  endResetModel();
}

bool TSheetModel::InsertSheetRows(int Row, int Count) {
  Row = std::clamp(Row, FFixedRows, FSheet.RowCount());
  // Written as a subtraction so that a huge Count cannot overflow a sum. Row equal to the row
  // count is allowed and appends.
  if (Count <= 0 || Count > kMaxRowCount - FSheet.RowCount()) return false;
  // Qt expects the first and last new model row, both inclusive: 2 rows at sheet row 3 with one
  // fixed row are model rows 2 to 3.
  beginInsertRows({}, Row - FFixedRows, Row - FFixedRows + Count - 1);
  FSheet.InsertRows(Row, Count);
  endInsertRows();
  return true;
}

bool TSheetModel::RemoveSheetRows(int Row, int Count) {
  if (Row < FFixedRows || Row >= FSheet.RowCount() || Count <= 0) return false;
  Count = std::min(Count, FSheet.RowCount() - Row);
  // With 4 rows and 1 fixed, removing 2 is allowed but removing 3 is refused as a whole, not
  // reduced.
  if (FSheet.RowCount() - Count <= FFixedRows) return false;  // keep one row to edit
  beginRemoveRows({}, Row - FFixedRows, Row - FFixedRows + Count - 1);
  FSheet.RemoveRows(Row, Count);
  endRemoveRows();
  return true;
}

bool TSheetModel::MoveSheetRow(int From, int To) {
  const int N = FSheet.RowCount();
  if (From < FFixedRows || To < FFixedRows || From >= N || To >= N || From == To) return false;
  const int F = From - FFixedRows, T = To - FFixedRows;
  // Qt names the destination as the row to insert before, counted before the move. Going down from
  // 1 to 3 therefore passes 4, while going up passes the target itself. Equal positions, which Qt
  // rejects, were excluded above.
  beginMoveRows({}, F, F, {}, T > F ? T + 1 : T);
  FSheet.MoveRow(From, To);
  endMoveRows();
  return true;
}

bool TSheetModel::MoveSheetCol(int From, int To) {
  const int N = FSheet.ColCount();
  if (From < FFixedCols || To < FFixedCols || From >= N || To >= N || From == To) return false;
  const int F = From - FFixedCols, T = To - FFixedCols;
  beginMoveColumns({}, F, F, {}, T > F ? T + 1 : T);
  FSheet.MoveCol(From, To);
  endMoveColumns();
  return true;
}

QModelIndex TSheetModel::IndexOf(int Col, int Row) const {
  // Gives an invalid index for fixed cells; index() does the same for cells beyond the sheet, so
  // callers need only test isValid().
  if (Col < FFixedCols || Row < FFixedRows) return {};
  return index(Row - FFixedRows, Col - FFixedCols);
}

QString TSheetModel::DisplayText(const QString& Text) {
  // Only text that is a number with a fraction or an exponent is reformatted;
  // integers and everything else show as typed.
  if (Text.isEmpty() || Text.size() > 64) return Text;
  // For example "1.5" shows as "1.50" and "1e3" as "1000.00", while "12" stays. "1.2.3" passes the
  // character test but fails to convert, so it also shows as typed.
  bool HasFraction = false;
  for (QChar C : Text) {
    if (C == u'.' || C == u'e' || C == u'E') HasFraction = true;
    else if (!(C.isDigit() || C == u'-' || C == u'+')) return Text;
  }
  if (!HasFraction) return Text;
  bool Ok = false;
  const double V = Text.toDouble(&Ok);
  return Ok ? QString::asprintf("%.2f", V) : Text;
}

int TSheetModel::rowCount(const QModelIndex& Parent) const {
  // A table's cells have no children, so a valid parent has no rows.
  return Parent.isValid() ? 0 : FSheet.RowCount() - FFixedRows;
}

int TSheetModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FSheet.ColCount() - FFixedCols;
}

QVariant TSheetModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const QString& Text = FSheet.Cell(SheetCol(Index), SheetRow(Index));
  if (Role == Qt::DisplayRole) return DisplayText(Text);
  // The editor gets the stored text, not the rounded one: 1.234 shows as 1.23 but is edited as
  // 1.234, so opening and closing an editor loses no digits.
  if (Role == Qt::EditRole) return Text;
  return {};
}

bool TSheetModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || Role != Qt::EditRole) return false;
  const int C = SheetCol(Index), R = SheetRow(Index);
  // Unchanged text still returns true, as the edit was accepted, but emits no CellChanged, so
  // leaving an editor untouched does not count as an edit.
  if (SetCell(C, R, Value.toString())) emit CellChanged(C, R);
  return true;
}

QVariant TSheetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole) return {};
  // Each orientation skips the other's fixed cells: with both fixed, horizontal section 0 reads
  // column 1 of row 0. Without a fixed row or column the text is empty rather than Qt's default
  // section number.
  if (Orientation == Qt::Horizontal)
    return FFixedRows ? DisplayText(FSheet.Cell(Section + FFixedCols, 0)) : QString();
  return FFixedCols ? DisplayText(FSheet.Cell(0, Section + FFixedRows)) : QString();
}

Qt::ItemFlags TSheetModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

}  // namespace kv::ui::grid
