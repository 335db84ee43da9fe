// The print preview ("Preview"): shows one page at a time with "Previous",
// "Next", "Print" and "Close". Print hands the printer layout to PrintAction
// (by default the system's print dialog, then printing) and closes the
// preview when printing went ahead.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace kv::ui::grid {

class TGridPrinter;

class TGridPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TGridPreviewDialog(TGridPrinter& Printer, QWidget* Parent = nullptr);

  // Runs the printing; true when it was done (the preview then closes).
  std::function<bool(TGridPrinter&)> PrintAction;

  int CurrentPage() const { return FPage; }
  void ShowPage(int Page);
  QLabel* PageLabel() const { return FPageLabel; }
  QLabel* PageView() const { return FView; }
  QPushButton* PreviousButton() const { return FPrevious; }
  QPushButton* NextButton() const { return FNext; }
  QPushButton* PrintButton() const { return FPrint; }

  // The system's print dialog (which offers the selection when the printer
  // has one), then printing; false when cancelled.
  static bool PrintWithDialog(TGridPrinter& Printer, QWidget* Parent);

 private:
  TGridPrinter& FPrinter;
  int FPage = 0;
  QLabel* FView;
  QLabel* FPageLabel;
  QPushButton* FPrevious;
  QPushButton* FNext;
  QPushButton* FPrint;
};

}  // namespace kv::ui::grid
