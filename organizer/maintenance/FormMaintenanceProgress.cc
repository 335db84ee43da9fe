/*
 * Passes each progress call on to the progress window, and runs the operation through the guard
 * that the window holds.
 */
#include "organizer/maintenance/FormMaintenanceProgress.h"

#include <QLabel>
#include <QProgressBar>

#include "organizer/windows/ProgressCancel.h"

namespace kv::organizer {

void TFormMaintenanceProgress::Start(const QString& Caption, const QString& Message, const QString& TableLine) {
  FForm.InitProgressForm(Caption, Message);
  FForm.SetIndicator22(TableLine, 0);
}

void TFormMaintenanceProgress::SetMessage(const QString& Message) {
  FForm.lbCaption->setText(Message);
  // Draws the new text at once, since a long operation may not return to the event loop soon.
  FForm.lbCaption->repaint();
}

// The bar takes whole numbers, so 49.6 is shown as 50.
void TFormMaintenanceProgress::SetGauge(double Percent) { FForm.Indicator->setValue(qRound(Percent)); }

bool TFormMaintenanceProgress::Report(double Percent, const QString& TableName, double TablePercent) {
  return FForm.DatabaseProgress(Percent, TableName, TablePercent);
}

bool TFormMaintenanceProgress::Cancelled() const { return FForm.Cancelled(); }

void TFormMaintenanceProgress::Run(const std::function<void()>& Operation) {
  FForm.Guard().Run(FForm, Operation);
}

void TFormMaintenanceProgress::Finish() { FForm.CloseProgress(); }

}  // namespace kv::organizer
