#include "organizer/app/Worker.h"

#include <pthread.h>

#include <QMetaObject>
#include <exception>

namespace kv::organizer {

namespace {
// The system takes a thread name of at most 15 bytes (a longer one is
// refused whole): cut there, before a character that would not fit.
QByteArray SystemThreadName(const QString& Name) {
  QByteArray Bytes = Name.toUtf8();
  if (Bytes.size() > 15) {
    qsizetype Keep = 15;
    while (Keep > 0 && (uchar(Bytes[Keep]) & 0xC0) == 0x80) Keep--;
    Bytes.truncate(Keep);
  }
  return Bytes;
}
}  // namespace

TWorker::TWorker(QString Name, kv::ui::TDialogService& Dialogs, QObject* Parent)
    : QObject(Parent), FName(std::move(Name)), FDialogs(Dialogs) {}

TWorker::~TWorker() {
  if (FThread.joinable()) FThread.join();
}

QString TWorker::ErrorText(const QString& ThreadName, const QString& Message) {
  return QStringLiteral("Thread \"%1\": %2").arg(ThreadName, Message);
}

bool TWorker::Start(TJob Job) {
  if (FThread.joinable()) return false;
  FLastPercent = -1;
  FFailed = false;
  FError.clear();
  const int Run = ++FRun;
  FThread = std::thread([this, Run, ThreadName = SystemThreadName(FName), Job = std::move(Job)] {
    ::pthread_setname_np(::pthread_self(), ThreadName.constData());
    const TReport Report = [this, Run](int Percent) {
      // Only a new percentage is posted: a job may report per block.
      if (FLastPercent.exchange(Percent) == Percent) return;
      QMetaObject::invokeMethod(
          this,
          [this, Run, Percent] {
            if (Run == FRun && FThread.joinable()) emit Progress(Percent);
          },
          Qt::QueuedConnection);
    };
    try {
      Job(Report);
    } catch (const std::exception& E) {
      FFailed = true;
      FError = QString::fromUtf8(E.what());
    } catch (...) {
      FFailed = true;
      FError = QStringLiteral("Unknown exception");
    }
    // Posted to the main thread; Wait may have completed the job first.
    QMetaObject::invokeMethod(this, [this, Run] { Complete(Run); }, Qt::QueuedConnection);
  });
  return true;
}

void TWorker::Complete(int Run) {
  if (Run != FRun || !FThread.joinable()) return;  // Wait got here first
  FThread.join();
  // The error box runs a loop in which the next job may start and reset these.
  const bool Ok = !FFailed;
  if (!Ok) FDialogs.MessageDlg(ErrorText(FName, FError), kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
  emit Finished(Ok);
}

void TWorker::Wait() {
  if (FThread.joinable()) Complete(FRun);
}

}  // namespace kv::organizer
