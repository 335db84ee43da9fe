// The single-instance guard within one process: what a crashed instance
// leaves behind (its lock, its socket) does not pass for a running one, a
// held lock does, and a lock that cannot be taken at all is an error rather
// than "already running". Two real processes: kelvorin_program_test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSysInfo>
#include <stdexcept>

#include "organizer/app/SingleInstance.h"
#include "tests/organizer/app/AppTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using apptest::App;

TEST(SingleInstanceTest, LeftoversOfADeadInstanceDoNotCount) {
  App();
  kv::test::TempDir Dir;
  const QString Folder = QString::fromStdString(Dir.Path().string());
  // A lock written by a process that has ended, and its socket file.
  const pid_t Dead = kv::test::StartChild([&] { return 0; });
  ::waitpid(Dead, nullptr, 0);
  QFile Lock(Folder + "/kelvorin.lock");
  ASSERT_TRUE(Lock.open(QIODevice::WriteOnly));
  Lock.write(QByteArray::number(Dead) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
             QSysInfo::machineHostName().toUtf8() + "\n");
  Lock.close();
  QFile(Folder + "/kelvorin.socket").open(QIODevice::WriteOnly);

  TSingleInstance First(Folder);
  ASSERT_TRUE(First.Claim());
  QLocalSocket Peer;
  Peer.connectToServer(Folder + "/kelvorin.socket");
  EXPECT_TRUE(Peer.waitForConnected(5000));
  // While it runs, the lock is held.
  TSingleInstance Second(Folder);
  EXPECT_FALSE(Second.Claim());
}

TEST(SingleInstanceTest, ALockThatCannotBeTakenIsAnError) {
  App();
  kv::test::TempDir Dir;
  TSingleInstance Instance(QString::fromStdString(Dir / "missing"));
  EXPECT_THROW(Instance.Claim(), std::runtime_error);
}

}  // namespace
}  // namespace kv::organizer
