/*
 * Decodes TGA data held in memory. The header is checked first, an optional colour map is expanded
 * to QRgb entries, and then pixels are read in file order and placed by a running number, plain
 * and packed data sharing the same two helpers. One read position moves on through identification
 * field, map and pixels, so these steps cannot be reordered. Bad data raises EPictureError; a
 * picture that is returned has had all its pixels written.
 */
#include "platform/ui/pictures/imaging/TgaDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLimits.h"

namespace kv::ui {
namespace {

// Byte layout of the 18-byte TGA header (little-endian).
constexpr int kHeaderSize = 18;
constexpr int kOffIdLength = 0, kOffMapType = 1, kOffImageType = 2, kOffMapFirst = 3, kOffMapLength = 5,
              kOffMapEntryBits = 7, kOffWidth = 12, kOffHeight = 14, kOffDepth = 16, kOffDescriptor = 17;
// With neither bit set, rows run from the bottom up and pixels from left to right.
constexpr uint8_t kRightToLeft = 0x10, kTopToBottom = 0x20;

uint8_t At(const QByteArray& Data, qsizetype I) { return static_cast<uint8_t>(Data[I]); }
// Low byte first: 0x40 0x01 gives 320. The caller makes sure that both bytes exist.
uint16_t U16(const QByteArray& Data, qsizetype I) { return At(Data, I) | (At(Data, I + 1) << 8); }

[[noreturn]] void Damaged(const std::string& What) {
  throw EPictureError("The TGA picture is damaged: " + What);
}

// One pixel of Bits bits at P as a colour (15 and 16 bits: 5-5-5, no alpha).
QRgb Colour(const uint8_t* P, int Bits) {
  switch (Bits) {
    case 8: return qRgb(P[0], P[0], P[0]);
    case 15:
    case 16: {
      const int V = P[0] | (P[1] << 8);
      // Repeats the top three bits at the bottom so that the full range is reached: 31 becomes
      // 255, 16 becomes 132 and 0 stays 0.
      auto Widen = [](int C) { return (C << 3) | (C >> 2); };
      return qRgb(Widen((V >> 10) & 31), Widen((V >> 5) & 31), Widen(V & 31));
    }
    case 24: return qRgb(P[2], P[1], P[0]);
    default: return qRgba(P[2], P[1], P[0], P[3]);
  }
}

}  // namespace

QSize TgaSize(const QByteArray& Data) {
  // DecodeTga calls this first, and its later reads at fixed header offsets rely on this test.
  if (Data.size() < kHeaderSize) Damaged("the header is missing");
  return QSize(U16(Data, kOffWidth), U16(Data, kOffHeight));
}

QImage DecodeTga(const QByteArray& Data) {
  const QSize Size = TgaSize(Data);
  const int Width = Size.width(), Height = Size.height();
  CheckPictureSize(Width, Height);
  const int Type = At(Data, kOffImageType), Depth = At(Data, kOffDepth);
  // The low three bits tell the kind and the next one the packing: type 10 is kind 2, packed.
  const int Base = Type & 7;
  const bool Packed = Type & 8;
  if (Type > 11 || Base < 1 || Base > 3) Damaged("unknown picture type " + std::to_string(Type));
  const bool Mapped = Base == 1;
  if ((Mapped || Base == 3) ? Depth != 8 : (Depth != 15 && Depth != 16 && Depth != 24 && Depth != 32))
    throw EPictureError("TGA pictures of type " + std::to_string(Type) + " and " + std::to_string(Depth) +
                        " bits are not supported");

  qsizetype Pos = kHeaderSize + At(Data, kOffIdLength);
  std::vector<QRgb> Map;
  // A map is also read for pictures that do not use it, because the pixels start after it.
  if (At(Data, kOffMapType) == 1) {
    const int EntryBits = At(Data, kOffMapEntryBits), Length = U16(Data, kOffMapLength);
    if (EntryBits != 15 && EntryBits != 16 && EntryBits != 24 && EntryBits != 32)
      Damaged("unknown colour map entries of " + std::to_string(EntryBits) + " bits");
    const int EntrySize = (EntryBits + 7) / 8;
    if (Pos + static_cast<qsizetype>(Length) * EntrySize > Data.size()) Damaged("the colour map ends early");
    const int First = Mapped ? U16(Data, kOffMapFirst) : 0;
    // Black filler for the entries before First lets a pixel value index Map directly: First 16
    // and Length 240 give 256 entries.
    Map.assign(First, qRgb(0, 0, 0));
    for (int I = 0; I < Length; I++)
      Map.push_back(Colour(reinterpret_cast<const uint8_t*>(Data.constData()) + Pos + I * EntrySize, EntryBits));
    Pos += static_cast<qsizetype>(Length) * EntrySize;
  } else if (Mapped) {
    Damaged("a colour-mapped picture has no colour map");
  }

  const int PixelSize = (Depth + 7) / 8;
  const int64_t Count = static_cast<int64_t>(Width) * Height;
  // A packed byte gives at most 128 pixels: data too short is refused before
  // anything is allocated.
  const int64_t Left = Data.size() - Pos;
  // The sole length test for plain pixels, which the loop then reads unchecked. Left is negative
  // when the identification field runs past the end, and that is refused here too.
  if (Packed ? Count > Left * 128 : Count * PixelSize > Left) Damaged("the pixel data ends early");

  const bool Alpha = Depth == 32;
  QImage Img(Width, Height, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (Img.isNull()) throw EPictureError("Not enough memory for the TGA picture");
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Data.constData());
  auto Pixel = [&](qsizetype At) -> QRgb {
    if (!Mapped) return Colour(Bytes + At, Depth);
    const uint8_t Index = Bytes[At];
    // An index beyond the map gives black instead of an error.
    return Index < Map.size() ? Map[Index] : qRgb(0, 0, 0);
  };
  const uint8_t Descriptor = At(Data, kOffDescriptor);
  auto Put = [&](int64_t N, QRgb C) {
    const int X = static_cast<int>(N % Width), Row = static_cast<int>(N / Width);
    const int Y = Descriptor & kTopToBottom ? Row : Height - 1 - Row;
    reinterpret_cast<QRgb*>(Img.scanLine(Y))[Descriptor & kRightToLeft ? Width - 1 - X : X] = C;
  };

  int64_t N = 0;
  while (N < Count) {
    if (!Packed) {
      Put(N++, Pixel(Pos));
      Pos += PixelSize;
      continue;
    }
    if (Pos >= Data.size()) Damaged("the pixel data ends early");
    const uint8_t Head = Bytes[Pos++];
    // A head of 0x83 repeats one pixel 4 times; 0x03 is followed by 4 separate pixels. Runs may
    // cross row ends, and what exceeds Count in the last one is dropped.
    const int Run = (Head & 0x7F) + 1;
    if (Head & 0x80) {
      if (Pos + PixelSize > Data.size()) Damaged("the pixel data ends early");
      const QRgb C = Pixel(Pos);
      Pos += PixelSize;
      for (int K = 0; K < Run && N < Count; K++) Put(N++, C);
    } else {
      if (Pos + static_cast<qsizetype>(Run) * PixelSize > Data.size()) Damaged("the pixel data ends early");
      for (int K = 0; K < Run && N < Count; K++, Pos += PixelSize) Put(N++, Pixel(Pos));
    }
  }
  return Img;
}

}  // namespace kv::ui
