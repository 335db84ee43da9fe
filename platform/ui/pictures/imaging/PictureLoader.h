// Loads a picture by its content, whatever its name says: our own readers for
// PCX, DCX, TGA, JPEG 2000 and the graphic-field header, Qt's image plugins for the
// rest. Pictures beyond the limits and damaged data raise EPictureError.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "platform/ui/pictures/imaging/PictureFormat.h"

namespace kv::ui {

// The size Source takes when fitted into Box keeping its proportions (at
// least 1 x 1); a picture that already fits keeps its size unless Enlarge.
QSize FittedSize(QSize Source, QSize Box, bool Enlarge = false);

// Decodes Data. With a valid MaxSize the picture comes back fitted into it
// (never enlarged); a JPEG is then decoded at the reduced scale directly,
// which is far cheaper than decoding it whole.
QImage LoadPicture(const QByteArray& Data, QSize MaxSize = QSize());

// The picture's format and size from its header, without decoding it.
struct TPictureInfo {
  TPictureFormat Format = TPictureFormat::Unknown;
  QSize Size;  // invalid when the header does not tell it
};
TPictureInfo ReadPictureInfo(const QByteArray& Data);

// Decodes a picture file; formats that Qt reads are streamed from the file,
// the others read whole (at most kMaxPictureFileSize).
QImage LoadPictureFile(const QString& Path, QSize MaxSize = QSize());

// The largest picture file that is read into memory: 1 GiB.
inline constexpr qint64 kMaxPictureFileSize = qint64(1) << 30;

// A picture file's bytes; raises EPictureError when it cannot be read or is
// larger than kMaxPictureFileSize.
QByteArray ReadPictureFile(const QString& Path);

}  // namespace kv::ui
