// Data behind the graphic-field header from any bytes: the header is checked
// against the data and the bitmap behind it decoded, or EPictureError.
#include <cstddef>
#include <cstdint>

#include "platform/ui/pictures/imaging/GraphicFieldHeader.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray Data(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // As given (the header's size field is the fuzzer's), and wrapped in a
  // header whose size matches, so the bitmap reader behind it is reached.
  for (const QByteArray& D : {Data, kv::ui::WithGraphicFieldHeader(Data)}) {
    try {
      kv::ui::GraphicFieldPayload(D);
    } catch (const kv::ui::EPictureError&) {
    }
    try {
      kv::ui::LoadPicture(D);
    } catch (const kv::ui::EPictureError&) {
    }
  }
  return 0;
}
