// Any bytes read as a picture by content (every format, our own readers and
// Qt's), whole and at a panel's size: a picture or EPictureError.
#include <cstddef>
#include <cstdint>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray Data(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    kv::ui::ReadPictureInfo(Data);
    kv::ui::LoadPicture(Data, QSize(103, 110));
  } catch (const kv::ui::EPictureError&) {
  }
  return 0;
}
