/*
 * Makes a uniquely named private folder, hands out paths in it and deletes the tree in the
 * destructor. RemoveLeftovers finds earlier folders by the same prefix and suffix length; its
 * pattern would match this run's folder too, so it has to run before the object is made.
 */
#include "organizer/app/RuntimeFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>

namespace kv::organizer {

namespace {

constexpr char kPrefix[] = "kelvorin-";
constexpr int kSuffixLength = 6;  // mkdtemp's XXXXXX

// Removes the folder with everything in it, opening first any folder in it
// that a program made read-only (its files could not go otherwise). Links
// are removed, never followed.
void RemoveTree(const std::filesystem::path& Folder) {
  namespace fs = std::filesystem;
  std::error_code Ec;
  // Owner rights are added before the folder is listed, and the recursion clears subfolders first.
  // Errors land in Ec instead of being thrown, which suits the call from the destructor.
  fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, Ec);
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec))
    if (It->is_directory(Ec) && !It->is_symlink(Ec)) RemoveTree(It->path());
  fs::remove_all(Folder, Ec);
}

}  // namespace

TRuntimeFolder::TRuntimeFolder(const QString& Parent) {
  // mkdtemp overwrites the six X in this buffer, so FPath is read back from it afterwards.
  QByteArray Template =
      QFile::encodeName(QDir(Parent).filePath(QString::fromLatin1(kPrefix) + QString(kSuffixLength, QChar('X'))));
  if (::mkdtemp(Template.data()) == nullptr)
    throw std::runtime_error("Cannot make a private folder in " + QFile::encodeName(Parent).toStdString());
  FPath = QFile::decodeName(Template);
}

void TRuntimeFolder::RemoveLeftovers(const QString& Parent) {
  // One ? stands for one character: kelvorin-a1B2c3 matches, kelvorin-a1 does not.
  const QFileInfoList Entries =
      QDir(Parent).entryInfoList({QString::fromLatin1(kPrefix) + QString(kSuffixLength, QChar('?'))},
                                 QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  for (const QFileInfo& Entry : Entries)
    if (Entry.ownerId() == ::getuid()) RemoveTree(QFile::encodeName(Entry.absoluteFilePath()).toStdString());
}

TRuntimeFolder::~TRuntimeFolder() { RemoveTree(QFile::encodeName(FPath).toStdString()); }

QString TRuntimeFolder::FilePath(const QString& Name) const { return QDir(FPath).filePath(Name); }

QString TRuntimeFolder::TempFolder() const {
  const QString Temp = FilePath(QStringLiteral("Temp"));
  QDir().mkpath(Temp);
  return Temp;
}

}  // namespace kv::organizer
