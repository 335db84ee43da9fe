// What adding a picture file takes from the file: its bytes, a thumbnail of
// the pictures view's size, and the facts its row holds. Only a file that
// decodes as a picture is taken: a file of another kind (a video, a text),
// a damaged picture or an unreadable file is refused with its cause named.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace kv::organizer::pictures {

// A file that cannot be added as a picture; the message names the file and why.
class EPictureRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The size asked for a thumbnail (the designed picture view that stores it).
inline constexpr QSize kThumbnailSize{92, 86};

struct TPictureFileData {
  QString Path;          // as given
  QString FileName;      // with its extension, without folder
  QString FilenameOnly;  // up to the first "."
  QDateTime CreateDate;  // creation time (the last change where the file system keeps none), local
  int64_t FileSize = 0;  // bytes
  QByteArray Bytes;      // the whole file
  QByteArray Thumbnail;  // JPEG of at most kThumbnailSize at the asked depth; empty when none
};

// Reads Path for adding; raises EPictureRefused.
TPictureFileData ReadPictureForAdding(const QString& Path, int ColorDepth);

// The name up to its first "." ("a.b.jpg" -> "a").
QString NameBeforeFirstDot(const QString& FileName);

}  // namespace kv::organizer::pictures
