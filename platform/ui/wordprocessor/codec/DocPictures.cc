/*
 * Stores pictures for a QTextDocument and gets their bytes back out. AddPicture registers an image
 * resource under a new name and returns a format for the caller to insert; PNG and JPEG bytes are
 * the resource itself, while other kinds keep their bytes in the format and show a placeholder.
 * PictureData reverses this, looking at the format before the resource. CopyPictureResources gives
 * a second document the resources that image formats refer to by name.
 */
#include "platform/ui/wordprocessor/codec/DocPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>

namespace kv::ui::wp {
namespace {

// Names are unique in the process, so pictures can move between documents.
std::atomic<int> PictureCount{0};

QSize HeaderSize(const QByteArray& Bytes) {
  QBuffer Buffer;
  Buffer.setData(Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer);
  // Reads the size without decoding the whole picture; invalid when the format is not recognised.
  return Reader.size();
}

// A grey frame with a cross, shown for pictures we keep but cannot draw.
QImage Placeholder(QSizeF SizePx) {
  // Kept between 8 and 512 on each side: 2000 by 4 gives 512 by 8, and an invalid size gives 64 by
  // 64.
  const int W = std::clamp(static_cast<int>(SizePx.isValid() ? SizePx.width() : 64), 8, 512);
  const int H = std::clamp(static_cast<int>(SizePx.isValid() ? SizePx.height() : 64), 8, 512);
  QImage Image(W, H, QImage::Format_RGB32);
  Image.fill(QColor(230, 230, 230));
  QPainter P(&Image);
  P.setPen(QColor(140, 140, 140));
  P.drawRect(0, 0, W - 1, H - 1);
  P.drawLine(0, 0, W - 1, H - 1);
  P.drawLine(0, H - 1, W - 1, 0);
  return Image;
}

}  // namespace

QString SniffPictureKind(const QByteArray& Bytes) {
  if (Bytes.startsWith("\x89PNG\r\n\x1a\n")) return QStringLiteral("pngblip");
  if (Bytes.startsWith("\xff\xd8\xff")) return QStringLiteral("jpegblip");
  return QString();
}

QTextImageFormat AddPicture(QTextDocument& Doc, const QByteArray& Bytes, const QString& Kind,
                            QSizeF SizePx, QSize Pixels) {
  const int Number = ++PictureCount;
  const QString Name = QStringLiteral("kvpict:%1").arg(Number);
  QTextImageFormat Format;
  Format.setName(Name);
  const bool Drawable = Kind == QLatin1String("pngblip") || Kind == QLatin1String("jpegblip");
  if (Drawable) {
    if (!Pixels.isValid()) Pixels = HeaderSize(Bytes);
    Doc.addResource(QTextDocument::ImageResource, QUrl(Name), Bytes);
  } else {
    Format.setProperty(kPictKindProperty, Kind);
    Format.setProperty(kPictDataProperty, Bytes);
    Doc.addResource(QTextDocument::ImageResource, QUrl(Name), Placeholder(SizePx));
  }
  if (Pixels.isValid()) Format.setProperty(kPictPixelsProperty, Pixels);
  // Without a display size the picture is shown at one unit per pixel; with neither size known, no
  // width or height is set.
  if (!SizePx.isValid() && Pixels.isValid()) SizePx = QSizeF(Pixels);
  if (SizePx.isValid()) {
    Format.setWidth(SizePx.width());
    Format.setHeight(SizePx.height());
  }
  return Format;
}

void CopyPictureResources(const QTextDocument& From, QTextDocument& To) {
  for (QTextBlock B = From.begin(); B.isValid(); B = B.next())
    for (auto It = B.begin(); !It.atEnd(); ++It) {
      const QTextCharFormat F = It.fragment().charFormat();
      if (!F.isImageFormat()) continue;
      const QUrl Name(F.toImageFormat().name());
      const QVariant Resource = From.resource(QTextDocument::ImageResource, Name);
      if (Resource.isValid()) To.addResource(QTextDocument::ImageResource, Name, Resource);
    }
}

TPictureData PictureData(const QTextDocument& Doc, const QTextImageFormat& Format) {
  TPictureData Out;
  Out.Pixels = Format.property(kPictPixelsProperty).toSize();
  // Must come first: for these pictures AddPicture made the resource a mere placeholder, and
  // returning that would lose the original bytes.
  if (Format.hasProperty(kPictDataProperty)) {
    Out.Bytes = Format.property(kPictDataProperty).toByteArray();
    Out.Kind = Format.property(kPictKindProperty).toString();
    return Out;
  }
  const QVariant Resource = Doc.resource(QTextDocument::ImageResource, QUrl(Format.name()));
  if (Resource.typeId() == QMetaType::QByteArray) {
    Out.Bytes = Resource.toByteArray();
    Out.Kind = SniffPictureKind(Out.Bytes);
    // PNG and JPEG bytes are returned as they are, with no second encoding; bytes of another kind
    // go on to be decoded below.
    if (!Out.Kind.isEmpty()) {
      if (!Out.Pixels.isValid()) Out.Pixels = HeaderSize(Out.Bytes);
      return Out;
    }
  }
  QImage Image;
  if (Resource.typeId() == QMetaType::QImage) Image = Resource.value<QImage>();
  else if (Resource.typeId() == QMetaType::QPixmap) Image = Resource.value<QPixmap>().toImage();
  else if (Resource.typeId() == QMetaType::QByteArray) Image.loadFromData(Resource.toByteArray());
  // Nothing could be decoded: the result is empty, without even the Pixels read above.
  if (Image.isNull()) return TPictureData();
  QBuffer Buffer(&Out.Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  Out.Kind = QStringLiteral("pngblip");
  Out.Pixels = Image.size();
  return Out;
}

}  // namespace kv::ui::wp
