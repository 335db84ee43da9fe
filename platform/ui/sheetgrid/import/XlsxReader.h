// Reading the first worksheet of an .xlsx workbook: the package is opened
// with libzip (from memory; it checks each part's CRC and handles ZIP64),
// and the workbook, relationship, shared-string, style and sheet parts are
// read with QXmlStreamReader.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/ui/sheetgrid/import/ImportedTable.h"

namespace kv::ui::grid {

// Each part is read up to this many bytes; a larger one is refused, so a
// small crafted package cannot expand without limit.
inline constexpr qint64 kMaxXlsxPartSize = qint64(256) << 20;

// The first worksheet's cells: text as stored (shared, inline and formula
// strings), numbers as FormatImportedNumber gives them, numbers in a date or
// time format as "dd/mm/yyyy" / "hh:mm:ss", booleans as TRUE and FALSE.
// ESheetError "File contains no data or corrupt file <Name>" for a package
// or part that cannot be read.
TImportedTable ReadXlsx(const QByteArray& Bytes, const QString& Name);

}  // namespace kv::ui::grid
