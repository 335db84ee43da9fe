// Reading the first worksheet of an .xls workbook (the binary format of
// older spreadsheets) through libfreexl, formula cells by their stored
// results (XlsFormulaResults.h). The library is known to misbehave
// on crafted files, so the importer reads workbooks in a child process
// (kv_xls_reader) and only that process runs the library.
#pragma once

#include <QString>

#include "platform/ui/sheetgrid/import/ImportedTable.h"

namespace kv::ui::grid {

// The first worksheet's cells: text as stored, numbers as
// FormatImportedNumber gives them, dates as "dd/mm/yyyy" (and "hh:mm:ss").
// ESheetError "Cannot open file <Path>" for a file that is not a readable
// workbook, "The workbook <Path> is protected by a password" for an encrypted
// one, "File contains no data or corrupt file <Path>" when the reader fails
// or dies. Runs the reader program (below) and waits at most 60 seconds.
TImportedTable ReadXlsFile(const QString& Path);

// The reader program: by default kv_xls_reader beside the running program.
void SetXlsReaderProgram(const QString& Program);
QString XlsReaderProgram();

// The same in this process; for the reader program only.
TImportedTable ReadXlsFileInProcess(const QString& Path);

}  // namespace kv::ui::grid
