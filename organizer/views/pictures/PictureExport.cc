/*
 * Puts a picture's bytes on disk through the archive's THostFileWriter, and tells beforehand
 * whether a target may be replaced.
 */
#include "organizer/views/pictures/PictureExport.h"

#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "archive/KBXHostFile.h"

namespace kv::organizer::pictures {

void WriteFileReplacing(const QString& Target, const QByteArray& Bytes) {
  kv::archive::THostFileWriter out(Target.toStdString());
  const char* p = Bytes.constData();
  qsizetype left = Bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so p and left advance by n; an interrupted call is
    // repeated.
    const ssize_t n = ::write(out.Fd(), p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("Cannot write " + Target.toStdString() + ": " + std::strerror(errno));
    p += n;
    left -= n;
  }
  // A throw above skips Commit, leaving the target unreplaced.
  out.Commit();
}

bool TargetReplaceable(const QString& Target) {
  const QFileInfo info(Target);
  if (!info.exists()) return true;
  return info.isFile() && info.isWritable();
}

}  // namespace kv::organizer::pictures
