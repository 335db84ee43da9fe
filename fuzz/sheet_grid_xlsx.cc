// The .xlsx reader on arbitrary bytes (seed it with the test packages in
// tests/platform/ui/sheetgrid/data).
#include <cstdint>

#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/XlsxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kv::ui::grid;
  try {
    (void)ReadXlsx(QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), "f.xlsx").ToSheet();
  } catch (const ESheetError&) {
  }
  return 0;
}
