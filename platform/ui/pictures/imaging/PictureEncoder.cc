/*
 * Turns a picture into the bytes of a BMP or JPEG file held in memory. Both public encoders pass
 * the pixels on as they are or convert them to RGB32, then share one helper that runs Qt's writer
 * and raises EPictureError on a null picture or a failed write.
 */
#include "platform/ui/pictures/imaging/PictureEncoder.h"

#include <QBuffer>
#include <QImageWriter>
#include <string>

#include "platform/ui/pictures/imaging/PictureError.h"

namespace kv::ui {
namespace {

QByteArray Encode(const QImage& Image, const char* Format, int Quality) {
  if (Image.isNull()) throw EPictureError("There is no picture to store");
  QByteArray Out;
  QBuffer Buffer(&Out);
  Buffer.open(QIODevice::WriteOnly);
  QImageWriter Writer(&Buffer, Format);
  // A negative quality, as EncodeBmp passes, leaves the writer's own default in force.
  if (Quality >= 0) Writer.setQuality(Quality);
  if (!Writer.write(Image))
    throw EPictureError(std::string("The picture cannot be stored as ") + Format + ": " +
                        Writer.errorString().toStdString());
  return Out;
}

}  // namespace

QByteArray EncodeBmp(const QImage& Image) {
  // Qt's BMP writer keeps no alpha; 16-bit pictures are written as 24-bit.
  const bool Keep = Image.format() == QImage::Format_Indexed8 || Image.format() == QImage::Format_Mono ||
                    Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_RGB888;
  return Encode(Keep ? Image : Image.convertToFormat(QImage::Format_RGB32), "bmp", -1);
}

QByteArray EncodeJpeg(const QImage& Image, int Quality) {
  const QImage::Format F = Image.format();
  // Grey pictures stay at one byte a pixel; the rest go through RGB32, which drops alpha.
  const bool Grey = F == QImage::Format_Grayscale8;
  return Encode(Grey || F == QImage::Format_RGB32 ? Image : Image.convertToFormat(QImage::Format_RGB32),
                "jpeg", Quality);
}

}  // namespace kv::ui
