// TOperationGuard: runs the program's long operations (compaction, backup,
// restore, repairs, imports and exports of large files) on the main thread
// so that only their progress window stays usable:
//   - one operation at a time: Run refuses to start while another runs, and
//     every other command is out of reach meanwhile (TCommandLock);
//   - the operation's progress callbacks call Tick, which shows the progress
//     and lets the message loop run at most once per interval (50 ms), so the
//     Cancel button can be pressed without the callbacks costing the work;
//   - Tick answers whether the user cancelled; each callback passes that on
//     in its own form (an abort flag, a cancel result, or EOperationCancelled
//     thrown out of a callback that cannot say stop).
#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "organizer/operations/ProgressThrottle.h"

class QWidget;

namespace kv::organizer {

class TCommandLock;

// The window an operation keeps live: it shows the progress and has the
// Cancel button.
class IOperationWindow {
 public:
  virtual ~IOperationWindow() = default;
  virtual QWidget* OperationWindow() = 0;
  virtual bool Cancelled() const = 0;
};

class TOperationGuard {
 public:
  TOperationGuard();
  ~TOperationGuard();
  TOperationGuard(const TOperationGuard&) = delete;
  TOperationGuard& operator=(const TOperationGuard&) = delete;

  // How often progress is shown and events processed (50 ms unless set).
  void SetInterval(std::chrono::milliseconds Interval) { FThrottle.SetInterval(Interval); }
  TProgressThrottle& Throttle() { return FThrottle; }

  bool Busy() const { return FWindow != nullptr; }

  // Shows Window and runs Operation with every other command out of reach.
  // False, without running it, while another operation runs. Exceptions of
  // Operation pass through once the commands are back.
  bool Run(IOperationWindow& Window, const std::function<void()>& Operation);

  // For progress callbacks: when the interval has passed, Show updates the
  // window and the message loop runs once. True when the running operation
  // was cancelled; outside an operation only Show runs and nothing is cancelled.
  bool Tick(const std::function<void()>& Show);
  bool Cancelled() const;

 private:
  TProgressThrottle FThrottle;
  IOperationWindow* FWindow = nullptr;         // of the running operation
  std::unique_ptr<TCommandLock> FLock;         // while an operation runs
};

}  // namespace kv::organizer
