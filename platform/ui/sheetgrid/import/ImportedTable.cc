/*
 * Gathers the cells a reader delivers, copies them into a sheet, and turns spreadsheet numbers and
 * date serials into text. Set and AddRow both check the bounds before Grow enlarges the store, so
 * an oversized table throws before memory is taken for it. Text is normalised on its way into
 * FCells, and ToSheet later shifts it past the fixed cells. For dates, BuiltinDateKind or
 * CustomDateKind first derives a kind from the cell's format, and FormatDateSerial then needs that
 * kind to choose its output.
 */
#include "platform/ui/sheetgrid/import/ImportedTable.h"

#include <QDate>
#include <algorithm>
#include <cmath>

#include "platform/ui/sheetgrid/codec/CellText.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"

namespace kv::ui::grid {

void TImportedTable::CheckBounds(int Row, int Col, const QString& Name) {
  // One fixed row and column sit in front of the imported cells.
  if (Row < 0 || Col < 0 || Row >= kMaxRowCount - 1 || Col >= kMaxColCount - 1)
    throw ESheetError("Too many rows or columns in " + Name);
}

void TImportedTable::Grow(int Row, int Col) {
  FRowCount = std::max(FRowCount, Row + 1);
  FColCount = std::max(FColCount, Col + 1);
  // Rows at least double, so appending one at a time does not resize at each step: row 5 arriving
  // in a one-row store asks for 12 rows. FCells can therefore hold more rows than FRowCount, which
  // alone tells how many were read.
  if (Row >= FCells.RowCount() || Col >= FCells.ColCount())
    FCells.SetSize(std::max(FCells.ColCount(), Col + 1),
                   std::max(FCells.RowCount(), std::min(kMaxRowCount, 2 * (Row + 1))));
}

void TImportedTable::Set(int Row, int Col, QString Text, const QString& Name) {
  CheckBounds(Row, Col, Name);
  // Empty text is bounds-checked but never grows the table, which lets a caller probe a far corner
  // at no cost.
  if (Text.isEmpty()) return;
  Grow(Row, Col);
  FCells.SetCell(Col, Row, NormalizeCellText(Text));
}

void TImportedTable::AddRow(std::vector<QString> Fields, const QString& Name) {
  const int Row = FRowCount;
  // A row without fields is treated as one column wide, which keeps the column index from becoming
  // -1. The row still counts, so blank lines keep their place.
  CheckBounds(Row, std::max<int>(0, static_cast<int>(Fields.size()) - 1), Name);
  Grow(Row, std::max<int>(0, static_cast<int>(Fields.size()) - 1));
  for (int C = 0; C < static_cast<int>(Fields.size()); C++)
    if (!Fields[C].isEmpty()) FCells.SetCell(C, Row, NormalizeCellText(Fields[C]));
}

TSheetData TImportedTable::ToSheet(int FixedCols, int FixedRows) const {
  TSheetData Sheet(std::max(2, FColCount + FixedCols), std::max(2, FRowCount + FixedRows));
  for (int R = 0; R < FRowCount; R++)
    for (const TCellEntry& E : FCells.RowCells(R)) Sheet.SetCell(E.Col + FixedCols, R + FixedRows, E.Text);
  return Sheet;
}

QString FormatImportedNumber(double Value) {
  if (!std::isfinite(Value)) return QString::number(Value);
  // Below 1e15 whole numbers print in full, without an exponent. For the rest, 15 digits hide
  // binary rounding noise: 0.1 + 0.2 comes out as 0.3.
  if (Value == std::floor(Value) && std::fabs(Value) < 1e15) return QString::number(Value, 'f', 0);
  return QString::number(Value, 'g', 15);
}

std::optional<TDateKind> BuiltinDateKind(int Id) {
  if ((Id >= 14 && Id <= 17) || (Id >= 27 && Id <= 31) || (Id >= 34 && Id <= 36) || (Id >= 50 && Id <= 58))
    return TDateKind::dkDate;
  if ((Id >= 18 && Id <= 21) || (Id >= 32 && Id <= 33) || (Id >= 45 && Id <= 47)) return TDateKind::dkTime;
  if (Id == 22) return TDateKind::dkDateTime;
  return std::nullopt;
}

std::optional<TDateKind> CustomDateKind(const QString& Code) {
  bool Date = false, Time = false, InQuote = false;
  for (qsizetype I = 0; I < Code.size(); I++) {
    const QChar C = Code[I].toLower();
    if (InQuote) {
      InQuote = C != u'"';
    } else if (C == u'"') {
      InQuote = true;
    } else if (C == u'\\' || C == u'_' || C == u'*') {
      // The character after one of these is a literal, a padding width or a fill, so its letter
      // must not count as a date or time part.
      I++;
    } else if (C == u'[') {
      const qsizetype End = Code.indexOf(u']', I);
      if (End < 0) break;
      const QString Inside = Code.mid(I + 1, End - I - 1).toLower();
      if (Inside == u"h" || Inside == u"hh" || Inside == u"m" || Inside == u"mm" || Inside == u"s" || Inside == u"ss")
        Time = true;  // elapsed hours, minutes or seconds
      // Jumping to the closing bracket keeps colour names out of the decision: the d in
      // "[Red]0.00" would otherwise make it a date.
      I = End;
    } else if (C == u'd' || C == u'y' || C == u'm') {
      Date = true;
    } else if (C == u'h' || C == u's') {
      Time = true;
    } else if (C == u';') {
      break;  // the first section decides
    }
  }
  if (Date && Time) return TDateKind::dkDateTime;
  if (Time) return TDateKind::dkTime;
  if (Date) return TDateKind::dkDate;
  return std::nullopt;
}

QString FormatDateSerial(double Serial, TDateKind Kind, bool Date1904) {
  if (!std::isfinite(Serial) || Serial < 0 || Serial > 2958466) return FormatImportedNumber(Serial);
  double Days = std::floor(Serial);
  // Seconds of the day, rounded to the nearest second.
  qint64 Secs = std::llround((Serial - Days) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes 00:00:00 on day 2
  // instead of 24:00:00.
  if (Secs >= 86400) Secs -= 86400, Days += 1;
  QString DateText;
  if (Date1904) {
    DateText = QDate(1904, 1, 1).addDays(static_cast<qint64>(Days)).toString("dd/MM/yyyy");
  } else if (Days == 60) {
    DateText = "29/02/1900";  // the day the 1900 date system counts but the calendar lacks
  } else {
    // The base moves back one day after serial 60 to absorb the extra day: 59 gives 28/02/1900 and
    // 61 gives 01/03/1900.
    const QDate Base = Days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    DateText = Base.addDays(static_cast<qint64>(Days)).toString("dd/MM/yyyy");
  }
  const QString TimeText = QString("%1:%2:%3")
                               .arg(Secs / 3600, 2, 10, QChar('0'))
                               .arg(Secs / 60 % 60, 2, 10, QChar('0'))
                               .arg(Secs % 60, 2, 10, QChar('0'));
  switch (Kind) {
    case TDateKind::dkDate: return DateText;
    case TDateKind::dkTime: return TimeText;
    case TDateKind::dkDateTime: return DateText + " " + TimeText;
  }
  return DateText;
}

}  // namespace kv::ui::grid
