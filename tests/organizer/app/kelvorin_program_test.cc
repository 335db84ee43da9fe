// The real Kelvorin program, started as its own process with a test home
// (KELVORIN_TEST_HOME): a second start while the first runs shows the
// message, brings the first to the front and ends without touching the
// settings file; the first writes its start-up defaults and, ended by a
// signal, removes its private folder and its lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>

#include "tests/organizer/app/AppTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using apptest::ReadFile;
using apptest::WaitFor;
using apptest::WriteFile;

class KelvorinProgramTest : public ::testing::Test {
 protected:
  QString Home() const { return QString::fromStdString(FHome.Path().string()); }
  QString Ini() const { return QDir(Home()).filePath("Plumbex.ini"); }
  QByteArray Log() const { return ReadFile(QDir(Home()).filePath("kelvorin.log")); }
  QStringList PrivateFolders() const {
    return QDir(Home()).entryList({"kelvorin-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  std::unique_ptr<QProcess> Start() {
    auto P = std::make_unique<QProcess>();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("KELVORIN_TEST_HOME", Home());
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    P->setProcessEnvironment(Env);
    P->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    P->start(KV_KELVORIN, {});
    EXPECT_TRUE(P->waitForStarted());
    return P;
  }
  // Starts the program and waits until its window is up.
  std::unique_ptr<QProcess> StartFirst() {
    const int Before = Log().count("started\n");
    auto P = Start();
    EXPECT_TRUE(WaitFor([&] { return Log().count("started\n") > Before; })) << Log().constData();
    return P;
  }
  // Ends it by SIGTERM, as a logout does; answers its exit code.
  static int Terminate(QProcess& P) {
    P.terminate();
    EXPECT_TRUE(P.waitForFinished(30000));
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
  }

  kv::test::TempDir FHome;
};

TEST_F(KelvorinProgramTest, SecondStartEndsWithTheMessageAndTouchesNoSetting) {
  WriteFile(Ini(), "[Database]\nLocation=/nowhere/notes.adb\n");
  auto First = StartFirst();
  // A start reads the settings and writes the defaults of missing sections;
  // the remembered collection is gone, so it is forgotten.
  EXPECT_EQ(ReadFile(Ini()),
            "[Database]\nLocation=\n[ListView]\nDisplay=0\nMode=Icons\n[Skin]\nSkinned=1\n"
            "[Updates]\nWebsite=\n");
  EXPECT_TRUE(Log().contains("message [Error] The collection \"/nowhere/notes.adb\" cannot be opened"))
      << Log().constData();
  ASSERT_EQ(PrivateFolders().size(), 1);
  struct stat Private {};
  ASSERT_EQ(::stat(QFile::encodeName(QDir(Home()).filePath(PrivateFolders()[0])).constData(), &Private), 0);
  EXPECT_EQ(Private.st_mode & 0777, 0700u);

  // A file that any start would rewrite: a display that is no integer, no Skin.
  const QByteArray Settings = "; mine\r\n[Database]\r\nLocation=/nowhere/notes.adb\r\n[ListView]\r\nDisplay=x\r\n";
  WriteFile(Ini(), Settings);
  struct stat Before {};
  ASSERT_EQ(::stat(QFile::encodeName(Ini()).constData(), &Before), 0);

  auto Second = Start();
  ASSERT_TRUE(Second->waitForFinished(30000));
  EXPECT_EQ(Second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Second->exitCode(), 0);
  const QByteArray Lines = Log();
  EXPECT_TRUE(Lines.contains("message [Information] Wrenlow is already running")) << Lines.constData();
  EXPECT_TRUE(WaitFor([&] { return Log().contains("raised\n"); })) << Log().constData();
  EXPECT_TRUE(Log().contains("asked the running instance to come to the front"));
  EXPECT_EQ(ReadFile(Ini()), Settings);
  struct stat After {};
  ASSERT_EQ(::stat(QFile::encodeName(Ini()).constData(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
  EXPECT_EQ(PrivateFolders().size(), 1);  // the second made none

  EXPECT_EQ(Terminate(*First), 0);
  EXPECT_TRUE(PrivateFolders().isEmpty());
  EXPECT_FALSE(QFile::exists(QDir(Home()).filePath("kelvorin.lock")));

  // Started alone, the program does rewrite that file: the check above could fail.
  auto Again = StartFirst();
  EXPECT_TRUE(ReadFile(Ini()).contains("[ListView]\r\nDisplay=0\r\nMode=Icons\r\n[Skin]\r\nSkinned=1\r\n"));
  EXPECT_EQ(Terminate(*Again), 0);
}

TEST_F(KelvorinProgramTest, WithoutACollectionTheMessageShowsAndNothingElseIsWritten) {
  const QByteArray Settings = "[Database]\n[Tips]\nShowAtStart=False\n";
  WriteFile(Ini(), Settings);
  auto First = StartFirst();
  EXPECT_TRUE(Log().contains("message [Information] No database found, First Open a database."));
  EXPECT_EQ(ReadFile(Ini()), Settings);
  EXPECT_EQ(Terminate(*First), 0);
}

}  // namespace
}  // namespace kv::organizer
