// Writing pictures back: BMP, the format a picture view stores an edited
// picture in, and JPEG, the format of stored thumbnails.
#pragma once

#include <QByteArray>
#include <QImage>

namespace kv::ui {

// The quality stored thumbnails are encoded with.
inline constexpr int kDefaultJpegQuality = 90;

QByteArray EncodeBmp(const QImage& Image);
QByteArray EncodeJpeg(const QImage& Image, int Quality = kDefaultJpegQuality);

}  // namespace kv::ui
