// TFormProgressCancel: the progress window of database maintenance and of
// the archive's repair and backup: a table line and gauge, a message line,
// the overall gauge and Cancel. Its callbacks show the progress through the
// operation guard and answer the guard's cancel in each caller's form.
#pragma once

#include <QTimer>

#include "archive/Parcelon.h"
#include "organizer/windows/OperationWindow.h"

class QLabel;
class QProgressBar;

namespace kv::organizer {

class TFormProgressCancel : public TOperationWindow {
  Q_OBJECT

 public:
  TFormProgressCancel(TOperationGuard& Guard, QWidget* MainWindow = nullptr);

  // Caption and message line for a new operation; gauge at 0, not cancelled.
  void InitProgressForm(const QString& Caption, const QString& Message);
  // Table line and overall gauge.
  void SetIndicator22(const QString& Text, double Percent);
  // The archive's progress callback: Abort becomes the Cancelled flag.
  void ReportProgress(archive::TParcelon& Sender, bool& Abort, double Percent);
  archive::TKBXProgressEvent ArchiveCallback();
  // The database's progress handlers: overall and table gauges and the
  // table's name; the result is the engine's abort request.
  bool DatabaseProgress(double Overall, const QString& TableName, double TablePercent);
  // The gauge goes to 100 and the window stays for the linger time before it
  // hides, so the finished state is seen; showing it again keeps it up.
  void CloseProgress();
  void SetLinger(int Milliseconds) { FLinger.setInterval(Milliseconds); }

  QLabel* lbTableName;
  QProgressBar* TableIndicator;
  QLabel* lbCaption;
  QProgressBar* Indicator;

 public slots:
  // Shown again while it lingers after the last operation: a new use, so the
  // linger ends and the last Cancel is forgotten.
  void setVisible(bool Visible) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // Grows the window when a new text needs more room than it has; it never
  // gets smaller than its own size.
  void FitTexts();

  QTimer FLinger;  // hides the window after CloseProgress
};

}  // namespace kv::organizer
