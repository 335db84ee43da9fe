// Colour depths of the thumbnails (4, 8, 16, 24 and 32 bits a pixel) mapped to
// Qt's image formats. Qt has no 4-bit format: 4 bits is an 8-bit indexed
// picture limited to the 16 standard colours.
#pragma once

#include <QImage>

namespace kv::ui {

// The depth of the thumbnail colour choice's item Index ("pf4Bit", "pf8Bit",
// "pf16Bit", "pf24Bit", "pf32Bit"): 0 -> 4, 1 -> 8, 2 -> 16, 3 -> 24, any
// other -> 32.
int ColorDepthOfChoice(int Index);

// The Qt format a picture of Bits bits a pixel is held in; depths other than
// 4, 8, 16 and 24 count as 32.
QImage::Format ImageFormatForDepth(int Bits);

// Image converted to Bits bits a pixel (indexed depths by nearest colour).
QImage ConvertToDepth(const QImage& Image, int Bits);

}  // namespace kv::ui
