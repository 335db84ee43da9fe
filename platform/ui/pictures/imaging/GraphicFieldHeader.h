// The header the platform's database components put before a bitmap kept in
// a graphic field: Count (16 bits, 1), Type (16 bits, 0x0100 for a bitmap)
// and Size (32 bits, the bytes of the bitmap that follows), little-endian.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace kv::ui {

inline constexpr int kGraphicFieldHeaderSize = 8;
inline constexpr uint16_t kGraphicFieldCount = 1;
inline constexpr uint16_t kGraphicFieldBitmapType = 0x0100;

// True when Data begins with a bitmap's graphic-field header whose size fits
// the bytes present and a BMP signature follows it.
bool HasGraphicFieldHeader(const QByteArray& Data);

// The bitmap behind the header (Size bytes); raises EPictureError when Data
// does not hold a valid header.
QByteArray GraphicFieldPayload(const QByteArray& Data);

// Data behind a graphic-field header, as the platform's components store it.
QByteArray WithGraphicFieldHeader(const QByteArray& Bitmap);

}  // namespace kv::ui
