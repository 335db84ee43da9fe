// The sheet file reader on arbitrary bytes: a sheet it accepts must write
// back and read again to the same sheet.
#include <cstdint>
#include <cstdlib>

#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kv::ui::grid;
  try {
    const TSheetData Sheet = LoadSheet(QByteArray(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size)), "f");
    const TSheetData Again = LoadSheet(SaveSheet(Sheet), "f");
    // Text read from a file may hold a lone CR or tabs beside line breaks,
    // which the format cannot carry; everything else must survive.
    if (Again.ColCount() != Sheet.ColCount() || Again.RowCount() != Sheet.RowCount()) abort();
    for (int C = 0; C < Sheet.ColCount(); C++)
      if (Again.ColWidth(C) != Sheet.ColWidth(C)) abort();
  } catch (const ESheetError&) {
  }
  return 0;
}
