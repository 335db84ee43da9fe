#include "organizer/app/Locations.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <stdexcept>
#include <vector>

namespace kv::organizer {

namespace {
QString Env(const char* Name) { return QString::fromLocal8Bit(qgetenv(Name)); }

// HOME, else the user's home from the password database (QDir::homePath
// would answer "/", and the settings would go to "/.config").
QString HomeFolder() {
  const QString Home = Env("HOME");
  if (!Home.isEmpty()) return Home;
  std::vector<char> Buffer(16384);
  passwd Entry {}, *Found = nullptr;
  if (::getpwuid_r(::getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found && Found->pw_dir)
    return QFile::decodeName(Found->pw_dir);
  return QDir::homePath();
}

// A folder of this user that no one else may enter. Stat decides whether a
// link to one counts (lstat: no link).
bool IsPrivateFolder(const QByteArray& Name, int (*Stat)(const char*, struct stat*)) {
  struct stat St {};
  return Stat(Name.constData(), &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == ::getuid() &&
         (St.st_mode & 077) == 0;
}
}  // namespace

TLocations TLocations::FromEnvironment(const QString& ProgramFolder) {
  QString ConfigHome = Env("XDG_CONFIG_HOME");
  // Not QStandardPaths: it takes a relative XDG_CONFIG_HOME as it stands,
  // relative to whatever folder the program was started in.
  if (ConfigHome.isEmpty() || QDir::isRelativePath(ConfigHome))
    ConfigHome = QDir(HomeFolder()).filePath(QStringLiteral(".config"));
  QString RuntimeDir = Env("XDG_RUNTIME_DIR");
  if (QDir::isRelativePath(RuntimeDir)) RuntimeDir.clear();
  return Resolve(ProgramFolder, Env(kTestHomeVariable), ConfigHome, RuntimeDir);
}

TLocations TLocations::Resolve(const QString& ProgramFolder, const QString& TestHome, const QString& ConfigHome,
                               const QString& RuntimeDir) {
  TLocations L;
  L.FProgramFolder = ProgramFolder;
  L.FTestHome = TestHome;
  L.FRuntimeDir = RuntimeDir;
  const QString Beside = QDir(ProgramFolder).filePath(kSettingsFileName);
  if (!TestHome.isEmpty())
    L.FSettingsFileName = QDir(TestHome).filePath(kSettingsFileName);
  else if (QFileInfo(Beside).isFile() && ::access(QFile::encodeName(ProgramFolder).constData(), W_OK) == 0)
    L.FSettingsFileName = Beside;  // written atomically, so the folder itself must be writable
  else
    L.FSettingsFileName = QDir(ConfigHome).filePath(QStringLiteral("Kelvorin/") + kSettingsFileName);
  return L;
}

QString TLocations::ProgramFile(const QString& Name) const { return QDir(FProgramFolder).filePath(Name); }

bool TLocations::MakeSettingsFolder() const {
  const QString Folder = QFileInfo(FSettingsFileName).absolutePath();
  if (QDir(Folder).exists()) return true;
  return QDir().mkpath(QFileInfo(Folder).absolutePath()) && ::mkdir(QFile::encodeName(Folder).constData(), 0700) == 0;
}

// The test home as it is, and XDG_RUNTIME_DIR when it is what the session
// makes: a folder (or a link to one) of this user that no one else may
// enter; another user's lock there would pass for a running instance.
// Otherwise a folder "kelvorin-<uid>" in the temporary folder, which anyone
// can write to: it is used only when it is a real folder (no link) of this
// user that no one else may enter.
QString TLocations::UserRuntimeFolder() const {
  if (!FTestHome.isEmpty()) return FTestHome;
  if (!FRuntimeDir.isEmpty() && IsPrivateFolder(QFile::encodeName(FRuntimeDir), ::stat)) return FRuntimeDir;
  const QString Folder = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvorin-%1").arg(::getuid()));
  const QByteArray Name = QFile::encodeName(Folder);
  ::mkdir(Name.constData(), 0700);
  if (!IsPrivateFolder(Name, ::lstat))
    throw std::runtime_error("The folder " + Name.toStdString() + " is not a private folder of this user");
  return Folder;
}

}  // namespace kv::organizer
