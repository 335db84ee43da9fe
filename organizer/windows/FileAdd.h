// TfrmAdding: the progress window of a file copied into or out of the
// archive: a gauge across the top, "Adding file......", the file's name,
// "Please wait............." and Cancel. The archive's stream callbacks
// cannot ask for a stop, so a cancelled copy ends with EOperationCancelled
// thrown out of them; the archive drops the half-copied file.
#pragma once

#include "archive/KBXAdvancedFileStream.h"
#include "archive/Parcelon.h"
#include "organizer/windows/OperationWindow.h"

class QLabel;
class QProgressBar;

namespace kv::organizer {

class TfrmAdding : public TOperationWindow {
  Q_OBJECT

 public:
  TfrmAdding(TOperationGuard& Guard, QWidget* MainWindow = nullptr);

  // Caption ("Importing file", "Exporting file") and the file's text; gauge at 0,
  // not cancelled.
  void ShowOperation(const QString& Caption, const QString& FileText);
  // The gauge; raises EOperationCancelled once the user cancelled.
  void StreamProgress(double Percent);
  // StreamProgress in the forms of a stored-file stream and of the archive's
  // file progress (imports and exports).
  archive::TKBXStreamProgressEvent StreamCallback();
  archive::TKBXFileProgressEvent FileProgressCallback();

  QProgressBar* Indicator;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
};

}  // namespace kv::organizer
