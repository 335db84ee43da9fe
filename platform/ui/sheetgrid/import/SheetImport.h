// Import of a workbook or delimited text file into a sheet, chosen by the
// file's extension: .xls, .xlsx, .tsv and .tab (tab-separated), anything else
// as delimited text with a guessed delimiter. The cells start after one fixed
// row and one fixed column.
#pragma once

#include <QString>

#include "platform/ui/sheetgrid/codec/SheetData.h"

namespace kv::ui::grid {

// Files larger than this are refused before they are read.
inline constexpr qint64 kMaxImportFileSize = qint64(512) << 20;

// The sheet made from the file at Path; ESheetError when it cannot be read.
TSheetData ImportSheetFile(const QString& Path);

}  // namespace kv::ui::grid
