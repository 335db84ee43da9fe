#include "platform/ui/pictures/imaging/PcxDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLimits.h"

namespace kv::ui {
namespace {

// Byte layout of the 128-byte PCX header (little-endian).
constexpr int kHeaderSize = 128;
constexpr int kOffVersion = 1, kOffEncoding = 2, kOffBits = 3, kOffXMin = 4, kOffYMin = 6,
              kOffXMax = 8, kOffYMax = 10, kOffPalette16 = 16, kOffPlanes = 65,
              kOffBytesPerLine = 66;
// A 256-colour palette follows the pixel data: the byte 12 and 768 bytes.
constexpr int kPalette256Size = 769;
constexpr uint8_t kPalette256Mark = 12;

constexpr uint32_t kDcxMagic = 987654321;
constexpr int kDcxMaxPages = 1023;

uint8_t At(const QByteArray& Data, qsizetype I) { return static_cast<uint8_t>(Data[I]); }
uint16_t U16(const QByteArray& Data, qsizetype I) { return At(Data, I) | (At(Data, I + 1) << 8); }
uint32_t U32(const QByteArray& Data, qsizetype I) {
  return U16(Data, I) | (static_cast<uint32_t>(U16(Data, I + 2)) << 16);
}

[[noreturn]] void Damaged(const std::string& What) {
  throw EPictureError("The PCX picture is damaged: " + What);
}

// Unpacks the pixel data one line at a time, so that only one line is held
// however long the header says the lines are: a byte with its two top bits
// set repeats the next byte (its low six bits times); any other byte stands
// for itself. A run may cross into the next line.
class TUnpacker {
 public:
  TUnpacker(const QByteArray& Data, bool Packed) : FData(Data), FPacked(Packed) {}

  void Next(uint8_t* Out, size_t Size) {
    size_t N = 0;
    while (N < Size) {
      if (FRunLeft == 0) {
        if (FPos >= FData.size()) Damaged("the pixel data ends early");
        FRunByte = At(FData, FPos++);
        FRunLeft = 1;
        if (FPacked && (FRunByte & 0xC0) == 0xC0) {
          FRunLeft = FRunByte & 0x3F;
          if (FPos >= FData.size()) Damaged("the pixel data ends early");
          FRunByte = At(FData, FPos++);
        }
        continue;
      }
      const size_t Take = std::min(FRunLeft, Size - N);
      std::memset(Out + N, FRunByte, Take);
      N += Take;
      FRunLeft -= Take;
    }
  }
  // Where the data behind the last byte used begins.
  qsizetype Pos() const { return FPos; }

