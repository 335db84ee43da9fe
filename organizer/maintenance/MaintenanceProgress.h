// TMaintenanceProgress: the progress window of a maintenance run as the run
// sees it: texts, a gauge, the progress reports of the engine and the
// archive (answering whether the user cancelled), and the guarded run of the
// operation itself. TFormMaintenanceProgress puts the real window behind it.
#pragma once

#include <QString>
#include <functional>

namespace kv::organizer {

class TMaintenanceProgress {
 public:
  virtual ~TMaintenanceProgress() = default;
  // Caption, message line and table line of a new operation; not cancelled.
  virtual void Start(const QString& Caption, const QString& Message, const QString& TableLine) = 0;
  virtual void SetMessage(const QString& Message) = 0;
  virtual void SetGauge(double Percent) = 0;
  // A report of the running operation; true when the user cancelled.
  virtual bool Report(double Percent, const QString& TableName = {}, double TablePercent = 0) = 0;
  virtual bool Cancelled() const = 0;
  // Runs Operation with the window up and every other command out of reach.
  virtual void Run(const std::function<void()>& Operation) = 0;
  virtual void Finish() = 0;
};

}  // namespace kv::organizer
