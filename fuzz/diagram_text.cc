// with: Qt6Gui platform/ui/diagram/model
// The diagram text form reader over random bytes; whatever it accepts must
// write back and read again as the same diagram.
#include <cstdlib>

#include "platform/ui/diagram/model/TextForm.h"

using namespace kv::ui::diagram;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDiagram d;
  try {
    d = ReadDiagramText(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const EDiagramError&) {
    return 0;
  }
  if (!(ReadDiagramText(WriteDiagramText(d)) == d)) std::abort();
  return 0;
}
