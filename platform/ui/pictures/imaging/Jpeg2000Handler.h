// JPEG 2000 pictures (JP2 files and bare code streams) through OpenJPEG,
// wrapped as a Qt image handler so that it reads and writes like Qt's own
// formats. The header is read and checked against the picture limits before
// the code stream is decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>

namespace kv::ui {

// Decodes a JP2 file or a code stream; raises EPictureError on damaged data.
QImage DecodeJpeg2000(const QByteArray& Data);

// The picture's size from its header alone.
QSize Jpeg2000Size(const QByteArray& Data);

// Encodes Image as a JP2 file: reversible (lossless) for Quality 100 or -1,
// irreversible otherwise with a compression ratio that grows as Quality falls.
QByteArray EncodeJpeg2000(const QImage& Image, int Quality = -1);

class TJpeg2000Handler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* Image) override;
  bool write(const QImage& Image) override;
  QVariant option(ImageOption Option) const override;
  void setOption(ImageOption Option, const QVariant& Value) override;
  bool supportsOption(ImageOption Option) const override;

  // The message of the last failed read or write.
  const QString& ErrorString() const { return FError; }

 private:
  int FQuality = -1;  // as in EncodeJpeg2000
  QString FError;     // of the last failure
};

}  // namespace kv::ui
