// TSingleInstance: one running organizer per user. The first start holds a
// lock file and listens on a local socket beside it; a later start finds the
// lock held, asks the running one through the socket to bring its main
// window to the front, and ends. Both live in the user's runtime folder
// (TLocations::UserRuntimeFolder), which only the user can enter.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace kv::organizer {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& Folder, QObject* Parent = nullptr);
  ~TSingleInstance() override;

  // True when this is the first instance: the lock is taken and the socket
  // listens. False when another instance holds the lock; throws
  // std::runtime_error when the lock cannot be taken for another reason (a
  // missing or read-only folder), which must not pass for a running instance.
  bool Claim();
  // Asks the running instance to come to the front; true when it answered.
  // Waits up to TimeoutMs for it (it may be starting).
  bool RaiseRunning(int TimeoutMs = 3000);

 signals:
  // Another start asked this instance to bring its window to the front.
  void RaiseRequested();

 private:
  void Serve();

  QString FSocketName;                    // full path of the socket
  QLockFile FLock;                        // held for the whole run by the first instance
  std::unique_ptr<QLocalServer> FServer;  // listens while the lock is held
};

}  // namespace kv::organizer
