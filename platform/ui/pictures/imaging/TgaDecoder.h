// Our reader of TGA pictures: colour-mapped, true-colour and grey, plain or
// run-length packed, in any of the four orientations. (Qt's plugin reads only
// the unpacked kinds.) Damaged data raises EPictureError.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace kv::ui {

QImage DecodeTga(const QByteArray& Data);

// The size in the header; raises EPictureError without a header.
QSize TgaSize(const QByteArray& Data);

}  // namespace kv::ui
