// PCX pictures and DCX page files from any bytes: a picture or EPictureError.
#include <cstddef>
#include <cstdint>

#include "platform/ui/pictures/imaging/PcxDecoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray Data(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    kv::ui::DecodePcx(Data);
  } catch (const kv::ui::EPictureError&) {
  }
  // The same bytes as a DCX file, behind a signature and a one-page table.
  QByteArray Dcx("\xB1\x68\xDE\x3A\x0C\0\0\0\0\0\0\0", 12);
  Dcx += Data;
  for (const QByteArray& D : {Data, Dcx}) {
    try {
      const int Pages = kv::ui::DcxPageCount(D);
      for (int P = 0; P < Pages && P < 4; P++) kv::ui::DecodeDcx(D, P);
    } catch (const kv::ui::EPictureError&) {
    }
  }
  return 0;
}