 private:
  const QByteArray& FData;
  const bool FPacked;
  qsizetype FPos = kHeaderSize;
  size_t FRunLeft = 0;
  uint8_t FRunByte = 0;
};

QRgb PaletteColour(const QByteArray& Data, qsizetype Off) {
  return qRgb(At(Data, Off), At(Data, Off + 1), At(Data, Off + 2));
}

}  // namespace

QImage DecodePcx(const QByteArray& Data) {
  if (Data.size() < kHeaderSize || At(Data, 0) != 0x0A) Damaged("the header is missing");
  const int Encoding = At(Data, kOffEncoding), Bits = At(Data, kOffBits),
            Planes = At(Data, kOffPlanes), BytesPerLine = U16(Data, kOffBytesPerLine);
  if (Encoding > 1) Damaged("unknown encoding " + std::to_string(Encoding));
  const int XMin = U16(Data, kOffXMin), YMin = U16(Data, kOffYMin), XMax = U16(Data, kOffXMax),
            YMax = U16(Data, kOffYMax);
  if (XMax < XMin || YMax < YMin) Damaged("the picture window is empty");
  const int Width = XMax - XMin + 1, Height = YMax - YMin + 1;
  CheckPictureSize(Width, Height);

  const bool Rgb = Bits == 8 && (Planes == 3 || Planes == 4);
  const bool Palette256 = Bits == 8 && Planes == 1;
  const bool Palette16 = (Bits == 1 || Bits == 2 || Bits == 4) && Planes >= 1 && Bits * Planes <= 4;
  if (!Rgb && !Palette256 && !Palette16)
    throw EPictureError("PCX pictures of " + std::to_string(Planes) + " planes of " +
                        std::to_string(Bits) + " bits are not supported");
  if (static_cast<int64_t>(BytesPerLine) * 8 < static_cast<int64_t>(Width) * Bits)
    Damaged("the lines are shorter than the picture is wide");

  const size_t LineSize = static_cast<size_t>(Planes) * BytesPerLine;
  const size_t Total = LineSize * static_cast<size_t>(Height);
  // Each packed byte yields at most 63 bytes: data that is too short is
  // refused before the picture is allocated.
  if (Total > static_cast<uint64_t>(Data.size() - kHeaderSize) * 63) Damaged("the pixel data ends early");
  TUnpacker Unpacker(Data, Encoding == 1);
  std::vector<uint8_t> LineBuffer(LineSize);
  const uint8_t* Line = LineBuffer.data();

  if (Rgb) {
    QImage Img(Width, Height, Planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (Img.isNull()) throw EPictureError("Not enough memory for the PCX picture");
    for (int Y = 0; Y < Height; Y++) {
      Unpacker.Next(LineBuffer.data(), LineSize);
      auto* Out = reinterpret_cast<QRgb*>(Img.scanLine(Y));
      for (int X = 0; X < Width; X++) {
        const int A = Planes == 4 ? Line[3 * BytesPerLine + X] : 255;
        Out[X] = qRgba(Line[X], Line[BytesPerLine + X], Line[2 * BytesPerLine + X], A);
      }
    }
    return Img;
  }

  QImage Img(Width, Height, QImage::Format_Indexed8);
  if (Img.isNull()) throw EPictureError("Not enough memory for the PCX picture");
  const int Mask = (1 << Bits) - 1;
  for (int Y = 0; Y < Height; Y++) {
    Unpacker.Next(LineBuffer.data(), LineSize);
    uchar* Out = Img.scanLine(Y);
    if (Palette256) {
      std::copy(Line, Line + Width, Out);
      continue;
    }
    for (int X = 0; X < Width; X++) {
      const int64_t Bit = static_cast<int64_t>(X) * Bits;
      int Index = 0;
      for (int P = 0; P < Planes; P++) {
        const uint8_t B = Line[P * BytesPerLine + Bit / 8];
        Index |= ((B >> (8 - Bits - Bit % 8)) & Mask) << (P * Bits);
      }
      Out[X] = static_cast<uchar>(Index);
    }
  }
  // The 256-colour palette follows the pixel data.
  QList<QRgb> Colours;
  if (Palette256) {
    const qsizetype Off = Data.size() - kPalette256Size;
    if (Off >= Unpacker.Pos() && At(Data, Off) == kPalette256Mark) {
      for (int I = 0; I < 256; I++) Colours.append(PaletteColour(Data, Off + 1 + 3 * I));
    } else {
      for (int I = 0; I < 256; I++) Colours.append(qRgb(I, I, I));
    }
  } else if (Bits == 1 && Planes == 1) {
    Colours = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  } else {
    for (int I = 0; I < (1 << (Bits * Planes)); I++)
      Colours.append(PaletteColour(Data, kOffPalette16 + 3 * I));
  }
  Img.setColorTable(Colours);
  return Img;
}

namespace {

// The page offsets of a DCX file, each checked to lie inside it.
std::vector<uint32_t> DcxOffsets(const QByteArray& Data) {
  if (Data.size() < 8 || U32(Data, 0) != kDcxMagic)
    throw EPictureError("The DCX file is damaged: the signature is missing");
  std::vector<uint32_t> Offsets;
  for (qsizetype Pos = 4; ; Pos += 4) {
    if (Pos + 4 > Data.size()) throw EPictureError("The DCX file is damaged: the page table ends early");
    const uint32_t Off = U32(Data, Pos);
    if (Off == 0) break;
    if (static_cast<int>(Offsets.size()) == kDcxMaxPages)
      throw EPictureError("The DCX file is damaged: the page table has no end");
    if (Off < Pos + 4 || Off >= static_cast<uint64_t>(Data.size()))
      throw EPictureError("The DCX file is damaged: a page lies outside the file");
    Offsets.push_back(Off);
  }
  if (Offsets.empty()) throw EPictureError("The DCX file has no pages");
  return Offsets;
}

}  // namespace

int DcxPageCount(const QByteArray& Data) { return static_cast<int>(DcxOffsets(Data).size()); }

QImage DecodeDcx(const QByteArray& Data, int Page) {
  const std::vector<uint32_t> Offsets = DcxOffsets(Data);
  if (Page < 0 || Page >= static_cast<int>(Offsets.size()))
    throw EPictureError("The DCX file has no page " + std::to_string(Page + 1));
  // A page ends where a later page begins, or at the end of the file.
  qsizetype End = Data.size();
  for (uint32_t Off : Offsets)
    if (Off > Offsets[Page] && Off < End) End = Off;
  return DecodePcx(Data.mid(Offsets[Page], End - Offsets[Page]));
}

}  // namespace kv::ui
