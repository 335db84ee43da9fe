// The reader of formula results on arbitrary bytes taken as a workbook
// stream; seed it with the Workbook stream of tests/platform/ui/sheetgrid/data/formulas.xls.
#include <cstddef>
#include <cstdint>

#include "platform/ui/sheetgrid/import/XlsFormulaResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray Stream(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  (void)kv::ui::grid::XlsFormulaResults(Stream);
  return 0;
}
