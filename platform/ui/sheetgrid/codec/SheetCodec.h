// Reading and writing the sheet file format (SheetGridFormat.h) in memory or
// in a file. A sheet that cannot be read leaves nothing half-loaded: the
// reader builds a new TSheetData and throws before handing anything over.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

// The file's bytes for Sheet.
QByteArray SaveSheet(const TSheetData& Sheet);

// The sheet held by Bytes. Name stands for the file in the message of
// ESheetError "File contains no data or corrupt file <Name>", raised for a
// count of 0, counts past the bounds, and lines that are not of the format.
// Cells and widths outside the sheet are skipped.
TSheetData LoadSheet(const QByteArray& Bytes, const QString& Name);

// The same through a file: "Cannot Create <Path>" and "Cannot open file
// <Path>" when the file cannot be written or read.
void SaveSheetToFile(const TSheetData& Sheet, const QString& Path);
TSheetData LoadSheetFromFile(const QString& Path);

// Files larger than this are refused as damaged before they are read.
inline constexpr qint64 kMaxSheetFileSize = qint64(512) << 20;

}  // namespace kv::ui::grid
