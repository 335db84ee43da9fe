// TProgramStarter: opens a file with the desktop's default application and
// tells when that program has ended, one program at a time.
//
// The program's process is watched until it ends. Many handlers return at
// once, though (they hand the file to a program already running, or start
// one over D-Bus): when the process ends within the quick-return time and
// the file is unchanged, the starter watches the file instead, and its first
// change (after writes have been quiet for a moment) counts as the end.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>

namespace kv::organizer {

class TProgramStarter : public QObject {
  Q_OBJECT
 public:
  explicit TProgramStarter(QObject* Parent = nullptr);
  ~TProgramStarter() override;

  // The file of the running program; empty when none runs.
  const QString& Command() const { return FCommand; }
  // Opens FileName with its default application. False, with LastError
  // set, when a program still runs or none could be started.
  bool Start(const QString& FileName);
  const QString& LastError() const { return FLastError; }
  // Stops waiting for the running program without a Finished.
  void Forget();

  // A handler that ends sooner than this (ms) with the file unchanged has
  // handed the file on.
  void SetQuickReturn(int Ms) { FQuickReturn = Ms; }
  // How long writes to a watched file must be quiet before it counts (ms).
  void SetQuietTime(int Ms) { FQuiet.setInterval(Ms); }

 signals:
  // The handler returned at once: the end is now the file's next change.
  void WatchingFile(const QString& FileName);
  // The program has ended (or the watched file was saved).
  void Finished(const QString& FileName);

 private:
  struct TStamp {
    ino_t Inode = 0;
    off_t Size = -1;
    timespec Modified{};
    bool operator==(const TStamp& O) const;
  };
  static TStamp StampOf(const QString& FileName);
  void ProcessEnded();
  void FileTouched();
  void End();
  void StopWatching();

  QString FCommand;                             // the file handed to the running program
  QString FLastError;                           // why the last Start failed
  pid_t FPid = 0;                               // the program's process until it is reaped
  int FPidFd = -1;                              // becomes readable when the process ends
  std::unique_ptr<QSocketNotifier> FProcessEnd;  // on FPidFd
  QElapsedTimer FRunTime;                       // since the start
  TStamp FStartStamp;                           // the file as handed over
  std::unique_ptr<QFileSystemWatcher> FWatcher;  // the file and its folder, once handed on
  QTimer FQuiet;                                // restarted by every change of the watched file
  int FQuickReturn = 2000;
};

}  // namespace kv::organizer
