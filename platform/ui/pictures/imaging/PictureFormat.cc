/*
 * Finds the format of picture bytes by running tests in a fixed order: mostly plain signatures
 * first, then checks of several header fields, with TGA last because it may carry no signature at
 * all. The first match wins, so moving a test can change the answer for data that satisfies two of
 * them. The tests here check the length before they read, since the byte helpers do no bounds
 * checks.
 */
#include "platform/ui/pictures/imaging/PictureFormat.h"

#include <cstdint>
#include <cstring>

#include "platform/ui/pictures/imaging/GraphicFieldHeader.h"
#include "platform/ui/pictures/imaging/WbmpHeader.h"

namespace kv::ui {
namespace {

// Size is passed in because some signatures contain zero bytes, where strlen would stop short.
bool StartsWith(const QByteArray& Data, const char* Magic, size_t Size) {
  return static_cast<size_t>(Data.size()) >= Size && std::memcmp(Data.constData(), Magic, Size) == 0;
}

uint8_t At(const QByteArray& Data, qsizetype I) { return static_cast<uint8_t>(Data[I]); }

uint16_t U16(const QByteArray& Data, qsizetype I) { return At(Data, I) | (At(Data, I + 1) << 8); }

// The cast comes before the shift because a uint16_t promotes to int, where a high half of 0x8000
// or more would reach the sign bit.
uint32_t U32(const QByteArray& Data, qsizetype I) {
  return U16(Data, I) | (static_cast<uint32_t>(U16(Data, I + 2)) << 16);
}

// "BM" followed by a known info-header size.
bool IsBmp(const QByteArray& Data) {
  if (Data.size() < 18 || !StartsWith(Data, "BM", 2)) return false;
  // The info header follows the 14-byte file header and opens with its own size, so 18 bytes must
  // be present to read it.
  switch (U32(Data, 14)) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
  }
}

// Manufacturer 10, a known version, run-length or plain encoding and a
// plausible bit depth; the 128-byte header must be there.
bool IsPcx(const QByteArray& Data) {
  if (Data.size() < 128 || At(Data, 0) != 0x0A) return false;
  const uint8_t Version = At(Data, 1), Encoding = At(Data, 2), Bits = At(Data, 3);
  if (Version > 5 || Version == 1 || Encoding > 1) return false;
  return Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8;
}

// Reserved word 0, type 1 (icon) or 2 (cursor), at least one entry whose
// reserved byte is 0.
bool IsIco(const QByteArray& Data) {
  // The 6-byte directory header and one 16-byte entry make 22; offset 9 is byte 3 of that first
  // entry.
  if (Data.size() < 22 || U16(Data, 0) != 0) return false;
  const uint16_t Type = U16(Data, 2);
  return (Type == 1 || Type == 2) && U16(Data, 4) > 0 && At(Data, 9) == 0;
}

// "P1" to "P6" followed by white space.
bool IsPxm(const QByteArray& Data) {
  return Data.size() >= 3 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '6' &&
         std::strchr(" \t\r\n", Data[2]) != nullptr;
}

// TGA has no signature: the footer of version 2, or a header whose fields all
// hold values the format allows.
bool IsTga(const QByteArray& Data) {
  static const char Footer[] = "TRUEVISION-XFILE.";
  // The array's closing zero counts in sizeof, so 18 bytes are compared, ending at the last byte
  // of Data.
  if (Data.size() >= 44 &&
      std::memcmp(Data.constData() + Data.size() - 18, Footer, sizeof Footer) == 0)
    return true;
  if (Data.size() < 18) return false;
  const uint8_t MapType = At(Data, 1), Type = At(Data, 2), Depth = At(Data, 16);
  if (MapType > 1) return false;
  const bool Mapped = Type == 1 || Type == 9, True = Type == 2 || Type == 10,
             Grey = Type == 3 || Type == 11;
  if (!Mapped && !True && !Grey) return false;
  // A colour map must be present exactly when the type uses one: type 2 with map type 1 is
  // refused, and so is type 1 with map type 0.
  if (Mapped != (MapType == 1)) return false;
  if (Mapped || Grey ? Depth != 8 : (Depth != 15 && Depth != 16 && Depth != 24 && Depth != 32))
    return false;
  if (Mapped) {
    const uint8_t EntryBits = At(Data, 7);
    if (EntryBits != 15 && EntryBits != 16 && EntryBits != 24 && EntryBits != 32) return false;
  }
  return U16(Data, 12) > 0 && U16(Data, 14) > 0 && (At(Data, 17) & 0xC0) == 0;
}

}  // namespace

TPictureFormat DetectPictureFormat(const QByteArray& Data) {
  if (StartsWith(Data, "\xFF\xD8\xFF", 3)) return TPictureFormat::Jpeg;
  if (StartsWith(Data, "\x89PNG\r\n\x1A\n", 8)) return TPictureFormat::Png;
  if (StartsWith(Data, "GIF87a", 6) || StartsWith(Data, "GIF89a", 6)) return TPictureFormat::Gif;
  if (IsBmp(Data)) return TPictureFormat::Bmp;
  if (StartsWith(Data, "II*\0", 4) || StartsWith(Data, "MM\0*", 4)) return TPictureFormat::Tiff;
  // Read as a little-endian number, these bytes are 987654321, the value PcxDecoder.cc checks for.
  if (StartsWith(Data, "\xB1\x68\xDE\x3A", 4)) return TPictureFormat::Dcx;
  if (StartsWith(Data, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12)) return TPictureFormat::Jpeg2000;
  if (StartsWith(Data, "\xFF\x4F\xFF\x51", 4)) return TPictureFormat::J2kCodestream;
  if (HasGraphicFieldHeader(Data)) return TPictureFormat::GraphicField;
  if (IsPcx(Data)) return TPictureFormat::Pcx;
  // A cursor and a true-colour TGA can both begin 00 00 02 00, so this runs before IsTga and tells
  // them apart by a nonzero entry count at offset 4.
  if (IsIco(Data)) return TPictureFormat::Ico;
  if (IsPxm(Data)) return TPictureFormat::Pxm;
  if (ReadWbmpHeader(Data).has_value()) return TPictureFormat::Wbmp;
  if (IsTga(Data)) return TPictureFormat::Tga;
  return TPictureFormat::Unknown;
}

const char* PictureFormatName(TPictureFormat Format) {
  switch (Format) {
    case TPictureFormat::Jpeg: return "JPEG";
    case TPictureFormat::Gif: return "GIF";
    case TPictureFormat::Pcx: return "PCX";
    case TPictureFormat::Dcx: return "DCX";
    case TPictureFormat::Bmp: return "BMP";
    case TPictureFormat::Tiff: return "TIFF";
    case TPictureFormat::Png: return "PNG";
    case TPictureFormat::Ico: return "ICO";
    case TPictureFormat::Tga: return "TGA";
    case TPictureFormat::Pxm: return "PxM";
    case TPictureFormat::Jpeg2000: return "JPEG 2000";
    case TPictureFormat::J2kCodestream: return "JPEG 2000 code stream";
    case TPictureFormat::Wbmp: return "WBMP";
    case TPictureFormat::GraphicField: return "graphic field";
    case TPictureFormat::Unknown: break;
  }
  // Unknown and values outside the enum end here, so the result is never null.
  return "unknown";
}

}  // namespace kv::ui
