/*
 * Turns a file path into the data a picture row needs, in steps that each narrow what is accepted:
 * the path must be a file, its bytes must be readable, their kind must be known and they must
 * decode. Causes found on the way go through Refuse, so the caller handles a single exception type
 * with the path in its message.
 */
#include "organizer/views/pictures/PictureFileReader.h"

#include <QFileInfo>

#include "platform/ui/pictures/imaging/ColorDepth.h"
#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureFormat.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

namespace kv::organizer::pictures {

namespace {
[[noreturn]] void Refuse(const QString& Path, const QString& Cause) {
  throw EPictureRefused(QStringLiteral("%1 was not added: %2").arg(Path, Cause).toStdString());
}
}  // namespace

QString NameBeforeFirstDot(const QString& FileName) {
  // A leading dot gives an empty name: ".scan.jpg" has its first dot at 0.
  const qsizetype dot = FileName.indexOf(QLatin1Char('.'));
  return dot < 0 ? FileName : FileName.left(dot);
}

TPictureFileData ReadPictureForAdding(const QString& Path, int ColorDepth) {
  const QFileInfo info(Path);
  if (!info.exists()) Refuse(Path, QStringLiteral("the file does not exist"));
  if (!info.isFile()) Refuse(Path, QStringLiteral("it is not a file"));
  TPictureFileData d;
  d.Path = Path;
  d.FileName = info.fileName();
  d.FilenameOnly = NameBeforeFirstDot(d.FileName);
  d.CreateDate = (info.birthTime().isValid() ? info.birthTime() : info.lastModified()).toLocalTime();
  try {
    d.Bytes = kv::ui::ReadPictureFile(Path);
  } catch (const kv::ui::EPictureError& e) {
    Refuse(Path, QString::fromStdString(e.what()));
  }
  // Counted from the bytes read, so size and content agree even if the file changed since info
  // looked at it.
  d.FileSize = d.Bytes.size();
  const kv::ui::TPictureFormat format = kv::ui::DetectPictureFormat(d.Bytes);
  if (format == kv::ui::TPictureFormat::Unknown) Refuse(Path, QStringLiteral("it is not a picture of a known kind"));
  QImage thumb;
  try {
    // A JPEG is decoded at the thumbnail's scale directly; the decoding is
    // also the proof that the picture is whole.
    thumb = kv::ui::LoadPicture(d.Bytes, kThumbnailSize);
  } catch (const kv::ui::EPictureError& e) {
    Refuse(Path, QStringLiteral("the %1 picture is damaged (%2)")
                     .arg(QLatin1String(kv::ui::PictureFormatName(format)), QString::fromStdString(e.what())));
  }
  // ColorDepth affects the thumbnail alone; Bytes keeps the file's content unchanged.
  if (!thumb.isNull()) d.Thumbnail = kv::ui::EncodeJpeg(kv::ui::ConvertToDepth(thumb, ColorDepth));
  return d;
}

}  // namespace kv::organizer::pictures
