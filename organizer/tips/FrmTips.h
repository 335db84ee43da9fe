// TfrmTips: "Tips & Tricks", the tip of the day: the nine tips one at a time
// from the first, "Next Tip" and "Close", and the check box "Show tips on
// every Start", which is the main window's show-at-start switch (written
// when a collection closes).
#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kv::organizer::tips {

inline constexpr int kTipCount = 9;
// The tips in their order.
const std::array<QString, kTipCount>& Tips();

class TfrmTips : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmTips(QWidget* MainWindow = nullptr);

  // Starts again at the first tip with the box set to ShowAtStart.
  void Prepare(bool ShowAtStart);
  int Current() const { return FCurrent; }
  void NextTip();

  QLabel* TipText;
  QCheckBox* ShowOnStart;
  QPushButton* bnNext;
  QPushButton* bnClose;

 private:
  void ShowTip();
  int FCurrent = 0;
};

}  // namespace kv::organizer::tips
