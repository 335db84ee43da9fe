/*
 * Maps a colour choice to bits, bits to a Qt format and a picture to that format, with values
 * outside the lists treated as 32 bits.
 */
#include "platform/ui/pictures/imaging/ColorDepth.h"

#include <QList>

namespace kv::ui {
namespace {

// The 16 standard colours of a 4-bit display.
const QList<QRgb>& Colours16() {
  // Indexed pixels store positions in this list, so reordering it changes the stored values: 0 is
  // black, 15 white.
  static const QList<QRgb> Table = {
      qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
      qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
      qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  return Table;
}

}  // namespace

int ColorDepthOfChoice(int Index) {
  switch (Index) {
    case 0: return 4;
    case 1: return 8;
    case 2: return 16;
    case 3: return 24;
    default: return 32;
  }
}

QImage::Format ImageFormatForDepth(int Bits) {
  switch (Bits) {
    case 4:
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB16;
    case 24: return QImage::Format_RGB888;
    default: return QImage::Format_RGB32;
  }
}

QImage ConvertToDepth(const QImage& Image, int Bits) {
  if (Image.isNull()) return Image;
  // The table is passed in because Qt would otherwise choose the palette itself; ThresholdDither
  // takes the closest entry for each pixel instead of scattering neighbouring colours.
  if (Bits == 4) return Image.convertToFormat(QImage::Format_Indexed8, Colours16(), Qt::ThresholdDither);
  return Image.convertToFormat(ImageFormatForDepth(Bits));
}

}  // namespace kv::ui
