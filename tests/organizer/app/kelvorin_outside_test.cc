// The real Kelvorin attacked from outside: starts that race, an instance
// killed outright (its lock and private folder left behind), and a logout's
// SIGTERM while the start-up message still waits for its OK.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "tests/organizer/app/AppTestSupport.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using apptest::ReadFile;
using apptest::WaitFor;

class KelvorinOutsideTest : public ::testing::Test {
 protected:
  QString Home() const { return QString::fromStdString(FHome.Path().string()); }
  QByteArray Log() const { return ReadFile(Home() + "/kelvorin.log"); }
  static QStringList PrivateFolders(const QString& Folder) {
    return QDir(Folder).entryList({"kelvorin-??????"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  std::unique_ptr<QProcess> Start(const QProcessEnvironment& Env) {
    auto P = std::make_unique<QProcess>();
    P->setProcessEnvironment(Env);
    P->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    P->start(KV_KELVORIN, {});
    EXPECT_TRUE(P->waitForStarted());
    return P;
  }
  QProcessEnvironment TestHomeEnvironment() const {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("KELVORIN_TEST_HOME", Home());
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    return Env;
  }

  kv::test::TempDir FHome;
};

// Three starts at once: one runs, the others show the message and end.
TEST_F(KelvorinOutsideTest, StartsThatRaceLeaveOneInstance) {
  QFile Ini(Home() + "/Plumbex.ini");
  ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
  Ini.write("[Database]\nLocation=/nowhere/a.adb\n");
  Ini.close();
  std::vector<std::unique_ptr<QProcess>> Starts;
  for (int I = 0; I < 3; I++) Starts.push_back(Start(TestHomeEnvironment()));
  ASSERT_TRUE(WaitFor([&] {
    int Ended = 0;
    for (auto& P : Starts) Ended += P->state() == QProcess::NotRunning || P->waitForFinished(0);
    return Ended == 2;
  })) << Log().constData();
  for (auto& P : Starts)
    if (P->state() == QProcess::NotRunning) EXPECT_EQ(P->exitCode(), 0);
  EXPECT_EQ(Log().count("message [Information] Wrenlow is already running"), 2) << Log().constData();
  EXPECT_TRUE(WaitFor([&] { return Log().contains("started\n"); }));
  EXPECT_EQ(PrivateFolders(Home()).size(), 1);
  for (auto& P : Starts) P->terminate();
  for (auto& P : Starts) P->waitForFinished(30000);
}

// An instance killed outright leaves its lock and its private folder (with
// the temporary copies in it). The next start runs, and removes that folder.
TEST_F(KelvorinOutsideTest, AKilledInstanceLeavesNothingBehindTheNextStart) {
  auto First = Start(TestHomeEnvironment());
  ASSERT_TRUE(WaitFor([&] { return Log().contains("started\n"); })) << Log().constData();
  ASSERT_EQ(PrivateFolders(Home()).size(), 1);
  const QString Left = Home() + "/" + PrivateFolders(Home())[0];
  QDir().mkpath(Left + "/Temp");
  QFile Copy(Left + "/Temp/statement.pdf");
  ASSERT_TRUE(Copy.open(QIODevice::WriteOnly));
  Copy.close();
  ::kill(pid_t(First->processId()), SIGKILL);
  ASSERT_TRUE(First->waitForFinished(30000));
  ASSERT_TRUE(QFile::exists(Home() + "/kelvorin.lock"));

  auto Second = Start(TestHomeEnvironment());
  ASSERT_TRUE(WaitFor([&] { return Log().count("started\n") == 2; })) << Log().constData();
  EXPECT_FALSE(Log().contains("already running"));
  EXPECT_FALSE(QFileInfo::exists(Left));
  EXPECT_EQ(PrivateFolders(Home()).size(), 1);
  Second->terminate();
  EXPECT_TRUE(Second->waitForFinished(30000));
  EXPECT_TRUE(PrivateFolders(Home()).isEmpty());
}

// The program as a user starts it (no test home, its real message boxes):
// a SIGTERM while the start-up message waits for its OK ends the program,
// which removes its private folder and its lock.
TEST_F(KelvorinOutsideTest, SigtermWhileTheStartupMessageShowsEndsTheProgram) {
  const QString Runtime = Home() + "/run", Config = Home() + "/config";
  QDir().mkpath(Runtime);
  QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDir().mkpath(Config + "/Kelvorin");
  QFile Ini(Config + "/Kelvorin/Plumbex.ini");
  ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
  Ini.write("[Database]\n");  // no collection: "No database found" waits for its OK
  Ini.close();
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.remove("KELVORIN_TEST_HOME");
  Env.insert("QT_QPA_PLATFORM", "offscreen");
  Env.insert("HOME", Home());
  Env.insert("XDG_CONFIG_HOME", Config);
  Env.insert("XDG_RUNTIME_DIR", Runtime);
  auto P = Start(Env);
  // The private folder is made once the signals are taken over.
  ASSERT_TRUE(WaitFor([&] { return PrivateFolders(Runtime).size() == 1; }));
  P->terminate();
  const bool Ended = P->waitForFinished(15000);
  if (!Ended) {
    P->kill();
    P->waitForFinished(30000);
  }
  EXPECT_TRUE(Ended);
  EXPECT_EQ(P->exitStatus(), QProcess::NormalExit);
  if (Ended) {
    EXPECT_TRUE(PrivateFolders(Runtime).isEmpty());
    EXPECT_FALSE(QFile::exists(Runtime + "/kelvorin.lock"));
  }
}

}  // namespace
}  // namespace kv::organizer
