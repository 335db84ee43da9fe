#include "organizer/app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QFileInfo>
#include <QThread>
#include <stdexcept>

namespace kv::organizer {

namespace {
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "ok\n";
}  // namespace

TSingleInstance::TSingleInstance(const QString& Folder, QObject* Parent)
    : QObject(Parent),
      FSocketName(QDir(Folder).filePath(QStringLiteral("kelvorin.socket"))),
      FLock(QDir(Folder).filePath(QStringLiteral("kelvorin.lock"))) {
  // A held lock is never stale by its age, only when its process is gone.
  FLock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() {
  if (FServer) FServer->close();
}

bool TSingleInstance::Claim() {
  bool Locked = FLock.tryLock(0);
  // A lock that names no owner (its maker died, or the disk filled, between
  // making and writing it) never becomes stale by itself. Its maker, while
  // alive, holds an flock on it, which removeStaleLockFile respects.
  qint64 Pid = 0;
  QString Host, Program;
  if (!Locked && FLock.error() == QLockFile::LockFailedError && !FLock.getLockInfo(&Pid, &Host, &Program) &&
      FLock.removeStaleLockFile())
    Locked = FLock.tryLock(0);
  if (!Locked) {
    // Only a lock held by another instance means one runs.
    if (FLock.error() == QLockFile::LockFailedError) return false;
    throw std::runtime_error("Cannot take the instance lock in " +
                             QFileInfo(FSocketName).absolutePath().toStdString());
  }
  // A socket left by an instance that died is in the way of listening.
  QLocalServer::removeServer(FSocketName);
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::Serve);
  FServer->listen(FSocketName);  // without it the instance runs; later starts just end
  return true;
}

void TSingleInstance::Serve() {
  while (QLocalSocket* Peer = FServer->nextPendingConnection()) {
    connect(Peer, &QLocalSocket::disconnected, Peer, &QObject::deleteLater);
    connect(Peer, &QLocalSocket::readyRead, this, [this, Peer] {
      if (!Peer->canReadLine()) {
        if (Peer->bytesAvailable() > 64) Peer->abort();  // not one of ours
        return;
      }
      if (Peer->readLine(64) == kRaise) {
        emit RaiseRequested();
        Peer->write(kRaised);
        Peer->flush();
      }
      Peer->disconnectFromServer();
    });
  }
}

bool TSingleInstance::RaiseRunning(int TimeoutMs) {
  const QDeadlineTimer Deadline(TimeoutMs);
  QLocalSocket Socket;
  // The running instance may hold the lock and not listen yet.
  for (;;) {
    Socket.connectToServer(FSocketName);
    if (Socket.waitForConnected(int(Deadline.remainingTime()))) break;
    if (Deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  Socket.write(kRaise);
  if (!Socket.waitForBytesWritten(int(Deadline.remainingTime()))) return false;
  while (!Socket.canReadLine())
    if (!Socket.waitForReadyRead(int(Deadline.remainingTime()))) return false;
  return Socket.readLine(64) == kRaised;
}

}  // namespace kv::organizer
