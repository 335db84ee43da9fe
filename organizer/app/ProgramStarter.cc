/*
 * Launches a file's default application and works out when the user is done with that file.
 * FCommand marks a run in progress: it is set once a launch succeeds, and Start refuses until End
 * or Forget clears it. Control passes from Start through the pidfd notifier to ProcessEnded, which
 * either calls End or sets up a watcher; FileTouched then restarts FQuiet, whose timeout calls
 * End.
 */
#include "organizer/app/ProgramStarter.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "organizer/app/DefaultApplication.h"

namespace kv::organizer {

bool TProgramStarter::TStamp::operator==(const TStamp& O) const {
  return Inode == O.Inode && Size == O.Size && Modified.tv_sec == O.Modified.tv_sec &&
         Modified.tv_nsec == O.Modified.tv_nsec;
}

TProgramStarter::TProgramStarter(QObject* Parent) : QObject(Parent) {
  FQuiet.setSingleShot(true);
  FQuiet.setInterval(500);
  connect(&FQuiet, &QTimer::timeout, this, &TProgramStarter::End);
}

TProgramStarter::~TProgramStarter() { Forget(); }

// When stat fails, Size keeps its default of -1, so a missing file differs from an existing one
// and two missing ones compare equal.
TProgramStarter::TStamp TProgramStarter::StampOf(const QString& FileName) {
  struct stat St {};
  TStamp S;
  if (::stat(QFile::encodeName(FileName).constData(), &St) == 0) {
    S.Inode = St.st_ino;
    S.Size = St.st_size;
    S.Modified = St.st_mtim;
  }
  return S;
}

bool TProgramStarter::Start(const QString& FileName) {
  FLastError.clear();
  if (!FCommand.isEmpty()) {
    FLastError = QStringLiteral("First close ") + FCommand + QStringLiteral(" before executing another program");
    return false;
  }
  const QString Path = QFileInfo(FileName).absoluteFilePath();
  // Taken before the launch, so that a change made right after it already counts.
  FStartStamp = StampOf(Path);
  const TLaunch Launch = LaunchDefaultApplication(Path);
  if (!Launch.Started) {
    FLastError = Launch.Error;
    return false;
  }
  FCommand = Path;
  FRunTime.start();
  FPid = Launch.Pid;
  FPidFd = FPid > 0 ? int(::syscall(SYS_pidfd_open, FPid, 0)) : -1;
  if (FPidFd >= 0) {
    FProcessEnd = std::make_unique<QSocketNotifier>(FPidFd, QSocketNotifier::Read);
    connect(FProcessEnd.get(), &QSocketNotifier::activated, this, &TProgramStarter::ProcessEnded);
  } else {
    ProcessEnded();  // nothing to wait for: as a handler that returned at once
  }
  return true;
}

void TProgramStarter::ProcessEnded() {
  FProcessEnd.reset();
  if (FPidFd >= 0) ::close(FPidFd);
  FPidFd = -1;
  if (FPid > 0) ::waitpid(FPid, nullptr, WNOHANG);
  FPid = 0;
  // With the default of 2000, a handler gone after 150 ms leaves an unchanged file to the watcher;
  // one that ran 2000 ms, or saved the file, ends here.
  if (FRunTime.elapsed() >= FQuickReturn || !(StampOf(FCommand) == FStartStamp)) {
    End();
    return;
  }
  // Handed on: the folder is watched too, as a save may replace the file.
  FWatcher = std::make_unique<QFileSystemWatcher>();
  FWatcher->addPath(FCommand);
  FWatcher->addPath(QFileInfo(FCommand).absolutePath());
  connect(FWatcher.get(), &QFileSystemWatcher::fileChanged, this, &TProgramStarter::FileTouched);
  connect(FWatcher.get(), &QFileSystemWatcher::directoryChanged, this, &TProgramStarter::FileTouched);
  emit WatchingFile(FCommand);
}

void TProgramStarter::FileTouched() {
  if (!FWatcher) return;
  // A replaced file drops out of the watch list: watch the new one.
  if (!FWatcher->files().contains(FCommand) && QFile::exists(FCommand)) FWatcher->addPath(FCommand);
  // The folder also reports changes to other files, which the stamp filters out while this one is
  // unchanged. With 500 ms of quiet, changes at 0 and 300 ms lead to End at 800.
  if (!(StampOf(FCommand) == FStartStamp)) FQuiet.start();
}

void TProgramStarter::End() {
  // Copied because FCommand is cleared before the signal, which lets a slot of Finished call Start
  // again.
  const QString FileName = FCommand;
  StopWatching();
  FCommand.clear();
  emit Finished(FileName);
}

void TProgramStarter::StopWatching() {
  FQuiet.stop();
  FWatcher.reset();
}

void TProgramStarter::Forget() {
  StopWatching();
  FProcessEnd.reset();
  if (FPidFd >= 0) ::close(FPidFd);
  FPidFd = -1;
  if (FPid > 0) ::waitpid(FPid, nullptr, WNOHANG);  // reaped now if it has ended
  FPid = 0;
  FCommand.clear();
}

}  // namespace kv::organizer
