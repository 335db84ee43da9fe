// The organizer's foundations attacked from outside: what a dead instance
// leaves (an empty or garbled lock, its private folder), hostile runtime
// folders, program folders the user cannot write, and worker jobs whose
// error box lets the user start the next job.
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <stdexcept>

#include "organizer/app/Locations.h"
#include "organizer/app/RuntimeFolder.h"
#include "organizer/app/SingleInstance.h"
#include "organizer/app/Worker.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/app/AppTestSupport.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using apptest::App;
using apptest::Q;
using apptest::WriteFile;

// A lock file that names no owner (a crash or a full disk between making it
// and writing it) is no running instance: otherwise no start would ever
// get past it again.
TEST(AppOutsideTest, ALockNamingNoOwnerIsNoRunningInstance) {
  App();
  for (const QByteArray& Content : {QByteArray(), QByteArray("garbage"), QByteArray("\n\n\n")}) {
    SCOPED_TRACE(Content.toStdString());
    kv::test::TempDir Dir;
    const QString Folder = Q(Dir.Path().string());
    WriteFile(Folder + "/kelvorin.lock", Content);
    TSingleInstance First(Folder);
    ASSERT_TRUE(First.Claim());
    TSingleInstance Second(Folder);
    EXPECT_FALSE(Second.Claim());
  }
}

// XDG_RUNTIME_DIR is used only when it is what the session makes: a folder of
// this user that no one else may enter. Anything else is passed over for the
// private folder in the temporary folder.
TEST(AppOutsideTest, AHostileRuntimeFolderIsPassedOver) {
  kv::test::TempDir Dir;
  const bool HadTmp = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray OldTmp = qgetenv("TMPDIR");
  QDir().mkpath(Q(Dir / "tmp"));
  qputenv("TMPDIR", (Dir / "tmp").c_str());
  const QString Fallback = Q(Dir / "tmp/kelvorin-") + QString::number(::getuid());
  auto Folder = [&](const char* Name, mode_t Mode) {
    const std::string Path = Dir / Name;
    ::mkdir(Path.c_str(), Mode);
    ::chmod(Path.c_str(), Mode);
    return Path;
  };
  const std::string Good = Folder("good", 0700), Open = Folder("open", 0777), Group = Folder("group", 0750),
                    Others = Folder("others", 0700);
  ASSERT_EQ(::chown(Others.c_str(), ::getuid() + 1, ::getgid()), ::getuid() == 0 ? 0 : -1);
  ::symlink(Good.c_str(), (Dir / "link-to-good").c_str());
  ::symlink(Open.c_str(), (Dir / "link-to-open").c_str());
  const struct {
    const char* Name;
    std::string RuntimeDir;
    QString Expected;
  } Cases[] = {
      {"a private folder of the user", Good, Q(Good)},
      {"a link to one", Dir / "link-to-good", Q(Dir / "link-to-good")},
      {"a folder anyone may write", Open, Fallback},
      {"a link to such a folder", Dir / "link-to-open", Fallback},
      {"a folder the group may enter", Group, Fallback},
      {"a folder of another user", Others, ::getuid() == 0 ? Fallback : Q(Others)},
      {"a missing folder", Dir / "missing", Fallback},
      {"a file", Dir / "tmp", Fallback},
  };
  WriteFile(Q(Dir / "tmp/file"), "x");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Runtime = std::string(C.Name) == "a file" ? Dir / "tmp/file" : C.RuntimeDir;
    EXPECT_EQ(TLocations::Resolve("/p", "", "/c", Q(Runtime)).UserRuntimeFolder(), C.Expected);
  }
  if (HadTmp) qputenv("TMPDIR", OldTmp);
  else qunsetenv("TMPDIR");
}

// A program folder that holds the settings file but that the user cannot
// write (an installed copy) sends the settings to the config folder; a
// missing or relative XDG_CONFIG_HOME means ~/.config.
TEST(AppOutsideTest, SettingsPlaceForUnwritableFoldersAndMissingVariables) {
  kv::test::TempDir Dir;
  const std::string Program = Dir / "program";
  const int Rc = kv::test::AsOrdinaryUser(Dir.Path().string(), [&] {
    if (::mkdir(Program.c_str(), 0755) != 0) return 1;
    QFile Ini(Q(Program + "/Plumbex.ini"));
    if (!Ini.open(QIODevice::WriteOnly)) return 2;
    Ini.close();
    if (TLocations::Resolve(Q(Program), "", "/c", "").SettingsFileName() != Q(Program + "/Plumbex.ini")) return 3;
    ::chmod(Program.c_str(), 0555);
    if (TLocations::Resolve(Q(Program), "", "/c", "").SettingsFileName() != "/c/Kelvorin/Plumbex.ini") return 4;
    return 0;
  });
  EXPECT_EQ(Rc, 0);

  const QByteArray OldHome = qgetenv("HOME"), OldConfig = qgetenv("XDG_CONFIG_HOME");
  const bool HadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  qputenv("HOME", (Dir / "home").c_str());
  for (const char* Config : {"", "relative/config"}) {
    SCOPED_TRACE(Config);
    if (*Config) qputenv("XDG_CONFIG_HOME", Config);
    else qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TLocations::FromEnvironment(Q(Dir / "nowhere")).SettingsFileName(),
              Q(Dir / "home/.config/Kelvorin/Plumbex.ini"));
  }
  // Without HOME (a service, a cron job) the home is the user's own, never "/".
  qunsetenv("HOME");
  qunsetenv("XDG_CONFIG_HOME");
  const passwd* User = ::getpwuid(::getuid());
  ASSERT_NE(User, nullptr);
  EXPECT_EQ(TLocations::FromEnvironment(Q(Dir / "nowhere")).SettingsFileName(),
            QDir(QFile::decodeName(User->pw_dir)).filePath(".config/Kelvorin/Plumbex.ini"));
  qputenv("HOME", OldHome);
  if (HadConfig) qputenv("XDG_CONFIG_HOME", OldConfig);
  else qunsetenv("XDG_CONFIG_HOME");
}

