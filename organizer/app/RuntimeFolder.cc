#include "organizer/app/RuntimeFolder.h"

#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace kv::organizer {

TRuntimeFolder::TRuntimeFolder(const QString& Parent) {
  QByteArray Template = QFile::encodeName(QDir(Parent).filePath(QStringLiteral("kelvorin-XXXXXX")));
  if (::mkdtemp(Template.data()) == nullptr)
    throw std::runtime_error("Cannot make a private folder in " + QFile::encodeName(Parent).toStdString());
  FPath = QFile::decodeName(Template);
}

void TRuntimeFolder::RemoveLeftovers(const QString& Parent) {}

TRuntimeFolder::~TRuntimeFolder() { QDir(FPath).removeRecursively(); }

QString TRuntimeFolder::FilePath(const QString& Name) const { return QDir(FPath).filePath(Name); }

QString TRuntimeFolder::TempFolder() const {
  const QString Temp = FilePath(QStringLiteral("Temp"));
  QDir().mkpath(Temp);
  return Temp;
}

}  // namespace kv::organizer
