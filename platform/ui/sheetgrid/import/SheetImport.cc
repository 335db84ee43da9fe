/*
 * Picks a reader by the lower-cased file extension and returns its table as a sheet with the
 * default fixed row and column; failures to open or read the file surface as ESheetError.
 */
#include "platform/ui/sheetgrid/import/SheetImport.h"

#include <QFile>
#include <QFileInfo>

#include "platform/ui/sheetgrid/codec/BoundedRead.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/DelimitedText.h"
#include "platform/ui/sheetgrid/import/XlsReader.h"
#include "platform/ui/sheetgrid/import/XlsxReader.h"

namespace kv::ui::grid {

namespace {
QByteArray ReadWhole(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) throw ESheetError("Cannot open file " + Path);
  auto Bytes = ReadBounded(File, kMaxImportFileSize);
  if (!Bytes) throw ESheetError("File contains no data or corrupt file " + Path);
  return *Bytes;
}
}  // namespace

TSheetData ImportSheetFile(const QString& Path) {
  const QString Ext = QFileInfo(Path).suffix().toLower();
  if (Ext == "xls") {
    // This branch passes on the path, not the bytes, so ReadWhole's open check does not apply;
    // missing files and directories are refused before a reader process starts.
    if (!QFileInfo(Path).isFile()) throw ESheetError("Cannot open file " + Path);
    return ReadXlsFile(Path).ToSheet();
  }
  if (Ext == "xlsx" || Ext == "xlsm") return ReadXlsx(ReadWhole(Path), Path).ToSheet();
  // A null delimiter makes ReadDelimitedText guess one.
  const QChar Delimiter = Ext == "tsv" || Ext == "tab" ? QChar(u'\t') : QChar();
  return ReadDelimitedText(ReadWhole(Path), Delimiter, Path).ToSheet();
}

}  // namespace kv::ui::grid
