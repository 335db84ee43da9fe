// Delimited text import on arbitrary bytes; the first byte picks the
// delimiter (or the guess).
#include <cstdint>

#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/DelimitedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kv::ui::grid;
  if (Size == 0) return 0;
  static const char16_t Delimiters[] = {0, u',', u';', u'\t'};
  const QChar Delimiter(Delimiters[Data[0] % 4]);
  try {
    const TImportedTable Table =
        ReadDelimitedText(QByteArray(reinterpret_cast<const char*>(Data + 1), static_cast<qsizetype>(Size - 1)),
                          Delimiter, "f.csv");
    (void)Table.ToSheet();
  } catch (const ESheetError&) {
  }
  return 0;
}
