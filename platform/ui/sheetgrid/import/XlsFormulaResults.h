// The stored results of the formula cells of an .xls workbook's first
// worksheet. libfreexl reports formula cells as empty, while a sheet shows a
// formula by the result the spreadsheet program stored with it: these are read
// from the workbook's BIFF records (FORMULA and the STRING that follows one
// with a text result). The workbook stream comes out of its compound file
// through libgsf.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kv::ui::grid {

struct TXlsFormulaResult {
  unsigned Row = 0;
  unsigned Col = 0;
  QString Text;  // as the sheet shows it: numbers by FormatImportedNumber (dates and times
                 // by their cell format, as FormatDateSerial), TRUE/FALSE, #DIV/0! ...
};

// The "Workbook" (BIFF8) or "Book" (BIFF5) stream of the compound file at
// Path; empty when the file holds none or cannot be read. Streams larger than
// MaxBytes are not read.
QByteArray ReadXlsWorkbookStream(const QString& Path, qint64 MaxBytes);

// The results of the formula cells of the first worksheet of Stream, in
// record order. Damaged records end the scan with what was read so far.
std::vector<TXlsFormulaResult> XlsFormulaResults(const QByteArray& Stream);

}  // namespace kv::ui::grid
