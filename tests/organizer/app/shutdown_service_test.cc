// The logind shut-down service against a fake login1 manager on a private
// message bus (a dbus-daemon of the test's own): the answers of CanPowerOff,
// an interactive PowerOff, a refusal and a bus without logind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <atomic>

#include "organizer/app/LogindShutdownService.h"

namespace kv::organizer {
namespace {

// The manager's two methods; runs on a thread of its own, since the service
// blocks the test's thread while it waits for the answer.
class FakeLogin1 : public QDBusVirtualObject {
 public:
  // Changed by the test between calls; each call waits for its reply, so the next one sees the new
  // value.
  QString CanAnswer = "yes";
  bool RefusePowerOff = false;
  // Atomic, like Interactive, because the fake's thread writes it and the test's thread reads it.
  std::atomic<int> PowerOffs{0};
  std::atomic<bool> Interactive{false};

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& M, const QDBusConnection& Bus) override {
    // False tells Qt that the message was not handled here.
    if (M.interface() != "org.freedesktop.login1.Manager") return false;
    if (M.member() == "CanPowerOff") return Bus.send(M.createReply(CanAnswer));
    // The signature "b" means exactly one boolean, so argument 0 below exists.
    if (M.member() == "PowerOff" && M.signature() == "b") {
      // A refusal is answered before anything is counted, so PowerOffs holds accepted calls only.
      if (RefusePowerOff)
        return Bus.send(M.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "Operation not permitted"));
      Interactive = M.arguments().at(0).toBool();
      PowerOffs++;
      return Bus.send(M.createReply());
    }
    return false;
  }
};

class ShutdownServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "organizer_shutdown_service_test";
    static char* Argv[] = {Name, nullptr};
    // A process may have one application object, so the first SetUp makes it and later ones reuse
    // it. Its arguments are static because Qt keeps referring to them.
    static QCoreApplication* App = new QCoreApplication(Argc, Argv);
    (void)App;
    Daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(Daemon.waitForStarted());
    while (!Daemon.canReadLine()) ASSERT_TRUE(Daemon.waitForReadyRead(30000));
    // The daemon prints its address as a line; trimmed() drops the newline that readLine keeps.
    Address = QString::fromUtf8(Daemon.readLine()).trimmed();
    Fake.moveToThread(&FakeThread);
    FakeThread.start();
  }
  void TearDown() override {
    // Both connections are closed while the daemon still runs, then the thread is ended, and the
    // daemon is killed last.
    QDBusConnection::disconnectFromBus("logind");
    QDBusConnection::disconnectFromBus("client");
    FakeThread.quit();
    // A QThread must have finished before it is destroyed.
    FakeThread.wait();
    Daemon.kill();
    Daemon.waitForFinished();
  }
  void StartLogind() {
    QDBusConnection Logind = QDBusConnection::connectToBus(Address, "logind");
    ASSERT_TRUE(Logind.isConnected());
    // The object is registered before the name, so whoever finds the name also finds the object.
    ASSERT_TRUE(Logind.registerVirtualObject("/org/freedesktop/login1", &Fake));
    ASSERT_TRUE(Logind.registerService("org.freedesktop.login1"));
  }
  QDBusConnection Client() { return QDBusConnection::connectToBus(Address, "client"); }

  QProcess Daemon;
  QString Address;
  FakeLogin1 Fake;
  QThread FakeThread;
};

TEST_F(ShutdownServiceTest, AnswersAndPowerOff) {
  StartLogind();
  TLogindShutdownService Service(Client());
  // "challenge" counts as able, since the user can still be asked for authorisation.
  for (const auto& [Answer, Can] : {std::pair{"yes", true}, {"challenge", true}, {"no", false}, {"na", false}}) {
    Fake.CanAnswer = Answer;
    EXPECT_EQ(Service.CanPowerOff(), Can) << Answer;
  }
  QString Error;
  EXPECT_TRUE(Service.PowerOff(Error));
  EXPECT_EQ(Fake.PowerOffs, 1);
  EXPECT_TRUE(Fake.Interactive);
  Fake.RefusePowerOff = true;
  EXPECT_FALSE(Service.PowerOff(Error));
  EXPECT_EQ(Error, "Operation not permitted");
  // Still 1: the refused call was not counted.
  EXPECT_EQ(Fake.PowerOffs, 1);
}

TEST_F(ShutdownServiceTest, NoLogindOnTheBus) {
  // StartLogind is not called, so nobody owns the service's name on this bus.
  TLogindShutdownService Service(Client());
  EXPECT_FALSE(Service.CanPowerOff());
  QString Error;
  EXPECT_FALSE(Service.PowerOff(Error));
  EXPECT_FALSE(Error.isEmpty());
}

}  // namespace
}  // namespace kv::organizer
