// TOperationWindow: what the two progress windows share: a Cancel button
// that sets the Cancelled flag the running operation reads (the window stays
// up until its caller hides it), no title-bar buttons, Escape and a close
// from the window manager counting as Cancel, and Cancelled cleared whenever
// the window is shown.
#pragma once

#include <QDialog>
#include <functional>

#include "organizer/operations/OperationGuard.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv::organizer {

class TOperationWindow : public QDialog, public IOperationWindow {
  Q_OBJECT

 public:
  TOperationWindow(TOperationGuard& Guard, QWidget* MainWindow);

  QWidget* OperationWindow() override { return this; }
  bool Cancelled() const override { return FCancelled; }
  void SetCancelled(bool Value) { FCancelled = Value; }
  TOperationGuard& Guard() { return FGuard; }

  QPushButton* bnCancel;

 public slots:
  void reject() override;  // Escape: Cancel, the window stays

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // Shows the progress through Show and lets the message loop run, at most
  // once per interval; true when the operation was cancelled.
  bool Tick(const std::function<void()>& Show) { return FGuard.Tick(Show); }
  // A gauge from 0 to 100 at 0, and a label, named as the callers know them.
  QProgressBar* MakeGauge(const char* Name);
  QLabel* MakeLabel(const char* Name, const char* Text, Qt::Alignment Align = Qt::AlignLeft);

 private:
  TOperationGuard& FGuard;
  bool FCancelled = false;
};

}  // namespace kv::organizer
