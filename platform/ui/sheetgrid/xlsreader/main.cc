// kv_xls_reader: reads the first worksheet of an .xls workbook with
// libfreexl and writes it to standard output in the sheet file format.
// The importer runs it as a child process, so damage in a crafted workbook
// that the library does not survive ends this process, not the program.
//   kv_xls_reader FILE   -> exit 0 with the sheet on stdout; 2 with the
//                           error message on stderr
#include <QCoreApplication>
#include <QString>
#include <cstdio>

#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/XlsReader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kv_xls_reader FILE\n", stderr);
    return 2;
  }
  using namespace kv::ui::grid;
  try {
    const QByteArray Bytes = SaveSheet(ReadXlsFileInProcess(QString::fromLocal8Bit(argv[1])).ToSheet(0, 0));
    return std::fwrite(Bytes.constData(), 1, static_cast<size_t>(Bytes.size()), stdout) ==
                   static_cast<size_t>(Bytes.size())
               ? 0
               : 2;
  } catch (const ESheetError& E) {
    std::fputs(E.Message().toUtf8().constData(), stderr);
    return 2;
  }
}
