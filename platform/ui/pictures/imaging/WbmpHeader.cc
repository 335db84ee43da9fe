/*
 * Recognises a wireless bitmap by its header and total length, with one position moving through
 * both sizes and ending as the header's length.
 */
#include "platform/ui/pictures/imaging/WbmpHeader.h"

namespace kv::ui {
namespace {

// A multi-byte integer of at most 4 bytes (28 bits) at Pos.
std::optional<int64_t> ReadMultiByte(const QByteArray& Data, int64_t& Pos) {
  int64_t Value = 0;
  for (int I = 0; I < 4; I++) {
    if (Pos >= Data.size()) return std::nullopt;
    const uint8_t B = static_cast<uint8_t>(Data.at(static_cast<qsizetype>(Pos++)));
    // The bytes 0x81 0x48 give 1 * 128 + 72 = 200.
    Value = (Value << 7) | (B & 0x7F);
    if ((B & 0x80) == 0) return Value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TWbmpHeader> ReadWbmpHeader(const QByteArray& Data) {
  if (Data.size() < 5 || Data.at(0) != 0 || Data.at(1) != 0) return std::nullopt;
  int64_t Pos = 2;
  const auto Width = ReadMultiByte(Data, Pos);
  if (!Width) return std::nullopt;
  const auto Height = ReadMultiByte(Data, Pos);
  if (!Height || *Width <= 0 || *Height <= 0) return std::nullopt;
  // Rows fill whole bytes: 10 x 3 pixels need 2 * 3 = 6. Sizes of 28 bits keep the product within
  // 64.
  if ((*Width + 7) / 8 * *Height != Data.size() - Pos) return std::nullopt;
  return TWbmpHeader{*Width, *Height, Pos};
}

}  // namespace kv::ui
