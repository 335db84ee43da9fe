// TWorker: runs one job at a time on a thread of its own (an export of a
// stored file, say). The job reports progress from its thread; the reports
// reach the main thread as Progress signals, and the end as Finished. An
// exception that leaves the job is shown on the main thread through the
// dialog service, with the thread's name and the message.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

#include "platform/ui/DialogService.h"

namespace kv::organizer {

class TWorker : public QObject {
  Q_OBJECT
 public:
  // Called by the job from its thread with a percentage (0 to 100).
  using TReport = std::function<void(int Percent)>;
  using TJob = std::function<void(const TReport& Report)>;

  TWorker(QString Name, kv::ui::TDialogService& Dialogs, QObject* Parent = nullptr);
  // Waits for a running job.
  ~TWorker() override;

  // Starts the job; false when one is still running.
  bool Start(TJob Job);
  bool Running() const { return FThread.joinable(); }
  // Blocks until the running job has ended and its Finished has been sent.
  void Wait();

  // The text an exception of the job is shown with.
  static QString ErrorText(const QString& ThreadName, const QString& Message);

 signals:
  void Progress(int Percent);
  // The job ended: Ok false when it raised (after the error was shown).
  void Finished(bool Ok);

 private:
  // On the main thread, once job number Run has ended: joins it, shows its
  // error and sends Finished, once.
  void Complete(int Run);

  QString FName;                     // the thread's name, shown with its errors
  kv::ui::TDialogService& FDialogs;  // shows the job's exception
  std::thread FThread;               // the running job, joinable until Complete
  std::atomic<int> FLastPercent{-1};  // last percentage sent: equal reports are dropped
  QString FError;                    // the job's exception message, set before its end is posted
  bool FFailed = false;              // the job raised
  int FRun = 0;                      // number of the current job: reports of an ended one are dropped
};

}  // namespace kv::organizer
