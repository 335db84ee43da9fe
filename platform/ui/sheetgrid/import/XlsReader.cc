/*
 * Reads the first worksheet of an .xls workbook, either directly through freexl or by way of a
 * separate reader program. ReadXlsFile starts that program with the path as its argument, collects
 * a serialised sheet from its standard output and rebuilds a table from it, so a crash while
 * parsing becomes an ESheetError in the caller. ReadXlsFileInProcess does the parsing itself:
 * plain cells first, then the stored formula results laid over them. The program path is shared
 * state and has to be set before ReadXlsFile is called to take effect.
 */
#include "platform/ui/sheetgrid/import/XlsReader.h"

#include <freexl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <memory>

#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/XlsFormulaResults.h"

namespace kv::ui::grid {

namespace {

struct TXlsCloser {
  void operator()(const void* Handle) const { freexl_close(Handle); }
};
using TXlsHandle = std::unique_ptr<const void, TXlsCloser>;

// freexl's "YYYY-MM-DD[ HH:MM:SS]" as "dd/mm/yyyy[ hh:mm:ss]".
QString FromIsoDate(const char* Text) {
  const QString S = QString::fromUtf8(Text);
  if (S.size() < 10 || S[4] != u'-' || S[7] != u'-') return S;
  // The time part, with its leading space, is carried over unchanged: "2024-03-09 14:05:00"
  // becomes "09/03/2024 14:05:00". Text of another shape has already been returned as it came.
  return S.mid(8, 2) + "/" + S.mid(5, 2) + "/" + S.left(4) + S.mid(10);
}

}  // namespace

TImportedTable ReadXlsFileInProcess(const QString& Path) {
  const void* Raw = nullptr;
  const QByteArray Native = QFile::encodeName(Path);
  const int Rc = freexl_open(Native.constData(), &Raw);
  // Ownership is taken before the result code is tested, so a handle left by a failed open is
  // closed too, as it is on each later throw.
  TXlsHandle Handle(Raw);
  if (Rc != FREEXL_OK || !Handle) throw ESheetError("Cannot open file " + Path);

  unsigned int Info = 0;
  if (freexl_get_info(Raw, FREEXL_BIFF_PASSWORD, &Info) == FREEXL_OK && Info == FREEXL_BIFF_OBFUSCATED)
    throw ESheetError("The workbook " + Path + " is protected by a password");
  if (freexl_get_info(Raw, FREEXL_BIFF_SHEET_COUNT, &Info) != FREEXL_OK || Info == 0)
    throw ESheetError("File contains no data or corrupt file " + Path);
  unsigned int Rows = 0;
  unsigned short Cols = 0;
  if (freexl_select_active_worksheet(Raw, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(Raw, &Rows, &Cols) != FREEXL_OK)
    throw ESheetError("File contains no data or corrupt file " + Path);

  TImportedTable Table;
  // With zero rows, Rows - 1 would wrap around to a huge unsigned value. The clamp inside keeps
  // the cast to int from turning negative while still leaving a value that fails the bounds check.
  if (Rows > 0 && Cols > 0) {
    // Checks the far corner first, so a sheet past the bounds fails before any work.
    Table.Set(static_cast<int>(std::min<unsigned>(Rows - 1, kMaxRowCount)), Cols - 1, QString(), Path);
  }
  for (unsigned int R = 0; R < Rows; R++) {
    for (unsigned short C = 0; C < Cols; C++) {
      FreeXL_CellValue V;
      // A cell that cannot be read is left empty and does not fail the import.
      if (freexl_get_cell_value(Raw, R, C, &V) != FREEXL_OK) continue;
      QString Text;
      switch (V.type) {
        case FREEXL_CELL_INT: Text = QString::number(V.value.int_value); break;
        case FREEXL_CELL_DOUBLE: Text = FormatImportedNumber(V.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          if (V.value.text_value) Text = QString::fromUtf8(V.value.text_value);
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
          if (V.value.text_value) Text = FromIsoDate(V.value.text_value);
          break;
        case FREEXL_CELL_TIME:
          if (V.value.text_value) Text = QString::fromUtf8(V.value.text_value);
          break;
        default: break;
      }
      if (!Text.isEmpty()) Table.Set(static_cast<int>(R), C, Text, Path);
    }
  }
  // Formula cells by the results stored with them (libfreexl leaves them empty).
  const QByteArray Stream = ReadXlsWorkbookStream(Path, QFileInfo(Path).size());
  // This runs after the cell loop so that stored results replace whatever freexl gave for the same
  // positions. Results outside the reported dimensions are dropped, and an unreadable stream
  // yields no results, leaving the cells as they were.
  for (const TXlsFormulaResult& F : XlsFormulaResults(Stream))
    if (F.Row < Rows && F.Col < Cols) Table.Set(static_cast<int>(F.Row), static_cast<int>(F.Col), F.Text, Path);
  return Table;
}

namespace {
QString& ReaderProgram() {
  static QString Program;
  return Program;
}
}  // namespace

void SetXlsReaderProgram(const QString& Program) { ReaderProgram() = Program; }

// Unless a program was set, the reader is looked for beside the application's own executable.
QString XlsReaderProgram() {
  if (!ReaderProgram().isEmpty()) return ReaderProgram();
  return QDir(QCoreApplication::applicationDirPath()).filePath("kv_xls_reader");
}

TImportedTable ReadXlsFile(const QString& Path) {
  QProcess Reader;
  Reader.setProgram(XlsReaderProgram());
  Reader.setArguments({Path});
  Reader.start(QIODevice::ReadOnly);
  if (!Reader.waitForStarted(10000)) throw ESheetError("Cannot open file " + Path + " (no workbook reader)");
  // Reads as the output comes so a large sheet cannot fill the pipe.
  QByteArray Out;
  QElapsedTimer Clock;
  Clock.start();
  while (Reader.state() != QProcess::NotRunning) {
    if (Clock.elapsed() > 60000 || Out.size() > kMaxSheetFileSize) {
      Reader.kill();
      Reader.waitForFinished(5000);
      throw ESheetError("File contains no data or corrupt file " + Path);
    }
    // The short wait returns control to the loop even when the reader is silent, so the time and
    // size limits keep being tested.
    Reader.waitForReadyRead(100);
    Out += Reader.readAllStandardOutput();
  }
  // Output that arrived between the last read and the exit is still buffered and would be lost
  // without this.
  Out += Reader.readAllStandardOutput();
  // Exit code 2 carries the reader's own message; anything else but 0 means
  // it failed some other way (a crash, a sanitizer's report).
  if (Reader.exitStatus() == QProcess::NormalExit && Reader.exitCode() == 2) {
    // The message is capped at 4096 bytes because it ends up in the error text.
    const QString Message = QString::fromUtf8(Reader.readAllStandardError().left(4096)).trimmed();
    throw ESheetError(Message.isEmpty() ? "File contains no data or corrupt file " + Path : Message);
  }
  if (Reader.exitStatus() != QProcess::NormalExit || Reader.exitCode() != 0)
    throw ESheetError("File contains no data or corrupt file " + Path);
  const TSheetData Sheet = LoadSheet(Out, Path);
  TImportedTable Table;
  // Positions are taken over unshifted, so the reader's sheet has to start at (0, 0) without fixed
  // cells; ToSheet adds those later. Going through Set applies the import bounds to the program's
  // output as well.
  for (int R = 0; R < Sheet.RowCount(); R++)
    for (const TCellEntry& E : Sheet.RowCells(R)) Table.Set(R, E.Col, E.Text, Path);
  return Table;
}

}  // namespace kv::ui::grid
