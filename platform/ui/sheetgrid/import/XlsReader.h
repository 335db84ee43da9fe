// Reading the first worksheet of an .xls workbook (the binary format of
// older spreadsheets) through libfreexl.
#pragma once

#include <QString>

#include "platform/ui/sheetgrid/import/ImportedTable.h"

namespace kv::ui::grid {

// The first worksheet's cells: text as stored, numbers as
// FormatImportedNumber gives them, dates as "dd/mm/yyyy" (and "hh:mm:ss").
// ESheetError "Cannot open file <Path>" for a file that is not a readable
// workbook, "The workbook <Path> is protected by a password" for an encrypted
// one.
TImportedTable ReadXlsFile(const QString& Path);

}  // namespace kv::ui::grid
