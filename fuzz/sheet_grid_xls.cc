// libfreexl itself (which reads from a path) on arbitrary bytes
// written to a private temporary file; seed it with the test workbook. The
// importer runs the library in a child process because of what this finds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/import/XlsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace kv::ui::grid;
  char Path[] = "/tmp/kv_fuzz_xls_XXXXXX";
  const int Fd = mkstemp(Path);
  if (Fd < 0) return 0;
  const bool Written = write(Fd, Data, Size) == static_cast<ssize_t>(Size);
  close(Fd);
  if (Written) {
    try {
      (void)ReadXlsFileInProcess(Path).ToSheet();
    } catch (const ESheetError&) {
    }
  }
  unlink(Path);
  return 0;
}
