/*
 * Recognises, strips and writes the eight bytes in front of a stored bitmap, going byte by byte so
 * that the result does not depend on the machine's byte order.
 */
#include "platform/ui/pictures/imaging/GraphicFieldHeader.h"

#include "platform/ui/pictures/imaging/PictureError.h"

namespace kv::ui {
namespace {

uint32_t U32(const QByteArray& Data, int I) {
  uint32_t V = 0;
  for (int K = 3; K >= 0; K--) V = (V << 8) | static_cast<uint8_t>(Data[I + K]);
  return V;
}

uint16_t U16(const QByteArray& Data, int I) {
  return static_cast<uint8_t>(Data[I]) | (static_cast<uint8_t>(Data[I + 1]) << 8);
}

}  // namespace

bool HasGraphicFieldHeader(const QByteArray& Data) {
  // Ten bytes are the least that let the header and the two signature bytes be read without
  // running past the end.
  if (Data.size() < kGraphicFieldHeaderSize + 2) return false;
  if (U16(Data, 0) != kGraphicFieldCount || U16(Data, 2) != kGraphicFieldBitmapType) return false;
  const uint32_t Size = U32(Data, 4);
  // Size may be smaller than what is present; GraphicFieldPayload then leaves the trailing bytes
  // out.
  return Size >= 2 && Size <= static_cast<uint64_t>(Data.size() - kGraphicFieldHeaderSize) &&
         Data[kGraphicFieldHeaderSize] == 'B' && Data[kGraphicFieldHeaderSize + 1] == 'M';
}

QByteArray GraphicFieldPayload(const QByteArray& Data) {
  if (!HasGraphicFieldHeader(Data))
    throw EPictureError("The graphic field does not hold a bitmap behind a valid header");
  return Data.mid(kGraphicFieldHeaderSize, U32(Data, 4));
}

QByteArray WithGraphicFieldHeader(const QByteArray& Bitmap) {
  QByteArray Out(kGraphicFieldHeaderSize, '\0');
  const uint32_t Size = static_cast<uint32_t>(Bitmap.size());
  Out[0] = 1;
  // Bytes 2 and 3 become 00 01, which U16 reads low byte first as 0x0100.
  Out[3] = 1;
  for (int K = 0; K < 4; K++) Out[4 + K] = static_cast<char>((Size >> (8 * K)) & 0xFF);
  return Out + Bitmap;
}

}  // namespace kv::ui
