// TFormMaintenanceProgress: a maintenance run's progress through the
// program's progress window and its operation guard.
#pragma once

#include "organizer/maintenance/MaintenanceProgress.h"

namespace kv::organizer {

class TFormProgressCancel;

class TFormMaintenanceProgress : public TMaintenanceProgress {
 public:
  explicit TFormMaintenanceProgress(TFormProgressCancel& Form) : FForm(Form) {}

  void Start(const QString& Caption, const QString& Message, const QString& TableLine) override;
  void SetMessage(const QString& Message) override;
  void SetGauge(double Percent) override;
  bool Report(double Percent, const QString& TableName, double TablePercent) override;
  bool Cancelled() const override;
  void Run(const std::function<void()>& Operation) override;
  void Finish() override;

 private:
  TFormProgressCancel& FForm;
};

}  // namespace kv::organizer
