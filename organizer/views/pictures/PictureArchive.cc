/*
 * Keeps picture files in per-node archive folders and copies them in, between nodes and back out
 * to the host. Paths are built from the node identifier and the file name, except in the export,
 * which takes a finished archive path. Choosing a free name and storing are separate steps:
 * StoreArchiveCopy uses the name it is given, so callers that must not collide ask FreeArchiveName
 * first. Storing and moving share one helper that creates the node's folder.
 */
#include "organizer/views/pictures/PictureArchive.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"

namespace kv::organizer::pictures {

using kv::archive::EKBXException;
using kv::archive::TParcelon;

namespace {

constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrArchive = 0x20;

std::string Utf8(const QString& S) { return S.toStdString(); }

// Makes the node's folder (when missing) the archive's current folder.
void EnterNodeFolder(TParcelon& Archive, int64_t NodeID) {
  // Works from the root and throws if the folder can be neither found nor created, so the caller
  // never goes on to write without it.
  const std::string folder = NodeFolder(NodeID);
  Archive.SetCurrentDir("\\");
  if (!Archive.DirectoryExists(folder) && !Archive.CreateDir(folder))
    throw EKBXException("Cannot create the archive folder " + folder + " (error " +
                        std::to_string(Archive.LastError()) + ")");
  Archive.SetCurrentDir(folder);
}

}  // namespace

std::string NodeFolder(int64_t NodeID) { return "\\" + std::to_string(NodeID); }

std::string ArchivePath(int64_t NodeID, const QString& Name) { return NodeFolder(NodeID) + "\\" + Utf8(Name); }

// The base ends at the first dot but the extension starts at the last, so anything between is
// dropped: "a.tar.gz" with version 1 gives "a_01.gz". A name without dots just gets the suffix,
// and ".x" becomes "_01.x".
QString VersionName(const QString& FileName, int Version) {
  const qsizetype first = FileName.indexOf(QLatin1Char('.'));
  const qsizetype last = FileName.lastIndexOf(QLatin1Char('.'));
  const QString base = first < 0 ? FileName : FileName.left(first);
  const QString ext = last < 0 ? QString() : FileName.mid(last);
  return base + QStringLiteral("_0") + QString::number(Version) + ext;
}

QString FreeArchiveName(TParcelon& Archive, int64_t NodeID, const QString& FileName) {
  QString name = FileName;
  // Each try derives from the original FileName, not the previous try, so suffixes don't pile up:
  // "p.jpg", "p_01.jpg", "p_02.jpg".
  for (int version = 1; Archive.FileExists(ArchivePath(NodeID, name)); ++version) name = VersionName(FileName, version);
  return name;
}

int32_t HostFileAttributes(const QString& Path) {
  int32_t attr = kAttrArchive;
  struct stat st {};
  // Tests the owner's write bit, not whether this process may write. If stat fails, the read-only
  // flag is left out. A file ".p.jpg" with mode 0444 gives 0x20 + 0x01 + 0x02 = 0x23.
  if (::stat(QFile::encodeName(Path).constData(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (QFileInfo(Path).fileName().startsWith(QLatin1Char('.'))) attr |= kAttrHidden;
  return attr;
}

void StoreArchiveCopy(TParcelon& Archive, int64_t NodeID, const QString& HostPath, const QString& Name,
                      const kv::archive::TKBXStreamProgressEvent& Progress) {
  EnterNodeFolder(Archive, NodeID);
  const std::string path = ArchivePath(NodeID, Name);
  const int32_t attr = HostFileAttributes(HostPath);
  try {
    kv::archive::TKBXFileStream stream(&Archive, path, TParcelon::kModeCreate);
    stream.OnProgress = Progress;
    stream.LoadFromFile(Utf8(HostPath));
  } catch (...) {
    // The stream is closed: a half-made copy goes.
    if (Archive.FileExists(path)) Archive.DeleteFile(path);
    throw;
  }
  // Set only after the stream's block has ended, so a read-only flag is not applied while the copy
  // is being written.
  Archive.FileSetAttr(path, attr);
}

bool RemoveArchiveCopy(TParcelon& Archive, int64_t NodeID, const QString& Name) {
  const std::string path = ArchivePath(NodeID, Name);
  return Archive.FileExists(path) && Archive.DeleteFile(path);
}

QString MoveArchiveCopy(TParcelon& Archive, int64_t From, int64_t To, const QString& Name) {
  const std::string source = ArchivePath(From, Name);
  // Moving within one node must stop here: the name search below would find the file itself and
  // give it a version name.
  if (From == To || !Archive.FileExists(source)) return Name;
  const std::string current = Archive.GetCurrentDir();
  EnterNodeFolder(Archive, To);
  // The helper was needed only to create the target folder, so the caller's current folder is put
  // back; the move uses full paths.
  Archive.SetCurrentDir(current);
  const QString name = FreeArchiveName(Archive, To, Name);
  if (!Archive.MoveFile(source, ArchivePath(To, name)))
    throw EKBXException("Cannot move " + source + " to the folder " + NodeFolder(To) + " (error " +
                        std::to_string(Archive.LastError()) + ")");
  // May differ from Name when the target node already held one, so the caller needs this value to
  // find the copy again.
  return name;
}

void ExportArchiveCopy(TParcelon& Archive, const std::string& ArchiveFile, const QString& Target,
                       const kv::archive::TKBXStreamProgressEvent& Progress) {
  if (!Archive.FileExists(ArchiveFile)) throw EKBXException("The archive holds no file " + ArchiveFile);
  const int32_t attr = Archive.FileGetAttr(ArchiveFile);
  {
    kv::archive::TKBXFileStream stream(&Archive, ArchiveFile, TParcelon::kModeReadOnly);
    stream.OnProgress = Progress;
    stream.SaveToFile(Utf8(Target));
  }
  // Permissions change after the stream is closed. Write bits are cleared for everyone and the
  // others kept, so 0644 becomes 0444; the hidden and archive flags are not carried over.
  if (attr & kAttrReadOnly) {
    QFile f(Target);
    f.setPermissions(f.permissions() & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                         QFileDevice::WriteGroup | QFileDevice::WriteOther));
  }
}

}  // namespace kv::organizer::pictures
