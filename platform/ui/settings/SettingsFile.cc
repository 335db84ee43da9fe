#include "platform/ui/settings/SettingsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include "platform/ui/settings/SettingsError.h"

namespace kv::ui::settings {

namespace {
std::string Describe(const QString& FileName, const QString& Why) {
  return (FileName + QStringLiteral(": ") + Why).toStdString();
}
// Holds an exclusive lock on the folder of a settings file, so that the
// read-change-write cycles of two processes on that file do not interleave
// and drop each other's change. The file cannot carry the lock: every write
// replaces it. Where the folder cannot be locked, the cycle runs unlocked.
class TFolderLock {
 public:
  explicit TFolderLock(const QString& FileName)
      : FFd(::open(QFile::encodeName(QFileInfo(FileName).absolutePath()).constData(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FFd >= 0)
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TFolderLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int FFd;  // the folder, locked while open
};

}  // namespace

TSettingsDocument TSettingsFile::Load() const {
  QFile F(FFileName);
  if (!F.exists()) return {};
  // A folder or a pipe in the file's place would read as empty or wait for a writer.
  if (!QFileInfo(FFileName).isFile()) throw ESettingsError(Describe(FFileName, QStringLiteral("not a file")));
  if (!F.open(QIODevice::ReadOnly)) throw ESettingsError(Describe(FFileName, F.errorString()));
  return TSettingsDocument::Parse(F.readAll());
}

void TSettingsFile::Save(const TSettingsDocument& Document) const {
  QSaveFile F(FFileName);
  const QByteArray Bytes = Document.Serialize();
  // QSaveFile buffers, and its commit() does not check the flush of that
  // buffer: a full disk would commit a cut file. flush() first.
  if (!F.open(QIODevice::WriteOnly) || F.write(Bytes) != Bytes.size() || !F.flush() || !F.commit())
    throw ESettingsError(Describe(FFileName, F.errorString()));
}

void TSettingsFile::Update(const std::function<void(TSettingsDocument&)>& Change) const {
  const TFolderLock Lock(FFileName);
  TSettingsDocument Document = Load();
  const QByteArray Before = Document.Serialize();
  Change(Document);
  if (Document.Serialize() != Before) Save(Document);
}

void TSettingsFile::WriteString(const QString& Section, const QString& Key, const QString& Value) const {
  Update([&](TSettingsDocument& D) { D.WriteString(Section, Key, Value); });
}

void TSettingsFile::EraseSection(const QString& Section) const {
  Update([&](TSettingsDocument& D) { D.EraseSection(Section); });
}

}  // namespace kv::ui::settings
