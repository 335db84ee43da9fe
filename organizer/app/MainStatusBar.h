// TMainStatusBar: the main window's status bar, seven panels left to right:
//   0 the selected node's identifier        4 Num Lock ("Num")
//   1 a check box: the node has a data row  5 Caps Lock ("Caps")
//   2 status texts (opening, closing ...)   6 date and time, "dd/mm/yyyy hh:nn"
//   3 the connection image (5 connected, 6 disconnected)
// Each panel is at least its classic width and grows to hold its text.
#pragma once

#include <QStatusBar>
#include <QTimer>

class QCheckBox;
class QLabel;

namespace kv::organizer {

class TMainStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 7;
  static constexpr int kImageConnected = 5;
  static constexpr int kImageDisconnected = 6;

  explicit TMainStatusBar(QWidget* Parent = nullptr);

  // The text of panel Index (0, 2, 4, 5, 6); the check box's "1"/"0" for 1.
  QString PanelText(int Index) const;
  void SetPanelText(int Index, const QString& Text);
  QCheckBox* NodeDataCheck() const { return FHasData; }
  // Panel 3: kImageConnected or kImageDisconnected.
  void SetConnectionImage(int Image);
  int ConnectionImage() const { return FImage; }
  // Reads the keyboard lock states and the clock again.
  void Refresh();

 private:
  // A sunken panel at least Width wide; Stretch as QStatusBar::addWidget.
  QLabel* MakePanel(int Width, const QString& Text, int Stretch = 0);

  QLabel* FIdentifier;
  QCheckBox* FHasData;
  QLabel* FStatusText;
  QLabel* FConnection;
  QLabel* FNum;
  QLabel* FCaps;
  QLabel* FClock;
  int FImage = kImageDisconnected;
  QTimer FTick;  // refreshes the clock and the lock states
};

}  // namespace kv::organizer
