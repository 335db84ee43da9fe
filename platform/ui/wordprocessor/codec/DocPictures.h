// Pictures inside a QTextDocument. PNG and JPEG bytes become the image
// resource as they are; any other kind (metafiles, device-independent
// bitmaps) keeps its bytes in the image format and shows a placeholder, so
// writing the document gives the picture back unchanged.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTextFormat>

class QTextDocument;
class QTextImageFormat;

namespace kv::ui::wp {

inline constexpr int kPictKindProperty = QTextFormat::UserProperty + 0x5750;  // QString
inline constexpr int kPictDataProperty = kPictKindProperty + 1;              // QByteArray
inline constexpr int kPictPixelsProperty = kPictKindProperty + 2;            // QSize

// "pngblip" or "jpegblip" from the first bytes, else empty.
QString SniffPictureKind(const QByteArray& Bytes);

// Adds Bytes as a picture of Kind (the RTF keyword with its number, such as
// "pngblip" or "wmetafile8") and returns the format that shows it. SizePx,
// when valid, is the size shown; Pixels the picture's own size when known.
QTextImageFormat AddPicture(QTextDocument& Doc, const QByteArray& Bytes, const QString& Kind,
                            QSizeF SizePx = QSizeF(), QSize Pixels = QSize());

// Makes the pictures of From's text available in To, before From's text is
// inserted there (QTextDocumentFragment carries no resources).
void CopyPictureResources(const QTextDocument& From, QTextDocument& To);

struct TPictureData {
  QByteArray Bytes;
  QString Kind;
  QSize Pixels;  // the picture's own size, invalid when unknown
};

// The bytes to store for an image of the document: kept bytes, the PNG or
// JPEG resource as it is, or a PNG encoding of any other image resource.
TPictureData PictureData(const QTextDocument& Doc, const QTextImageFormat& Format);

}  // namespace kv::ui::wp
