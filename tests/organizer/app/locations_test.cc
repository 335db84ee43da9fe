// Where the program keeps its files: the settings file's place by the table
// of rules, the per-user runtime folder and a run's private folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "organizer/app/Locations.h"
#include "organizer/app/RuntimeFolder.h"
#include "tests/organizer/app/AppTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using apptest::Q;

// Builds throwaway folder trees and checks the paths TLocations derives from the four strings
// given to Resolve, then the life of a TRuntimeFolder from constructor to destructor. The places
// go in as plain arguments, so only the fallback for an empty runtime folder depends on the
// environment, and that test sets TMPDIR and puts it back. Folder modes are read with stat from
// the disk.
TEST(LocationsTest, SettingsFilePlace) {
  kv::test::TempDir Dir;
  const QString WithFile = Q(Dir / "portable"), Without = Q(Dir / "installed");
  QDir().mkpath(WithFile);
  QDir().mkpath(Without);
  // The temporary QFile closes at the end of the statement and leaves an empty file: its presence
  // alone decides the first case.
  QFile(WithFile + "/Plumbex.ini").open(QIODevice::WriteOnly);
  const QString Config = Q(Dir / "config"), Home = Q(Dir / "home");
  const struct {
    const char* Name;
    QString Program, TestHome, Expected;
  } Cases[] = {
      {"a writable program folder holding the file", WithFile, "", WithFile + "/Plumbex.ini"},
      {"a program folder without the file", Without, "", Config + "/Kelvorin/Plumbex.ini"},
      {"the test home wins over both", WithFile, Home, Home + "/Plumbex.ini"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TLocations L = TLocations::Resolve(C.Program, C.TestHome, Config, "");
    EXPECT_EQ(L.SettingsFileName(), C.Expected);
    // The test home moves the settings file only; program files still come from the program
    // folder, as the third case shows.
    EXPECT_EQ(L.ProgramFile("Varnoth"), C.Program + "/Varnoth");
  }
  // The config folder is made private when the program makes it.
  const TLocations L = TLocations::Resolve(Without, "", Config, "");
  ASSERT_TRUE(L.MakeSettingsFolder());
  struct stat St {};
  ASSERT_EQ(::stat(QFile::encodeName(Config + "/Kelvorin").constData(), &St), 0);
  // The mask drops the file type bits, leaving 0700: the owner alone may enter.
  EXPECT_EQ(St.st_mode & 0777, 0700u);
}

TEST(LocationsTest, UserRuntimeFolder) {
  kv::test::TempDir Dir;
  EXPECT_EQ(TLocations::Resolve("/p", Q(Dir / "home"), "/c", "/r").UserRuntimeFolder(), Q(Dir / "home"));
  EXPECT_EQ(TLocations::Resolve("/p", "", "/c", Q(Dir.Path().string())).UserRuntimeFolder(), Q(Dir.Path().string()));
  // Without a runtime folder: a private folder of the user in the temporary folder.
  const bool HadTmp = qEnvironmentVariableIsSet("TMPDIR");
  // qgetenv gives an empty value for both unset and empty, hence the separate flag for restoring.
  const QByteArray OldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", Dir.Path().c_str());
  const TLocations L = TLocations::Resolve("/p", "", "/c", "");
  const QString Folder = L.UserRuntimeFolder();
  EXPECT_TRUE(Folder.startsWith(Q(Dir / "kelvorin-")));
  struct stat St {};
  ASSERT_EQ(::stat(QFile::encodeName(Folder).constData(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  // One that others may enter, or a link, is refused.
  ::chmod(QFile::encodeName(Folder).constData(), 0755);
  // The same object is asked again, so the mode has to be checked on each call, not just when the
  // folder is made.
  EXPECT_THROW(L.UserRuntimeFolder(), std::runtime_error);
  ::rmdir(QFile::encodeName(Folder).constData());
  ::mkdir((Dir / "elsewhere").c_str(), 0700);
  // The link's target is itself 0700, so only the link can be the reason for refusal.
  ASSERT_EQ(::symlink((Dir / "elsewhere").c_str(), QFile::encodeName(Folder).constData()), 0);
  EXPECT_THROW(L.UserRuntimeFolder(), std::runtime_error);
  if (HadTmp) qputenv("TMPDIR", OldTmp);
  else qunsetenv("TMPDIR");
}

TEST(LocationsTest, PrivateFolderIsRemovedWithEverythingInIt) {
  kv::test::TempDir Dir;
  QString Path;
  {
    TRuntimeFolder Private(Q(Dir.Path().string()));
    Path = Private.Path();
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    const QString Temp = Private.TempFolder();
    EXPECT_EQ(Temp, Path + "/Temp");
    QFile Copy(Temp + "/report.doc");
    ASSERT_TRUE(Copy.open(QIODevice::WriteOnly));
    Copy.write("x");
    // Locals are destroyed in reverse order: Other goes first, then Copy closes, then Private
    // removes its folder.
    TRuntimeFolder Other(Q(Dir.Path().string()));
    EXPECT_NE(Other.Path(), Path);
  }
  EXPECT_FALSE(QDir(Path).exists());
  EXPECT_TRUE(QDir(Q(Dir.Path().string())).isEmpty());
  EXPECT_THROW(TRuntimeFolder(Q(Dir / "missing")), std::runtime_error);
}

}  // namespace
}  // namespace kv::organizer