// Private folders of runs that ended without removing them (a crash, a
// kill) are removed by the next instance, and a run's own folder goes even
// when a handler left a read-only folder in it; nothing else is touched.
TEST(AppOutsideTest, LeftoverPrivateFoldersAreRemoved) {
  kv::test::TempDir Dir;
  const QString Folder = Q(Dir.Path().string());
  const int Failed = kv::test::AsOrdinaryUser(Dir.Path().string(), [&] {
    // What a killed run leaves: its folder, a copy in a folder the handler
    // made read-only, and a link out of it.
    const QString Left = Folder + "/kelvorin-AbC123";
    if (!QDir().mkpath(Left + "/Temp") || !QDir().mkpath(Folder + "/elsewhere") ||
        !QDir().mkpath(Folder + "/kelvorin-other-things"))
      return 1;
    for (const QString& Name : {Left + "/Temp/secret.doc", Folder + "/elsewhere/keep", Folder + "/kelvorin-notadir",
                                Folder + "/Plumbex.ini"})
      if (!QFile(Name).open(QIODevice::WriteOnly)) return 2;
    ::chmod(QFile::encodeName(Left + "/Temp").constData(), 0500);
    QFile::link(Folder + "/elsewhere", Left + "/link");
    QFile::link(Folder + "/elsewhere", Folder + "/kelvorin-Link12");
    TRuntimeFolder::RemoveLeftovers(Folder);
    if (QFileInfo::exists(Left)) return 3;
    if (!QFile::exists(Folder + "/elsewhere/keep") || !QFileInfo::exists(Folder + "/kelvorin-other-things") ||
        !QFile::exists(Folder + "/kelvorin-notadir") || !QFile::exists(Folder + "/Plumbex.ini") ||
        !QFileInfo(Folder + "/kelvorin-Link12").isSymLink())
      return 4;
    QString Own;
    {
      TRuntimeFolder Run(Folder);
      Own = Run.Path();
      ::chmod(QFile::encodeName(Run.TempFolder()).constData(), 0500);
    }
    if (QFileInfo::exists(Own)) return 5;
    return 0;
  });
  EXPECT_EQ(Failed, 0);
}

// The error box of a failed job runs a loop, in which the user may start the
// next job: the failed job is still reported as failed, and the next one's
// end comes after.
TEST(AppOutsideTest, AJobStartedFromTheErrorBoxDoesNotChangeTheFailedJobsResult) {
  App();
  kv::ui::TScriptedDialogService Dialogs;
  TWorker Worker("Export", Dialogs);
  QSignalSpy Finished(&Worker, &TWorker::Finished);
  bool Restarted = false;
  Dialogs.OnShow = [&](const kv::ui::TDialogRecord&) {
    Restarted = Worker.Start([](const TWorker::TReport&) {});
  };
  ASSERT_TRUE(Worker.Start([](const TWorker::TReport&) { throw std::runtime_error("disk gone"); }));
  ASSERT_TRUE(Finished.wait(10000));
  EXPECT_TRUE(Restarted);
  EXPECT_EQ(Finished.at(0).at(0).toBool(), false);
  if (Finished.size() < 2) EXPECT_TRUE(Finished.wait(10000));
  ASSERT_EQ(Finished.size(), 2);
  EXPECT_EQ(Finished.at(1).at(0).toBool(), true);
  EXPECT_EQ(Dialogs.Shown().size(), 1u);
}

// A worker destroyed while its job runs waits for it; a long name is cut to
// what the system takes, on a character boundary, so the thread still gets it.
TEST(AppOutsideTest, WorkerDestroyedWhileRunningAndLongNames) {
  App();
  kv::ui::TScriptedDialogService Dialogs;
  std::atomic<bool> Ended = false;
  std::string ThreadName;
  {
    TWorker Worker(QString::fromUtf8("\u00c9xport des fichiers"), Dialogs);
    ASSERT_TRUE(Worker.Start([&](const TWorker::TReport& Report) {
      char Name[16] = {};
      ::pthread_getname_np(::pthread_self(), Name, sizeof Name);
      ThreadName = Name;
      for (int I = 0; I < 100; I++) {
        Report(I);
        QThread::usleep(200);
      }
      Ended = true;
    }));
  }
  EXPECT_TRUE(Ended);
  EXPECT_EQ(ThreadName, "\xC3\x89xport des fic");
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialogs.Shown().empty());
}

}  // namespace
}  // namespace kv::organizer
